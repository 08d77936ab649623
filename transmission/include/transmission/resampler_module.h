// The resampler of the data logger: for each data-logger instance of the
// configuration (at most two) it runs one sampling thread during a
// mission. Each tick the thread reads the signals that are due through
// function 0, packs the tick into the payload stream and hands it to the
// instance's payload logger, which cuts it into fragment files. The module
// also describes its instances for the mission fragments (function 132).
//
// Threads: every operation runs on the threads of its owner (the resampler
// presenter's messages and function calls); the sampling threads call
// function 0 and their own logger. StopThreads waits for them before the
// owner goes on.
#pragma once

#include <transmission/sample_record.h>
#include <transmission/tqv_logger.h>

#include <missions/fragment_records.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>

#include <platform/win32.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

// The answer of function 132: the configured instances, numbered 0 and 1.
using ResamplerInstanceInfo = LoggerInstanceList;

inline constexpr DWORD RESAMPLER_THREAD_PRIORITY = 249;
inline constexpr DWORD RESAMPLER_STOP_WAIT_MS = 12000;

class ResamplerModule;

// One data-logger instance, kept for the life of the module.
struct ResamplerInstance {
  struct ScheduleEntry {
    DWORD id;
    DWORD cycletime;
  };
  struct Signal {
    WORD nibbles;  // N = ceil((L + 1) / 4)
    WORD length;   // L, bits of the raw value
    DWORD bytes;   // B = ceil(N / 2)
    std::vector<BYTE> value;
  };

  DWORD number = 0;
  HANDLE stopEvent = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  bool running = false;
  std::atomic<bool> terminated{false};
  wchar_t name[kLoggerNameChars] = {};
  DWORD samplingPeriod = 0;
  DWORD counterModulus = 0;
  std::vector<ScheduleEntry> schedule;
  std::map<DWORD, Signal> table;
  std::vector<BYTE> sampleBuffer;
  SampleRecordList records;
  ResamplerModule* module = nullptr;
  void* owner = nullptr;
  std::unique_ptr<TQVLogger> logger;
  bool firstTick = false;
};

class ResamplerModule {
 public:
  ResamplerModule() = default;
  ~ResamplerModule();
  ResamplerModule(const ResamplerModule&) = delete;
  ResamplerModule& operator=(const ResamplerModule&) = delete;

  // Function 0 is asked through this callback.
  void SetCallback(FxCallback callback);
  // Handed to every payload logger; the context is the owner presenter.
  void SetLoggerCallback(LoggerEventCallback callback, void* context);

  // The first instance of function 20's list; the list stays the caller's.
  // False when no instance could be set up or a step failed.
  [[nodiscard]] bool Configure(const DataLoggingInstance* first);
  bool IsConfigured() const { return m_configured; }
  // The mission of the next threads; each logger announces its fragment.
  void SetMission(DWORD missionId);
  [[nodiscard]] bool StartThreads();
  // Ends the sampling threads, each closing its fragment as the mission's
  // last; success at once when none runs.
  [[nodiscard]] bool StopThreads();
  // StopThreads, then the loggers' flashers: 1174 or 1177.
  [[nodiscard]] DWORD Shutdown();
  [[nodiscard]] bool GetInstanceInfo(ResamplerInstanceInfo* info) const;
  // Deletes the loggers and the signal tables.
  void Release();

 private:
  static DWORD WINAPI ResamplerThreadProc(LPVOID parameter);
  bool ConfigureInstance(const DataLoggingInstance& config, ResamplerInstance* slot, DWORD number);
  void SampleTick(ResamplerInstance* slot, DWORD tickCounter, DWORD elapsedMs);
  DWORD RunThread(ResamplerInstance* slot);

  FxCallback m_callback = nullptr;
  LoggerEventCallback m_loggerCallback = nullptr;
  void* m_loggerContext = nullptr;
  bool m_configured = false;
  BYTE m_instanceCount = 0;
  BYTE m_startedThreads = 0;
  DWORD m_missionId = 0;
  ResamplerInstance m_slots[kLoggerInstanceCount];
};
