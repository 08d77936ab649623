// The working-hours records of channel 11 decoded into a driver record,
// and the values the page and the dashboard show derived from them. Pure
// functions over one DriverInfo; the logic calls them on its UI thread and
// announces the change itself.
#pragma once

#include <panelcore/driver_info.h>

#include <string>
#include <vector>

namespace shiftclock {

// Main activities as the unit counts them; the shared enumeration calls 0
// "none", which for working hours is driving.
constexpr int kActivityDrive = 0;
constexpr int kActivityRest = MMI::DriverInfo::AMAIN_REST;
constexpr int kActivityAvailable = MMI::DriverInfo::AMAIN_AVAILABLE;
constexpr int kActivityWork = MMI::DriverInfo::AMAIN_WORK;

// Flag of "!D" field 4: the unit asks the driver to state the activity.
constexpr unsigned kAskActivityFlag = 0x10;

// Field 0 names driver 1 or 2: the record index 0 or 1; else -1.
int RecordIndex(const std::vector<std::string>& fields);

// "!D"/"$D": fewer than four fields reset the activity to rest; else the
// activity (when it differs), subactivity and duration are taken. Answers
// whether the flags field asks the driver to state the activity.
bool ApplyDriverActivity(const std::vector<std::string>& fields, MMI::DriverInfo& driver);
// "!E"/"$E", "!F"/"$F", "!G"/"$G": false, the record untouched, when the
// payload has too few fields.
bool ApplyCounters(const std::vector<std::string>& fields, MMI::DriverInfo& driver);
bool ApplyLimits(const std::vector<std::string>& fields, MMI::DriverInfo& driver);
bool ApplyMargins(const std::vector<std::string>& fields, MMI::DriverInfo& driver);

// Which limit governs the working, breaking, driving and resting rows;
// clears the extension while daily driving is below its warning point.
void DeriveShownValues(MMI::DriverInfo& driver);
// Exceeded limits among shown work, shown drive, week work and average work.
int CountExceeded(const MMI::DriverInfo& driver);

}  // namespace shiftclock
