/*
 * Keeps the process's one copy of the head unit's status and carries the MMI's requests to the
 * head unit. The static functions forward to the instance, whose NS methods reach the library
 * through the single TrumoProxy. NSsetHwnd registers the window and then fetches a first set of
 * values. NSupdateValues turns a TopBarRecord into the stored fields, which the top bar functions
 * read when they fill a page. Flags and numbers taken from the record are atomics, read without a
 * lock, while the two texts are guarded by textLock and handed out as copies.
 */
#include <panelcore/application_status.h>

#include <panelcore/model.h>
#include <panelcore/settings_list.h>
#include <panelcore/trumo_proxy.h>

#include <cwctype>
#include <limits>

#include "panelcore_texts.h"

namespace MMI {

namespace {

constexpr wchar_t kCategory[] = L"ApplicationStatus";
constexpr wchar_t kTrumoCategory[] = L"TRUMO";

constexpr int kClientInitFailed = -1;
constexpr int kIpcMode = 2;
constexpr int kDestinationMode = 1;
constexpr double kDegreesPerUnit = 0.000001;  // coordinates come in millionths of a degree

constexpr LANGID kEnglishUnitedStates = 0x409;
constexpr LANGID kEnglishUnitedKingdom = 0x809;
constexpr int kLanguageNameChars = 128;

std::atomic<ApplicationStatus*> theInstance{nullptr};
std::mutex instanceLock;  // creation and clean-up only

// A record as the head unit expects it before GetTopBar.
TopBarRecord PreparedRecord() {
  // Zeroed first, so the flags start as off and both texts stay terminated after their two dashes.
  TopBarRecord record{};
  record.dateTime[0] = record.dateTime[1] = u'-';
  record.temperature[0] = record.temperature[1] = u'-';
  return record;
}

// The head unit's signal value minus one; the lowest value stays the
// lowest instead of overflowing.
int StoredSignalStrength(int32_t reported) {
  // A reported 0 becomes -1, for which the top bar shows no signal icons; 1 becomes 0, the antenna
  // with three empty bars; 4 becomes 3, all three bars full.
  return reported == std::numeric_limits<int32_t>::min() ? reported : reported - 1;
}

// Format 0 and unlisted numbers fall to the day-first pattern. The space at the end is part of all
// four patterns.
const wchar_t* DatePattern(DWORD format) {
  switch (format) {
    case 1: return L"MM-dd-yy ";
    case 2: return L"yy-dd-MM ";
    case 3: return L"yy-MM-dd ";
    default: return L"dd-MM-yy ";
  }
}

// Only 1 selects the twelve-hour clock with its marker; other values, 0 included, give 24 hours.
const wchar_t* TimePattern(DWORD format) { return format == 1 ? L"hh:mm t" : L"HH:mm"; }

// The head unit's language code: the system's default user language
// (English of the United States read as that of the United Kingdom), its
// abbreviated name cut to two lower-case letters.
std::wstring HeadUnitLanguageCode() {
  LANGID language = GetUserDefaultLangID();
  if (language == kEnglishUnitedStates) language = kEnglishUnitedKingdom;
  // Zeroed, with one character held back in the call below, so the name stays terminated and a
  // failed lookup gives an empty code. For German, the name DEU is cut to DE and becomes "de".
  wchar_t name[kLanguageNameChars] = {};
  GetLocaleInfoW(language, LOCALE_SABBREVLANGNAME, name, kLanguageNameChars - 1);
  std::wstring code(name, wcsnlen(name, 2));
  for (wchar_t& c : code) c = static_cast<wchar_t>(std::towlower(c));
  return code;
}

}  // namespace

// ---- the instance ----

ApplicationStatus::ApplicationStatus() = default;
ApplicationStatus::~ApplicationStatus() = default;

// Starts from the default member values and leaves the copying to the assignment, so a new field
// has to be added there only.
ApplicationStatus::ApplicationStatus(const ApplicationStatus& other) { *this = other; }

// Atomics and the mutex cannot be copied as a whole, hence field by field. This is no snapshot of
// one moment: a source updated meanwhile can give some old and some new values.
ApplicationStatus& ApplicationStatus::operator=(const ApplicationStatus& other) {
  if (this == &other) return *this;
  bluetoothActive = other.bluetoothActive.load();
  signalStrength = other.signalStrength.load();
  callStatus = other.callStatus.load();
  alarm = other.alarm.load();
  messageWaiting = other.messageWaiting.load();
  mute = other.mute.load();
  navAvailability = other.navAvailability.load();
  distanceUnit = other.distanceUnit;
  temperatureUnit = other.temperatureUnit;
  capacityUnit = other.capacityUnit;
  dateFormat = other.dateFormat;
  timeFormat = other.timeFormat;
  focus = other.focus.load();
  // The other object's texts are fetched under its own lock before this one's is taken. The two
  // locks are never held together, so two objects assigned to each other on different threads
  // cannot deadlock.
  std::wstring otherTemperature = other.temperatureText();
  std::wstring otherDateTime = other.dateTimeText();
  {
    std::lock_guard<std::mutex> hold(textLock);
    temperature = std::move(otherTemperature);
    dateTime = std::move(otherDateTime);
  }
  harbiNetId = other.harbiNetId;
  return *this;
}

// Once the instance exists, a call costs one acquire load and no lock. The release store pairs
// with that load, so a thread that sees the pointer also sees the finished object. The second look
// under the lock keeps two first callers from creating one each.
ApplicationStatus* ApplicationStatus::getInstanceAS() {
  if (ApplicationStatus* instance = theInstance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::mutex> hold(instanceLock);
  if (ApplicationStatus* instance = theInstance.load()) return instance;
  auto* instance = new ApplicationStatus();
  theInstance.store(instance, std::memory_order_release);
  return instance;
}

// A repeated call deletes null, which does nothing. Pointers handed out earlier end here, so other
// threads must have stopped using the instance; a later getInstanceAS creates a new one with
// default values.
void ApplicationStatus::cleanupInstanceAS() {
  std::lock_guard<std::mutex> hold(instanceLock);
  delete theInstance.exchange(nullptr);
}

TrumoProxy* ApplicationStatus::getTrumoProxy() {
  // Initialising a local static lets one thread build the proxy while other first callers wait. It
  // is held apart from the instance, so cleanupInstanceAS leaves the binding in place and the
  // library is not initialised again.
  static TrumoProxy* proxy = new TrumoProxy();  // never destroyed: other threads may still call
  return proxy;
}

// The caller gets a copy made under the lock and may keep it while NSupdateValues replaces the
// text.
std::wstring ApplicationStatus::temperatureText() const {
  std::lock_guard<std::mutex> hold(textLock);
  return temperature;
}

std::wstring ApplicationStatus::dateTimeText() const {
  std::lock_guard<std::mutex> hold(textLock);
  return dateTime;
}

// ---- static functions ----

void ApplicationStatus::setHwnd(HWND window) { getInstanceAS()->NSsetHwnd(window); }
// These forwarders go through getInstanceAS, so a call made before the instance exists, or after
// cleanupInstanceAS, creates it first.
bool ApplicationStatus::updateValues() { return getInstanceAS()->NSupdateValues(); }
void ApplicationStatus::updateSettings(SettingsList* list) { getInstanceAS()->NSupdateSettings(list); }
bool ApplicationStatus::hasFocus() { return getInstanceAS()->NShasFocus(); }
void ApplicationStatus::setFocus(bool focus) { getInstanceAS()->NSsetFocus(focus); }
Unit_Distance ApplicationStatus::getDistance() { return getInstanceAS()->NSgetDistance(); }
Unit_Temperature ApplicationStatus::getTemperature() { return getInstanceAS()->NSgetTemperature(); }
Unit_Capacity ApplicationStatus::getCapacity() { return getInstanceAS()->NSgetCapacity(); }
DateFormat ApplicationStatus::getDateFormat() { return getInstanceAS()->NSgetDateFormat(); }
TimeFormat ApplicationStatus::getTimeFormat() { return getInstanceAS()->NSgetTimeFormat(); }
uint32_t ApplicationStatus::getHarbiNetId() { return getInstanceAS()->NSgetHarbiNetId(); }
bool ApplicationStatus::GetNavAvailability() { return getInstanceAS()->NSGetNavAvailability(); }
void ApplicationStatus::sendVideoRequest() { getInstanceAS()->NSsendVideoRequest(); }
void ApplicationStatus::sendVideoRelease() { getInstanceAS()->NSsendVideoRelease(); }
void ApplicationStatus::sendAudioRequest() { getInstanceAS()->NSsendAudioRequest(); }
void ApplicationStatus::sendAudioRelease() { getInstanceAS()->NSsendAudioRelease(); }
void ApplicationStatus::setCurrentWnd(HWND window) { getInstanceAS()->NSsetCurrentWnd(window); }
void ApplicationStatus::startNavigation() { getInstanceAS()->NSstartNavigation(); }
LONG ApplicationStatus::navigateTo(int first, int second, std::wstring destination) {
  return getInstanceAS()->NSnavigateTo(first, second, std::move(destination));
}
void ApplicationStatus::setHarbinetSms(bool waiting) { getInstanceAS()->NSsetHarbinetSms(waiting); }
void ApplicationStatus::notifyOtaAvailable() { getInstanceAS()->NSnotifyOtaAvailable(); }
void ApplicationStatus::appIsReady() { getInstanceAS()->NSappIsReady(); }
void ApplicationStatus::sendVRQWakeUp() { getInstanceAS()->NSsendVRQWakeUp(); }
void ApplicationStatus::setPendingActivitityStatus(int value) { getInstanceAS()->NSsetPendingActivitityStatus(value); }

// ---- registration and status ----

void ApplicationStatus::NSsetHwnd(HWND window) {
  TrumoProxy* proxy = getTrumoProxy();
  // The same window serves as client and as notice window. On failure neither the video
  // registration nor the first read takes place, and the stored values stay as they were.
  if (proxy->ClientInitIPC(window, window, kIpcMode) == kClientInitFailed) {
    Model::getInstance()->AddLog(kCategory, L"OV-API::ClientInitIPC failed!");
    return;
  }
  proxy->ClientArbVideoRegisterHarbinet();
  NSupdateValues();
}

bool ApplicationStatus::NSupdateValues() {
  TopBarRecord record = PreparedRecord();
  Model* model = Model::getInstance();
  // Only a non-zero answer means the record was filled; otherwise the prepared dashes are dropped
  // and the stored values stay untouched.
  if (!getTrumoProxy()->GetTopBar(&record)) {
    model->AddLog(kCategory, L"I'm using a trumo-dll stub, so no values are updated");
    return false;
  }
  // Exactly 1 counts as on for these four flags; other numbers read as off.
  mute = record.mute == 1;
  messageWaiting = record.messageState == 1;
  bluetoothActive = record.bluetooth == 1;
  alarm = record.alarm == 1;
  signalStrength = StoredSignalStrength(record.signalStrength);
  navAvailability = static_cast<uint32_t>(record.navigation);
  // Kept in a local because the time zone step at the end needs the same text after textLock has
  // been released.
  std::wstring newDateTime = hu::FromUtf16LE(record.dateTime, 260);
  {
    std::lock_guard<std::mutex> hold(textLock);
    temperature = hu::FromUtf16LE(record.temperature, 260);
    dateTime = newDateTime;
  }
  // A missed call stays shown until the head unit reports no call.
  switch (record.callStatus) {
    // Reports of 1, 2, 1, 0 in turn store 1, 2, 2, 0. Numbers outside 0 to 2 leave the stored
    // status alone.
    case 0: callStatus = 0; break;
    case 2: callStatus = 2; break;
    case 1:
      if (callStatus != 2) callStatus = 1;
      break;
    default: break;
  }
  model->AddLog(kCategory,
                L"New topbar status: callstatus:=%d, signalstrength=%d, mute=%d, message=%d, bt=%d, alarm=%d",
                callStatus.load(), signalStrength.load(), mute ? 1 : 0, messageWaiting ? 1 : 0, bluetoothActive ? 1 : 0,
                alarm ? 1 : 0);
  model->keepTimezoneAdjustedToTrumoShell(newDateTime);
  return false;
}

// Fills the given list only; the unit and format fields of this object do not change. A null list
// is ignored.
void ApplicationStatus::NSupdateSettings(SettingsList* list) {
  if (!list) return;
  TrumoProxy* proxy = getTrumoProxy();
  DWORD distance = 0, temperatureUnitValue = 0, contents = 0;
  // Without an answer the list keeps its present units. With one, 0 stands for kilometers, Celsius
  // and liters, non-zero for the other unit.
  if (proxy->GetUnits(&distance, &temperatureUnitValue, &contents)) {
    list->setDistance(distance != 0 ? UDISTANCE_MILES : UDISTANCE_KILOMETERS);
    list->setTemperature(temperatureUnitValue != 0 ? UTEMPERATURE_FAHRENHEIT : UTEMPERATURE_CELSIUS);
    list->setContents(contents != 0 ? UCONTENTS_USGALLONS : UCONTENTS_LITERS);
  }
  DWORD timeFormatValue = 0, dateFormatValue = 0;
  std::wstring datePattern, timePattern;
  if (proxy->GetTimeDateFormat(&timeFormatValue, &dateFormatValue)) {
    datePattern = DatePattern(dateFormatValue);
    timePattern = TimePattern(timeFormatValue);
  }
  // Unlike the units, the patterns are written either way: when the head unit gives no formats,
  // empty strings replace what the list held.
  list->setDateFormat(datePattern);
  list->setTimeFormat(timePattern);
  // The check tells that the binding record exists, not that the library was loaded. The code
  // itself comes from Windows and needs no library entry.
  if (proxy->hasBinding()) list->setTrumoShellLanguageCode(HeadUnitLanguageCode());
}

bool ApplicationStatus::NShasFocus() { return focus; }
void ApplicationStatus::NSsetFocus(bool value) { focus = value; }
Unit_Distance ApplicationStatus::NSgetDistance() { return distanceUnit; }
Unit_Temperature ApplicationStatus::NSgetTemperature() { return temperatureUnit; }
Unit_Capacity ApplicationStatus::NSgetCapacity() { return capacityUnit; }
DateFormat ApplicationStatus::NSgetDateFormat() { return dateFormat; }
TimeFormat ApplicationStatus::NSgetTimeFormat() { return timeFormat; }
uint32_t ApplicationStatus::NSgetHarbiNetId() { return harbiNetId; }
// Here a non-zero number is enough, unlike the flags above, which need exactly 1.
bool ApplicationStatus::NSGetNavAvailability() { return navAvailability != 0; }

// ---- head-unit calls ----

void ApplicationStatus::NSsendVideoRequest() {
  Model::getInstance()->AddLog(kTrumoCategory, L"ClientArbVideoRequest");
  // Request and release have to name the same video item, so both pass harbiNetId.
  getTrumoProxy()->ClientArbVideoRequestToken(harbiNetId);
}

void ApplicationStatus::NSsendVideoRelease() {
  Model::getInstance()->AddLog(kTrumoCategory, L"Releasing the video");
  getTrumoProxy()->ClientArbVideoReleaseToken(harbiNetId);
}

void ApplicationStatus::NSsendAudioRequest() { getTrumoProxy()->ClientArbAudioRequest(); }
void ApplicationStatus::NSsendAudioRelease() { getTrumoProxy()->ClientArbAudioRelease(); }

void ApplicationStatus::NSsetCurrentWnd(HWND window) {
  // Handles stay below 0x80000000, so the 32-bit number is the handle.
  Model::getInstance()->AddLog(kTrumoCategory, L"Setting current window handle (%d)",
                               static_cast<int>(reinterpret_cast<intptr_t>(window)));
  getTrumoProxy()->SetCurrentForegroundWnd(window);
}

void ApplicationStatus::NSstartNavigation() { getTrumoProxy()->startNavigation(); }

LONG ApplicationStatus::NSnavigateTo(int first, int second, std::wstring) {
  // 5250000 becomes 5.25 degrees. The product is formed in double and narrowed to float last, as
  // the library entry takes floats. The answer is 0 when that entry is not bound.
  return getTrumoProxy()->setDestination(kDestinationMode, static_cast<float>(first * kDegreesPerUnit),
                                         static_cast<float>(second * kDegreesPerUnit));
}

void ApplicationStatus::NSsetHarbinetSms(bool waiting) { getTrumoProxy()->SetHarbinetSms(waiting ? TRUE : FALSE); }
void ApplicationStatus::NSnotifyOtaAvailable() { getTrumoProxy()->NotifyOtaAvalaible(); }
void ApplicationStatus::NSappIsReady() { getTrumoProxy()->AppIsReady(); }
void ApplicationStatus::NSsendVRQWakeUp() { getTrumoProxy()->SendVRQWakeUp(); }
void ApplicationStatus::NSsetPendingActivitityStatus(int value) { getTrumoProxy()->SetPendingActivitityStatus(value); }

}  // namespace MMI
