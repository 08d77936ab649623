// The driver runtime: task timing and wake-ups, report lines and the log
// file, the task-context error, and the serial controller's ring.
#include "runtime.h"
#include "serial_controller.h"
#include "mux_peer.h"

#include <platform/clock.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using framelink::TaskManager;

// Checks runtime behaviour that happens on another thread by recording it and comparing
// afterwards. CapturedReports turns each report into one line of text while it is in scope,
// PeriodicTask notes the tick of each run and can be held inside one, and TaskOnContext ends such
// a hold and removes the task. The task test steps a manual clock, and the serial test stalls the
// line to keep octets in the ring. TaskManager and RprtDat are shared instances, so whatever a
// test registers there must be taken back before its objects go.
class CapturedReports : public framelink::ReportListener {
 public:
  CapturedReports() { framelink::RprtDat::Instance().AddListener(this); }
  ~CapturedReports() override { framelink::RprtDat::Instance().RemoveListener(this); }
  void OnReport(const framelink::ReportRecord& r) override {
    std::lock_guard<std::mutex> guard(lock);
    texts.push_back(r.source + " " + framelink::SeverityName(r.severity) + " " + framelink::CategoryName(r.category) +
                    " " + r.message);
  }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& t : texts) {
      if (t == text) return true;
    }
    return false;
  }
  std::mutex lock;
  std::vector<std::string> texts;
};

// Runs every 50 ms and records when; one run can be held until the test
// lets it go.
class PeriodicTask : public framelink::ScheduledTask {
 public:
  int Run(int, DWORD& next) override {
    {
      // The lock ends with this block. Held through the wait below, it would block Runs() in the
      // test thread, which is called while the run is still held.
      std::lock_guard<std::mutex> guard(lock);
      runs.push_back(GetTickCount());
    }
    // The exchange uses the hold up, so only one run stops here and the run that follows it passes
    // straight through.
    if (holdOnce.exchange(false)) {
      inRun.store(true);
      (void)hu::WaitUntil([&] { return letGo.load(); }, 30000);
    }
    next = 50;
    return 1;
  }
  std::vector<DWORD> Runs() {
    std::lock_guard<std::mutex> guard(lock);
    return runs;
  }
  std::mutex lock;
  std::vector<DWORD> runs;
  std::atomic<bool> holdOnce{false};
  std::atomic<bool> inRun{false};
  std::atomic<bool> letGo{false};
};

// Takes the task off its context however the test ends, so the runtime's
// thread never runs a task that is gone.
struct TaskOnContext {
  TaskOnContext(PeriodicTask& t, int c) : task(t), context(c) {}
  ~TaskOnContext() {
    // Comes before the removal: an assertion that leaves the test during a hold would otherwise
    // keep the runtime's thread inside Run for up to 30 s.
    task.letGo.store(true);
    TaskManager::Instance().RemoveTask(&task, context);
  }
  PeriodicTask& task;
  int context;
};

// On manual time, so the runs fall exactly where the runtime puts them
// however loaded the machine is.
TEST(TaskManager, PeriodicTaskRunsEvery50MsAndAWakeRunsItAtOnce) {
  hu::ManualClock clock;
  PeriodicTask task;
  TaskManager& tm = TaskManager::Instance();
  ASSERT_EQ(tm.AddTask(&task, 2), 0);
  // Declared after the task, so it is destroyed first and removes the task while it still exists.
  TaskOnContext added(task, 2);
  ASSERT_TRUE(clock.Advance(600));
  std::vector<DWORD> runs = task.Runs();
  // 600 ms hold twelve 50 ms periods; one run fewer is accepted. The loop below starts at 2, so
  // the gap between the first two runs is not checked.
  ASSERT_GE(runs.size(), 11u);
  for (size_t i = 2; i < runs.size(); ++i) EXPECT_EQ(runs[i] - runs[i - 1], 50u) << i;

  // A wake with delay 0 runs it at once, before its 50 ms are up.
  ASSERT_TRUE(clock.Advance(10));
  const DWORD woke = GetTickCount();
  // The count is also the index of the next run, which must carry the tick in woke because
  // Advance(0) moves no time.
  const size_t before = task.Runs().size();
  tm.Wake(2, &task, 0);
  ASSERT_TRUE(clock.Advance(0));
  runs = task.Runs();
  ASSERT_GT(runs.size(), before);
  EXPECT_EQ(runs[before], woke);

  // A wake that arrives during Run is kept: the task runs again at once.
  task.holdOnce.store(true);
  tm.Wake(2, &task, 0);
  // Without this wait the second Wake could arrive before Run has begun and would not test a wake
  // during a run.
  ASSERT_TRUE(hu::WaitUntil([&] { return task.inRun.load(); }));
  tm.Wake(2, &task, 0);
  // Run notes its tick before it holds, so the held run is already counted: it is runs[during -
  // 1], and the run from the second wake is runs[during].
  const size_t during = task.Runs().size();
  task.letGo.store(true);
  ASSERT_TRUE(clock.Advance(0));
  runs = task.Runs();
  ASSERT_GT(runs.size(), during);
  EXPECT_EQ(runs[during], runs[during - 1]);
  EXPECT_EQ(tm.RemoveTask(&task, 2), 0);
  EXPECT_EQ(task.GetContext(), -1);
}

