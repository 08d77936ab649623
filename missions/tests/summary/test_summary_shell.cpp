// The mission summary inside the real shell with the real mission module:
// a mission from ignition on to ignition off leaves its summary report,
// queued with the data logger's placeholder and numbered from "PID.bin".
#include "mission_fixture.h"

#include <platform/clock.h>
#include <platform/debug.h>
#include <tqv/mission_summary.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace missiontest {
namespace {

// Takes one mission from its start to key off in the real shell on manual time, then checks the
// summary on disk against the element in the placeholder's queue. The CAN and driving-style hooks
// are set before the shell starts, so the first mission already sees them. After key off the test
// polls for the file and then for the queue element. SummaryFiles serves that polling: through the
// error code, a folder that does not exist yet gives an empty list instead of an exception.
std::vector<std::filesystem::path> SummaryFiles(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root / "tmp/SUMMARY", ec)) files.push_back(entry.path());
  return files;
}

TEST(SummaryInTheShell, IgnitionOffWritesTheMissionSummaryAndQueuesIt) {
  hu::ManualClock clock;
  MissionShell shell;
  hu::placeholder::ClearQueuedFiles();
  std::filesystem::create_directories(shell.Root() / "tmp");
  shell.CanFunction(FX_CAN_GET_K15STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *static_cast<DWORD*>(reinterpret_cast<SignalValueRequest*>(data)->buffer) = 1;
    return TM_SUCCESS;
  });
  shell.CanFunction(FX_CAN_GET_DRIVERCARDSTATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *reinterpret_cast<DWORD*>(data) = 0;
    return TM_SUCCESS;
  });
  // The driving-style presenter's mission identifier.
  hu::placeholder::SetFunctionHook("CTQVPresenter", FX_TQV_GET_MISSIONID, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *reinterpret_cast<DWORD*>(data) = 1;
    return TM_SUCCESS;
  });
  shell.Start();
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_STARTMISSION, 1));

  // Each step moves manual time by 100 ms and sleeps 5 ms of real time so that the shell's threads
  // can react. After 100 steps, 10 s of manual time, a last check covers the final advance.
  const auto waitAdvancing = [&](const std::function<bool()>& done) {
    for (int step = 0; step < 100; ++step) {
      if (done()) return true;
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  clock.Advance(3000);  // three refreshes
  shell.CanEvent(TM_INT_CAN_KEYOFF);
  ASSERT_TRUE(waitAdvancing([&] { return !SummaryFiles(shell.Root()).empty(); }));
  // Waited for separately, because a file on disk does not prove that it has been queued.
  ASSERT_TRUE(waitAdvancing([&] { return !hu::placeholder::QueuedFiles().empty(); }));

  const std::vector<std::filesystem::path> files = SummaryFiles(shell.Root());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // The date and time stay open; the mission number 1 comes from the hook above.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(S_0_M1_\d{4}-\d\d-\d\dT\d{6}Z_P1)"))) << name;
  std::ifstream in(files[0], std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(content.rfind("S01||0|5.9.3.9_0_0|1|", 0), 0u) << content;
  EXPECT_EQ(content.substr(content.size() - 3), "|||") << content;

  const std::vector<QueueElement> queued = hu::placeholder::QueuedFiles();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(std::wstring(queued[0].fileName), std::wstring(name.begin(), name.end()));
  EXPECT_EQ(queued[0].reportType, REPORT_TYPE_SUMMARY);
  EXPECT_EQ(queued[0].programCounter, 1u);
  EXPECT_TRUE(hu::DebugCapture::Contains(
      L"(DAVE) INFO - Received start mission notification...enabling polling mechanism\r\n"));
  EXPECT_TRUE(hu::DebugCapture::Contains(
      L"(DAVE) INFO - Received stop mission notification...disabling polling mechanism\r\n"));
}

}  // namespace
}  // namespace missiontest
