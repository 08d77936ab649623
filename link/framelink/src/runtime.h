// The driver's small runtime: named critical sections, an event pool, thread
// objects, the task manager with its 30 contexts, the driver clock and the
// report channel with the log-file line format. Used by the serial
// controller and the multiplexer manager on every driver thread.
#pragma once

#include <platform/win32.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace framelink {

// ---- locks -------------------------------------------------------------------
// The name is for the reader of the source only.
class CritSect {
 public:
  explicit CritSect(const char* name);
  ~CritSect();
  CritSect(const CritSect&) = delete;
  CritSect& operator=(const CritSect&) = delete;
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class CritLock {
 public:
  explicit CritLock(CritSect& cs) : cs_(cs) { cs_.Enter(); }
  ~CritLock() { cs_.Leave(); }
  CritLock(const CritLock&) = delete;
  CritLock& operator=(const CritLock&) = delete;

 private:
  CritSect& cs_;
};

// ---- events ------------------------------------------------------------------
inline constexpr int kEventOk = 0;
inline constexpr int kEventFailed = -1;
inline constexpr int kEventBadIndex = -3;
inline constexpr int kEventSetFailed = -4;
inline constexpr int kEventTimeout = -8;

// Up to 32 manual-reset events.
class EventPool {
 public:
  static constexpr int kMax = 32;
  EventPool() = default;
  ~EventPool() { Destroy(); }
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;
  void Create(int count, bool initial);
  [[nodiscard]] int Wait(int index, DWORD ms);
  int Set(int index);
  int Reset(int index);
  void Destroy();

 private:
  HANDLE events_[kMax] = {};
  int count_ = 0;
};

// ---- threads -----------------------------------------------------------------
class Runnable {
 public:
  virtual ~Runnable() = default;
  // One step; the thread calls it again and again while it runs.
  virtual void Step(int threadIndex) = 0;
};

enum ThreadState { kThreadCreated = 0, kThreadStarting, kThreadRunning, kThreadStopping, kThreadStopped };

// "Thrd%d": drives a runnable on its own thread.
class ThreadObject {
 public:
  ThreadObject(int index, Runnable* runnable);
  ~ThreadObject();
  ThreadObject(const ThreadObject&) = delete;
  ThreadObject& operator=(const ThreadObject&) = delete;
  [[nodiscard]] bool Start(int priority);
  // Marks the thread stopping; whoever wakes it must do so after this, so
  // the wake-up cannot be lost.
  void RequestStop();
  // RequestStop, then waits for the thread and closes its handle.
  void Stop();
  int State() const { return state_.load(std::memory_order_acquire); }
  const std::string& Name() const { return name_; }

 private:
  static DWORD Main(LPVOID self);
  int index_;
  Runnable* runnable_;
  std::string name_;
  std::atomic<int> state_{kThreadCreated};
  HANDLE handle_ = nullptr;
};

// ---- tasks -------------------------------------------------------------------
inline constexpr DWORD kOnlyWhenWoken = 0xFFFFFFFFu;

class ScheduledTask {
 public:
  virtual ~ScheduledTask() = default;
  // One turn; next is preset to kOnlyWhenWoken.
  virtual int Run(int context, DWORD& next) = 0;
  virtual void SetContext(int context) { context_.store(context, std::memory_order_release); }
  virtual int GetContext() { return context_.load(std::memory_order_acquire); }

  // Lowers the delay, never raises it: a Wake during Run is kept.
  void LowerDelay(DWORD delay);
  std::atomic<int> context_{-1};
  std::atomic<DWORD> delay_{0};
  std::atomic<DWORD> lastRun_{0};
};

class TaskManager : public Runnable {
 public:
  static constexpr int kContexts = 30;
  static TaskManager& Instance();

  [[nodiscard]] int AddTask(ScheduledTask* task, int context, int reserved = 0);
  int RemoveTask(ScheduledTask* task, int context);
  void Wake(int context, ScheduledTask* task, DWORD delay);
  void Stop(int exitCode);
  void RunMainLoop();

  int LifeCycleState() const { return lcState_.load(std::memory_order_acquire); }
  void Step(int context) override { ContextPass(context); }

 private:
  TaskManager();
  struct Context {
    CritSect lock{"thread"};
    std::vector<ScheduledTask*> tasks;
    ThreadObject* thread = nullptr;
    int priority = THREAD_PRIORITY_NORMAL;
  };
  class LifeCycleTask : public ScheduledTask {
   public:
    explicit LifeCycleTask(TaskManager& owner) : owner_(owner) {}
    int Run(int context, DWORD& next) override;

   private:
    TaskManager& owner_;
  };

  void ContextPass(int n);
  std::vector<ScheduledTask*> CopyTasks(int n);

  CritSect lifeLock_{"TaskLc"};
  CritSect dataLock_{"TaskDat"};
  Context contexts_[kContexts];
  EventPool events_;
  std::atomic<int> runFlag_{0};  // 0 stopped, 1 running, 2 stop requested
  std::atomic<int> exitCode_{0};
  std::atomic<int> lcState_{0};
  std::atomic<int> lcTarget_{0};
  LifeCycleTask lifeCycle_{*this};
};

// ---- clock -------------------------------------------------------------------
// Whole seconds since 1988-01-01 00:00 UTC from the layer's clock, 0 while off.
class DriverClock {
 public:
  static void Start();
  static void Stop();
  static uint32_t Now();
};

// ---- reports -----------------------------------------------------------------
enum Severity : uint16_t { kFatal = 0, kError, kWarning, kEvent, kStatus, kDebug };
enum Category : uint16_t {
  kNoCategory = 0, kState, kParam, kMethod, kSync, kNotify, kStartup, kConfig, kComms, kHardware, kInternal, kDevelop
};

struct ReportRecord {
  uint32_t time;
  uint16_t severity;
  uint16_t category;
  std::string source;
  std::string message;
};

const char* SeverityName(int severity);
const char* CategoryName(int category);
// "0x" and 8 upper-case hexadecimal digits.
std::string ErrorCodeText(DWORD code);
// The log line of a record, "\r\n" included.
std::string ReportLine(const ReportRecord& record);
// Appends one line to "\Storage Card\LogFileCMux.txt"; an unwritable file
// loses the report.
void AppendLogLine(const ReportRecord& record);

class ReportListener {
 public:
  virtual ~ReportListener() = default;
  virtual void OnReport(const ReportRecord& record) = 0;
};

class RprtDat {
 public:
  static RprtDat& Instance();
  void Report(Severity severity, Category category, const std::string& source, const std::string& message);
  void AddListener(ReportListener* listener);
  void RemoveListener(ReportListener* listener);

 private:
  RprtDat() = default;
  CritSect lock_{"RprtDat"};
  std::vector<ReportListener*> listeners_;
};

inline void Report(Severity s, Category c, const std::string& source, const std::string& message) {
  RprtDat::Instance().Report(s, c, source, message);
}

}  // namespace framelink
