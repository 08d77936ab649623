// Working-hours records; see hours_records.h.
#include "hours_records.h"

#include <modules/module_text.h>
#include <modules/payload_fields.h>
#include <modules/working_hours.h>

#include <cstdint>

namespace shiftclock {

using working_hours::Field;

namespace {

// Field numbers of each record, in payload order; kSkip marks a field the
// module does not keep.
constexpr Field kSkip = Field::kCount;

// Copies consecutive payload fields, beginning at first, into the targets in their order. kSkip
// writes nothing but still uses up a field, so later targets keep their positions. The caller must
// have checked the size, as the index is not: first 12 with 11 targets reads fields 12 to 22 and
// needs 23 fields.
void Store(const std::vector<std::string>& fields, int first, std::initializer_list<Field> targets,
           MMI::DriverInfo& driver) {
  int number = first;
  for (Field target : targets) {
    if (target != kSkip) working_hours::Value(driver, target) = StringToInt(fields[static_cast<size_t>(number)]);
    ++number;
  }
}

// The device adds in 32 bits and wraps.
int32_t WrapSum(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Computed in 64 bits because the difference of two 32-bit values may not fit in 32: 2147483647 -
// (-1) would overflow. A negative result means the limit is exceeded.
int64_t Remainder(int32_t limit, int32_t value) { return int64_t{limit} - value; }

}  // namespace

int RecordIndex(const std::vector<std::string>& fields) {
  if (fields.empty()) return -1;
  const int32_t number = StringToInt(fields[0]);
  // "1" gives 0 and "2" gives 1. Any other number gives -1, on which the callers drop the record.
  return number == 1 || number == 2 ? number - 1 : -1;
}

bool ApplyDriverActivity(const std::vector<std::string>& fields, MMI::DriverInfo& driver) {
  // A short record clears the duration and subactivity too, so nothing of the previous activity is
  // left beside "rest".
  if (fields.size() < 4) {
    driver.selectedActivity = kActivityRest;
    driver.activity = kActivityRest;
    driver.subactivity = 0;
    working_hours::activityDuration(driver) = 0;
    return false;
  }
  const int32_t activity = StringToInt(fields[1]);
  // selectedActivity is overwritten just when the unit reports a different activity. A repeated
  // record therefore does not undo what the driver is picking on the selection page, which changes
  // selectedActivity alone.
  if (activity != driver.activity) driver.selectedActivity = driver.activity = activity;
  driver.subactivity = StringToInt(fields[2]);
  working_hours::activityDuration(driver) = StringToInt(fields[3]);
  // The flags field is optional and hexadecimal: "10" or "1F" asks, "0F" does not, and a record of
  // four fields never asks.
  return fields.size() >= 5 && (static_cast<uint32_t>(HexStringToInt(fields[4])) & kAskActivityFlag) != 0;
}

bool ApplyCounters(const std::vector<std::string>& fields, MMI::DriverInfo& driver) {
  // Fields 1 to 9 and 12 to 22 are required, hence 23. Fields 10 and 11 are not read; the two day
  // sums are computed here instead.
  if (fields.size() < 23) return false;
  Store(fields, 1,
        {Field::currentBreak, Field::workPart, Field::dayDrive, Field::counterE4, Field::dayOtherDuty, Field::dayWork,
         Field::dailyRestTotal, Field::continuousDrive, Field::breakTotal},
        driver);
  // This sum must come first, because the duty sum below builds on it: work 120 and drive 240 give
  // 360, and other duty 60 then makes 420.
  working_hours::dayWorkAndDrive(driver) = WrapSum(working_hours::dayWork(driver), working_hours::dayDrive(driver));
  working_hours::dayDuty(driver) = WrapSum(working_hours::dayOtherDuty(driver), working_hours::dayWorkAndDrive(driver));
  Store(fields, 12,
        {Field::shortWorkTotal, Field::longWorkTotal, Field::shortWorkBreak, Field::longWorkBreak, Field::weekWork,
         Field::averageWork, Field::counterE18, Field::weekDuty, Field::monthDuty, Field::counterE21, Field::tripTime},
        driver);
  // Longer payloads add two optional groups, fields 23 to 25 and 26 to 27. When a group is absent,
  // its values stay as they were.
  if (fields.size() >= 26) Store(fields, 23, {Field::driveRestTotal, Field::shortRestTotal, Field::longRestTotal}, driver);
  if (fields.size() >= 28) Store(fields, 26, {Field::weekDrive, Field::biweekDrive}, driver);
  return true;
}

bool ApplyLimits(const std::vector<std::string>& fields, MMI::DriverInfo& driver) {
  // Sixteen limits follow the driver number. Field 7 is skipped, so field 8 lands in
  // shortWorkBreakLimit.
  if (fields.size() < 17) return false;
  Store(fields, 1,
        {Field::continuousDriveLimit, Field::dayDriveLimit, Field::extendedDayDriveLimit, Field::breakMinimum,
         Field::breakLimit, Field::dailyRestMinimum, kSkip, Field::shortWorkBreakLimit, Field::longWorkBreakLimit,
         Field::shortWorkLimit, Field::longWorkLimit, Field::limitF12, Field::weekWorkLimit, Field::averageWorkLimit,
         Field::dayWorkLimit, Field::dailyRestLimit},
        driver);
  return true;
}

bool ApplyMargins(const std::vector<std::string>& fields, MMI::DriverInfo& driver) {
  // Nine margins follow the driver number. A margin is the distance before a limit at which the
  // warning begins: limit 540 with margin 30 warns above 510.
  if (fields.size() < 10) return false;
  Store(fields, 1,
        {Field::continuousDriveMargin, Field::dayDriveMargin, Field::extendedDayDriveMargin, Field::shortWorkMargin,
         Field::longWorkMargin, Field::marginG6, Field::marginG7, Field::marginG8, Field::dayWorkMargin},
        driver);
  return true;
}

void DeriveShownValues(MMI::DriverInfo& d) {
  namespace wh = working_hours;
  // Working row: the measure with the least time left governs; ties go to
  // short work, then long work.
  const int64_t shortLeft = Remainder(wh::shortWorkLimit(d), wh::shortWorkTotal(d));
  // With 60 left for short work and 40 each for long work and the day, long work governs. The
  // branch taken fills all six shown values from one measure, so the work and break rows belong
  // together.
  const int64_t longLeft = Remainder(wh::longWorkLimit(d), wh::longWorkTotal(d));
  const int64_t dayLeft = Remainder(wh::dayWorkLimit(d), wh::dayWorkAndDrive(d));
  if (shortLeft <= longLeft && shortLeft <= dayLeft) {
    wh::shownWork(d) = wh::shortWorkTotal(d), wh::shownWorkLimit(d) = wh::shortWorkLimit(d);
    wh::shownWorkMargin(d) = wh::shortWorkMargin(d), wh::shownBreak(d) = wh::shortWorkBreak(d);
    wh::shownBreakLimit(d) = wh::shortWorkBreakLimit(d), wh::shownBreakThreshold(d) = wh::breakMinimum(d);
  } else if (longLeft <= dayLeft) {
    wh::shownWork(d) = wh::longWorkTotal(d), wh::shownWorkLimit(d) = wh::longWorkLimit(d);
    wh::shownWorkMargin(d) = wh::longWorkMargin(d), wh::shownBreak(d) = wh::longWorkBreak(d);
    wh::shownBreakLimit(d) = wh::longWorkBreakLimit(d), wh::shownBreakThreshold(d) = wh::breakMinimum(d);
  } else {
    wh::shownWork(d) = wh::dayWorkAndDrive(d), wh::shownWorkLimit(d) = wh::dayWorkLimit(d);
    wh::shownWorkMargin(d) = wh::dayWorkMargin(d), wh::shownBreak(d) = wh::dailyRestTotal(d);
    wh::shownBreakLimit(d) = wh::dailyRestLimit(d), wh::shownBreakThreshold(d) = wh::dailyRestMinimum(d);
  }

  // Must run before the flag is read below. It uses the normal daily limit even while extended:
  // with limit 540 and margin 30, driving 509 ends the extension and 510 keeps it.
  if (wh::dayDrive(d) < Remainder(wh::dayDriveLimit(d), wh::dayDriveMargin(d))) wh::extendedDrive(d) = false;

  // Driving row: daily against continuous driving; ties to continuous.
  const bool extended = wh::extendedDrive(d);
  const int32_t dayLimit = extended ? wh::extendedDayDriveLimit(d) : wh::dayDriveLimit(d);
  const int32_t dayMargin = extended ? wh::extendedDayDriveMargin(d) : wh::dayDriveMargin(d);
  wh::shownRestThreshold(d) = wh::breakMinimum(d);
  // Daily limit 540 with 500 driven leaves 40; continuous limit 270 with 230 driven also leaves
  // 40, so continuous is shown. An extended limit of 600 leaves 100 for the day, which again
  // favours continuous.
  if (Remainder(dayLimit, wh::dayDrive(d)) < Remainder(wh::continuousDriveLimit(d), wh::continuousDrive(d))) {
    wh::shownDrive(d) = wh::dayDrive(d), wh::shownDriveLimit(d) = dayLimit, wh::shownDriveMargin(d) = dayMargin;
    wh::shownRest(d) = wh::dailyRestTotal(d), wh::shownRestLimit(d) = wh::dailyRestLimit(d);
  } else {
    wh::shownDrive(d) = wh::continuousDrive(d), wh::shownDriveLimit(d) = wh::continuousDriveLimit(d);
    wh::shownDriveMargin(d) = wh::continuousDriveMargin(d);
    wh::shownRest(d) = wh::breakTotal(d), wh::shownRestLimit(d) = wh::breakLimit(d);
  }
}

int CountExceeded(const MMI::DriverInfo& d) {
  namespace wh = working_hours;
  // Each comparison adds 0 or 1, giving 0 to 4. Reaching a limit exactly does not count. The shown
  // values must be current, so DeriveShownValues has to run first.
  return (wh::shownWorkLimit(d) < wh::shownWork(d)) + (wh::shownDriveLimit(d) < wh::shownDrive(d)) +
         (wh::weekWorkLimit(d) < wh::weekWork(d)) + (wh::averageWorkLimit(d) < wh::averageWork(d));
}

}  // namespace shiftclock
