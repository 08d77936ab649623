// The NMEA reader: which lines are sentences, how sentences gather into
// epochs and how an epoch maps onto the position record.
#include "lfapi_fixture.h"

namespace lfapi_test {
namespace {

struct SentenceCase {
  // Shown by the loop when a check fails, since all cases share one assertion.
  const char* name;
  std::string line;
  hu::nmea::SentenceCheck check;
};

TEST(NmeaSentence, OnlyWholeSentencesWithTheirChecksumPass) {
  const std::string good = Sentence("GNRMC,101010,A,5130.0,N,00007.5,W,1.0,90.0,010124,,");
  // The checksum of this body works out at 2B, so the line ends in "*2B"; the variants below are
  // cut from it.
  std::string wrong = good;
  // The replacement is still a hexadecimal digit (2B becomes 2A), so the line fails on the
  // checksum's value and not on its form.
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  std::string lower = good;
  // Only the two checksum digits change, 2B to 2b; lowering the body too would alter its sum.
  for (size_t i = lower.size() - 2; i < lower.size(); ++i) lower[i] = static_cast<char>(tolower(lower[i]));
  // The last three lines go through Sentence() and so carry a correct checksum: only their form
  // can make them Malformed.
  const SentenceCase cases[] = {
      {"any two-letter talker", good, hu::nmea::SentenceCheck::Ok},
      {"lower-case checksum digits", lower, hu::nmea::SentenceCheck::Ok},
      {"with CR LF", good + "\r\n", hu::nmea::SentenceCheck::Ok},
      {"wrong checksum", wrong, hu::nmea::SentenceCheck::BadChecksum},
      {"no checksum", good.substr(0, good.size() - 3), hu::nmea::SentenceCheck::Malformed},
      {"no dollar", good.substr(1), hu::nmea::SentenceCheck::Malformed},
      {"short address", Sentence("GPGG,1,2"), hu::nmea::SentenceCheck::Malformed},
      {"control byte", Sentence(std::string("GPGGA,1\x01,2")), hu::nmea::SentenceCheck::Malformed},
      {"too long", Sentence("GPGGA," + std::string(300, '1')), hu::nmea::SentenceCheck::Malformed},
  };
  for (const SentenceCase& c : cases) {
    hu::nmea::Sentence s;
    EXPECT_EQ(hu::nmea::ParseSentence(c.line, &s), c.check) << c.name;
  }
  hu::nmea::Sentence s;
  ASSERT_EQ(hu::nmea::ParseSentence(good, &s), hu::nmea::SentenceCheck::Ok);
  EXPECT_EQ(s.talker, "GN");
  EXPECT_EQ(s.type, "RMC");
  // The eleven commas after the address give eleven fields, the two empty ones at the end
  // included; fields[0] is the time.
  ASSERT_EQ(s.fields.size(), 11u);
  EXPECT_EQ(s.fields[1], "A");
}

// One epoch's sentences and what its record must hold.
struct MappingCase {
  const char* name;
  // Bodies without "$" and checksum; the test adds both. They must share one time or have none, or
  // they split into several epochs.
  std::vector<std::string> bodies;
  // Validity bits expected at offset 8 of the record.
  DWORD mask;
  DWORD fixQuality;
  DWORD fixType;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MappingCase.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class NmeaMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(NmeaMapping, TheRecordHoldsExactlyWhatTheRulesAllow) {
  const MappingCase& c = GetParam();
  std::vector<std::string> lines;
  for (const std::string& body : c.bodies) lines.push_back(Sentence(body));
  const hu::nmea::Reading reading = hu::nmea::ReadText(Lines(lines));
  ASSERT_EQ(reading.epochs.size(), 1u);
  // Left uninitialized, so the zero checks below hold only if BuildPositionRecord clears what it
  // does not fill.
  BYTE record[GPS_POSITION_BYTES];
  hu::nmea::BuildPositionRecord(reading.epochs[0].epoch, record);
  DWORD mask = 0, quality = 0, type = 0;
  std::memcpy(&mask, record + 8, 4);
  std::memcpy(&quality, record + 72, 4);
  std::memcpy(&type, record + 76, 4);
  EXPECT_EQ(mask, c.mask);
  EXPECT_EQ(quality, c.fixQuality);
  EXPECT_EQ(type, c.fixType);
  // A field without its bit stays zero.
  const struct {
    DWORD bit;
    size_t at, width;
  } fields[] = {{0x1, 16, 16}, {0x2, 32, 8}, {0x4, 40, 8}, {0x8, 48, 4},   {0x10, 52, 4},
                {0x40, 64, 4}, {0x200, 88, 4}, {0x400, 92, 4}, {0x800, 96, 4}};
  // For example, mask 0xE41 lacks 0x2, 0x4, 0x8 and 0x10, so bytes 32 to 55 must be zero. The full
  // fix, 0xE5F, has all nine bits and skips every row.
  for (const auto& f : fields) {
    if (c.mask & f.bit) continue;
    for (size_t i = f.at; i < f.at + f.width; ++i) EXPECT_EQ(record[i], 0) << "bit " << f.bit << " byte " << i;
  }
}

// Status V instead of A, with time and date kept: the expected mask loses 0x2 to 0x10 but still
// has 0x1.
const std::string kVoidRmc = "GPRMC,123519.25,V,4807.038,N,01131.000,E,022.4,084.4,230394,,";
INSTANTIATE_TEST_SUITE_P(
    Rules, NmeaMapping,
    ::testing::Values(
        MappingCase{"full fix", {kGga, kRmc, kGsa}, 0xE5F, 1, 2},
        MappingCase{"void RMC clears position, speed and heading", {kGga, kVoidRmc, kGsa}, 0xE41, 1, 2},
        MappingCase{"GGA without fix keeps counts, not position",
                    {"GPGGA,123519,4807.038,N,01131.000,E,0,03,9.9,545.4,M,,M,,"},
                    0xA00, 0, 0},
        MappingCase{"valid RMC alone", {kRmc}, 0x1F, 0, 0},
        MappingCase{"VTG gives speed and course when RMC has none",
                    {"GPRMC,123519,A,4807.038,N,01131.000,E,,,230394,,", "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"},
                    0x1F, 0, 0},
        MappingCase{"2D fix, dilutions from GSA",
                    {"GPGGA,123519,4807.038,N,01131.000,E,1,04,,100.0,M,,M,,", "GPGSA,A,2,01,02,03,04,,,,,,,,,3.0,2.0,2.5"},
                    0xE46, 1, 1},
        MappingCase{"GSA without fix", {"GPGSA,A,1,,,,,,,,,,,,,,,"}, 0, 0, 0}),
    [](const auto& info) {
      // Test names may not hold spaces or commas: "valid RMC alone" becomes "valid_RMC_alone".
      // Names must still differ after this replacement.
      std::string n = info.param.name;
      for (char& ch : n) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST(NmeaReading, EpochsFollowTheirTimesAcrossMidnightAndCarryTheCenturyRule) {
  const std::string text = Lines({
      Sentence("GPRMC,235959.50,A,4807.038,N,01131.000,E,10.0,90.0,311299,,"),
      Sentence("GPGSA,A,3,01,,,,,,,,,,,,2.0,1.0,1.5"),
      "garbage line",
      Sentence("GPRMC,000000.50,A,4807.038,N,01131.000,E,10.0,90.0,010100,,"),
      Sentence("GPRMC,000002.50,A,4807.038,N,01131.000,E,10.0,90.0,010180,,"),
  });
  const hu::nmea::Reading reading = hu::nmea::ReadText(text);
  ASSERT_EQ(reading.epochs.size(), 3u);
  EXPECT_EQ(reading.epochs[0].offsetMs, 0u);
  EXPECT_EQ(reading.epochs[1].offsetMs, 1000u);
  // From 00:00:00.50 to 00:00:02.50 adds 2000 ms, although the dates jump from 2000 to 1980: the
  // offsets follow the time of day, not the date.
  EXPECT_EQ(reading.epochs[2].offsetMs, 3000u);
  EXPECT_EQ(reading.epochs[0].epoch.gsaMode, 3u);  // the time-less GSA joins its run
  ASSERT_EQ(reading.dropped.size(), 1u);
  EXPECT_EQ(reading.dropped[0].lineNumber, 3u);

  // The two-digit years 99, 00 and 80 in the sentences.
  const WORD years[] = {1999, 2000, 1980};
  const WORD weekdays[] = {5, 6, 2};  // Friday, Saturday, Tuesday
  for (size_t i = 0; i < 3; ++i) {
    // Asserted first because the lines below dereference it.
    ASSERT_TRUE(reading.epochs[i].epoch.rmcUtc);
    EXPECT_EQ(reading.epochs[i].epoch.rmcUtc->wYear, years[i]);
    EXPECT_EQ(reading.epochs[i].epoch.rmcUtc->wDayOfWeek, weekdays[i]);
    EXPECT_EQ(reading.epochs[i].epoch.rmcUtc->wMilliseconds, 500);
  }
}

}  // namespace
}  // namespace lfapi_test
