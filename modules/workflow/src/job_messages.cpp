// The job messages of channel 6 and the destination position.
#include <workflow/job_messages.h>

#include <cstdlib>
#include <cstring>

namespace workflow {

namespace {

// Converts channel 6 job messages between raw bytes and records, and position texts into
// micro-degrees. Integers are four bytes, lowest byte first. The parsers check the length before
// reading fields and report bad input through their result, so out is meaningful only as far as
// that result allows. A position goes through ParsePosition first and then, one coordinate at a
// time, through ToMicroDegrees.
uint32_t ReadLe32(const uint8_t* data) {
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// The cast keeps the low byte of each shift: 0x01020304 goes out as 04 03 02 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The runtime's decimal conversion of a piece of the text: as far as it
// goes, 0 without digits.
long Decimal(const std::wstring& text, size_t at, size_t count) {
  const std::wstring piece = text.substr(at, count);
  return std::wcstol(piece.c_str(), nullptr, 10);
}

// One 11-character half: (degrees × 60 + minutes) × 60000 + thousandths,
// negative for the southern and western hemispheres.
int32_t ParseHalf(const std::wstring& text, size_t at, wchar_t positive, wchar_t negative) {
  // Three digits of degrees, two of minutes, five of thousandths of a second, then the letter:
  // "0523000000N" gives (52 × 60 + 30) × 60000 = 189000000, and with S its negative.
  const int64_t degrees = Decimal(text, at, 3);
  const int64_t minutes = Decimal(text, at + 3, 2);
  const int64_t thousandths = Decimal(text, at + 5, 5);
  // The device computes in 32 bits: absurd digits wrap, they do not trap.
  const auto value = static_cast<int32_t>(static_cast<uint32_t>((degrees * 60 + minutes) * 60000 + thousandths));
  const wchar_t hemisphere = text[at + 10];
  if (hemisphere == positive) return value;
  if (hemisphere == negative) return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
  return kNoPosition;
}

}  // namespace

std::vector<JobListRecord> ParseJobList(const uint8_t* data, int length) {
  std::vector<JobListRecord> records;
  // Five bytes per record, the id and one more byte. An incomplete tail is ignored: 12 bytes give
  // two records.
  for (int at = 0; data != nullptr && at + 5 <= length; at += 5) records.push_back({ReadLe32(data + at), data[at + 4]});
  return records;
}

JobMessageResult ParseJobMessage(const uint8_t* data, int length, JobMessage& out) {
  // Twelve fixed bytes plus at least the title's terminator.
  if (data == nullptr || length < 13) return JobMessageResult::kTooSmall;
  const auto* end = static_cast<const uint8_t*>(std::memchr(data + 12, 0, static_cast<size_t>(length - 12)));
  if (end == nullptr) return JobMessageResult::kNoTerminator;
  out.id = ReadLe32(data);
  // Two values share the byte: 0x21 is status 1 with flags 2.
  out.status = data[4] & 0x0F;
  out.flags = data[4] >> 4;
  // The id, status and flags are already set here, so they can be read even when the status is
  // refused.
  if (out.status > 5) return JobMessageResult::kBadStatus;
  out.macroNumber = data[6];
  out.macroVersion = data[7];
  out.time = ReadLe32(data + 8);
  out.title.assign(reinterpret_cast<const char*>(data + 12), reinterpret_cast<const char*>(end));
  // For the title "AB" the terminator is at 14 and the values start at 15. Without values this
  // equals length.
  out.valuesStart = static_cast<int>(end - data) + 1;
  return JobMessageResult::kAccepted;
}

bool ParseStatusMessage(const uint8_t* data, int length, StatusMessage& out) {
  if (data == nullptr || length < 9) return false;
  out.id = ReadLe32(data);
  // The range is not checked here; updateJobStatus does that.
  out.status = data[4] & 0x0F;
  out.flags = data[4] >> 4;
  out.time = ReadLe32(data + 5);
  out.title.clear();
  // strnlen stops at the end of the message, so the title may lack a terminator.
  if (length >= 11) {
    const auto* text = reinterpret_cast<const char*>(data + 9);
    out.title.assign(text, strnlen(text, static_cast<size_t>(length - 9)));
  }
  return true;
}

// The same layout as ParseStatusMessage reads: id, status, time, title and a closing zero, 10
// bytes plus the title.
std::vector<uint8_t> BuildJobHeader(uint32_t id, uint8_t status, uint32_t seconds, const std::string& title) {
  std::vector<uint8_t> header;
  PutLe32(header, id);
  header.push_back(status);
  PutLe32(header, seconds);
  header.insert(header.end(), title.begin(), title.end());
  header.push_back(0);
  return header;
}

bool ParsePosition(const std::wstring& text, int32_t& latitude, int32_t& longitude) {
  // Two halves of 11 characters. On failure the outputs keep their previous values.
  if (text.size() != 22) return false;
  latitude = ParseHalf(text, 0, L'N', L'S');
  longitude = ParseHalf(text, 11, L'E', L'W');
  return true;
}

int32_t ToMicroDegrees(int32_t thousandths) {
  const uint32_t magnitude = thousandths < 0 ? 0u - static_cast<uint32_t>(thousandths) : static_cast<uint32_t>(thousandths);
  // 189000000 splits into 52 degrees, 30 minutes and 0 seconds, giving 52500000. Fractions of a
  // second are dropped.
  const int32_t d = static_cast<int32_t>(magnitude / 3600000u);
  const int32_t m = static_cast<int32_t>((magnitude - static_cast<uint32_t>(d) * 3600000u) / 60000u);
  const int32_t s = static_cast<int32_t>((magnitude - static_cast<uint32_t>(d * 60 + m) * 60000u) / 1000u);
  // Single precision throughout, left to right (no fused multiply-add: the
  // module is built with -ffp-contract=off).
  const float y = static_cast<float>(s) * 0.00027777778f + static_cast<float>(m) * 0.016666668f + static_cast<float>(d);
  const float scaled = y * 1000000.0f;
  const auto result = static_cast<int32_t>(scaled);
  return thousandths < 0 ? -result : result;
}

}  // namespace workflow
