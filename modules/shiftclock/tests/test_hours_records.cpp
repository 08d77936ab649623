// The working-hours records decoded into a driver record and the rows
// derived from them.
#include "hours_records.h"

#include <modules/payload_fields.h>
#include <modules/working_hours.h>

#include <gtest/gtest.h>

namespace {

namespace wh = working_hours;

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  SplitPayloadFields(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), fields);
  return fields;
}

// "1,1,...,n": field k holds k (the driver number field is 1).
std::string Numbered(int count) {
  std::string text = "1";
  // Numbered(4) gives "1,1,2,3": four fields, the last holding count - 1. An expected value in the
  // tests below is therefore the index of the field it was read from.
  for (int k = 1; k < count; ++k) {
    text.push_back(',');
    text.append(std::to_string(k));
  }
  return text;
}

// The return value says whether the unit asks for an activity; whether the record was taken over
// shows only in the driver's fields.
TEST(HoursRecords, DriverActivityResetsOnTooFewFieldsAndKeepsOtherwise) {
  MMI::DriverInfo driver;
  driver.activity = driver.selectedActivity = shiftclock::kActivityWork;
  driver.subactivity = 4;
  // The empty activity field is dropped, so three fields remain.
  EXPECT_FALSE(shiftclock::ApplyDriverActivity(Fields("2,,7,30"), driver));
  // A short record does not keep the old state: activity and selection both fall back to rest, and
  // subactivity 4 is cleared.
  EXPECT_EQ(driver.activity, shiftclock::kActivityRest);
  EXPECT_EQ(driver.selectedActivity, shiftclock::kActivityRest);
  EXPECT_EQ(driver.subactivity, 0);
  EXPECT_EQ(wh::activityDuration(driver), 0);

  // The selection is set apart from the activity, which is rest (1) by now. A record repeating
  // activity 1 must leave that choice alone; the one reporting 0 further down moves both to drive.
  driver.selectedActivity = shiftclock::kActivityWork;
  EXPECT_FALSE(shiftclock::ApplyDriverActivity(Fields("1,1,7,30"), driver));  // activity unchanged
  EXPECT_EQ(driver.selectedActivity, shiftclock::kActivityWork);
  EXPECT_EQ(driver.subactivity, 7);
  EXPECT_EQ(wh::activityDuration(driver), 30);
  EXPECT_TRUE(shiftclock::ApplyDriverActivity(Fields("1,0,0,1,10"), driver));  // hexadecimal 0x10 asks
  EXPECT_EQ(driver.activity, shiftclock::kActivityDrive);
  EXPECT_EQ(driver.selectedActivity, shiftclock::kActivityDrive);
  // 0F is the highest value below 0x10, so the same record no longer asks.
  EXPECT_FALSE(shiftclock::ApplyDriverActivity(Fields("1,0,0,1,0F"), driver));

  // The unit numbers drivers from 1 and the model from 0. A number above 2 or an empty record
  // gives -1, which must not be used as an index.
  EXPECT_EQ(shiftclock::RecordIndex(Fields("2,1")), 1);
  EXPECT_EQ(shiftclock::RecordIndex(Fields("3,1")), -1);
  EXPECT_EQ(shiftclock::RecordIndex(Fields("")), -1);
}

TEST(HoursRecords, CountersStoreByFieldCountAndFormTheSums) {
  struct Row {
    int count;
    bool stored;
    int driveRestTotal, weekDrive;
  };
  // With 23 fields the last index is 22, just enough for the trip time. The two later values need
  // longer records: 26 fields reach index 23 but not 26, while 28 reach both.
  const Row rows[] = {{22, false, 0, 0}, {23, true, 0, 0}, {26, true, 23, 0}, {28, true, 23, 26}};
  for (const Row& r : rows) {
    // A new record for each row, so the zeros expected after a refusal show that nothing was
    // written.
    MMI::DriverInfo driver;
    EXPECT_EQ(shiftclock::ApplyCounters(Fields(Numbered(r.count)), driver), r.stored) << r.count;
    EXPECT_EQ(wh::dayDrive(driver), r.stored ? 3 : 0);
    EXPECT_EQ(wh::breakTotal(driver), r.stored ? 9 : 0);
    EXPECT_EQ(wh::shortWorkTotal(driver), r.stored ? 12 : 0);
    EXPECT_EQ(wh::tripTime(driver), r.stored ? 22 : 0);
    EXPECT_EQ(wh::dayWorkAndDrive(driver), r.stored ? 6 + 3 : 0);
    EXPECT_EQ(wh::dayDuty(driver), r.stored ? 5 + 6 + 3 : 0);
    EXPECT_EQ(wh::driveRestTotal(driver), r.driveRestTotal) << r.count;
    EXPECT_EQ(wh::weekDrive(driver), r.weekDrive) << r.count;
  }
  MMI::DriverInfo driver;
  // Limits need 17 fields and margins 10, in each case one more than the highest index read below
  // (16 and 9).
  EXPECT_FALSE(shiftclock::ApplyLimits(Fields(Numbered(16)), driver));
  EXPECT_TRUE(shiftclock::ApplyLimits(Fields(Numbered(17)), driver));
  EXPECT_EQ(wh::dailyRestMinimum(driver), 6);
  EXPECT_EQ(wh::shortWorkBreakLimit(driver), 8);  // field 7 is not kept
  EXPECT_EQ(wh::dailyRestLimit(driver), 16);
  EXPECT_FALSE(shiftclock::ApplyMargins(Fields(Numbered(9)), driver));
  EXPECT_TRUE(shiftclock::ApplyMargins(Fields(Numbered(10)), driver));
  EXPECT_EQ(wh::dayWorkMargin(driver), 9);
}

