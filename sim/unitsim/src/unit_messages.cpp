/*
 * Builds the byte bodies of the simulated unit's messages and turns decoded frames into one
 * readable line. The builders return fresh buffers and share no state, so they can be called in
 * any order; numbers go out low byte first. Describe works the other way: it names the frame and
 * the message, then shows the remaining bytes in hexadecimal.
 */
#include "unit_messages.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace unitsim {

Md5 Digest(const Bytes& data) {
  Md5 digest{};
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

Bytes Word(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

namespace {
// Writes exactly size bytes: longer text is cut, shorter text is filled with zeros. "1.2" in a
// field of 4 gives 31 2E 32 00.
void AppendField(Bytes& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
}  // namespace

Bytes PackageStart(uint32_t id, uint32_t size, const Md5& digest, const std::string& name,
                   const std::string& version) {
  // Four words come first, then the digest at offset 16, the name at 32 and the version at 41, 45
  // bytes in all.
  Bytes out = Word(id);
  for (uint32_t word : {size, 0u, 0u}) {
    const Bytes w = Word(word);
    out.insert(out.end(), w.begin(), w.end());
  }
  out.insert(out.end(), digest.begin(), digest.end());
  AppendField(out, name, 9);
  AppendField(out, version, 4);
  return out;
}

Bytes Chunk(uint16_t number, const uint8_t* data, size_t length) {
  Bytes out(length + 2);
  out[0] = static_cast<uint8_t>(number);
  out[1] = static_cast<uint8_t>(number >> 8);
  // A length of 0 leaves just the two number bytes, and data may then be null.
  if (length) std::copy(data, data + length, out.begin() + 2);
  return out;
}

Bytes KeepAliveAnswer(uint32_t status, uint8_t sequence) {
  Bytes out = Word(status);
  out.push_back(0);
  out.push_back(sequence);
  return out;
}

Bytes CustomerFile(const std::string& name, const std::string* text) {
  Bytes out(name.begin(), name.end());
  // Null text sends the bare name, while an empty text still adds the zero byte, so the two stay
  // distinct.
  if (text) {
    out.push_back(0);
    out.insert(out.end(), text->begin(), text->end());
  }
  return out;
}

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    out += b;
  }
  return out;
}

std::string IdText(uint16_t id) {
  const char a = static_cast<char>(id & 0xFF), b = static_cast<char>(id >> 8);
  // The low byte is the first letter: 0x4241 reads "AB". If either byte is a blank or unprintable,
  // the id is shown as a number.
  if (a > 0x20 && a < 0x7F && b > 0x20 && b < 0x7F) return std::string{a, b};
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

const char* ControlName(uint8_t control) {
  // Clears the poll/final bit 0x10, so 0x2F and 0x3F are both SABM.
  switch (control & 0xEF) {
    case 0x2F: return "SABM";
    case 0x63: return "UA";
    case 0x0F: return "DM";
    case 0x43: return "DISC";
    case 0x03: return "UI";
    case 0xEF: return "UIH";
    default: return nullptr;
  }
}

}  // namespace

std::string Describe(bool fromMmi, const peer::Decoded& frame) {
  std::string line = fromMmi ? "<- " : "-> ";
  const char* name = ControlName(frame.control);
  char head[32];
  if (!name) {
    std::snprintf(head, sizeof head, "0x%02X %d", frame.control, frame.dlci);
    line += head;
  } else {
    std::snprintf(head, sizeof head, "%s %d", name, frame.dlci);
    line += head;
  }
  if (!frame.fcsOk) line += " BAD-FCS";
  const Bytes& info = frame.info;
  // Only UI frames with at least two bytes carry a message id; other frames show their whole
  // content.
  if (std::string_view(name ? name : "") != "UI" || info.size() < 2) {
    if (!info.empty()) line.append(1, ' ').append(Hex(info.data(), info.size()));
    return line;
  }
  const uint16_t id = static_cast<uint16_t>(info[0] | info[1] << 8);
  line.append(1, ' ').append(IdText(id));
  const uint8_t* p = info.data() + 2;
  size_t n = info.size() - 2;
  // The status word is shown as one number, so bytes 78 56 34 12 read 12345678.
  if (frame.dlci == 12 && id == kAnswer && n >= 4) {
    char status[16];
    std::snprintf(status, sizeof status, " %08X", static_cast<unsigned>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
    line += status;
    p += 4;
    n -= 4;
  }
  constexpr size_t kShown = 16;
  if (n > 0) line.append(1, ' ').append(Hex(p, std::min(n, kShown)));
  // The count covers what follows the id and status: 20 bytes show 16, then "(20 bytes)".
  if (n > kShown) line.append(" ... (").append(std::to_string(n)).append(" bytes)");
  return line;
}

}  // namespace unitsim
