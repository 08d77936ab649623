// The private state of the shared model, seen only by Model. Texts and
// containers are guarded by `texts` (held only for a copy or an
// assignment), the settings by `settingsLock`, the trailer list by
// `trailerLock`, the log by `logLock`; numbers are atomic.
#pragma once

#include <panelcore/model.h>
#include <panelcore/settings_list.h>
#include <panelcore/time_manager.h>

#include <platform/win32.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MMI {

// The kind of platform, fixed from the operating system's version record.
class PlatformInfo {
 public:
  PlatformInfo();
  virtual ~PlatformInfo() = default;
  int kind() const { return platformKind; }

 private:
  int platformKind = 2;
};

class ModelImpl {
 public:
  ModelImpl();
  ~ModelImpl();
  ModelImpl(const ModelImpl&) = delete;
  ModelImpl& operator=(const ModelImpl&) = delete;

  // The clock takes time zone, daylight saving and formats from the settings.
  void applySettingsToClock();

  Version version;
  std::wstring codeBase;
  std::wstring logBase;
  std::wstring customerFolder = L"\\user\\DUNVEL\\Customer\\";
  std::atomic<int> channelStatus{0};
  std::atomic<int> previousChannelStatus{0};
  CRITICAL_SECTION logLock;
  std::atomic<unsigned int> applications{0};
  std::atomic<int> speed{0};
  std::atomic<int> noInputs{0};
  std::mutex settingsLock;
  std::unique_ptr<SettingsList> settings;
  TimeManager clock;
  std::atomic<int> unreadMessages{0};
  std::atomic<int> sendingMessages{0};
  MEMORYSTATUS memoryStatus{};
  std::mutex memoryLock;
  CRITICAL_SECTION trailerLock;
  std::vector<Trailer*> trailers;
  std::wstring gpsTime, gpsLatitude, gpsLongitude, gpsAltitude, gpsSpeed, gpsCourse, gpsQuality;
  std::atomic<int> mmiUpdateProgress{-1};
  std::atomic<int> skxUpdateProgress{-1};
  std::atomic<StatusGPS> gpsStatus{GPS_STATUS_NONE};
  std::atomic<int> gprsStatus{0};
  std::atomic<int> unreadJobs{0};
  std::atomic<int> unreadWarnings{0};

  std::mutex texts;  // the texts above and the model's global texts
};

// Runs the control registrations with the library's module handle.
void RegisterLibraryControls(HINSTANCE module);

struct Utilities {
  // Writes the version as "%d.%d.%d.%d" to the installation's registry key.
  static void publishVersion(const Version& version);
};

}  // namespace MMI
