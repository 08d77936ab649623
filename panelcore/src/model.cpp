/*
 * Keeps the panel's process-wide data behind one Model object: status values, texts, folders,
 * settings, clock, trailers, driver records and the log. Callers reach it through getInstance,
 * which builds it on first use, publishes the pointer and only then registers the controls. Much
 * of the data sits in ModelImpl, where separate locks guard the texts, the settings, the trailer
 * list, the log and the memory query. Saved settings flow on into the clock, which produces the
 * time texts. SetCodeBase should run before images, sounds, resources or logs are used, because
 * their paths are built from it.
 */
#include <panelcore/model.h>

#include <panelcore/audio_player.h>
#include <panelcore/language_resources.h>
#include <panelcore/testing.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "model_impl.h"
#include "panelcore_texts.h"
#include "thread_utils.h"

namespace MMI {

namespace {

// One module's names: name serves the search by text, wideName is part of the resource file's
// name, and resourcePrefix is both the key prefix in that file and the text shown when no
// translation is found.
struct ModuleEntry {
  const char* name;
  const wchar_t* wideName;
  const wchar_t* resourcePrefix;
};

// The position in the table is the module's id, so the order must not change. Workflow fills ids
// 10 to 12; a search by name finds the first of them, 10.
constexpr ModuleEntry kModules[kModuleTableSize] = {
    {"Landing", L"Landing", L"Shell"},          {"Shiftclock", L"Shiftclock", L"Hours"},
    {"Login", L"Login", L"Login"},              {"Diagnose", L"Diagnose", L"Diagnose"},
    {"Messages", L"Messages", L"Message"},      {"Warnings", L"Warnings", L"Warnings"},
    {"Reefline", L"Reefline", L"Reefline"},     {"Wayline", L"Wayline", L"Wayline"},
    {"Settings", L"Settings", L"Settings"},     {"Dashboard", L"Dashboard", L"Dashboard"},
    {"Workflow", L"Workflow", L"Workflow"},     {"Workflow", L"Workflow", L"Workflow"},
    {"Workflow", L"Workflow", L"Workflow"},     {"Postbag", L"Postbag", L"Postbag"},
    {"MMITest", L"MMITest", L"MMITest"},
};

constexpr ModuleEntry kNoModule = {"", L"", L""};

// An id outside the table answers empty names instead of reading past it.
const ModuleEntry& ModuleOf(int id) { return id >= 0 && id < kModuleTableSize ? kModules[id] : kNoModule; }

constexpr int32_t kMajorVersion = 1;
constexpr int32_t kMinorVersion = 0;
constexpr int32_t kBuildVersion = 45;
constexpr int32_t kRevisionVersion = 1045;

constexpr DWORD kPlatformOneBuild = 3115;
constexpr long kMaxLogBytes = 0x100000;  // a file of exactly 1 MiB is kept
constexpr uint32_t kUnknownTempBits = 0x454CCB33;  // 3276.7f

// A file that is missing or cannot be measured counts as 0 bytes, so writeLogEntry does not try to
// move it aside.
long FileSize(const std::string& path) {
  FILE* file = hu::fopen(path.c_str(), "rb");
  if (!file) return 0;
  const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : 0;
  std::fclose(file);
  return size < 0 ? 0 : size;
}

// Opens and closes the file for each text, so nothing stays in a buffer between entries. If the
// file cannot be opened the text is dropped silently.
void AppendText(const std::string& path, const std::string& text) {
  if (FILE* file = hu::fopen(path.c_str(), "at")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

// The buffer must have room for MAX_PATH characters. A longer path is cut to fit, and a null
// buffer is ignored.
void CopyFolder(const std::wstring& folder, wchar_t* buffer) {
  if (buffer) (void)StringCchCopyW(buffer, MAX_PATH, folder.c_str());
}

bool ValidGlobalText(Model::GlobalStringId id) { return id >= 0 && id < 4; }

}  // namespace

// ---- platform, implementation, version publication ----

PlatformInfo::PlatformInfo() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
  if (GetVersionExW(&info) && info.dwBuildNumber == kPlatformOneBuild) platformKind = 1;
}

ModelImpl::ModelImpl() {
  version.major = kMajorVersion;
  version.minor = kMinorVersion;
  version.build = kBuildVersion;
  version.revision = kRevisionVersion;
  InitializeCriticalSection(&logLock);
  InitializeCriticalSection(&trailerLock);
  // The settings must exist before the next line, which copies their time zone, daylight saving
  // and formats into the clock.
  settings = std::make_unique<SettingsList>(true);
  applySettingsToClock();
}

ModelImpl::~ModelImpl() {
  // The list owns the trailers still in it, so they are deleted here, before the locks go.
  for (Trailer* trailer : trailers) delete trailer;
  DeleteCriticalSection(&trailerLock);
  DeleteCriticalSection(&logLock);
}

// The clock works on its own copies, so this has to run after every change of the settings.
// saveSettings calls it while holding settingsLock; in the constructor no other thread can reach
// the object yet.
void ModelImpl::applySettingsToClock() {
  clock.setTimezone(settings->getTZ());
  clock.setDaylightSaving(settings->getDST());
  clock.setTimeFormat(settings->getTimeFormat());
  clock.setDateFormat(settings->getDateFormat());
}

// Writes the version to the registry as text such as "1.0.45.1045". The key is opened if it exists
// and created otherwise; if both fail, a debug message is the only trace and start-up goes on.
void Utilities::publishVersion(const Version& version) {
  const std::wstring text =
      formatWide(L"%d.%d.%d.%d", version.major, version.minor, version.build, version.revision);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, texts::kHarbinetKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, texts::kHarbinetKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    OutputDebugStringW(texts::kPublishVersionFailed);
    return;
  }
  // Twice the character count: the terminator is not counted.
  RegSetValueExW(key, texts::kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() * 2));
  // Forces the value to storage now; without this the registry writes it at some later time.
  RegFlushKey(key);
  RegCloseKey(key);
}

