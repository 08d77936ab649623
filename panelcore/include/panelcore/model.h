// The shared model of the MMI: one object per process through which the
// home screen and the plug-in modules share state (the module table, the
// foreground module, flags, counters, the channel status bits of the
// telematics unit, GPS texts, the trailer list, the two driver records,
// global texts, the folders of the installation, the version), the user
// settings, the clock and the MMI log "LogFile.txt". Modules reach it
// through Model::getInstance, first called by the start-up thread before
// any other thread exists, and poll it; only the driver records notify.
//
// Threads: every module's UI thread, the home screen's update and
// keepalive paths and the audio thread use it at once. Log entries never
// interleave (the log lock), the trailer list has its own lock, and every
// other text or container is guarded for the moment it is copied or
// assigned; plain values are atomic.
#pragma once

#include <panelcore/driver_info.h>
#include <panelcore/module_ids.h>
#include <panelcore/module_state.h>
#include <panelcore/panelcore_api.h>
#include <panelcore/settings_list.h>
#include <panelcore/trailer.h>

#include <platform/win32.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace TAVRIS {
// A multiplexer channel, 0 to 16 (defined with the link's message record).
enum CMuxChannel : int32_t;
}  // namespace TAVRIS

namespace MMI {

// The values of these enumerations are set by the modules that use them;
// the model stores and passes them without interpreting them.
enum EventType : int32_t {};
enum StatusGPS : int32_t { GPS_STATUS_NONE = 0, GPS_STATUS_NO_CURRENT_DATA = 1, GPS_STATUS_CURRENT_DATA = 2 };
enum SoundID : int32_t { SOUND_EXCLAMATION = 7 };

// The application version: four numbers and a text buffer the modules'
// inline code fills.
struct PANELCORE_API Version {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;
  int32_t revision = 0;
  wchar_t text[24] = {};

  // "major.minor.build.revision", kept in the text buffer.
  const wchar_t* toString() {
    hu::ms_snwprintf(text, sizeof text / sizeof text[0], L"%d.%d.%d.%d", major, minor, build, revision);
    return text;
  }
};

class PlatformInfo;
class ModelImpl;

class PANELCORE_API Model {
 public:
  enum GlobalStringId : int32_t {
    GLOBAL_TEXT_NO_CONNECTION = 0,  // no connection with the telematics unit
    GLOBAL_TEXT_NO_RESPONSE = 1,    // no response from the telematics unit
    GLOBAL_TEXT_2 = 2,
    GLOBAL_TEXT_3 = 3,
  };

  // The process-wide instance; the first call creates it.
  static Model* getInstance();
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // ---- flags of the home screen ----
  void enableExitMenuItem(bool bypassLauncher);
  bool exitMenuItemEnabled() const;
  bool bypassLauncherEnabled() const;
  void setDebugMode(bool on);
  bool useDebugMode() const;
  void enableCmuxLog(bool on);
  bool cmuxLogEnabled() const;

  // ---- channel status bits of the keepalive answer ----
  void SetCMuxStatus(int status);
  // The current and the previous report combined: a bit reported once
  // stays visible through one reset.
  int GetCMuxStatus();
  void ResetCMuxStatus();
  bool CheckCMuxStatus(TAVRIS::CMuxChannel channel);

  // ---- version ----
  Version& GetAppVersion();
  void SetAppVersion(Version version);

  // ---- module table (ids 0 to 14; another id answers an empty text) ----
  const char* GetModuleName(int id);
  const wchar_t* GetModuleNameL(int id);
  // The first id whose name equals name exactly; -1 when none.
  int GetModuleID(const char* name);
  // "miHome" (home screen) or "Name" of the module's resources, with the
  // resource prefix as fallback.
  std::wstring getModuleNameTranslated(int id);
  std::wstring getModuleNameTranslated(int id, const std::wstring& language);
  void SetActiveModuleID(ModuleID id);
  ModuleID GetActiveModuleID() const;

  // ---- plain values ----
  unsigned int GetApplications();
  void SetApplications(unsigned int mask);
  int GetSpeed();
  void SetSpeed(int speed);
  int GetNoInputs();
  void SetNoInputs(int speed);
  int getNumberOfUnreadWarnings();
  void setNumberOfUnreadWarnings(int count);
  int getUnreadMsg();
  void setUnreadMsg(int count);
  int getSendingMsg();
  void setSendingMsg(int count);
  int getUnreadJob();
  void setUnreadJob(int count);
  StatusGPS GetGPSStatus();
  void SetGPSStatus(StatusGPS status);
  int getGPRSStatus();
  void setGPRSStatus(int status);
  int GetMMIUpdateProgress();
  void SetMMIUpdateProgress(int percent);
  int GetSKXUpdateProgress();
  void SetSKXUpdateProgress(int percent);
  int getOdoMeter();
  void setOdoMeter(int value);
  int getFuelUsed();
  void setFuelUsed(int value);
  int getSwitch();
  void setSwitch(int value);
  // 'D' 0, 'R' 1, 'A' 2, 'W' 3, any other letter -1.
  void setSwitch(wchar_t letter);
  int getJobDelete();
  void setJobDelete(int hours);
  bool HasUnreadMessagesOrJobs();

  // ---- GPS texts, kept as the diagnostics module delivers them ----
  void SetGPSTime(std::wstring text);
  void SetGPSLat(std::wstring text);
  void SetGPSLon(std::wstring text);
  void SetGPSAlt(std::wstring text);
  void SetGPSSpeed(std::wstring text);
  void SetGPSCourse(std::wstring text);
  void SetGPSQuality(std::wstring text);
  std::wstring GetGPSTime();
  std::wstring GetGPSLat();
  std::wstring GetGPSLon();
  std::wstring GetGPSAlt();
  std::wstring GetGPSSpeed();
  std::wstring GetGPSCourse();
  std::wstring GetGPSQuality();