TEST(HoursRecords, TheRowWithTheLeastTimeLeftGoverns) {
  struct Row {
    const char* what;
    int shortLeft, longLeft, dayLeft;
    int shownWorkLimit;  // 100 short, 200 long, 300 day
    int dayLeftDrive, continuousLeft;
    int shownDriveLimit;  // 500 daily, 400 continuous
  };
  const Row rows[] = {
      {"short and long tie", 10, 10, 20, 100, 5, 9, 500},
      {"long before day", 30, 10, 10, 200, 9, 5, 400},
      {"day smallest", 30, 20, 10, 300, 5, 5, 400},  // a drive tie goes to continuous
      {"all equal", 10, 10, 10, 100, 4, 5, 500},
  };
  for (const Row& r : rows) {
    MMI::DriverInfo d;
    // Each total is worked back from the time left, and each limit is a different number, so the
    // shown limit tells which row won. In the first row short work is 90 of 100 and long work 190
    // of 200; both have 10 left, and the tie goes to short.
    wh::shortWorkLimit(d) = 100, wh::shortWorkTotal(d) = 100 - r.shortLeft;
    wh::longWorkLimit(d) = 200, wh::longWorkTotal(d) = 200 - r.longLeft;
    wh::dayWorkLimit(d) = 300, wh::dayWorkAndDrive(d) = 300 - r.dayLeft;
    wh::dayDriveLimit(d) = 500, wh::dayDrive(d) = 500 - r.dayLeftDrive;
    wh::continuousDriveLimit(d) = 400, wh::continuousDrive(d) = 400 - r.continuousLeft;
    shiftclock::DeriveShownValues(d);
    EXPECT_EQ(wh::shownWorkLimit(d), r.shownWorkLimit) << r.what;
    EXPECT_EQ(wh::shownDriveLimit(d), r.shownDriveLimit) << r.what;
  }
}

TEST(HoursRecords, TheExtensionIsClearedBelowTheWarningPointAndLimitsOfZeroStillCount) {
  MMI::DriverInfo d;
  wh::dayDriveLimit(d) = 540, wh::dayDriveMargin(d) = 30, wh::extendedDayDriveLimit(d) = 600;
  // The high continuous limit leaves 1000 there against 600 - 510 = 90 for the day, so daily
  // driving governs. The warning point is 540 - 30 = 510, taken from the normal limit and not from
  // the extended one.
  wh::continuousDriveLimit(d) = 1000;
  wh::extendedDrive(d) = true;
  wh::dayDrive(d) = 510;  // at the warning point: kept
  shiftclock::DeriveShownValues(d);
  EXPECT_TRUE(wh::extendedDrive(d));
  EXPECT_EQ(wh::shownDriveLimit(d), 600);
  wh::dayDrive(d) = 509;
  shiftclock::DeriveShownValues(d);
  EXPECT_FALSE(wh::extendedDrive(d));

  // All limits are zero here. The two totals of 1 exceed theirs, while the totals left at 0 only
  // equal their limits and are not counted.
  MMI::DriverInfo zero;
  wh::weekWork(zero) = 1;
  wh::averageWork(zero) = 1;
  shiftclock::DeriveShownValues(zero);
  EXPECT_EQ(shiftclock::CountExceeded(zero), 2);
}

}  // namespace