// ---- instance and lifetime ----

namespace {

// The model lives as long as the process: threads that run to the end
// (the audio player's among them) may still log through it while the
// process exits, so it is never destroyed.
std::atomic<Model*> theModel{nullptr};

// The start-up thread creates the model; a registration that asks for it
// while it is being completed gets the model made so far.
std::recursive_mutex& Creation() {
  // Made on the first call, so code that asks for the model during static initialisation still
  // finds a constructed mutex.
  static std::recursive_mutex creation;
  return creation;
}

}  // namespace

// Once the model exists the first line answers without a lock. The pointer is stored before
// completeConstruction, so a call from inside that step gets this model instead of making a second
// one. For the same reason another thread may receive the model before the controls are
// registered.
Model* Model::getInstance() {
  if (Model* model = theModel.load(std::memory_order_acquire)) return model;
  std::lock_guard<std::recursive_mutex> hold(Creation());
  // Looks again under the lock, since another thread may have made the model while this one
  // waited.
  if (Model* model = theModel.load()) return model;
  Model* model = new Model();
  theModel.store(model, std::memory_order_release);
  model->completeConstruction();
  return model;
}

void testing::ReplaceModel() {
  static auto* retired = new std::vector<Model*>;  // reachable to the end, like the live one
  std::lock_guard<std::recursive_mutex> hold(Creation());
  // The next getInstance builds a new model. Pointers handed out earlier stay valid, because the
  // old model is kept and not deleted.
  if (Model* model = theModel.exchange(nullptr)) retired->push_back(model);
}

Model::Model() : platform(new PlatformInfo()), impl(new ModelImpl()) {
  // Exactly two records are made. getTotalNumExceed and notifyDriverInfoSubscribers use indexes 0
  // and 1 without a check, and getDriverInfo falls back to index 0.
  for (int index = 0; index < 2; ++index) {
    auto* driver = new DriverInfo();
    driver->driverIndex = index;
    driver->seatFlag = 1;
    drivers.push_back(driver);
  }
}

