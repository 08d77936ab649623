// The working-hours module (module 1): its logic mirrors the driving,
// working and rest times that the telematics unit counts for the driver
// and the co-driver over channel 11, derives which limit governs each row,
// warns as limits come near or pass, shows the figures on its pages and
// sends the driver's activity and subactivity choices back. Everything
// runs on the module's UI thread, except driverInfoChanged, which runs on
// the thread of whichever module updated a record and hands the change to
// the UI thread when that is another one.
#pragma once

#include <modules/channel_logic.h>
#include <modules/plugin_module.h>

#include <panelcore/driver_info.h>
#include <panelcore/model.h>
#include <panelcore/subactivity_data.h>

#include <cstdint>
#include <map>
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

// Pages of the view; 5 shows that the driver shown is not logged in.
constexpr int PAGE_HOURS = 1;
constexpr int PAGE_LAST_FIGURES = 4;
constexpr int PAGE_NOT_LOGGED_IN = 5;
constexpr int PAGE_SELECTION = -1;

// What the page asks of the logic, on the module's UI thread. The two
// operations that do nothing keep the interface's slots in their order.
class IShiftclockNotification {
 public:
  virtual ~IShiftclockNotification() = default;
  virtual void reservedA() {}
  virtual void reservedB() {}
  virtual void selectionNext() = 0;
  virtual void nextActivity() = 0;
  virtual void nextPage() = 0;
  virtual void previousPage() = 0;
  virtual bool openSelection() = 0;
  virtual void activateFromPopup() = 0;
  virtual void confirmExtendedDrive() = 0;
};

class ShiftclockView;

class ShiftclockLogic : public ChannelLogic,
                        public IShiftclockNotification,
                        public MMI::IDriverInfoChangedNotification {
 public:
  explicit ShiftclockLogic(MMI::IMMIAppNotification* host);
  ~ShiftclockLogic() override;

  // Hooks of the module framework.
  void onInitialize() override;
  void onTimerExpired() override;
  void onNewState(MMI::STATE bits) override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  void onChannelOpened() override;
  void onChannelMessage(const TAVRIS::CMuxInfo& info) override;
  void driverInfoChanged(int driverIndex, int changed) override;

  // Sends "$A" for the current driver; -1 leaves a part unchanged. Answers
  // whether it was sent.
  bool sendActivityChange(int activity, int subactivity);
  // The driver accepted the extended daily driving.
  void confirmExtendedDrive() override;
  // The activity button: rest, available, work, rest; drive stays.
  void nextActivity() override;
  // The activity popup's button: the host brings the module to the front
  // to open the selection.
  void activateFromPopup() override;
  // In the selection: the next listed activity, confirm and cancel;
  // otherwise the driver switch and paging.
  void selectionNext() override;
  void nextPage() override;
  void previousPage() override;
  // False, with the exclamation sound only, while driving or while inputs
  // are barred by speed.
  bool openSelection() override;
  void closeSelection();
  void sendSelectedSubactivity();
  // The page from the record of the current driver; the view calls it on
  // the UI thread for a change announced on another thread.
  void onDriverInfoChanged(int driverIndex, int changed);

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
  void refreshDriverHeader(const MMI::DriverInfo& driver);
  void showFigures(const MMI::DriverInfo& driver);
  bool inputsBarred();
  // The subactivities of an activity, copied: the shared list is refilled
  // by the next call.
  std::map<int, std::wstring> subactivitiesOf(int activity) const;

  ShiftclockView* ownView;
  MMI::SubactivityData subactivities;
  int syncStep = SYNC_IDLE;
  int retryCountdown = 0;
  std::string pendingSubactivityText;
  int currentDriver = 0;
  int currentPage = PAGE_HOURS;
  // Texts of the popups and the page, from the language resources.
  std::wstring txtNosync, txtNologin, msgNoactivity, msgWarnDrive, msgWarnWork, msgExceedDrive, msgExceedWork,
      msgExtendDrive;
};

}  // namespace shiftclock
