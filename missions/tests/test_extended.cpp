// The Extended criterion in the real shell: the platform's named events set
// from another thread by name, the trip-status poll on manual time, and the
// lock order between the VRQ Mission Daemon and the main thread, checked in
// a child process under a watchdog.
#include <mission_id.h>
#include <mission_texts.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mission_fixture.h"

extern char** environ;

namespace missiontest {
namespace {

// The platform's side: opens the named event as the modem library would
// and sets it, from a thread of its own.
void PlatformSets(LPCWSTR name) {
  std::thread platform([name] {
    HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    CloseHandle(event);
  });
  platform.join();
}

bool WaitForLine(const std::wstring& line, size_t count = 1) {
  return tqvtest::WaitFor([&] { return tqvtest::CountDebugText(line) >= count; });
}

size_t PositionOf(const std::wstring& line, size_t occurrence = 0) {
  const auto texts = tqvtest::DebugTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == line && occurrence-- == 0) return i;
  }
  return texts.size();
}

std::vector<LPARAM> TriggerWords(MissionShell& shell) {
  std::vector<LPARAM> words;
  for (const auto& entry : shell.FunctionCalls("TxRxPresenter", FX_TXRX_SET_VRQTRIGGER)) words.push_back(entry.data);
  return words;
}

// Extended configuration (functions 88 and 44 answer 1) with the ignition
// state at start given.
void ScriptExtended(MissionShell& shell, DWORD k15AtStart) {
  std::filesystem::create_directories(shell.Root() / "tmp");
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_VRQBASEDTRIGGER,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     *reinterpret_cast<DWORD*>(data) = 1;
                                     return TM_SUCCESS;
                                   });
  shell.CanFunction(FX_CAN_GET_K15STATUS, [k15AtStart](CScriptedPresenter&, DWORD, LPARAM data) {
    *static_cast<DWORD*>(reinterpret_cast<SignalValueRequest*>(data)->buffer) = k15AtStart;
    return TM_SUCCESS;
  });
  shell.CanAnswer(FX_CAN_GET_DRIVERCARDSTATUS, TM_ERR_NO_DATA);
}

