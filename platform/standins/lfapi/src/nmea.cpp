// The NMEA 0183 reader: sentences, epochs and the position record.
#include <nmea/nmea.h>

#include <platform/byte_order.h>
#include <platform/clock.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace hu::nmea {

namespace {

constexpr size_t kMaxSentence = 256;  // the standard allows 82; receivers exceed it a little
constexpr uint32_t kDayMs = 24u * 3600u * 1000u;

// Takes either letter case. The -1 lets ParseSentence tell a bad digit from a real zero.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits pass as well as capitals, and so does an empty string. ParseSentence therefore checks the
// length of the address first.
bool AllUpper(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Empty fields are kept, because a value is known only by its position: "GGA,,N" gives "GGA", ""
// and "N". Even an empty body gives one field, so the result always has a front().
std::vector<std::string> Split(std::string_view body) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = body.find(',', start);
    out.emplace_back(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// The field of a sentence, or "" when it has fewer fields.
const std::string& Field(const Sentence& s, size_t i) {
  // Static, so the reference handed back for a missing field stays valid after the return.
  static const std::string kEmpty;
  return i < s.fields.size() ? s.fields[i] : kEmpty;
}

// A whole field as a finite decimal number.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale, and the fixed format refuses exponents. Comparing p with the
  // end refuses trailing text such as "12.5M"; the finite test is needed because "inf" and "nan"
  // do parse.
  auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<float> Float(const std::string& text) {
  const std::optional<double> v = Number(text);
  // The bound lies just below the largest float, as narrowing a double beyond that range is
  // undefined.
  if (!v || std::fabs(*v) > 3.0e38) return std::nullopt;
  return static_cast<float>(*v);
}

// A value above max is refused, not clamped. Leading zeros are fine ("08" is 8); a sign is not.
std::optional<DWORD> Unsigned(const std::string& text, DWORD max) {
  if (text.empty()) return std::nullopt;
  DWORD v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || v > max) return std::nullopt;
  return v;
}

bool Digits(const std::string& text, size_t from, size_t count) {
  // Tested before the loop, so that no index runs past the text.
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Does no checking: both positions must have passed Digits first.
int TwoDigits(const std::string& text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// "hhmmss" with an optional fraction: milliseconds of the day.
std::optional<uint32_t> TimeOfDay(const std::string& text) {
  if (!Digits(text, 0, 6)) return std::nullopt;
  const int h = TwoDigits(text, 0), m = TwoDigits(text, 2), s = TwoDigits(text, 4);
  // Second 60 is let through for a leap second and held at 59 below, so "235960.5" becomes
  // 86399500 and the result stays within the day.
  if (h > 23 || m > 59 || s > 60) return std::nullopt;
  uint32_t ms = 0;
  if (text.size() > 6) {
    // A point must be followed by at least one digit, and by nothing but digits: "123519." is
    // refused.
    if (text[6] != '.' || text.size() == 7 || !Digits(text, 7, text.size() - 7)) return std::nullopt;
    // Milliseconds from the first three digits of the fraction.
    for (size_t i = 7, scale = 100; i < text.size() && i < 10; ++i, scale /= 10) ms += (text[i] - '0') * scale;
  }
  return static_cast<uint32_t>(((h * 60 + m) * 60 + std::min(s, 59)) * 1000) + ms;
}

// "ddmmyy" and the time of day: the UTC of an RMC sentence, with its day of
// the week; none for a date that does not exist.
std::optional<SYSTEMTIME> RmcUtc(const std::string& date, uint32_t timeMs) {
  if (date.size() != 6 || !Digits(date, 0, 6)) return std::nullopt;
  const int yy = TwoDigits(date, 4);
  SYSTEMTIME st{};
  // Two-digit years turn at 80: 94 is 1994, 24 is 2024.
  st.wYear = static_cast<WORD>(yy >= 80 ? 1900 + yy : 2000 + yy);
  st.wMonth = static_cast<WORD>(TwoDigits(date, 2));
  st.wDay = static_cast<WORD>(TwoDigits(date, 0));
  st.wHour = static_cast<WORD>(timeMs / 3600000);
  st.wMinute = static_cast<WORD>(timeMs / 60000 % 60);
  st.wSecond = static_cast<WORD>(timeMs / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(timeMs % 1000);
  FILETIME checked{};
  // Called only for its verdict, which refuses a date such as 31 February before the tick
  // conversion sees it.
  if (!SystemTimeToFileTime(&st, &checked)) return std::nullopt;
  // The round trip through ticks replaces all of st, so the milliseconds are set aside and put
  // back rather than left to what the conversion keeps.
  const WORD milliseconds = st.wMilliseconds;
  st = hu::TicksToSystemTime(hu::SystemTimeToTicks(st));  // fills in the day of the week
  st.wMilliseconds = milliseconds;
  return st;
}

// "ddmm.mmmm" (latitude) or "dddmm.mmmm" (longitude) and its hemisphere:
// the degrees are the digits before the minutes' two, so the minutes keep
// the decimals as written.
std::optional<double> Coordinate(const std::string& value, const std::string& hemisphere, bool latitude) {
  // Without a decimal point the whole text counts as the integer part.
  const size_t point = std::min(value.find('.'), value.size());
  if (point < 2 || point > (latitude ? 4u : 5u) || !Digits(value, 0, point) || hemisphere.size() != 1) return std::nullopt;
  // For "4807.038" the point is at 4: the minutes are "07.038", the degrees "48", and the result
  // 48 + 7.038 / 60 = 48.1173. With only two digits before the point the degrees are 0.
  const std::optional<double> minutes = Number(value.substr(point - 2));
  if (!minutes || *minutes < 0 || *minutes >= 60) return std::nullopt;
  int degrees = 0;
  for (size_t i = 0; i + 2 < point; ++i) degrees = degrees * 10 + (value[i] - '0');
  const double result = degrees + *minutes / 60;
  // Checked on the sum, so "9000.0" is a valid latitude and "9000.1" is not.
  if (result > (latitude ? 90.0 : 180.0)) return std::nullopt;
  const char h = hemisphere[0];
  if (latitude ? (h != 'N' && h != 'S') : (h != 'E' && h != 'W')) return std::nullopt;
  return h == 'S' || h == 'W' ? -result : result;
}

// Field numbers count from after the address, so 0 is the time. An optional value that is missing
// or unreadable leaves what the epoch already holds.
void ApplyGga(const Sentence& s, Epoch& e) {
  e.gga = true;
  // Unlike the values below, this one is always overwritten: an unreadable quality becomes 0,
  // which BuildPositionRecord takes as no fix.
  e.quality = Unsigned(Field(s, 5), 9).value_or(0);
  if (auto v = Coordinate(Field(s, 1), Field(s, 2), true)) e.ggaLatitude = v;
  if (auto v = Coordinate(Field(s, 3), Field(s, 4), false)) e.ggaLongitude = v;
  if (auto v = Unsigned(Field(s, 6), 99)) e.satellites = v;
  if (auto v = Float(Field(s, 7)); v && *v >= 0) e.ggaHdop = v;
  if (auto v = Float(Field(s, 8))) e.altitude = v;
  if (auto v = Float(Field(s, 10))) e.geoidSeparation = v;
}

void ApplyRmc(const Sentence& s, Epoch& e, std::optional<uint32_t> timeMs) {
  e.rmc = true;
  const std::string& status = Field(s, 1);
  // Anything but a single character becomes 0, which counts as neither 'A' nor 'V' later on.
  e.status = status.size() == 1 ? status[0] : 0;
  if (auto v = Coordinate(Field(s, 2), Field(s, 3), true)) e.rmcLatitude = v;
  if (auto v = Coordinate(Field(s, 4), Field(s, 5), false)) e.rmcLongitude = v;
  if (auto v = Float(Field(s, 6)); v && *v >= 0) e.rmcSpeed = v;
  if (auto v = Float(Field(s, 7)); v && *v >= 0 && *v <= 360) e.rmcCourse = v;
  // The date alone makes no UTC; it needs the time of the same sentence.
  if (timeMs) {
    if (auto utc = RmcUtc(Field(s, 8), *timeMs)) e.rmcUtc = utc;
  }
}

void ApplyGsa(const Sentence& s, Epoch& e) {
  if (auto v = Unsigned(Field(s, 1), 3); v && *v >= 1) e.gsaMode = v;
  // Fields 2 to 13 are the satellite slots and 14 is the PDOP, hence 15 and 16 here.
  if (auto v = Float(Field(s, 15)); v && *v >= 0) e.gsaHdop = v;
  if (auto v = Float(Field(s, 16)); v && *v >= 0) e.gsaVdop = v;
}

void ApplyVtg(const Sentence& s, Epoch& e) {
  // "course,T,course,M,knots,N,km/h,K"; the old form has no unit letters.
  const bool lettered = Field(s, 1) == "T";
  if (auto v = Float(Field(s, 0)); v && *v >= 0 && *v <= 360) e.vtgCourse = v;
  // The speed in knots follows two courses: index 4 when each has its unit letter, index 2 when
  // none has.
  if (auto v = Float(Field(s, lettered ? 4 : 2)); v && *v >= 0) e.vtgSpeed = v;
}

}  // namespace

// Writes to out only once every check has passed, so any result but Ok leaves it untouched.
SentenceCheck ParseSentence(std::string_view line, Sentence* out) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  // Nine is the shortest possible sentence: '$', five characters of address, '*' and two hex
  // digits. It also keeps the slicing below in range.
  if (line.size() < 9 || line.size() > kMaxSentence || line[0] != '$') return SentenceCheck::Malformed;
  for (char c : line) {
    if (c < 0x20 || c > 0x7E) return SentenceCheck::Malformed;
  }
  const size_t star = line.size() - 3;
  if (line[star] != '*') return SentenceCheck::Malformed;
  const int high = HexDigit(line[star + 1]), low = HexDigit(line[star + 2]);
  if (high < 0 || low < 0) return SentenceCheck::Malformed;
  const std::string_view body = line.substr(1, star - 1);
  if (body.find('*') != std::string_view::npos) return SentenceCheck::Malformed;
  BYTE sum = 0;
  // The checksum is the XOR of the characters between '$' and '*', both left out.
  for (char c : body) sum ^= static_cast<BYTE>(c);
  if (sum != (high << 4 | low)) return SentenceCheck::BadChecksum;
  std::vector<std::string> fields = Split(body);
  // A reference into fields: talker and type must be copied before the erase below.
  const std::string& address = fields.front();
  if (address.size() != 5 || !AllUpper(address)) return SentenceCheck::Malformed;
  out->talker = address.substr(0, 2);
  out->type = address.substr(2);
  fields.erase(fields.begin());
  out->fields = std::move(fields);
  return SentenceCheck::Ok;
}

// Adds a sentence to the open epoch. True means that its time ended the previous epoch, now in
// done; the sentence itself then starts the next one. Other sentence types return before any state
// changes.
bool EpochAssembler::Feed(const Sentence& s, Epoch* done) {
  const bool gga = s.type == "GGA", rmc = s.type == "RMC";
  if (!gga && !rmc && s.type != "GSA" && s.type != "VTG") return false;
  // GSA and VTG carry no time, so they join whichever epoch is open.
  const std::optional<uint32_t> time = gga || rmc ? TimeOfDay(Field(s, 0)) : std::nullopt;
  bool closed = false;
  if (time && current_.timeMs && *current_.timeMs != *time) closed = Flush(done);
  // Must follow the Flush, which clears the time. It also gives a time to an epoch that began with
  // GSA or VTG.
  if (time && !current_.timeMs) current_.timeMs = time;
  if (gga) {
    ApplyGga(s, current_);
  } else if (rmc) {
    ApplyRmc(s, current_, time);
  } else if (s.type == "GSA") {
    ApplyGsa(s, current_);
  } else {
    ApplyVtg(s, current_);
  }
  return closed;
}

bool EpochAssembler::Flush(Epoch* done) {
  // With nothing gathered, done is left as it was, so callers can flush at any moment.
  if (current_.Empty()) return false;
  *done = std::move(current_);
  current_ = Epoch{};
  return true;
}

// A value and its bit in the mask are set together; whatever the epoch lacks stays zero without
// its bit.
void BuildPositionRecord(const Epoch& e, BYTE (&record)[GPS_POSITION_BYTES]) {
  std::memset(record, 0, sizeof record);
  le::Put32(record + GPS_POS_VERSION, GPS_POSITION_VERSION);
  le::Put32(record + GPS_POS_SIZE, GPS_POSITION_BYTES);
  DWORD mask = 0;
  if (e.rmcUtc) {
    const SYSTEMTIME& st = *e.rmcUtc;
    // The order of SYSTEMTIME, with the day of the week between month and day.
    const WORD parts[] = {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    for (size_t i = 0; i < 8; ++i) le::Put16(record + GPS_POS_UTC + 2 * i, parts[i]);
    mask |= GPS_VALID_UTC;
  }
  // Without an RMC both flags are false and a GGA fix alone gives the position; a 'V' withholds
  // the position even when GGA reports a fix.
  const bool rmcVoid = e.rmc && e.status == 'V';
  const bool rmcValid = e.rmc && e.status == 'A';
  const bool ggaFix = e.gga && e.quality > 0;
  if (!rmcVoid && (ggaFix || rmcValid)) {
    // Latitude and longitude are chosen separately, GGA first. Without a GGA fix its coordinates
    // are not used at all.
    const std::optional<double> lat = ggaFix && e.ggaLatitude ? e.ggaLatitude : e.rmcLatitude;
    const std::optional<double> lon = ggaFix && e.ggaLongitude ? e.ggaLongitude : e.rmcLongitude;
    if (lat) {
      le::PutF64(record + GPS_POS_LATITUDE, *lat);
      mask |= GPS_VALID_LATITUDE;
    }
    if (lon) {
      le::PutF64(record + GPS_POS_LONGITUDE, *lon);
      mask |= GPS_VALID_LONGITUDE;
    }
  }
  // Speed and heading need an RMC with status 'A', even when the value comes from VTG.
  if (rmcValid) {
    if (const std::optional<float> speed = e.rmcSpeed ? e.rmcSpeed : e.vtgSpeed) {
      le::PutF32(record + GPS_POS_SPEED, *speed);
      mask |= GPS_VALID_SPEED;
    }
    if (const std::optional<float> course = e.rmcCourse ? e.rmcCourse : e.vtgCourse) {
      le::PutF32(record + GPS_POS_HEADING, *course);
      mask |= GPS_VALID_HEADING;
    }
  }
  if (ggaFix && e.altitude) {
    le::PutF32(record + GPS_POS_ALTITUDE, *e.altitude);
    mask |= GPS_VALID_ALTITUDE;
  }
  if (e.gga) le::Put32(record + GPS_POS_FIX_QUALITY, e.quality);
  // Mode 1 or no GSA gives 0.
  le::Put32(record + GPS_POS_FIX_TYPE, e.gsaMode == 2u ? GPS_FIX_2D : e.gsaMode == 3u ? GPS_FIX_3D : 0);
  if (const std::optional<float> hdop = e.ggaHdop ? e.ggaHdop : e.gsaHdop) {
    le::PutF32(record + GPS_POS_HDOP, *hdop);
    mask |= GPS_VALID_HDOP;
  }
  if (e.gsaVdop) {
    le::PutF32(record + GPS_POS_VDOP, *e.gsaVdop);
    mask |= GPS_VALID_VDOP;
  }
  if (e.gga && e.satellites) {
    le::Put32(record + GPS_POS_SATELLITES, *e.satellites);
    mask |= GPS_VALID_SATELLITES;
  }
  le::Put32(record + GPS_POS_VALID_MASK, mask);
}

std::optional<uint64_t> EpochFileTime(const Epoch& e) {
  if (!e.rmcUtc) return std::nullopt;
  return hu::SystemTimeToTicks(*e.rmcUtc);
}

Reading ReadText(std::string_view text) {
  Reading reading;
  EpochAssembler assembler;
  std::optional<uint32_t> baseMs, previousMs;
  uint64_t dayOffset = 0, lastOffset = 0;
  auto add = [&](Epoch epoch) {
    if (epoch.timeMs) {
      // An earlier time than the last one means a new day: 23:59:59 then 00:00:01 gives 1000 +
      // 86400000 - 86399000, an offset of 2000 ms. An epoch without a time repeats the last
      // offset.
      if (previousMs && *epoch.timeMs < *previousMs) dayOffset += kDayMs;  // past midnight
      previousMs = epoch.timeMs;
      if (!baseMs) baseMs = epoch.timeMs;
      lastOffset = *epoch.timeMs + dayOffset - *baseMs;
    }
    reading.epochs.push_back({std::move(epoch), lastOffset});
  };
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // Blank lines are counted, so reported line numbers match the text, but are not listed as
    // dropped.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    Sentence sentence;
    const SentenceCheck check = ParseSentence(line, &sentence);
    if (check != SentenceCheck::Ok) {
      reading.dropped.push_back({lineNumber, check, std::string(line.substr(0, kMaxSentence))});
      continue;
    }
    Epoch done;
    if (assembler.Feed(sentence, &done)) add(std::move(done));
  }
  Epoch last;
  // No later time closes the final epoch, so it is flushed here.
  if (assembler.Flush(&last)) add(std::move(last));
  return reading;
}

}  // namespace hu::nmea
