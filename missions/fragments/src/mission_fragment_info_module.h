// MissionFragmentInfoModule: the fragment store of the data logger's
// instances, the device identifier with the vehicle's end-of-line block,
// the Verdimark-B information and the mission tracking report of
// TQV_Pelmaris. Its presenter creates it (the device identifier is
// computed then), hands it the function callback and starts and stops its
// threads on the main thread: one fragment updater per instance, the
// Verdimark-B updater, the tracking sampler and the tracking flusher. The
// fragment functions (70 to 73, on the data logger's threads) and the
// getters (74 to 76 and 85 to 88) may be called from any thread. Each part
// guards its data with a lock of its own; the device lock is held while
// the storage library is read, and an instance lock while its updater
// reads position, driver, odometry and fuel.
#pragma once

#include <missions/fragment_records.h>
#include <tqv/framework.h>
#include <tqv/record_files.h>

#include <platform/sysinfo.h>
#include <platform/win32.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Most samples kept while no report file is open; the oldest go first.
inline constexpr size_t kTrackingQueueLimit = 4096;

class MissionFragmentInfoModule {
 public:
  MissionFragmentInfoModule();  // computes the device identifier
  ~MissionFragmentInfoModule();
  MissionFragmentInfoModule(const MissionFragmentInfoModule&) = delete;
  MissionFragmentInfoModule& operator=(const MissionFragmentInfoModule&) = delete;

  void SetCallback(FxCallback callback) { m_pfnCallback = callback; }

  // ---- fragments ----
  // Keeps the logger list and makes one instance per entry: 1244 when
  // configured already, 1194 no list, 1242 no instance, 1177 a bad name.
  [[nodiscard]] DWORD ConfigureFragmentPart(const LoggerInstanceList* list);
  bool IsFragmentPartConfigured() const { return m_fragmentsConfigured; }
  [[nodiscard]] DWORD StartMissionFragmentModelUpdaterThreads();
  [[nodiscard]] DWORD StopMissionFragmentModelUpdaterThreads();
  bool AreUpdatersRunning() const { return m_updatersRunning; }
  [[nodiscard]] DWORD GetFragmentDetails(const FragmentRequestRecord* request);  // 70
  [[nodiscard]] DWORD EndFragment(const FragmentRequestRecord* request);         // 71
  [[nodiscard]] DWORD StartFragment(const FragmentRequestRecord* request);       // 72
  [[nodiscard]] DWORD ClearFragment(const FragmentRequestRecord* request);       // 73

  // ---- device identifier and end-of-line block ----
  // Reads the storage and picks VIN, NIP or the Bluetooth address while
  // no identifier is known; nothing once one is.
  void ComputeDeviceIdentifier();
  bool IsDeviceIdentifierKnown() const;
  [[nodiscard]] DWORD GetEolData(EolDataRecord* block);             // 75, 87
  [[nodiscard]] DWORD GetDeviceIdentifier(FragmentInfoRecord* record);  // 76
  [[nodiscard]] DWORD GetTelematicServicesFlag(DWORD* flag);        // 88

  // ---- Verdimark-B ----
  [[nodiscard]] DWORD StartVerdimarkBInfoUpdaterThread();
  [[nodiscard]] DWORD StopVerdimarkBInfoUpdaterThread();
  [[nodiscard]] DWORD ResetVerdimarkBInfo();                   // 85
  [[nodiscard]] DWORD GetVerdimarkBInfo(VerdimarkBInfo* info);  // 86

  // ---- tracking report ----
  [[nodiscard]] DWORD SetTrackingPeriod(DWORD seconds);
  [[nodiscard]] DWORD StartTrackingSamplingThreads();
  [[nodiscard]] DWORD StopTrackingSamplingThreads();
  [[nodiscard]] DWORD StartTrackingMission(DWORD missionNumber);
  [[nodiscard]] DWORD EndTrackingMission();
  [[nodiscard]] DWORD GetTrackingReport(TrackingReportRecord* record);  // 74
  bool IsTrackingRunning() const { return m_trackingRunning; }

