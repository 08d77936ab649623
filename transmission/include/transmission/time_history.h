// Time-history files of the data logger: the history module turns every
// finished payload fragment into a file of "\tmp\HISTORY\" (an XML header
// describing vehicle, mission, fragment and logged signals, followed by the
// fragment's payload) and hands it to transmission; it also numbers files
// and reports from "PID.bin" and keeps the tau values that WriteTauFile
// stored at the end of the last mission.
//
// Threads: AddHistoryDetail runs on the payload loggers' flasher threads;
// the module's own thread writes the files and calls the model callback;
// everything else runs on the owner's (the history presenter's) thread.
#pragma once

#include <missions/fragment_records.h>
#include <tqv/config_records.h>
#include <tqv/ids.h>
#include <tqv/shared_types.h>

#include <platform/win32.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>


// Codes of the history module's model callback; the data pointer of each
// is named beside it.
inline constexpr DWORD HISTORY_CB_CLEAR_FRAGMENT = 0;      // FragmentRequestRecord
inline constexpr DWORD HISTORY_CB_QUEUE_FILE = 1;          // QueueElement
inline constexpr DWORD HISTORY_CB_GET_FRAGMENT = 2;        // FragmentRequestRecord
inline constexpr DWORD HISTORY_CB_NEXT_PROGRAM_ID = 3;     // DWORD, the module's program number
inline constexpr DWORD HISTORY_CB_ONBOARD_EVENTS = 4;      // DWORD holding 2
typedef DWORD (*HistoryModelCallback)(void* context, DWORD code, void* data);

inline constexpr DWORD HISTORY_STOP_WAIT_MS = 10000;
inline constexpr size_t HISTORY_MAX_DETAILS = 50;
inline constexpr size_t HISTORY_DRIVER_CHARS = 50;
inline constexpr size_t HISTORY_DEVICE_CHARS = 260;

// What the header says of one fragment, gathered by the history thread.
struct TimeHistoryHeaderData {
  SYSTEMTIME startTime;
  SYSTEMTIME gmtTime;
  double x;
  double y;
  double a;
  double h;
  DWORD gpsStatus;
  double odometerAtStart;
  double odometer;
  double fuelAtStart;
  double fuelAtEnd;
  DWORD missionId;
  DWORD partial;
  DWORD part;
  DWORD onboardEvents;
  wchar_t driverId[HISTORY_DRIVER_CHARS];
  wchar_t deviceId[HISTORY_DEVICE_CHARS];
};

// Writes the one-line header of a time-history file to `path` (replaced):
// 1174, or 1328 when the file cannot be created or a piece wrote nothing.
// Settles `header->partial` and `header->part` from fragment and flag.
[[nodiscard]] DWORD WriteHeaderXml(const wchar_t* path, const TimeHistorySettings& config,
                                   TimeHistoryHeaderData* header, DWORD fragment, DWORD lastFragment,
                                   DWORD instance, DWORD missionId, DWORD programId);

// Replaces "\user\TQV_Pelmaris\Config\TauConfig.xml" with the tau values
// of `record`, through "NewTauConfig.xml" renamed over it in one step.
[[nodiscard]] bool WriteTauFile(const TauParameterRecord& record);

// The module's own copy of one instance's time-history settings: every
// node belongs to the copy, and `settings` links them as function 21 does.
class HistoryConfigCopy {
 public:
  explicit HistoryConfigCopy(const TimeHistorySettings& source);
  HistoryConfigCopy(const HistoryConfigCopy&) = delete;
  HistoryConfigCopy& operator=(const HistoryConfigCopy&) = delete;

  const TimeHistorySettings& Settings() const { return m_settings; }
  TauParameter* TauParameters() { return m_settings.tauParameters; }

 private:
  template <typename Node>
  static Node* CopyList(const Node* source, std::deque<Node>* nodes);
  template <typename Node>
  static void AppendDefinition(const Node* table, LONG id, std::deque<Node>* nodes, Node** head);