// Kept out of the constructor because registration may ask for the model, which getInstance can
// only answer once the pointer is stored.
void Model::completeConstruction() {
  RegisterLibraryControls(GetModuleHandleW(L"Panelcore"));
  Utilities::publishVersion(impl->version);
}

Model::~Model() {
  for (DriverInfo* driver : drivers) delete driver;
  delete platform;
  delete impl;
}

// ---- flags ----

void Model::enableExitMenuItem(bool bypass) {
  exitItemEnabled = true;
  bypassLauncher = bypass;
}
bool Model::exitMenuItemEnabled() const { return exitItemEnabled; }
bool Model::bypassLauncherEnabled() const { return bypassLauncher; }
void Model::setDebugMode(bool on) { debugMode = on; }
bool Model::useDebugMode() const { return debugMode; }
void Model::enableCmuxLog(bool on) { cmuxLog = on; }
bool Model::cmuxLogEnabled() const { return cmuxLog; }

// ---- channel status ----

void Model::SetCMuxStatus(int status) { impl->channelStatus = status; }
// Joins the bits reported since the last reset with those of the period before. After status 5, a
// reset and then status 2, the answer is 7. A bit fades only after two resets without a new
// report.
int Model::GetCMuxStatus() { return impl->channelStatus | impl->previousChannelStatus; }
// The exchange reads and clears in one step, so a status set by another thread in between is not
// lost.
void Model::ResetCMuxStatus() { impl->previousChannelStatus = impl->channelStatus.exchange(0); }
bool Model::CheckCMuxStatus(TAVRIS::CMuxChannel channel) {
  // The channel is a bit number, and shifting a 32-bit value by 32 or more is undefined. Status 5
  // has channels 0 and 2 set.
  if (channel < 0 || channel >= 32) return false;
  return (static_cast<uint32_t>(GetCMuxStatus()) >> channel) & 1u;
}

// ---- version ----

Version& Model::GetAppVersion() { return impl->version; }
void Model::SetAppVersion(Version version) { impl->version = version; }

// ---- module table ----

const char* Model::GetModuleName(int id) { return ModuleOf(id).name; }
const wchar_t* Model::GetModuleNameL(int id) { return ModuleOf(id).wideName; }

// The comparison is case-sensitive; a null or unknown name gives -1.
int Model::GetModuleID(const char* name) {
  if (!name) return -1;
  for (int id = 0; id < kModuleTableSize; ++id) {
    if (std::strcmp(kModules[id].name, name) == 0) return id;
  }
  return -1;
}

std::wstring Model::getModuleNameTranslated(int id) { return getModuleNameTranslated(id, getLanguageCode()); }

// Loads the module's resource file anew on each call, so a caller that needs the name often should
// keep it. For Login the key is "Login.Name", and without a translation the answer is the prefix
// "Login".
std::wstring Model::getModuleNameTranslated(int id, const std::wstring& language) {
  const ModuleEntry& module = ModuleOf(id);
  const LanguageResourceLoader resources(GetResourcesFolderPath(), module.wideName, language, module.resourcePrefix);
  return resources.getText(id == LANDINGID ? L"miHome" : L"Name", module.resourcePrefix);
}

void Model::SetActiveModuleID(ModuleID id) { activeModule = id; }
ModuleID Model::GetActiveModuleID() const { return activeModule; }

// ---- plain values ----