TEST(Extended, ThePlatformStartsAndEndsMissionsWhileTheIgnitionIsOn) {
  hu::ManualClock clock;
  std::atomic<DWORD> trip{1};  // outlives the shell whose threads read it
  MissionShell shell;
  ScriptExtended(shell, 0);
  hu::placeholder::SetFunctionHook("TxRxPresenter", FX_TXRX_GET_TRIPSTATUS,
                                   [&trip](CScriptedPresenter&, DWORD, LPARAM data) {
                                     *reinterpret_cast<DWORD*>(data) = trip;
                                     return TM_SUCCESS;
                                   });
  shell.Start();
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDModel) INFO - Extended Mission Detection Criteria received...\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDModel) INFO - VRQ Trigger based flag has been set to ENABLED state.\r\n"),
            1u);
  EXPECT_EQ(TriggerWords(shell), std::vector<LPARAM>{1});

  // Ignition off: the platform is not listened to, and nothing is polled.
  PlatformSets(mission_text::kStartMissionEvent);
  ASSERT_TRUE(WaitForLine(L"(VRQ Mission Daemon) WARNING - Event will be ignored as we are in K15 OFF.\r\n"));
  ASSERT_TRUE(clock.Advance(30000));
  EXPECT_TRUE(shell.FunctionCalls("TxRxPresenter", FX_TXRX_GET_TRIPSTATUS).empty());

  // Ignition on: the next poll finds the trip and starts a mission.
  shell.CanEvent(TM_INT_CAN_KEYON);
  ASSERT_TRUE(WaitForLine(
      L"(VRQ Mission Daemon) INFO - K15 ON detected. Enabled VRQ Start/Stop mission detection...\r\n"));
  EXPECT_TRUE(MessagesOf(shell.Deliveries()) == Only(MessagesOf(shell.Deliveries()), {TM_INT_KEYON, TM_INT_VKR_K15ON}));
  ASSERT_TRUE(clock.Advance(30000));
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_STARTMISSION, 1));
  EXPECT_EQ(tqvtest::CountDebugText(L"(VRQ Mission Daemon) INFO - Starting a new mission...\r\n"), 1u);

  // The platform's stop ends it; a second start event during a mission is
  // ignored; the stop without a mission only warns.
  PlatformSets(mission_text::kStopMissionEvent);
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_HMI_ENDMISSION, 1));
  EXPECT_EQ(tqvtest::CountDebugText(L"(VRQ Mission Daemon) INFO - Stopping current mission...\r\n"), 1u);
  PlatformSets(mission_text::kStopMissionEvent);
  ASSERT_TRUE(WaitForLine(L"(VRQ Mission Daemon) WARNING - Mission was not ongoing...\r\n"));
  PlatformSets(mission_text::kStartMissionEvent);
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_STARTMISSION, 2));
  PlatformSets(mission_text::kStartMissionEvent);
  ASSERT_TRUE(WaitForLine(L"(VRQ Mission Daemon) WARNING - Another mission was ongoing...\r\n"));

  // Key off ends the mission before the daemon hears of the ignition.
  shell.CanEvent(TM_INT_CAN_KEYOFF);
  ASSERT_TRUE(WaitForLine(L"(VRQ Mission Daemon) INFO - K15 OFF detected. Stopping ongoing mission (if any) and "
                          L"disabling VRQ Start/Stop mission detection...\r\n"));
  // The driver daemon's two ignition messages may still be on their way.
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_VKR_K15OFF, 1));
  EXPECT_EQ(MessagesOf(shell.Deliveries()).back(), TM_INT_VKR_K15OFF);
  EXPECT_LT(PositionOf(L"(MissionIDModel) INFO - Mission stopped...\r\n", 1),
            PositionOf(L"(VRQ Mission Daemon) INFO - K15 OFF detected. Stopping ongoing mission (if any) and "
                       L"disabling VRQ Start/Stop mission detection...\r\n"));
  const auto messages = MessagesOf(shell.Deliveries());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), TM_INT_HMI_ENDMISSION), 2);

  // Module stop disables the trigger mode and ends the thread.
  EXPECT_EQ(shell.Stop(), 0);
  EXPECT_EQ(TriggerWords(shell), (std::vector<LPARAM>{1, 0}));
  EXPECT_EQ(tqvtest::CountDebugText(L"(VRQ Mission Daemon) INFO - Received shutdown command...\r\n"), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDModel) INFO - VRQ Trigger based flag has been set to DISABLED state.\r\n"),
            1u);
}