  TimeHistorySettings m_settings{};
  SampledSignalLists m_lists{};
  std::deque<VehicleParameter> m_vehicle;
  std::deque<PQMTable> m_longTexts;
  std::deque<TauParameter> m_tau;
  std::deque<SamplingItem> m_sampling;
  std::deque<CanSignalDefinition> m_signals;
  std::deque<CanMessageDefinition> m_messages;
  std::deque<GpsSignalDefinition> m_gps;
  std::deque<AuxSignalDefinition> m_aux;
};

class TimeHistoryModule {
 public:
  // Creates "\tmp\XML\" and "\tmp\HISTORY\"; `context` is the presenter.
  explicit TimeHistoryModule(void* context);
  ~TimeHistoryModule();
  TimeHistoryModule(const TimeHistoryModule&) = delete;
  TimeHistoryModule& operator=(const TimeHistoryModule&) = delete;

  void SetCallback(HistoryModelCallback callback);
  // Copies the instances of function 21's list: 1174, 1260 without one.
  [[nodiscard]] DWORD ConfigureTimeHistory(const TimeHistorySettings* first);
  bool IsConfigured() const { return !m_configs.empty(); }
  [[nodiscard]] DWORD StartWriteHistory();
  [[nodiscard]] DWORD StopWriteHistory();
  bool AddHistoryDetail(const tag_HistoryDetail& detail);
  // Writes a fresh number into `programId` whatever "PID.bin" holds; false
  // when the file could not be read or written (logged).
  bool GetNextProgramId(DWORD* programId);
  // The three entries of `record` over the first nodes of `list` that exist.
  bool UpdateTauParameters(TauParameter* list, const TauParameterRecord& record);
  // The tau record of the last function 135, if one was kept.
  bool HasTauRecord() const { return m_hasTau; }
  const TauParameterRecord& TauRecord() const { return m_tau; }
  void KeepTauRecord(const TauParameterRecord& record);
  // The tau parameters of instance 0 or 1's copy; null without one.
  TauParameter* InstanceTauParameters(size_t instance);

  static bool FileExists(const wchar_t* path);
  // Header then payload into `outputPath`, which must not exist; false with
  // the failing step's last error, leaving no output and both sources.
  static bool AppendPayload(const wchar_t* outputPath, const wchar_t* headerPath, const wchar_t* payloadPath);
  // Fills the element the module queues for a time history found at
  // `path` (named `name`); false when the file is not a whole one (its
  // one-line header cut short, or no payload behind it).
  static bool ReadLeftHistory(const wchar_t* path, const std::wstring& name, QueueElement* element);

 private:
  static DWORD WINAPI WriteHistoryThread(LPVOID parameter);
  DWORD RunThread();
  // At the thread's first start: queues each whole time history that an
  // earlier run left in "\tmp\HISTORY\" (written, then killed or stopped
  // before it was queued) and removes what is not whole.
  void RecoverLeftHistories();
  bool TakeDetail(tag_HistoryDetail* detail);
  void WriteHistory(const tag_HistoryDetail& detail);
  void FillHeaderData(const tag_HistoryDetail& detail, const FragmentInfoRecord& info, TimeHistoryHeaderData* header);
  bool CreateHeader(const TimeHistorySettings& config, TimeHistoryHeaderData* header, const wchar_t* outputPath,
                    const wchar_t* payloadPath, const tag_HistoryDetail& detail, DWORD programId);
  DWORD Call(DWORD code, void* data);

  void* m_context;
  HistoryModelCallback m_callback = nullptr;
  std::deque<std::unique_ptr<HistoryConfigCopy>> m_configs;
  TauParameterRecord m_tau{};
  bool m_hasTau = false;
  DWORD m_programId = 0;
  HANDLE m_detailEvent = nullptr;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_thread = nullptr;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_recovered{false};
  std::mutex m_detailLock;
  std::deque<tag_HistoryDetail> m_details;
  std::mutex m_programLock;
  // Guards the configuration copies' tau values, which function 135
  // updates while the thread may be writing a header from them.
  std::mutex m_configLock;
  DWORD m_lastHandedOut = 0;  // 0: none yet in this run
};