 private:
  struct FragmentInstance {
    DWORD index = 0;
    MissionFragmentInfoModule* module = nullptr;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::mutex lock;  // guards the cache and the store
    bool cacheValid = false;
    DWORD cacheMission = 0;
    DWORD cacheFragment = 0;
    std::map<DWORD, std::map<DWORD, FragmentInfoRecord>> store;
  };
  FragmentInstance* Instance(const FragmentRequestRecord* request);
  static DWORD WINAPI UpdaterThreadProc(LPVOID instance);
  void RefreshCurrentFragment(FragmentInstance& instance);
  std::atomic<bool> m_fragmentsConfigured{false};
  std::atomic<bool> m_updatersRunning{false};
  LoggerInstanceList m_loggerList{};
  DWORD m_instanceCount = 0;
  std::array<std::unique_ptr<FragmentInstance>, kLoggerInstanceCount> m_instances;

  enum class DeviceKind { None = 0, Vin = 1, Nip = 2, Bluetooth = 3 };

  // device identifier
  bool ReadEolBlock();
  DWORD ServedBlock(EolDataRecord* block);

  // Verdimark-B
  static DWORD WINAPI VerdimarkBThreadProc(LPVOID self);
  DWORD RunVerdimarkBUpdater();
  void UpdateVerdimarkB(bool& baselineLoaded);
  void ResetVerdimarkBBaseline();
  void LogVerdimarkBValues();  // caller holds m_verdimarkLock

  // tracking
  static DWORD WINAPI SamplerThreadProc(LPVOID self);
  static DWORD WINAPI FlusherThreadProc(LPVOID self);
  DWORD RunSampler();
  DWORD RunFlusher();
  DWORD StartFlusher();
  DWORD StartSampler();
  void StopFlusher();
  void TakeSample();
  void OpenReportFile();
  void FlushSamples(bool close);
  void CloseSamplerEvents();
  void CloseFlusherEvents();

  FxCallback m_pfnCallback = nullptr;

  // ---- device identifier ----
  mutable std::mutex m_deviceLock;
  DeviceKind m_deviceKind = DeviceKind::None;
  EolDataRecord m_eolBlock{};
  EolDataRecord m_servedBlock{};
  bool m_blockLoaded = false;
  std::wstring m_vinText;
  std::wstring m_nipText;
  std::wstring m_bluetoothText;
  BT_ADDR m_bluetoothAddress = 0;

  // ---- Verdimark-B ----
  std::mutex m_verdimarkLock;
  VerdimarkBInfo m_verdimark{};
  std::atomic<bool> m_verdimarkStarted{false};
  std::atomic<bool> m_verdimarkEnded{false};
  HANDLE m_hVerdimarkThread = nullptr;
  HANDLE m_hVerdimarkStop = nullptr;
  HANDLE m_hVerdimarkReset = nullptr;

  // ---- tracking ----
  std::atomic<bool> m_trackingConfigured{false};
  std::atomic<bool> m_trackingRunning{false};
  DWORD m_periodMs = 0;
  std::atomic<DWORD> m_trackingMission{0};
  std::mutex m_queueLock;
  std::deque<GpsTrackingRecord> m_queue;
  std::mutex m_reportLock;
  std::map<DWORD, TrackingReportRecord> m_reports;
  // sampler
  HANDLE m_hSamplerThread = nullptr;
  HANDLE m_hSamplerStop = nullptr;
  HANDLE m_hSamplerMissionStart = nullptr;
  HANDLE m_hSamplerMissionEnd = nullptr;
  std::atomic<bool> m_samplerStarted{false};
  std::atomic<bool> m_samplerEnded{false};
  // flusher
  HANDLE m_hFlusherThread = nullptr;
  HANDLE m_hFlusherStop = nullptr;
  HANDLE m_hFlusherMissionStart = nullptr;
  HANDLE m_hFlusherFlush = nullptr;      // event datum 1: close the file after writing
  HANDLE m_hFlusherClosed = nullptr;     // set after every closing flush (mission end)
  std::atomic<bool> m_flusherStarted{false};
  std::atomic<bool> m_flusherEnded{false};
  FILE* m_reportFile = nullptr;          // flusher thread only
  DWORD m_reportMission = 0;             // flusher thread only
};

// One tracking sample as its report text ("" for a mask without format).
std::string FormatTrackingSample(const GpsTrackingRecord& sample);
