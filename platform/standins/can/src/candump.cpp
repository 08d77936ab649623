// candump log lines, interface maps and J1939 broadcast reassembly.
#include <canbus/candump.h>

#include <platform/can_drivers.h>

#include <cstdio>

namespace hu::can {

namespace {

// Turns the text of a candump log into timed bus records in one pass. BuildReplayPlan cuts the
// text into lines, ParseCandumpLine sorts each into frame, skip or malformed, and frames of mapped
// interfaces go to a BamAssembler, which absorbs them into a transfer or leaves them to be
// recorded as they stand. Parsers answer false or Malformed with a reason, and the first malformed
// line discards the whole plan. The assembler carries open transfers from line to line, so Finish
// has to follow the last Feed for unfinished ones to be reported.
constexpr DWORD kErrorFrameFlag = 0x20000000;
constexpr DWORD kMax29Bit = 0x1FFFFFFF;
constexpr DWORD kPgnTpCm = 0xEC;  // PDU format of TP.CM (PGN 0x00EC00)
constexpr DWORD kPgnTpDt = 0xEB;  // PDU format of TP.DT (PGN 0x00EB00)
constexpr BYTE kControlBam = 32;
constexpr BYTE kBytesPerPacket = 7;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does not limit the length: beyond eight digits the top ones would be shifted out, so callers
// pass exactly 3 or 8. An empty text would give 0.
bool ParseHexNumber(std::string_view digits, DWORD* out) {
  DWORD v = 0;
  for (char c : digits) {
    int d = HexValue(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *out = v;
  return true;
}

bool ParseHexBytes(std::string_view digits, std::vector<BYTE>* out, std::string* reason) {
  if (digits.size() % 2 != 0) {
    *reason = "odd number of data digits";
    return false;
  }
  // The size is even by now, so half of it is the exact byte count: 3570 digits are the most
  // accepted.
  if (digits.size() / 2 > kMaxRecordData) {
    *reason = "more than " + std::to_string(kMaxRecordData) + " data bytes";
    return false;
  }
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexValue(digits[i]);
    int lo = HexValue(digits[i + 1]);
    if (hi < 0 || lo < 0) {
      *reason = "data is not hexadecimal";
      return false;
    }
    out->push_back(static_cast<BYTE>(hi << 4 | lo));
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The next blank-separated token of `s`, removed from it.
std::string_view NextToken(std::string_view& s) {
  s = Trim(s);
  // Without a further blank, end is npos and the token is the whole rest. An exhausted line gives
  // empty tokens, which is how the caller notices missing fields.
  size_t end = s.find_first_of(" \t");
  std::string_view token = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  return token;
}

// "(sec.frac)": at most 12 digits of seconds, 1 to 9 of fraction.
bool ParseStamp(std::string_view token, uint64_t* us, std::string* reason) {
  *reason = "bad time stamp";
  if (token.size() < 4 || token.front() != '(' || token.back() != ')') return false;
  token = token.substr(1, token.size() - 2);
  size_t dot = token.find('.');
  // Twelve digits of seconds times 1000000 stay below 10^18, so the sum in microseconds fits 64
  // bits.
  if (dot == std::string_view::npos || dot == 0 || dot > 12 || token.size() - dot - 1 < 1 || token.size() - dot - 1 > 9)
    return false;
  uint64_t sec = 0;
  for (char c : token.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    sec = sec * 10 + static_cast<uint64_t>(c - '0');
  }
  uint64_t frac = 0;
  size_t digits = 0;
  for (char c : token.substr(dot + 1)) {
    if (c < '0' || c > '9') return false;
    // Digits after the sixth are checked but dropped, so the fraction is cut, not rounded:
    // ".1234567" gives 123456.
    if (digits < 6) frac = frac * 10 + static_cast<uint64_t>(c - '0');
    ++digits;
  }
  // Pads a short fraction to microseconds: ".5" is read as 5 and becomes 500000.
  for (; digits < 6; ++digits) frac *= 10;
  *us = sec * 1000000 + frac;
  return true;
}

}  // namespace

// The frame is built in a local and moved to out as the last step, so a refused text leaves out as
// it was.
bool ParseFrameText(std::string_view text, FrameText* out, std::string* reason) {
  size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    *reason = "no '#' in the frame";
    return false;
  }
  std::string_view id = text.substr(0, hash);
  if (id.size() != 3 && id.size() != 8) {
    *reason = "identifier must have 3 or 8 hex digits";
    return false;
  }
  DWORD value = 0;
  if (!ParseHexNumber(id, &value)) {
    *reason = "identifier is not hexadecimal";
    return false;
  }
  // The number of digits, not the value, decides the identifier's kind: "123" is an 11-bit
  // identifier, "00000123" a 29-bit one of the same value.
  if ((id.size() == 3 && value > 0x7FF) || value > kMax29Bit) {
    *reason = "identifier out of range";
    return false;
  }
  std::string_view data = text.substr(hash + 1);
  if (!data.empty() && data.front() == '#') {  // CAN FD: one flag digit, then the data
    if (data.size() < 2 || HexValue(data[1]) < 0) {
      *reason = "bad CAN FD flags";
      return false;
    }
    // For "123##1AABB" the data part is "#1AABB"; dropping two characters leaves "AABB".
    data.remove_prefix(2);
  }
  FrameText frame;
  frame.id = value;
  frame.extended = id.size() == 8;
  if (!ParseHexBytes(data, &frame.data, reason)) return false;
  *out = std::move(frame);
  return true;
}

LineKind ParseCandumpLine(std::string_view line, CandumpEntry* out, std::string* reason) {
  std::string_view rest = Trim(line);
  if (rest.empty()) return LineKind::Skip;
  std::string_view stamp = NextToken(rest);
  std::string_view iface = NextToken(rest);
  std::string_view frame = NextToken(rest);
  std::string_view direction = NextToken(rest);
  // Checked before the frame's kind is known, so a remote or error frame with a bad stamp is still
  // malformed. The stamp is stored in out even if the line is skipped or refused further on.
  if (!ParseStamp(stamp, &out->stampUs, reason)) return LineKind::Malformed;
  if (iface.empty() || frame.empty()) {
    *reason = "expected '(sec.usec) iface ID#DATA'";
    return LineKind::Malformed;
  }
  if (!(direction.empty() || direction == "R" || direction == "T") || !Trim(rest).empty()) {
    *reason = "unexpected text after the frame";
    return LineKind::Malformed;
  }
  size_t hash = frame.find('#');
  if (hash != std::string_view::npos && hash + 1 < frame.size() && frame[hash + 1] == 'R') {
    // A remote frame ("123#R", "123#R3"): no data to play.
    std::string_view after = frame.substr(hash + 2);
    if (after.size() > 1 || (after.size() == 1 && HexValue(after[0]) < 0)) {
      *reason = "bad remote frame";
      return LineKind::Malformed;
    }
    return LineKind::Skip;
  }
  if (hash == 8) {
    DWORD id = 0;
    // Has to come before ParseFrameText, which refuses anything above 29 bits. "20000004" is
    // skipped, while "60000000" has the flag but also a higher bit, so it falls through and is
    // reported as out of range.
    if (ParseHexNumber(frame.substr(0, 8), &id) && (id & kErrorFrameFlag) != 0 && id <= 0x3FFFFFFF) return LineKind::Skip;
  }
  out->iface.assign(iface);
  return ParseFrameText(frame, &out->frame, reason) ? LineKind::Frame : LineKind::Malformed;
}

bool ParseInterfaceMap(std::string_view text, InterfaceMap* out, std::string* reason) {
  InterfaceMap map;
  for (bool more = !text.empty(); more;) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // Only a comma asks for another round, so "can0=hs1," goes on to an empty item and is refused.
    // An empty text never enters the loop and is caught by the check after it.
    more = comma != std::string_view::npos;
    text.remove_prefix(more ? comma + 1 : text.size());
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      *reason = "map entries are iface=bus";
      return false;
    }
    std::optional<Bus> bus = ParseBus(item.substr(eq + 1));
    if (!bus) {
      *reason = "unknown bus '" + std::string(item.substr(eq + 1)) + "' (hs1, hs2, ls)";
      return false;
    }
    // An interface named twice keeps the later bus.
    map[std::string(item.substr(0, eq))] = *bus;
  }
  if (map.empty()) {
    *reason = "empty interface map";
    return false;
  }
  *out = std::move(map);
  return true;
}

InterfaceMap DefaultInterfaceMap() { return {{"can0", Bus::Hs1}, {"can1", Bus::Hs2}, {"can2", Bus::Ls}}; }

bool BamAssembler::Feed(const std::string& iface, const FrameText& frame, FrameText* done, bool* completed,
                        std::vector<std::string>* warnings) {
  *completed = false;
  // Shorter or 11-bit frames cannot be transfer frames here and go back to the caller as ordinary
  // ones.
  if (!frame.extended || frame.data.size() < 8) return false;
  // The mask drops the priority but keeps the data page bits, so a PGN from another page does not
  // match. 0x1CECFF21 gives 0xEC with source 0x21; the destination byte 0xFF is not looked at.
  const DWORD pf = (frame.id >> 16) & 0x3FF;  // data page bits and PDU format
  const BYTE source = static_cast<BYTE>(frame.id & 0xFF);
  const auto key = std::make_pair(iface, source);
  if (pf == kPgnTpCm && frame.data[0] == kControlBam) {
    Transfer t;
    t.size = static_cast<WORD>(frame.data[1] | frame.data[2] << 8);
    t.packets = frame.data[3];
    // The PGN comes low byte first and is cut to 18 bits: CA FE 00 is 0xFECA.
    t.pgn = frame.data[5] | frame.data[6] << 8 | (frame.data[7] & 0x03) << 16;
    char hex[8];
    snprintf(hex, sizeof hex, "%02X", source);
    // A new announcement ends the source's open transfer even if it is itself refused below.
    if (open_.count(key)) warnings->push_back(iface + " source " + hex + ": transfer replaced before it completed");
    open_.erase(key);
    // The packet count must be the size divided by seven, rounded up: 20 bytes need (20 + 6) / 7 =
    // 3. After a refusal nothing is open, so the data packets that follow pass as plain frames.
    if (t.size < 9 || t.size > kMaxRecordData || t.packets != (t.size + kBytesPerPacket - 1) / kBytesPerPacket) {
      warnings->push_back(iface + " source " + hex + ": broadcast announcement with size " + std::to_string(t.size) +
                          " and " + std::to_string(t.packets) + " packets dropped");
      return true;
    }
    open_[key] = std::move(t);
    return true;
  }
  if (pf != kPgnTpDt) return false;
  auto it = open_.find(key);
  if (it == open_.end()) return false;  // not part of a broadcast: a plain frame
  Transfer& t = it->second;
  // A lost, repeated or reordered packet ends the transfer; its remaining packets then find
  // nothing open and pass as plain frames.
  if (frame.data[0] != t.nextPacket) {
    char hex[8];
    snprintf(hex, sizeof hex, "%02X", source);
    warnings->push_back(iface + " source " + hex + ": packet " + std::to_string(frame.data[0]) + " where " +
                        std::to_string(t.nextPacket) + " was due, transfer dropped");
    open_.erase(it);
    return true;
  }
  t.data.insert(t.data.end(), frame.data.begin() + 1, frame.data.begin() + 8);
  // Compares the number just received, then counts up: with 3 packets, the third gives 3 < 3 and
  // completes. At 255 the counter wraps to 0, but the transfer is erased before it is compared
  // again.
  if (t.nextPacket++ < t.packets) return true;
  // PGN 0xFECA from source 0x21 becomes 0x18FECA21.
  done->id = 6u << 26 | t.pgn << 8 | source;
  done->extended = true;
  // Cuts off the padding of the last packet: 3 packets collect 21 bytes, of which a size of 20
  // keeps the first 20.
  done->data.assign(t.data.begin(), t.data.begin() + t.size);
  *completed = true;
  // Comes last because t refers into this map entry.
  open_.erase(it);
  return true;
}

void BamAssembler::Finish(std::vector<std::string>* warnings) {
  for (const auto& [key, t] : open_) {
    char hex[8];
    snprintf(hex, sizeof hex, "%02X", key.second);
    warnings->push_back(key.first + " source " + hex + ": incomplete transfer of " + std::to_string(t.size) +
                        " bytes dropped");
  }
  open_.clear();
}

bool BuildReplayPlan(std::string_view content, const std::string& name, const InterfaceMap& map, ReplayPlan* plan,
                     std::string* error) {
  ReplayPlan result;
  BamAssembler bam;
  bool haveStart = false;
  uint64_t start = 0;
  size_t number = 0;
  while (!content.empty()) {
    size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    // Skipped and blank lines count too, so the number in an error is the line's place in the log.
    ++number;
    CandumpEntry entry;
    std::string reason;
    LineKind kind = ParseCandumpLine(line, &entry, &reason);
    if (kind == LineKind::Malformed) {
      *error = name + ":" + std::to_string(number) + ": " + reason;
      *plan = ReplayPlan{};
      return false;
    }
    if (kind == LineKind::Skip) continue;
    auto bus = map.find(entry.iface);
    if (bus == map.end()) {
      ++result.unmappedLines;
      continue;
    }
    // Time zero is the first frame of a mapped interface; skipped and unmapped lines before it do
    // not set it.
    if (!haveStart) {
      start = entry.stampUs;
      haveStart = true;
    }
    ReplayRecord record;
    // A stamp before the start gets offset 0, as the unsigned difference would wrap to a huge
    // delay.
    record.offsetUs = entry.stampUs > start ? entry.stampUs - start : 0;
    record.bus = bus->second;
    bool completed = false;
    // Transfers are keyed by interface name, so two interfaces mapped to one bus do not mix. A
    // finished message carries the offset of its last packet, the line being read when it
    // completes.
    if (bam.Feed(entry.iface, entry.frame, &record.frame, &completed, &result.warnings)) {
      if (completed) result.records.push_back(std::move(record));
      continue;
    }
    record.frame = std::move(entry.frame);
    result.records.push_back(std::move(record));
  }
  bam.Finish(&result.warnings);
  *plan = std::move(result);
  return true;
}

}  // namespace hu::can
