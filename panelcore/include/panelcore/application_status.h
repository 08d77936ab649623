// The MMI's one object per process through which it talks to the head unit:
// it registers the MMI window, asks for the screen, the audio channel and
// the navigation, keeps what the head unit reports for the common top bar
// (call, signal, mute, message, Bluetooth and alarm state, date/time and
// temperature texts, navigation), the focus flag, fills the top and bottom
// bars of every page and imports the head unit's units, formats and
// language into the settings. Every operation exists as a static function
// that modules call and an "NS" instance method doing the work; the static
// function creates the instance first when none exists.
//
// Threads: the home screen's thread updates the status, module UI threads
// fill their bars, the audio thread asks for and releases the audio
// channel. The first call is made by the start-up thread before others
// start (the home screen's setHwnd). Texts are copied under an internal
// lock, numbers and flags are atomic. Bar operations run on the page's UI
// thread.
#pragma once

#include <panelcore/module_ids.h>
#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct IXRVisualHost;
struct IXRApplication;

namespace MMI {

class SettingsList;
class TrumoProxy;

// Unit and format values of the MMI's own fields; the settings list
// interprets what updateSettings passes to it.
enum Unit_Distance : int32_t {};
enum Unit_Temperature : int32_t {};
enum Unit_Capacity : int32_t {};
enum DateFormat : int32_t {};
enum TimeFormat : int32_t {};

class PANELCORE_API ApplicationStatus {
 public:
  // ---- the instance ----
  static ApplicationStatus* getInstanceAS();
  static void cleanupInstanceAS();

  ApplicationStatus(const ApplicationStatus& other);
  ApplicationStatus& operator=(const ApplicationStatus& other);
  ~ApplicationStatus();

  // ---- static functions (create the instance, then forward) ----
  // Registers the MMI window with the head unit; when that succeeds,
  // registers for the screen and reads the top-bar status.
  static void setHwnd(HWND window);
  // Reads the top-bar status; answers false.
  static bool updateValues();
  // Writes the head unit's units, date and time patterns and language.
  static void updateSettings(SettingsList* list);
  static bool hasFocus();
  static void setFocus(bool focus);
  static Unit_Distance getDistance();
  static Unit_Temperature getTemperature();
  static Unit_Capacity getCapacity();
  static DateFormat getDateFormat();
  static TimeFormat getTimeFormat();
  // The MMI's video item at the head unit (82).
  static uint32_t getHarbiNetId();
  static bool GetNavAvailability();
  // "pnlTop" / "pnlBottom" / "pbApp" and "btnGlobal" of the page shown or
  // collapsed.
  static void showTopBar(bool show, IXRVisualHost* host);
  static void showBottomBar(bool show, IXRVisualHost* host);
  static void showBottomButtons(bool show, IXRVisualHost* host);
  // Loads the images of the bars, then updateTopbar; E_FAIL without host
  // or application.
  static LONG loadTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application);
  // Shows the current status in the top bar; E_FAIL without host or
  // application, else 0.
  static LONG updateTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application);
  static void sendVideoRequest();
  static void sendVideoRelease();
  static void sendAudioRequest();
  static void sendAudioRelease();
  static void setCurrentWnd(HWND window);
  static void startNavigation();
  // Coordinates in millionths of a degree; answers the head unit's
  // destination entry, or 0 without one. The text is not passed on.
  static LONG navigateTo(int first, int second, std::wstring destination);
  static void setHarbinetSms(bool waiting);
  static void notifyOtaAvailable();
  static void appIsReady();
  static void sendVRQWakeUp();
  static void setPendingActivitityStatus(int value);

  // ---- instance methods ----
  void NSsetHwnd(HWND window);
  bool NSupdateValues();
  void NSupdateSettings(SettingsList* list);
  bool NShasFocus();
  void NSsetFocus(bool focus);
  Unit_Distance NSgetDistance();
  Unit_Temperature NSgetTemperature();
  Unit_Capacity NSgetCapacity();
  DateFormat NSgetDateFormat();
  TimeFormat NSgetTimeFormat();
  uint32_t NSgetHarbiNetId();
  bool NSGetNavAvailability();
  void NSshowTopBar(bool show, IXRVisualHost* host);
  void NSshowBottomBar(bool show, IXRVisualHost* host);
  void NSshowBottomButtons(bool show, IXRVisualHost* host);
  LONG NSloadTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application);
  LONG NSupdateTopbar(ModuleID module, IXRVisualHost* host, IXRApplication* application);
  void NSsendVideoRequest();
  void NSsendVideoRelease();
  void NSsendAudioRequest();
  void NSsendAudioRelease();
  void NSsetCurrentWnd(HWND window);
  void NSstartNavigation();
  LONG NSnavigateTo(int first, int second, std::wstring destination);
  void NSsetHarbinetSms(bool waiting);
  void NSnotifyOtaAvailable();
  void NSappIsReady();
  void NSsendVRQWakeUp();
  void NSsetPendingActivitityStatus(int value);

 private:
  ApplicationStatus();
  // The process's one binding, created at the first head-unit call and
  // kept until the process ends.
  static TrumoProxy* getTrumoProxy();
  std::wstring temperatureText() const;
  std::wstring dateTimeText() const;

  std::atomic<bool> bluetoothActive{false};
  std::atomic<int> signalStrength{1};  // the head unit's value - 1; -1: none
  std::atomic<int> callStatus{0};      // 0 none, 1 active, 2 missed
  std::atomic<bool> alarm{false};
  std::atomic<bool> messageWaiting{false};
  std::atomic<bool> mute{true};
  std::atomic<uint32_t> navAvailability{0};
  Unit_Distance distanceUnit{1};
  Unit_Temperature temperatureUnit{0};
  Unit_Capacity capacityUnit{0};
  DateFormat dateFormat{0};
  TimeFormat timeFormat{0};
  std::atomic<bool> focus{false};
  mutable std::mutex textLock;  // the two texts
  std::wstring temperature{L"20.0"};
  std::wstring dateTime{L"00:00"};
  uint32_t harbiNetId = 82;
};

}  // namespace MMI