  // ---- folders (the code base ends with a backslash) ----
  // The log base becomes the code base up to the backslash of its first
  // "\Apps", then "Logs\"; "Logs\" when it has none.
  void SetCodeBase(std::wstring codeBase);
  std::wstring GetCodeBase();
  std::wstring GetLogBase();
  std::wstring GetImageFolderPath();
  // Copies the folder into a buffer of MAX_PATH characters (cut to fit).
  void GetImageFolderPath(wchar_t* buffer);
  std::wstring GetOVImageFolderPath() const;
  std::wstring GetSoundFolderPath();
  std::wstring GetResourcesFolderPath();
  void GetResourcesFolderPath(wchar_t* buffer);
  std::wstring GetCustomerFilePath();
  void SetCustomerFilePath(std::wstring folder);

  // ---- system information ----
  // 1 on build 3115 of the operating system, else 2.
  int GetPlatform();
  std::wstring GetOSVersionText();
  int GetFreenMemKb();

  // ---- settings ----
  // Writes the edited list, reads the model's settings back and gives the
  // clock their time zone, daylight saving and formats.
  void saveSettings(SettingsList* edited);
  bool getKilometers();
  bool getPoint();
  bool getCelsius();
  std::wstring getLanguageCode();
  std::wstring getKeyboard();
  std::wstring getTimeFormat(bool shortFormat);
  std::wstring getDateFormat(bool shortFormat);
  // 3276.7, the temperature that stands for no value.
  static float GetUnknownTemp();
  // "" for the unknown temperature; else "%3.1f" in the unit and with the
  // decimal separator of the settings, without the unit.
  std::wstring TempToString(float celsius);

  // ---- clock (ticks: 100 ns since 0001-01-01 UTC) ----
  uint64_t getUtcNow();
  uint64_t addTicks(uint64_t t, int seconds, int minutes, int hours, int days);
  uint64_t getTicks(int second, int minute, int hour, int day, int month, int year);
  int64_t getTimeSpan(uint64_t t1, uint64_t t2);
  void setUTC(uint64_t t);
  int getTimezone();
  int getDayLight();
  void keepTimezoneAdjustedToTrumoShell(const std::wstring& clockText);
  std::wstring getTimeString(uint64_t t, const std::wstring& format);
  std::wstring getLocalTimeString(uint64_t t, const std::wstring& format);
  std::wstring getCurrentTimeString(int minutes, int hours);
  uint64_t ParseDateTime(const std::wstring& text, const std::wstring& format);
  SYSTEMTIME ParseToDateTime(const std::wstring& text, const std::wstring& format);

  // ---- sounds, through the audio player ----
  void Sound(const std::wstring& path);
  // Unless the category is muted.
  void Sound(const std::wstring& path, WarningMsgCategory category);
  void Sound(WarningMsgCategory category);
  // "\exclam.wav" of the sound folder for SOUND_EXCLAMATION, else nothing.
  void Sound(SoundID id);

  // ---- trailers, owned by the model ----
  // False (the caller keeps t) when a trailer with its id is present.
  bool AddTrailer(Trailer* t);
  void RemoveTrailer(std::wstring id);
  bool GetTrailerByID(std::wstring id, Trailer** out);
  // The trailer after id (wrapping; the first when id is unknown); false
  // with fewer than two trailers.
  bool GetNextTrailer(std::wstring id, Trailer** out);
  bool GetTrailerByIndex(int index, Trailer** out);
  int GetTrailerCount();

  // ---- driver records ----
  // Index 0 or 1; any other index answers record 0.
  DriverInfo* getDriverInfo(unsigned int index);
  int getTotalNumExceed();
  // Update on record 0, then on record 1.
  void notifyDriverInfoSubscribers(int changed) const;

  // ---- global texts, slots 0 to 3 ----
  std::wstring getGlobalText(GlobalStringId id);
  void setGlobalText(GlobalStringId id, const std::wstring& text);

  // ---- the MMI log: "dd-MM HH:mm:ss <category>: <text>\n" (UTC) ----
  // The text is formatted into at most 511 characters.
  void AddLog(const std::wstring& category, const wchar_t* format, ...);
  void AddLog(const std::string& category, const char* format, ...);
  // The same entry; the type is not written.
  void AddEvent(EventType type, const std::wstring& category, const wchar_t* format, ...);
  void AddEvent(EventType type, const char* category, const char* format, ...);
  void AddEvent(EventType type, const std::string& category, const std::string& text);
  // Writes nothing.
  void AddDebugLog(const std::wstring& category, const wchar_t* format, ...);
  // Appends the text and a line feed to "workflow.txt" in the code base.
  void AddWorkflowLog(const std::wstring& text);

 private:
  Model();
  // Construction steps that may already call getInstance: the control
  // registrations and the version publication.
  void completeConstruction();
  void writeLogEntry(const std::string& category, const std::string& text);

  PlatformInfo* platform;
  ModelImpl* impl;
  std::vector<DriverInfo*> drivers;
  std::wstring globalTexts[4];
  std::atomic<int> odometer{0};
  std::atomic<int> fuelUsed{0};
  std::atomic<int> activitySwitch{-1};
  std::atomic<int> jobDelete{0};
  std::atomic<bool> exitItemEnabled{false};
  std::atomic<bool> cmuxLog{false};
  std::atomic<ModuleID> activeModule{LANDINGID};
  std::atomic<bool> bypassLauncher{false};
  std::atomic<bool> debugMode{false};
};

}  // namespace MMI
