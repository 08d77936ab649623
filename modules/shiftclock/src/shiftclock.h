// The working-hours module (module 1): its logic mirrors the driving,
// working and rest times that the telematics unit counts for the driver
// and the co-driver over channel 11, derives which limit governs each row,
// warns as limits come near or pass, and sends the driver's activity
// changes back. Everything runs on the module's UI thread, except
// driverInfoChanged, which runs on the thread of whichever module updated
// a record.
#pragma once

#include <modules/plugin_module.h>

#include <panelcore/driver_info.h>
#include <panelcore/model.h>
#include <panelcore/subactivity_data.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shiftclock {

// Button values of the module's popups, returned to the view with 1025.
constexpr DWORD kActivityPopupButton = 0x12000005;
constexpr DWORD kExtendDrivePopupButton = 0x12000006;

// Synchronisation with the unit.
enum SyncStep : int {
  SYNC_IDLE = 0,
  SYNC_DRIVER_RECORDS = 1,
  SYNC_LIMITS = 2,
  SYNC_MARGINS = 3,
  SYNC_COUNTERS = 4,
  SYNC_DONE = 5,
  SYNC_CONFIRMATION = 6,
};

class ShiftclockView;

class ShiftclockLogic : public MMI::BaseLogic, public MMI::IDriverInfoChangedNotification {
 public:
  explicit ShiftclockLogic(MMI::IMMIAppNotification* host);
  ~ShiftclockLogic() override;

  // Hooks of the module framework.
  void onInitialize() override;
  void onTimerExpired() override;
  void onNewState(MMI::STATE bits) override;
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  void driverInfoChanged(int driverIndex, int changed) override;

  // Sends "$A" for the current driver; -1 leaves a part unchanged. Answers
  // whether it was sent.
  bool sendActivityChange(int activity, int subactivity);
  // The driver accepted the extended daily driving.
  void confirmExtendedDrive();
  // The activity button: rest, available, work, rest; drive stays.
  void nextActivity();
  // The activity popup's button: the host brings the module to the front
  // to open the selection.
  void activateFromPopup();

 private:
  void onAcknowledge(const std::string& field);
  void onDriverActivity(const std::vector<std::string>& fields);
  // Counters, limits and margins share their path.
  void onHoursRecord(const std::vector<std::string>& fields,
                     bool (*apply)(const std::vector<std::string>&, MMI::DriverInfo&));
  void advanceSync(int index);
  bool sendRequest(uint16_t cmd, const std::string& payload);
  void deriveDisplayValues(MMI::DriverInfo& driver);
  void checkLimits(MMI::DriverInfo& driver);
  void driverPopup(const MMI::DriverInfo& driver, const std::wstring& text, MMI::warningPriority priority,
                   bool offerExtension);
  void modulePopup(MMI::Model::GlobalStringId text);
  void askForActivity(const MMI::DriverInfo& driver);

  ShiftclockView* ownView;
  MMI::SubactivityData subactivities;
  int syncStep = SYNC_IDLE;
  int retryCountdown = 0;
  std::string pendingSubactivityText;
  int currentDriver = 0;
  // Texts of the popups and the page, from the language resources.
  std::wstring txtNosync, txtNologin, msgNoactivity, msgWarnDrive, msgWarnWork, msgExceedDrive, msgExceedWork,
      msgExtendDrive;
};

}  // namespace shiftclock