TEST(TaskManager, ContextOutOfRangeIsRefusedAndReported) {
  CapturedReports reports;
  PeriodicTask task;
  EXPECT_EQ(TaskManager::Instance().AddTask(&task, 30), -3);
  EXPECT_TRUE(reports.Has("TaskManager ERROR NOTIFY AddTask error context=30"));
}

TEST(Reports, EventPoolFailuresCarryTheErrorCodeAsEightHexDigits) {
  CapturedReports reports;
  framelink::EventPool pool;
  pool.Create(1, false);
  // Set by hand just before the call, so the report has a known code to show: 6 is padded to
  // 0x00000006.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(pool.Set(5), framelink::kEventSetFailed);
  SetLastError(0x8007001F);
  EXPECT_EQ(pool.Reset(3), framelink::kEventSetFailed);
  EXPECT_TRUE(reports.Has("EventPool ERROR INTERNAL SetEvent 5 error=0x00000006"));
  EXPECT_TRUE(reports.Has("EventPool ERROR INTERNAL ResetEvent 3 error=0x8007001F"));
}

TEST(Reports, LongMessagesAreCutAndTimeZeroIs1988) {
  framelink::ReportRecord r{0, framelink::kEvent, framelink::kDevelop, "Src", std::string(1000, 'x')};
  r.message.replace(0, 1, "A");
  r.message.replace(999, 1, "Z");
  const std::string line = framelink::ReportLine(r);
  // Of 1000 characters the first 400 (A and 399 x) and the last 400 (399 x and Z) stay, and the
  // middle 200 give way to the dots.
  const std::string expected = "880101000000 Src EVENT DEVELOP A" + std::string(399, 'x') + "...\r\n..." +
                               std::string(399, 'x') + "Z\r\n";
  EXPECT_EQ(line, expected);
  EXPECT_EQ(framelink::SeverityName(9), std::string("UNKNOWN"));
  EXPECT_EQ(framelink::CategoryName(0), std::string(""));
  EXPECT_EQ(framelink::ErrorCodeText(0x1F), "0x0000001F");
}

TEST(Reports, LinesAreAppendedToTheLogFile) {
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root / "Storage Card");
  framelink::AppendLogLine({0, framelink::kEvent, framelink::kDevelop, "A", "one"});
  // One day plus 3661 s after time zero is 2 January 1988, 01:01:01, hence 880102010101.
  framelink::AppendLogLine({86400 + 3661, framelink::kWarning, framelink::kConfig, "B", "two"});
  std::ifstream in(root / "Storage Card/LogFileCMux.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "880101000000 A EVENT DEVELOP one\r\n880102010101 B WARNING CONFIG two\r\n");
}

TEST(SerialController, RingTakesAt1023OctetsAndAClosedPortAnswersMinus4) {
  hu::TempDeviceRoot root;
  peer::Pty pty(root / "dev/COM3");
  ASSERT_TRUE(pty.ok());
  framelink::SerialController* c = framelink::SerialController::Get(3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(framelink::SerialController::Get(30), nullptr);
  int bits = 0;
  EXPECT_EQ(c->GetModem(&bits), -4);
  const std::vector<uint8_t> data(1025, 0x55);
  EXPECT_EQ(c->Write(data.data(), 4), -4);
  // Stalled before the port opens, so nothing drains while the ring is filled and the count taken
  // is exact.
  hu::SerialStall("COM3", true);
  ASSERT_EQ(c->Open(framelink::SerialLineSettings{}, 0), 0);
  EXPECT_EQ(c->State(), 2);
  // A write may be taken in part: 1024 octets are offered and 1023 accepted, so callers must look
  // at the count.
  EXPECT_EQ(c->Write(data.data(), 1024), 1023);
  EXPECT_EQ(c->Write(data.data(), 1025), -3);
  EXPECT_EQ(c->GetModem(&bits), 0);
  // 0x1C is 0x04 + 0x08 + 0x10: CTS, DSR and carrier detect all on.
  EXPECT_EQ(bits, 0x1C);
  hu::SerialStall("COM3", false);
  EXPECT_EQ(pty.Read(1023, 20000).size(), 1023u);
  c->Close();
  EXPECT_EQ(framelink::SerialController::Release(3), 0);
  EXPECT_EQ(framelink::SerialController::Release(3), -5);
}

}  // namespace