unsigned int Model::GetApplications() { return impl->applications; }
void Model::SetApplications(unsigned int mask) { impl->applications = mask; }
int Model::GetSpeed() { return impl->speed; }
void Model::SetSpeed(int speed) { impl->speed = speed; }
int Model::GetNoInputs() { return impl->noInputs; }
void Model::SetNoInputs(int speed) { impl->noInputs = speed; }
int Model::getNumberOfUnreadWarnings() { return impl->unreadWarnings; }
void Model::setNumberOfUnreadWarnings(int count) { impl->unreadWarnings = count; }
int Model::getUnreadMsg() { return impl->unreadMessages; }
void Model::setUnreadMsg(int count) { impl->unreadMessages = count; }
int Model::getSendingMsg() { return impl->sendingMessages; }
void Model::setSendingMsg(int count) { impl->sendingMessages = count; }
int Model::getUnreadJob() { return impl->unreadJobs; }
void Model::setUnreadJob(int count) { impl->unreadJobs = count; }
StatusGPS Model::GetGPSStatus() { return impl->gpsStatus; }
void Model::SetGPSStatus(StatusGPS status) { impl->gpsStatus = status; }
int Model::getGPRSStatus() { return impl->gprsStatus; }
void Model::setGPRSStatus(int status) { impl->gprsStatus = status; }
int Model::GetMMIUpdateProgress() { return impl->mmiUpdateProgress; }
void Model::SetMMIUpdateProgress(int percent) { impl->mmiUpdateProgress = percent; }
int Model::GetSKXUpdateProgress() { return impl->skxUpdateProgress; }
void Model::SetSKXUpdateProgress(int percent) { impl->skxUpdateProgress = percent; }
int Model::getOdoMeter() { return odometer; }
void Model::setOdoMeter(int value) { odometer = value; }
int Model::getFuelUsed() { return fuelUsed; }
void Model::setFuelUsed(int value) { fuelUsed = value; }
int Model::getSwitch() { return activitySwitch; }
void Model::setSwitch(int value) { activitySwitch = value; }

// Only these capital letters count; anything else, a small 'd' included, sets -1.
void Model::setSwitch(wchar_t letter) {
  switch (letter) {
    case L'D': activitySwitch = 0; break;
    case L'R': activitySwitch = 1; break;
    case L'A': activitySwitch = 2; break;
    case L'W': activitySwitch = 3; break;
    default: activitySwitch = -1; break;
  }
}

int Model::getJobDelete() { return jobDelete; }
void Model::setJobDelete(int hours) { jobDelete = hours; }
bool Model::HasUnreadMessagesOrJobs() { return impl->unreadMessages != 0 || impl->unreadJobs != 0; }

// ---- GPS texts ----

namespace {

std::wstring Read(std::mutex& lock, const std::wstring& text) {
  std::lock_guard<std::mutex> hold(lock);
  // The copy for the caller is made before the lock is released, so a writer cannot change the
  // text halfway through.
  return text;
}

// The value arrives already copied, so only a move happens under the lock.
void Write(std::mutex& lock, std::wstring& text, std::wstring value) {
  std::lock_guard<std::mutex> hold(lock);
  text = std::move(value);
}

}  // namespace

void Model::SetGPSTime(std::wstring text) { Write(impl->texts, impl->gpsTime, std::move(text)); }
void Model::SetGPSLat(std::wstring text) { Write(impl->texts, impl->gpsLatitude, std::move(text)); }
void Model::SetGPSLon(std::wstring text) { Write(impl->texts, impl->gpsLongitude, std::move(text)); }
void Model::SetGPSAlt(std::wstring text) { Write(impl->texts, impl->gpsAltitude, std::move(text)); }
void Model::SetGPSSpeed(std::wstring text) { Write(impl->texts, impl->gpsSpeed, std::move(text)); }
void Model::SetGPSCourse(std::wstring text) { Write(impl->texts, impl->gpsCourse, std::move(text)); }
void Model::SetGPSQuality(std::wstring text) { Write(impl->texts, impl->gpsQuality, std::move(text)); }
std::wstring Model::GetGPSTime() { return Read(impl->texts, impl->gpsTime); }
std::wstring Model::GetGPSLat() { return Read(impl->texts, impl->gpsLatitude); }
std::wstring Model::GetGPSLon() { return Read(impl->texts, impl->gpsLongitude); }
std::wstring Model::GetGPSAlt() { return Read(impl->texts, impl->gpsAltitude); }
std::wstring Model::GetGPSSpeed() { return Read(impl->texts, impl->gpsSpeed); }
std::wstring Model::GetGPSCourse() { return Read(impl->texts, impl->gpsCourse); }
std::wstring Model::GetGPSQuality() { return Read(impl->texts, impl->gpsQuality); }

