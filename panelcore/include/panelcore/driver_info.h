// The record of one driver seat: who is logged in and in which state, and
// the working-hours figures the telematics unit reports for that driver.
// The shared model owns two of them (index 0 the driver, 1 the co-driver).
// The login module writes the login fields, the working-hours module the
// working-hours fields, and writers then call Update with the bits of what
// changed, which calls the subscribers on the writer's thread. No lock: a
// subscriber that touches its page hands the work to its own thread, and
// must not subscribe or unsubscribe from inside driverInfoChanged.
#pragma once

#include <panelcore/panelcore_api.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MMI {

class PANELCORE_API IDriverInfoChangedNotification {
 public:
  virtual ~IDriverInfoChangedNotification() = default;
  virtual void driverInfoChanged(int driverIndex, int changed) = 0;
};

class PANELCORE_API DriverInfo {
 public:
  // Bits of changed data; a subscriber that wants everything uses 0xFFFF.
  enum Updated : int32_t {
    UPDATED_LOGIN = 0x1,     // login data (the driver header)
    UPDATED_LIMITS = 0x2,    // working-hours limits and margins
    UPDATED_ACTIVITY = 0x4,  // activity
    UPDATED_COUNTERS = 0x8,  // working-hours counter values
    UPDATED_ALL = 0xFFFF,
  };
  // Main activity, 1 to 3 (0 none); selects the subactivities offered.
  enum AMain : int32_t { AMAIN_NONE = 0, AMAIN_REST = 1, AMAIN_AVAILABLE = 2, AMAIN_WORK = 3 };

  static constexpr int kHoursValuesA = 37;
  static constexpr int kHoursValuesB = 28;
  static constexpr int kFlags = 6;

  DriverInfo() = default;
  DriverInfo(const DriverInfo& other) = default;
  DriverInfo& operator=(const DriverInfo& other) = default;
  ~DriverInfo() = default;

  // A subscriber already present gets the new mask; otherwise it is appended.
  void Subscribe(IDriverInfoChangedNotification* subscriber, Updated mask);
  // Removes the first entry of the subscriber; nothing when it has none.
  void Unsubscribe(IDriverInfoChangedNotification* subscriber);
  // Calls driverInfoChanged(index, changed & mask) on every subscriber, in
  // subscription order, whose mask shares a bit with changed.
  void Update(int changed);
  void UpdateDriverData(Updated changed);
  // The pending name while the login status is 3 to 5, else the name.
  std::string GetNameVsStatus() const;

  int driverIndex = 0;
  int seatFlag = 1;  // 0 while the login concerns driver number 1, 1 for number 2
  int loginStatus = 0;
  int loginValue = 0;
  std::string pendingName;  // the name while the login status is 3 to 5
  const char* reserved = "";
  std::string name;
  int hoursValuesA[kHoursValuesA] = {};
  int selectedActivity = 1;  // AMain chosen on the page
  int activity = 1;          // AMain reported by the telematics unit
  int subactivity = 0;       // index into the subactivities
  std::string activityText;
  int hoursValuesB[kHoursValuesB] = {};
  int exceededCount = 0;
  bool flags[kFlags] = {};

 private:
  std::vector<std::pair<IDriverInfoChangedNotification*, Updated>> subscribers;
};

}  // namespace MMI