TEST(Extended, CardAndDriverEventsChangeNothing) {
  hu::TempDeviceRoot root;
  RecordingRegistry registry;
  FxRecorder::Reset();
  FxRecorder::Script(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, WordAnswer(1));
  FxRecorder::Script(FX_GETCONFIG_VRQBASEDTRIGGER, WordAnswer(1));
  FxRecorder::Answer(FX_DRIVERID_GET_DRIVERID, TM_SUCCESS);
  MissionIDPresenter presenter;
  presenter.SetRegistryWindow(registry.Window());
  presenter.Init(nullptr);
  presenter.SetCallback(FxRecorder::Callback);
  ASSERT_EQ(presenter.HandleMessage(TM_INT_CONFIGUREMODULE, 0), TM_SUCCESS);
  (void)presenter.HandleMessage(TM_INT_STARTMODULE, 0);  // function 127 is not answered here
  ASSERT_EQ(presenter.Model()->Criterion(), MISSION_CRITERION_EXTENDED);
  presenter.Model()->SetMissionRunningForTest(true);
  for (UINT message : {TM_INT_DRIVERCARD_INSERTED, TM_INT_DRIVERCARD_REMOVED, TM_INT_DRIVERID_CHANGED}) {
    EXPECT_EQ(presenter.HandleMessage(message, 0), TM_SUCCESS) << message;
  }
  EXPECT_TRUE(registry.Deliveries().empty());
  EXPECT_TRUE(presenter.Model()->MissionRunning());
  presenter.Model()->SetMissionRunningForTest(false);
  EXPECT_EQ(presenter.HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  EXPECT_EQ(FxRecorder::CountOf(FX_TXRX_SET_VRQTRIGGER), 2u);  // enabled, then disabled
  FxRecorder::Reset();
}

// ---- the lock order, in a child process under a watchdog ---------------------------------------

constexpr char kChildFilter[] = "ExtendedLockOrder.DISABLED_KeyOffWhileThePlatformEndsTheMission";

// The scenario: the daemon's stop procedure pauses after taking the
// running flag until the main thread has begun handling a key-off (a
// subscriber registered before the mission presenter tells when). With the
// model lock held across the announcement both would wait for each other.
TEST(ExtendedLockOrder, DISABLED_KeyOffWhileThePlatformEndsTheMission) {
  MissionShell shell;
  ScriptExtended(shell, 1);
  HANDLE keyOffHandling = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE paused = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  shell.OnDelivery(TM_INT_KEYOFF, [keyOffHandling] { SetEvent(keyOffHandling); });
  MissionIDModel::SetStopProcedureHook([&] {
    SetEvent(paused);
    WaitForSingleObject(keyOffHandling, INFINITE);
  });
  shell.Start();

  PlatformSets(mission_text::kStartMissionEvent);
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_STARTMISSION, 1));
  PlatformSets(mission_text::kStopMissionEvent);
  ASSERT_EQ(WaitForSingleObject(paused, 20000), WAIT_OBJECT_0);
  shell.CanEvent(TM_INT_CAN_KEYOFF);

  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_VKR_K15OFF, 1, 20000));
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_HMI_ENDMISSION, 1, 20000));
  ASSERT_TRUE(WaitForLine(L"(MissionIDModel) INFO - Mission stopped...\r\n"));
  const auto messages = MessagesOf(shell.Deliveries());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), TM_INT_TIME_ENDMISSION), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), TM_INT_HMI_ENDMISSION), 1);
  MissionIDModel::SetStopProcedureHook(nullptr);
  EXPECT_EQ(shell.Stop(), 0);
  CloseHandle(keyOffHandling);
  CloseHandle(paused);
}

// Runs one disabled test of this program in a child process: whether it
// passed within 10 s (false, with the child killed, when it did not end).
::testing::AssertionResult RunsInAChildWithin10s(const std::string& test) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
    return ::testing::AssertionFailure() << "no child";
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return ::testing::AssertionFailure() << "the child did not end";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "the child failed";
  return ::testing::AssertionSuccess();
}

TEST(ExtendedLockOrder, KeyOffAndThePlatformsEndCompleteWithOneSetOfEndMessages) {
  EXPECT_TRUE(RunsInAChildWithin10s(kChildFilter))
      << "the key-off and the platform's end of mission waited for each other";
}

// The module stop comes while the platform starts a mission: the daemon is
// inside the synchronous start announcement to the main thread, which is
// the one stopping it. A module stopped before the mission module lets the
// platform start the mission, so the daemon is announcing when the stop
// reaches it.
TEST(ExtendedLockOrder, DISABLED_StopWhileTheDaemonAnnouncesAStart) {
  MissionShell shell;
  ScriptExtended(shell, 1);
  hu::placeholder::SetMessageHook("CVKRPresenter", TM_INT_STOPMODULE, [](CScriptedPresenter&, DWORD, LPARAM) {
    PlatformSets(mission_text::kStartMissionEvent);
    EXPECT_TRUE(WaitForLine(mission_text::kVrqStarting));
    return TM_SUCCESS;
  });
  shell.Start();
  EXPECT_EQ(shell.Stop(), 0);
  EXPECT_EQ(tqvtest::CountDebugText(mission_text::kVrqShutdown), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(mission_text::kVrqStopTimeout), 0u);
  const auto messages = MessagesOf(shell.Deliveries());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), TM_INT_STARTMISSION), 1);
}

TEST(ExtendedLockOrder, TheStopRunsTheAnnouncementOfTheDaemonItWaitsFor) {
  EXPECT_TRUE(RunsInAChildWithin10s("ExtendedLockOrder.DISABLED_StopWhileTheDaemonAnnouncesAStart"))
      << "the stop and the daemon's announcement waited for each other";
}

}  // namespace
}  // namespace missiontest