// ---- folders ----

void Model::SetCodeBase(std::wstring codeBase) {
  // The log folder lies beside the Apps folder: "\Disk\Apps\Panel\" gives "\Disk\Logs\", because
  // apps is 5 and the first 6 characters keep the backslash. Without "\Apps" in the path, the
  // relative "Logs\" is used.
  const size_t apps = codeBase.find(L"\\Apps");
  std::wstring logBase = apps == std::wstring::npos ? L"Logs\\" : codeBase.substr(0, apps + 1) + L"Logs\\";
  // Both paths change under one hold of the lock, so no reader sees the new code base and
  // afterwards the old log folder.
  std::lock_guard<std::mutex> hold(impl->texts);
  impl->codeBase = std::move(codeBase);
  impl->logBase = std::move(logBase);
}

std::wstring Model::GetCodeBase() { return Read(impl->texts, impl->codeBase); }
std::wstring Model::GetLogBase() { return Read(impl->texts, impl->logBase); }
// The folder name is appended without a separator, as in the other paths made from the code base,
// so the code base must end in a backslash.
std::wstring Model::GetImageFolderPath() { return GetCodeBase() + L"ImagesVGA2"; }
void Model::GetImageFolderPath(wchar_t* buffer) { CopyFolder(GetImageFolderPath(), buffer); }
std::wstring Model::GetOVImageFolderPath() const { return Read(impl->texts, impl->codeBase) + L"ImagesOV"; }
std::wstring Model::GetSoundFolderPath() { return GetCodeBase() + L"Sounds"; }
std::wstring Model::GetResourcesFolderPath() { return GetCodeBase() + L"Resources"; }
void Model::GetResourcesFolderPath(wchar_t* buffer) { CopyFolder(GetResourcesFolderPath(), buffer); }
std::wstring Model::GetCustomerFilePath() { return Read(impl->texts, impl->customerFolder); }
void Model::SetCustomerFilePath(std::wstring folder) { Write(impl->texts, impl->customerFolder, std::move(folder)); }

// ---- system information ----

int Model::GetPlatform() { return platform->kind(); }

