// The working-hours fields of a driver record, by name. The record keeps
// them in two blocks of numbered slots; this header gives each field one
// slot, and every module (working hours, dashboard, login) reads and writes
// them only through these names. The record itself has no lock: callers
// follow the threading rules of DriverInfo.
#pragma once

#include <panelcore/driver_info.h>

#include <cstddef>
#include <string>

// Every number field, in slot order (the first 37 fill the record's first
// block, the rest its second).
#define HU_WORKING_HOURS_FIELDS(X)                                                                            \
  X(activityDuration) X(currentBreak) X(workPart) X(dayDrive) X(counterE4) X(dayOtherDuty) X(dayWork)       \
  X(dailyRestTotal) X(continuousDrive) X(breakTotal) X(shortWorkTotal) X(longWorkTotal) X(shortWorkBreak)  \
  X(longWorkBreak) X(weekWork) X(averageWork) X(counterE18) X(weekDuty) X(monthDuty) X(counterE21)         \
  X(tripTime) X(driveRestTotal) X(shortRestTotal) X(longRestTotal) X(weekDrive) X(biweekDrive)             \
  X(dayWorkAndDrive) X(dayDuty) X(continuousDriveLimit) X(dayDriveLimit) X(extendedDayDriveLimit)          \
  X(breakMinimum) X(breakLimit) X(dailyRestMinimum) X(shortWorkBreakLimit) X(longWorkBreakLimit)           \
  X(shortWorkLimit) X(longWorkLimit) X(limitF12) X(weekWorkLimit) X(averageWorkLimit) X(dayWorkLimit)      \
  X(dailyRestLimit) X(continuousDriveMargin) X(dayDriveMargin) X(extendedDayDriveMargin) X(shortWorkMargin) \
  X(longWorkMargin) X(marginG6) X(marginG7) X(marginG8) X(dayWorkMargin) X(shownDrive) X(shownDriveLimit)   \
  X(shownDriveMargin) X(shownRest) X(shownRestLimit) X(shownRestThreshold) X(shownWork) X(shownWorkLimit)   \
  X(shownWorkMargin) X(shownBreak) X(shownBreakLimit) X(shownBreakThreshold)

// The one-byte flags, in slot order.
#define HU_WORKING_HOURS_FLAGS(X) X(driveWarned) X(workWarned) X(driveExceededShown) X(workExceededShown) X(extendedDrive)

namespace working_hours {

enum class Field : int {
#define HU_WH_ENUM(name) name,
  HU_WORKING_HOURS_FIELDS(HU_WH_ENUM)
#undef HU_WH_ENUM
      kCount
};
enum class Flag : int {
#define HU_WH_ENUM(name) name,
  HU_WORKING_HOURS_FLAGS(HU_WH_ENUM)
#undef HU_WH_ENUM
      kCount
};

inline constexpr int kFieldCount = static_cast<int>(Field::kCount);
inline constexpr int kFlagCount = static_cast<int>(Flag::kCount);
static_assert(kFieldCount == 64);
static_assert(kFieldCount <= MMI::DriverInfo::kHoursValuesA + MMI::DriverInfo::kHoursValuesB);
static_assert(kFlagCount <= MMI::DriverInfo::kFlags);

inline int& Value(MMI::DriverInfo& driver, Field field) {
  const int slot = static_cast<int>(field);
  return slot < MMI::DriverInfo::kHoursValuesA ? driver.hoursValuesA[slot]
                                                : driver.hoursValuesB[slot - MMI::DriverInfo::kHoursValuesA];
}
inline int Value(const MMI::DriverInfo& driver, Field field) {
  return Value(const_cast<MMI::DriverInfo&>(driver), field);
}
inline bool& Value(MMI::DriverInfo& driver, Flag flag) { return driver.flags[static_cast<int>(flag)]; }
inline bool Value(const MMI::DriverInfo& driver, Flag flag) { return driver.flags[static_cast<int>(flag)]; }

// Named accessors: working_hours::dayDrive(record) and so on.
#define HU_WH_ACCESSOR(name)                                                           \
  inline int& name(MMI::DriverInfo& driver) { return Value(driver, Field::name); }     \
  inline int name(const MMI::DriverInfo& driver) { return Value(driver, Field::name); }
HU_WORKING_HOURS_FIELDS(HU_WH_ACCESSOR)
#undef HU_WH_ACCESSOR
#define HU_WH_ACCESSOR(name)                                                          \
  inline bool& name(MMI::DriverInfo& driver) { return Value(driver, Flag::name); }    \
  inline bool name(const MMI::DriverInfo& driver) { return Value(driver, Flag::name); }
HU_WORKING_HOURS_FLAGS(HU_WH_ACCESSOR)
#undef HU_WH_ACCESSOR

inline constexpr const char* kFieldNames[] = {
#define HU_WH_NAME(name) #name,
    HU_WORKING_HOURS_FIELDS(HU_WH_NAME)
#undef HU_WH_NAME
};
inline constexpr const char* kFlagNames[] = {
#define HU_WH_NAME(name) #name,
    HU_WORKING_HOURS_FLAGS(HU_WH_NAME)
#undef HU_WH_NAME
};

namespace detail {
template <class E, size_t N>
std::string NameIn(const char* const (&names)[N], E entry) {
  const auto k = static_cast<size_t>(entry);
  return k < N ? names[k] : "";
}
template <class E, size_t N>
bool FindIn(const char* const (&names)[N], const std::string& name, E& entry) {
  for (size_t k = 0; k < N; ++k) {
    if (name == names[k]) return entry = static_cast<E>(k), true;
  }
  return false;
}
}  // namespace detail

// The name as written here ("dayDrive"); empty out of range.
inline std::string FieldName(Field field) { return detail::NameIn(kFieldNames, field); }
inline std::string FlagName(Flag flag) { return detail::NameIn(kFlagNames, flag); }
// Looks a name up; false when it is not one of them.
inline bool FindField(const std::string& name, Field& field) { return detail::FindIn(kFieldNames, name, field); }
inline bool FindFlag(const std::string& name, Flag& flag) { return detail::FindIn(kFlagNames, name, flag); }

}  // namespace working_hours
