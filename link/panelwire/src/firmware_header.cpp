// The firmware image of the in-cab unit: its 80-byte header, the word
// checksum and the CRC of the payload, and the check that SendFile runs
// before anything goes on the wire.
#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_update.h>

#include "payload_sums.h"

#include <platform/win32.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace MMI {
namespace {

constexpr uint32_t kCrcPolynomial = 0xF6DC4190;

// Built byte by byte, so neither alignment nor host byte order matters: 78 56 34 12 gives
// 0x12345678.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Named offsets of the header.
enum Offset : size_t {
  kMagicAt = 0,
  kLengthAt = 4,
  kChecksumAt = 8,
  kCrcAt = 12,
  kMd5At = 16,
  kZero40At = 40,
  kPartAt = 44,
  kVersionAt = 53,
  kZero57At = 57,
  kCompileAt = 64,
  kCheckByteAt = 72,
  kMarkerAt = 73,
};

}  // namespace

// ---- PayloadSums -------------------------------------------------------------

void PayloadSums::Add(const uint8_t* bytes, size_t length) {
  // Up to three bytes wait in m_partial between calls, so the way a payload is split does not
  // alter the sums: pieces of 3 and 5 bytes make the same two words as one piece of 8.
  for (size_t i = 0; i < length; ++i) {
    m_partial[m_partialLength++] = bytes[i];
    if (m_partialLength == 4) {
      AddWord(Le32(m_partial));
      m_partialLength = 0;
    }
  }
}

void PayloadSums::AddWord(uint32_t word) {
  m_sum += word;
  if (m_words++ == 0) {
    // The first word is loaded inverted without table steps; a payload of one word therefore has
    // that word itself as its CRC.
    m_crc = ~word;
    return;
  }
  const uint32_t* table = FirmwareHeader::CrcTable();
  // Four steps push the old register through the table before the next word is mixed in.
  for (int i = 0; i < 4; ++i) m_crc = table[m_crc & 0xFF] ^ (m_crc >> 8);
  m_crc ^= word;
}

uint32_t PayloadSums::WordChecksum() const {
  uint32_t sum = m_sum;
  if (m_partialLength > 0) {
    // The tail is zero-padded in a copy, leaving the running state untouched.
    uint8_t padded[4] = {};
    std::memcpy(padded, m_partial, m_partialLength);
    sum += Le32(padded);
  }
  // The negated sum makes all words plus the checksum wrap to zero: words 1 and 2 give 0xFFFFFFFD.
  return 0u - sum;
}

uint32_t PayloadSums::Crc() const { return m_words == 0 ? 0 : ~m_crc; }

// ---- FirmwareHeader ----------------------------------------------------------

FirmwareHeader FirmwareHeader::Parse(const uint8_t* bytes) {
  // Nothing is validated here; bytes must be readable through offset 73.
  FirmwareHeader h;
  h.magic = Le32(bytes + kMagicAt);
  h.payloadLength = Le32(bytes + kLengthAt);
  h.wordChecksum = Le32(bytes + kChecksumAt);
  h.crc = Le32(bytes + kCrcAt);
  std::memcpy(h.md5, bytes + kMd5At, sizeof h.md5);
  h.zero40 = Le32(bytes + kZero40At);
  std::memcpy(h.partName, bytes + kPartAt, sizeof h.partName);
  std::memcpy(h.version, bytes + kVersionAt, sizeof h.version);
  h.zero57 = Le32(bytes + kZero57At);
  h.compileTime = static_cast<int32_t>(Le32(bytes + kCompileAt));
  h.checkByte = bytes[kCheckByteAt];
  h.marker = bytes[kMarkerAt];
  return h;
}

bool FirmwareHeader::CheckByteValid(const uint8_t* bytes) {
  uint8_t sum = 0;
  // The sum includes the check byte itself: if the other bytes add up to 0x34 modulo 256, it must
  // be 0xCC.
  for (size_t i = 0; i <= kMarkerAt; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum == 0;
}

const uint32_t* FirmwareHeader::CrcTable() {
  static const struct Table {
    uint32_t entry[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // Bits leave at the top, so entry 1 equals the polynomial, whereas AddWord indexes with
        // the low byte. A stock CRC-32 routine cannot simply replace the pair.
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ kCrcPolynomial : c << 1;
        entry[i] = c;
      }
    }
  } table;
  return table.entry;
}

uint32_t FirmwareHeader::WordChecksum(const uint8_t* payload, size_t length) {
  PayloadSums sums;
  sums.Add(payload, length);
  return sums.WordChecksum();
}

uint32_t FirmwareHeader::Crc(const uint8_t* payload, size_t length) {
  PayloadSums sums;
  sums.Add(payload, length - length % 4);  // only whole words count
  return sums.Crc();
}

// The header is filled as soon as the check byte passes, so its contents count only when the
// result is true.
bool FirmwareHeader::Check(const std::wstring& path, FirmwareHeader& header) {
  std::ifstream in(hu::MapDevicePath(std::wstring_view(path)), std::ios::binary);
  if (!in.is_open()) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1 and is refused here too.
  if (size <= static_cast<std::streamoff>(kSize)) return false;
  in.seekg(0, std::ios::beg);
  uint8_t bytes[kSize];
  if (!in.read(reinterpret_cast<char*>(bytes), kSize)) return false;
  if (!CheckByteValid(bytes)) return false;  // nothing else is examined
  header = Parse(bytes);
  // Added in 64 bits because a length of 0xFFFFFFF0 plus 80 would wrap to 64 in 32 bits.
  if (header.magic != kMagic || static_cast<uint64_t>(size) != uint64_t(header.payloadLength) + kSize) return false;
  // The CRC is defined on whole words only: any other length is no image.
  if (header.payloadLength % 4 != 0) return false;

  PayloadSums sums;
  std::vector<char> block(65536);
  // The last, short read sets the fail bit; gcount still lets its bytes into the sums.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    sums.Add(reinterpret_cast<const uint8_t*>(block.data()), static_cast<size_t>(in.gcount()));
  }
  if (in.bad() || sums.WordChecksum() != header.wordChecksum || sums.Crc() != header.crc) return false;
  if (header.zero40 != 0 || header.zero57 != 0 || header.marker != kMarker) return false;

  uint8_t digest[16];
  // The payload is read a second time, from behind the header; Md5OfStream clears the end-of-file
  // state left by the loop.
  if (CommProtocol::Md5OfStream(in, kSize, digest).empty()) return false;
  return std::memcmp(digest, header.md5, sizeof digest) == 0;
}

}  // namespace MMI
