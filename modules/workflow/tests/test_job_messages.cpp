// The job messages of channel 6 and the destination position, on their own.
#include <workflow/job_messages.h>

#include <gtest/gtest.h>

namespace workflow {
namespace {

// The text holds degrees, minutes and thousandths of a second: 045 30 12345 gives (45 * 60 + 30) *
// 60000 + 12345 = 163812345. The expected micro-degrees count whole seconds only: 45.5 + 12/3600
// is 45503333, which a float near 45, with steps of about four micro-degrees, turns into 45503336.
TEST(JobMessages, PositionConvertsInSinglePrecision) {
  int32_t latitude = 0, longitude = 0;
  ASSERT_TRUE(ParsePosition(L"0453012345N0073005000E", latitude, longitude));
  EXPECT_EQ(latitude, (45 * 60 + 30) * 60000 + 12345);
  EXPECT_EQ(longitude, (7 * 60 + 30) * 60000 + 5000);
  EXPECT_EQ(ToMicroDegrees(latitude), 45503336);  // a double would give 45503333
  EXPECT_EQ(ToMicroDegrees(longitude), 7501389);
  EXPECT_EQ(ToMicroDegrees(-latitude), -45503336);

  // S and W negate. An unknown hemisphere letter blanks just its own axis and still parses; a
  // missing last letter fails the whole text. In the fourth row the x opens the five-digit part,
  // which then counts as 0.
  const struct {
    const wchar_t* text;
    bool parsed;
    int32_t latitude, longitude;
  } cases[] = {
      {L"0453012345S0073005000W", true, -163812345, -27005000},
      {L"0453012345X0073005000E", true, kNoPosition, 27005000},
      {L"0453012345N0073005000Q", true, 163812345, kNoPosition},
      {L"04530x2345N0073005000E", true, (45 * 60 + 30) * 60000, 27005000},  // digits count as far as they go
      {L"0453012345N0073005000", false, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t lat = 0, lon = 0;
    EXPECT_EQ(ParsePosition(c.text, lat, lon), c.parsed);
    EXPECT_EQ(lat, c.latitude);
    EXPECT_EQ(lon, c.longitude);
  }
}

TEST(JobMessages, ReadsAreBoundedByTheLength) {
  // Records take five bytes, a little-endian id and a status, so the two spare bytes at the end
  // form no record.
  const uint8_t list[] = {1, 0, 0, 0, 1, 2, 0, 0, 0, 0x15, 9, 9};
  const auto records = ParseJobList(list, sizeof list);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].id, 2u);
  EXPECT_EQ(records[1].status, 0x15);

  JobMessage job;
  // Byte 4 packs flags 3 above status 1, the time is little-endian from byte 8, and the title runs
  // from byte 12 to the zero at 14, so values start at 15. A length of 12 leaves no title, and 14
  // cuts off the zero.
  const uint8_t good[] = {2, 1, 0, 0, 0x31, 0, 5, 1, 0x40, 0xAD, 0x61, 0x29, 'A', 'B', 0, 1};
  ASSERT_EQ(ParseJobMessage(good, sizeof good, job), JobMessageResult::kAccepted);
  EXPECT_EQ(job.id, 0x102u);
  EXPECT_EQ(job.status, 1);
  EXPECT_EQ(job.flags, 3);
  EXPECT_EQ(job.time, 694267200u);
  EXPECT_EQ(job.title, "AB");
  EXPECT_EQ(job.valuesStart, 15);
  EXPECT_EQ(ParseJobMessage(good, 12, job), JobMessageResult::kTooSmall);
  EXPECT_EQ(ParseJobMessage(good, 14, job), JobMessageResult::kNoTerminator);
  uint8_t bad[sizeof good];
  std::copy(std::begin(good), std::end(good), bad);
  // The flags nibble stays 3, so status 6 alone causes the refusal.
  bad[4] = 0x36;
  EXPECT_EQ(ParseJobMessage(bad, sizeof bad, job), JobMessageResult::kBadStatus);

  StatusMessage status;
  const uint8_t shortStatus[] = {1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_FALSE(ParseStatusMessage(shortStatus, sizeof shortStatus, status));
  const uint8_t noTitle[] = {1, 0, 0, 0, 0x22, 1, 0, 0, 0, 'X'};
  ASSERT_TRUE(ParseStatusMessage(noTitle, sizeof noTitle, status));
  EXPECT_EQ(status.title, "");  // a title only from 11 bytes on
  const uint8_t openTitle[] = {1, 0, 0, 0, 0x22, 1, 0, 0, 0, 'X', 'Y'};
  ASSERT_TRUE(ParseStatusMessage(openTitle, sizeof openTitle, status));
  EXPECT_EQ(status.title, "XY");  // no zero byte: up to the end
  EXPECT_EQ(status.flags, 2);

  EXPECT_EQ(BuildJobHeader(0x102, 2, 694267200, "AB"),
            (std::vector<uint8_t>{2, 1, 0, 0, 2, 0x40, 0xAD, 0x61, 0x29, 'A', 'B', 0}));
}

}  // namespace
}  // namespace workflow