std::wstring Model::GetOSVersionText() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
  // A failed query leaves zeros, and the text reads "0.0.0".
  if (!GetVersionExW(&info)) info = OSVERSIONINFO{};
  return formatWide(L"%ld.%ld.%ld", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

int Model::GetFreenMemKb() {
  // The status structure is shared by all callers, so the lock covers both filling it and reading
  // it.
  std::lock_guard<std::mutex> hold(impl->memoryLock);
  GlobalMemoryStatus(&impl->memoryStatus);
  // The shift turns bytes into kilobytes: 33554432 bytes give 32768.
  return static_cast<int>(impl->memoryStatus.dwAvailPhys >> 10);
}

// ---- settings ----

void Model::saveSettings(SettingsList* edited) {
  // Settings and clock change under the same lock, so of two saves at once the clock cannot end up
  // with the values of the one that was overwritten.
  std::lock_guard<std::mutex> hold(impl->settingsLock);
  impl->settings->saveSettings(edited);
  impl->applySettingsToClock();
}

bool Model::getKilometers() {
  std::lock_guard<std::mutex> hold(impl->settingsLock);
  return impl->settings->getDistance() == UDISTANCE_KILOMETERS;
}

bool Model::getPoint() {
  std::lock_guard<std::mutex> hold(impl->settingsLock);
  return impl->settings->getDecimal() == UDECIMAL_POINT;
}

bool Model::getCelsius() {
  std::lock_guard<std::mutex> hold(impl->settingsLock);
  return impl->settings->getTemperature() == UTEMPERATURE_CELSIUS;
}

std::wstring Model::getLanguageCode() {
  std::lock_guard<std::mutex> hold(impl->settingsLock);
  return impl->settings->getLanguageCode();
}

std::wstring Model::getKeyboard() {
  std::lock_guard<std::mutex> hold(impl->settingsLock);
  return impl->settings->getKeyboard();
}

// Reads the clock's copy, which applySettingsToClock fills, and so does not take settingsLock.
std::wstring Model::getTimeFormat(bool shortFormat) { return impl->clock.getTimeFormat(shortFormat); }
std::wstring Model::getDateFormat(bool shortFormat) { return impl->clock.getDateFormat(shortFormat); }

// The marker is built from its bits, so the comparison in TempToString is exact; a temperature
// equal to it is shown as empty text.
float Model::GetUnknownTemp() { return std::bit_cast<float>(kUnknownTempBits); }

// With Fahrenheit and a decimal comma, 21.5 becomes 21.5 * 1.8 + 32 = 70.7 and is shown as "70,7".
// getCelsius and getPoint each take settingsLock, which is not recursive, so this must not be
// called while holding it.
std::wstring Model::TempToString(float celsius) {
  if (celsius == GetUnknownTemp()) return {};
  float t = celsius;
  if (!getCelsius()) t = t * 1.8f + 32.0f;  // single precision, as the unit computes it
  std::wstring text = formatWide(L"%3.1f", static_cast<double>(t));
  if (!getPoint()) std::replace(text.begin(), text.end(), L'.', L',');
  return text;
}

// ---- clock ----

uint64_t Model::getUtcNow() { return impl->clock.getUtcNow(); }
uint64_t Model::addTicks(uint64_t t, int seconds, int minutes, int hours, int days) {
  return impl->clock.addTicks(t, seconds, minutes, hours, days);
}
uint64_t Model::getTicks(int second, int minute, int hour, int day, int month, int year) {
  return impl->clock.getTicks(second, minute, hour, day, month, year);
}
int64_t Model::getTimeSpan(uint64_t t1, uint64_t t2) { return impl->clock.getTimeSpan(t1, t2); }
void Model::setUTC(uint64_t t) { impl->clock.setUTC(t); }
int Model::getTimezone() { return impl->clock.getTimezone(); }
int Model::getDayLight() { return impl->clock.getDayLight(); }
void Model::keepTimezoneAdjustedToTrumoShell(const std::wstring& clockText) {
  impl->clock.keepTimezoneAdjustedToTrumoShell(clockText);
}
std::wstring Model::getTimeString(uint64_t t, const std::wstring& format) { return impl->clock.formatTime(t, format); }
std::wstring Model::getLocalTimeString(uint64_t t, const std::wstring& format) {
  return impl->clock.getLocalTimeString(t, format);
}
std::wstring Model::getCurrentTimeString(int minutes, int hours) {
  return impl->clock.getCurrentTimeString(minutes, hours);
}
uint64_t Model::ParseDateTime(const std::wstring& text, const std::wstring& format) {
  return impl->clock.ParseDateTime(text, format);
}
SYSTEMTIME Model::ParseToDateTime(const std::wstring& text, const std::wstring& format) {
  return impl->clock.parseTime(text, format);
}

// ---- sounds ----

void Model::Sound(const std::wstring& path) { AudioPlayer::PlaySoundW(path.c_str()); }

void Model::Sound(const std::wstring& path, WarningMsgCategory category) {
  bool muted = false;
  {
    // The inner block ends the lock before the sound starts, so the player does not run while
    // settingsLock is held.
    std::lock_guard<std::mutex> hold(impl->settingsLock);
    muted = impl->settings->getMuted(category);
  }
  if (!muted) AudioPlayer::PlaySoundW(path.c_str());
}

void Model::Sound(WarningMsgCategory category) {
  std::wstring path;
  {
    std::lock_guard<std::mutex> hold(impl->settingsLock);
    // A muted category returns here, and the guard releases the lock on the way out.
    if (impl->settings->getMuted(category)) return;
    path = impl->settings->getSound(category);
  }
  AudioPlayer::PlaySoundW(path.c_str());
}

void Model::Sound(SoundID id) {
  // Only the exclamation has a file; other ids stay silent.
  if (id == SOUND_EXCLAMATION) AudioPlayer::PlaySoundW((GetSoundFolderPath() + L"\\exclam.wav").c_str());
}

// ---- trailers ----

namespace {

// Holds the trailer list's critical section for the length of a scope, so the methods below can
// return early without leaving it locked. Copying is forbidden because a copy would leave the
// section a second time.
class TrailerListLock {
 public:
  explicit TrailerListLock(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~TrailerListLock() { LeaveCriticalSection(&lock_); }
  TrailerListLock(const TrailerListLock&) = delete;
  TrailerListLock& operator=(const TrailerListLock&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

// Position of the trailer with that id, or the count.
size_t PositionOf(const std::vector<Trailer*>& trailers, const std::wstring& id) {
  // The caller must hold trailerLock, as the search walks the shared list. The count as an answer
  // means that no trailer has the id.
  const auto it = std::find_if(trailers.begin(), trailers.end(), [&](Trailer* t) { return t->GetID() == id; });
  return static_cast<size_t>(it - trailers.begin());
}

}  // namespace

// On true the list owns the trailer and will delete it. On false, for a null pointer or an id
// already listed, nothing is stored and the caller still owns the object.
bool Model::AddTrailer(Trailer* t) {
  if (!t) return false;
  TrailerListLock hold(impl->trailerLock);
  if (PositionOf(impl->trailers, t->GetID()) != impl->trailers.size()) return false;
  impl->trailers.push_back(t);
  return true;
}

// The matches are taken out under the lock and deleted after it, so no destructor runs while the
// list is locked. Pointers received earlier from the Get methods are dangling afterwards.
void Model::RemoveTrailer(std::wstring id) {
  std::vector<Trailer*> removed;
  {
    TrailerListLock hold(impl->trailerLock);
    auto& trailers = impl->trailers;
    // A partition keeps the matching pointers intact behind the others, ready to be deleted;
    // std::remove_if would leave that tail unspecified. The stable form also keeps the order that
    // GetTrailerByIndex and GetNextTrailer rely on.
    const auto end = std::stable_partition(trailers.begin(), trailers.end(),
                                           [&](Trailer* t) { return t->GetID() != id; });
    removed.assign(end, trailers.end());
    trailers.erase(end, trailers.end());
  }
  for (Trailer* t : removed) delete t;
}

bool Model::GetTrailerByID(std::wstring id, Trailer** out) {
  TrailerListLock hold(impl->trailerLock);
  const size_t position = PositionOf(impl->trailers, id);
  if (position == impl->trailers.size()) return false;
  // The list keeps ownership, so the caller must not delete the trailer. With a null out the call
  // only tests whether the id exists.
  if (out) *out = impl->trailers[position];
  return true;
}

bool Model::GetNextTrailer(std::wstring id, Trailer** out) {
  TrailerListLock hold(impl->trailerLock);
  const size_t count = impl->trailers.size();
  // With fewer than two trailers there is no other one to move to, even if the id is unknown.
  if (count < 2) return false;
  const size_t next = PositionOf(impl->trailers, id) + 1;
  // Of three trailers, the one after position 2 is 3 and wraps to 0. An unknown id has position 3,
  // so next is 4 and the first trailer is the answer as well.
  if (out) *out = impl->trailers[next < count ? next : 0];
  return true;
}

bool Model::GetTrailerByIndex(int index, Trailer** out) {
  TrailerListLock hold(impl->trailerLock);
  if (index < 0 || static_cast<size_t>(index) >= impl->trailers.size()) return false;
  if (out) *out = impl->trailers[index];
  return true;
}

int Model::GetTrailerCount() {
  TrailerListLock hold(impl->trailerLock);
  return static_cast<int>(impl->trailers.size());
}

// ---- driver records ----

DriverInfo* Model::getDriverInfo(unsigned int index) { return drivers[index < drivers.size() ? index : 0]; }

int Model::getTotalNumExceed() { return drivers[0]->exceededCount + drivers[1]->exceededCount; }

// Both records are told, whichever changed; the value is passed on as it came.
void Model::notifyDriverInfoSubscribers(int changed) const {
  drivers[0]->Update(changed);
  drivers[1]->Update(changed);
}

// ---- global texts ----

std::wstring Model::getGlobalText(GlobalStringId id) {
  if (!ValidGlobalText(id)) return {};
  return Read(impl->texts, globalTexts[id]);
}

void Model::setGlobalText(GlobalStringId id, const std::wstring& text) {
  if (ValidGlobalText(id)) Write(impl->texts, globalTexts[id], text);
}

// ---- log ----

void Model::writeLogEntry(const std::string& category, const std::string& text) {
  // The size check, the move and the append form one step under this lock, so two threads cannot
  // both move the file. The release is a plain call at the end, so code added in between must not
  // return early. GetLogBase takes the texts lock, so an entry must not be written while that lock
  // is held.
  EnterCriticalSection(&impl->logLock);
  const std::string base = hu::WideToAcp(GetLogBase());
  const std::string path = base + texts::kLogFile;
  if (FileSize(path) > kMaxLogBytes) {
    const std::string old = base + texts::kOldLogFile;
    // MoveFileA fails if the target exists, so the previous old log has to go first. One older log
    // is kept at most.
    DeleteFileA(old.c_str());
    MoveFileA(path.c_str(), old.c_str());
  }
  // Entries carry UTC, so they stay in order when the time zone or daylight saving changes.
  const std::wstring time = impl->clock.formatTime(impl->clock.getUtcNow(), texts::kLogTimeFormat);
  AppendText(path, hu::WideToAcp(time) + " " + category + ": " + text + "\n");
  LeaveCriticalSection(&impl->logLock);
}

// The text is formatted before writeLogEntry takes the log lock. The format follows printf rules,
// so a finished text that may contain a percent sign should go in as an argument.
void Model::AddLog(const std::wstring& category, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = vformatWide(format, args);
  va_end(args);
  writeLogEntry(hu::WideToAcp(category), hu::WideToAcp(text));
}

void Model::AddLog(const std::string& category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformatNarrow(format, args);
  va_end(args);
  writeLogEntry(category, text);
}

// The event type is ignored; the entry goes to the same log file as those of AddLog.
void Model::AddEvent(EventType, const std::wstring& category, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = vformatWide(format, args);
  va_end(args);
  writeLogEntry(hu::WideToAcp(category), hu::WideToAcp(text));
}

void Model::AddEvent(EventType, const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformatNarrow(format, args);
  va_end(args);
  // A null category is written as an empty one, since a std::string cannot be made from null.
  writeLogEntry(category ? category : "", text);
}

// Takes a finished text and does no formatting, so percent signs in it are harmless.
void Model::AddEvent(EventType, const std::string& category, const std::string& text) {
  writeLogEntry(category, text);
}

// Discards the entry, but the caller still evaluates the arguments, so costly ones are not free.
void Model::AddDebugLog(const std::wstring&, const wchar_t*, ...) {}

// The text goes to a file under the code base, not to the log folder, and gets no time or
// category. It does not pass through writeLogEntry, so the size limit there does not apply.
void Model::AddWorkflowLog(const std::wstring& text) {
  AppendText(hu::WideToAcp(GetCodeBase()) + texts::kWorkflowLogFile, hu::WideToAcp(text) + "\n");
}

}  // namespace MMI
