// The TxRx presenter on a temporary root: a test function router plays the
// configuration module (media list, telematic services, archive flags,
// service end point); the modem stand-in is loaded by name and its journal
// shows what reached it.
#include "../presenters/data_logger_presenters.h"

#include <platform/clock.h>
#include <platform/debug.h>
#include <platform/kernel.h>
#include <platform/sim.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Cases fill this by position and may leave off the tail. For example {{L"USB"}, 1} means one USB
// medium with telematic services on, the two default contents and the archive flag at 0. A new
// field belongs at the end, or the existing cases shift.
struct Scenario {
  std::vector<std::wstring> media;  // "USB" / "GPRS", each carrying `contents`
  DWORD telematics;
  std::vector<LONG> contents = {kContentSummary, kContentTimeHistory};
  DWORD archive = 0;
};
// Router is a plain function without a context argument, so the scenario reaches it through this
// global. It has to be set before the presenter is configured.
Scenario g_scenario;

// Each branch casts the parameter to the type that belongs to its function id and writes the
// answer straight into the caller's storage. An id that is not listed gets the generic error.
DWORD Router(DWORD function, void* parameter) {
  switch (function) {
    case FX_GETCONFIG_TXRX: {
      auto* medium = static_cast<TxRxMediumSettings*>(parameter);
      for (size_t i = 0; i < g_scenario.media.size(); ++i) {
        // The first medium fills the caller's own record; later ones are allocated, hooked onto
        // the previous record and then made current. With USB and GPRS, the caller's record is USB
        // and its next is GPRS. Router keeps no pointer to the added nodes.
        if (i > 0) medium = medium->next = new TxRxMediumSettings{};
        std::wcscpy(medium->mediaType, g_scenario.media[i].c_str());
        std::wcscpy(medium->URL, L"\\USBDisk\\TQV\\");
        medium->QueueSize = 10;
        // The link addresses the pointer to be filled next, so the head and the later nodes need
        // no separate code. The default contents give summary, then time history, then null. An
        // empty list leaves the pointer as the caller set it.
        MediumContent** link = &medium->contents;
        for (LONG content : g_scenario.contents) {
          *link = new MediumContent{content, nullptr};
          link = &(*link)->next;
        }
      }
      return TM_SUCCESS;
    }
    case FX_GETCONFIG_TELEMATICSERVICES: *static_cast<DWORD*>(parameter) = g_scenario.telematics; return TM_SUCCESS;
    case FX_GETCONFIG_LOCALCONFIGPRIORITY: *static_cast<DWORD*>(parameter) = 0; return TM_SUCCESS;
    case FX_GETCONFIG_OFFBOARDARCHIVE: *static_cast<DWORD*>(parameter) = g_scenario.archive; return TM_SUCCESS;
    case FX_GETCONFIG_MAXSEGMENTARCHIVE: return TM_SUCCESS;  // the item is absent: the value stays
    case FX_GETCONFIG_SERVICEENDPOINT: {
      auto* service = static_cast<ServiceEndpointSettings*>(parameter);
      std::wcscpy(service->host, L"backoffice.example");
      std::wcscpy(service->endPoint, L"/tqv");
      service->valid = 1;
      return TM_SUCCESS;
    }
    default: return TM_ERR_GENERIC_ERROR;
  }
}

// Each case runs one presenter through its whole life: callback, Init, configuration, a modem
// query, shutdown and Deinit. The trip status query serves as the probe for the modem library, as
// its answer shows whether the library was loaded.
TEST(TxRxPresenter, ConfigurationAnswersAndTheModemLibraryFollowTheSettings) {
  struct Case {
    const char* name;
    Scenario scenario;
    DWORD configureAnswer;
    DWORD tripAnswer;
    // Null means the case expects no particular log line, so the check is skipped.
    const wchar_t* line;
  };
  const Case cases[] = {
      {"USB and GPRS, telematic services on", {{L"USB", L"GPRS"}, 1}, TM_SUCCESS, TM_SUCCESS, nullptr},
      {"GPRS only: no queue for the main thread", {{L"GPRS"}, 1}, TM_ERR_GENERIC_ERROR, TM_ERR_MODEMAPI_NOT_LOADED,
       L"(TxRx) ERROR - An error occurred trying to configure the TxRx Queue.\r\n"},
      {"telematic services off: no library", {{L"USB", L"GPRS"}, 0}, TM_SUCCESS, TM_ERR_MODEMAPI_NOT_LOADED,
       L"(TxRx) INFO - Based on the EOL Configuration, telematic services are disabled. GPRS Thread will not be "
       L"started.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hu::TempDeviceRoot root;
    hu::DebugCapture::Start();
    // The scenario is copied in before the configuration message, as Router reads it while that
    // message is handled.
    g_scenario = c.scenario;
    TxRxPresenter presenter;
    presenter.SetCallback(Router);
    ASSERT_EQ(presenter.Init(nullptr), TM_SUCCESS);
    EXPECT_EQ(presenter.HandleMessage(TM_INT_CONFIGUREMODULE, 0), c.configureAnswer);
    // The query needs a real address, because a null parameter is answered with a missing argument
    // before the library is looked at.
    DWORD trip = 7;
    EXPECT_EQ(presenter.HandleFunction(FX_TXRX_GET_TRIPSTATUS, &trip), c.tripAnswer);
    if (c.line != nullptr) {
      EXPECT_TRUE(hu::DebugCapture::Contains(c.line));
    }
    // The key-on answer is the same in all three cases, whether or not the configuration
    // succeeded. The module has not been started here.
    EXPECT_EQ(presenter.HandleMessage(TM_INT_KEYON, 0), TM_ERR_REMOTECALIB_NOT_RUNNING);
    // The shutdown succeeds even after a failed configuration. Only after Deinit does the same
    // call report that TxRx is not running, and it then logs the skipped shutdown.
    EXPECT_EQ(presenter.HandleFunction(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
    presenter.Deinit();
    EXPECT_EQ(presenter.HandleFunction(FX_TXRX_SHUTDOWN, nullptr), TM_ERR_TXRX_NOT_RUNNING);
    EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRx) ERROR - Skipped the module shutdown...\r\n"));
    hu::DebugCapture::Stop();
  }
}

// The whole text is compared, so the line passed in must include its closing "\r\n".
size_t CountLogged(const std::wstring& line) {
  size_t count = 0;
  for (const hu::DebugLine& captured : hu::DebugCapture::Lines()) count += captured.text == line ? 1 : 0;
  return count;
}

// The presenter built, wired to the router and configured for a scenario.
class TxRxPresenterTest : public ::testing::Test {
 protected:
  // Capturing starts before a presenter exists, so the lines logged during Init and configuration
  // are kept too.
  void SetUp() override { hu::DebugCapture::Start(); }
  // Some tests have already called Deinit themselves, so this may be a second call on the same
  // presenter. The presenter is destroyed here, while the temporary root still exists.
  void TearDown() override {
    if (presenter_) presenter_->Deinit();
    presenter_.reset();
    hu::DebugCapture::Stop();
  }

  // It can be called repeatedly in one test. The old presenter is deinitialised first because the
  // new one is built before the assignment destroys the old one. The result is the configuration
  // answer; a failing Init is only recorded as a test failure.
  DWORD Configure(const Scenario& scenario) {
    if (presenter_) presenter_->Deinit();
    g_scenario = scenario;
    presenter_ = std::make_unique<TxRxPresenter>();
    presenter_->SetCallback(Router);
    EXPECT_EQ(presenter_->Init(nullptr), TM_SUCCESS);
    return presenter_->HandleMessage(TM_INT_CONFIGUREMODULE, 0);
  }
  // Configure must have run first, since the presenter pointer is not checked here.
  DWORD Call(DWORD id, void* parameter) { return presenter_->HandleFunction(id, parameter); }

  // The stand-in's journal lines without time, process and thread.
  std::vector<std::string> ModemJournal() const {
    std::vector<std::string> calls;
    std::ifstream in(root_.path() / ".sim/hnifdll/calls.log");
    // The three stamps are read as words separated by blanks, which leaves the rest of the line
    // starting with one blank; substr(1) drops it. Each line therefore needs text after the
    // thread. A journal that does not exist gives an empty list.
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
    return calls;
  }
  // Searching backwards from position 0 can match only at the start, so this is a plain prefix
  // test.
  bool Journalled(const std::string& prefix) const {
    for (const std::string& call : ModemJournal()) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::filesystem::path Host(const std::string& rel) const { return root_.path() / rel; }

  hu::TempDeviceRoot root_;
  std::unique_ptr<TxRxPresenter> presenter_;
};

// The flags are read once while configured and once after Deinit, where the same ids must answer
// that TxRx is not running.
TEST_F(TxRxPresenterTest, FlagFunctionsFollowTheConfiguredMediaAndArchiveFlag) {
  struct Case {
    const char* name;
    Scenario scenario;
    DWORD summary, archive, enabled, event;  // 137, 140, 141, 142
  };
  // The last case shows that only the GPRS medium counts: USB carries all three contents, yet
  // every flag is 0. The second case replaces the default contents with events and sets the
  // archive flag, which gives 0, 1, 1, 1.
  const Case cases[] = {
      {"GPRS carries summaries and time histories", {{L"USB", L"GPRS"}, 1}, 1, 0, 1, 0},
      {"GPRS carries events, archive download on", {{L"USB", L"GPRS"}, 1, {kContentEvent}, 1}, 0, 1, 1, 1},
      {"GPRS carries time histories only", {{L"USB", L"GPRS"}, 1, {kContentTimeHistory}}, 0, 0, 1, 0},
      {"no GPRS medium", {{L"USB"}, 1, {kContentSummary, kContentEvent, kContentTimeHistory}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Configure(c.scenario), TM_SUCCESS);
    const std::pair<DWORD, DWORD> expected[] = {{FX_TXRX_GET_GPRS_SUMMARY_FLAG, c.summary},
                                                {FX_TXRX_GET_MISSIONARCHIVE_FLAG, c.archive},
                                                {FX_TXRX_GET_GPRS_ENABLED, c.enabled},
                                                {FX_TXRX_GET_GPRS_EVENT_FLAG, c.event}};
    for (const auto& [id, value] : expected) {
      // No case expects 7, so a function that succeeds without writing its answer is caught.
      DWORD word = 7;
      EXPECT_EQ(Call(id, &word), TM_SUCCESS) << id;
      EXPECT_EQ(word, value) << id;
      EXPECT_EQ(Call(id, nullptr), TM_ERR_MISSING_ARGUMENT) << id;
    }
    presenter_->Deinit();
    for (const auto& [id, value] : expected) {
      DWORD word = 7;
      EXPECT_EQ(Call(id, &word), TM_ERR_TXRX_NOT_RUNNING) << id;
    }
  }
}

// The order of the checks is what matters: a null parameter is reported first, and only then the
// absent library. This must hold in three states: library not loaded, after the shutdown and after
// Deinit.
TEST_F(TxRxPresenterTest, ModemFunctionsCheckTheParameterThenTheLibrary) {
  ASSERT_EQ(Configure({{L"USB", L"GPRS"}, 0}), TM_SUCCESS);
  const auto expectNoLibrary = [&](const char* when) {
    SCOPED_TRACE(when);
    // The loop relies on the modem function ids being consecutive between these two.
    for (DWORD id = FX_TXRX_GET_TRIPSTATUS; id <= FX_TXRX_SET_CALIBRATIONSTATE; ++id) {
      // One zeroed buffer serves every function in the range; the alignment allows it to be used
      // as a record with 8-byte fields.
      alignas(8) BYTE buffer[76] = {};
      EXPECT_EQ(Call(id, nullptr), TM_ERR_MISSING_ARGUMENT) << id;
      EXPECT_EQ(Call(id, buffer), TM_ERR_MODEMAPI_NOT_LOADED) << id;
    }
  };
  expectNoLibrary("telematic services off");
  EXPECT_FALSE(Journalled("ModemAPI_Init")) << "the library was never loaded";
  EXPECT_EQ(Call(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
  expectNoLibrary("after the shutdown");
  // Unlike the flag functions, the modem functions keep answering that the library is not loaded
  // after Deinit, not that TxRx is not running.
  presenter_->Deinit();
  expectNoLibrary("without a model");
}

TEST_F(TxRxPresenterTest, TriggerAndCalibrationCallsReachTheModemLibrary) {
  ASSERT_EQ(Configure({{L"USB", L"GPRS"}, 1}), TM_SUCCESS);
  // Only 1 asks the platform to trigger missions.
  for (const DWORD value : {1u, 5u}) {
    DWORD word = value;
    EXPECT_EQ(Call(FX_TXRX_SET_VRQTRIGGER, &word), TM_SUCCESS);
  }
  // The journal may hold other calls as well, so only the trigger calls are kept, in their order.
  std::vector<std::string> triggers;
  for (const std::string& call : ModemJournal()) {
    if (call.rfind("ModemAPI_SetVRQBasedTrigger", 0) == 0) triggers.push_back(call);
  }
  ASSERT_EQ(triggers.size(), 2u);
  // The blank after the digit ends the argument, so a value such as 10 would not pass as 1. The 5
  // sent second must arrive as 0.
  EXPECT_EQ(triggers[0].rfind("ModemAPI_SetVRQBasedTrigger 1 ", 0), 0u) << triggers[0];
  EXPECT_EQ(triggers[1].rfind("ModemAPI_SetVRQBasedTrigger 0 ", 0), 0u) << triggers[1];

  alignas(8) BYTE block[76] = {};
  EXPECT_EQ(Call(FX_TXRX_GET_CALIBRATION, block), TM_ERR_MODEMAPI_NO_CALIBRATION);
  std::string injected(76, '\0');
  // The bytes run from 1 to 76, all different and none zero, so a shifted, shortened or missing
  // copy shows up in the comparison.
  for (size_t i = 0; i < injected.size(); ++i) injected[i] = static_cast<char>(i + 1);
  const std::filesystem::path file = Host("calibration.bin");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command names it.
  std::ofstream(file, std::ios::binary) << injected;
  ASSERT_EQ(hu::RunControlCommand("hnifdll calibration " + file.string()), "OK");
  EXPECT_EQ(Call(FX_TXRX_GET_CALIBRATION, block), TM_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), sizeof block), injected);
  EXPECT_EQ(Call(FX_TXRX_GET_CALIBRATION, block), TM_ERR_MODEMAPI_NO_CALIBRATION) << "taken once";
}

TEST_F(TxRxPresenterTest, QueueFileStoresOnlyCompleteElements) {
  // Telematic services on: without a stick the main thread parks reports.
  hu::ManualClock clock;
  ASSERT_EQ(Configure({{L"USB"}, 1}), TM_SUCCESS);
  ASSERT_EQ(presenter_->HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  std::filesystem::create_directories(Host("tmp/SUMMARY"));
  std::ofstream(Host("tmp/SUMMARY/S_a_M1_x_P4")) << "summary";

  EXPECT_EQ(Call(FX_TXRX_QUEUE_FILE, nullptr), TM_ERR_MISSING_ARGUMENT);
  QueueElement element{};
  std::wcscpy(element.filePath, L"\\tmp\\SUMMARY\\S_a_M1_x_P4");
  // Type 2 goes with the SUMMARY folder used in the path.
  element.reportType = 2;
  EXPECT_EQ(Call(FX_TXRX_QUEUE_FILE, &element), TM_ERR_GENERIC_ERROR);  // no file name
  presenter_->Deinit();
  // Time passes after Deinit so that a wrongly queued file would have had its chance to move. The
  // file must still be in its first folder.
  ASSERT_TRUE(clock.Advance(250));
  EXPECT_FALSE(std::filesystem::exists(Host("tmp/USB_PENDING/S_a_M1_x_P4"))) << "nothing was queued";
  EXPECT_TRUE(std::filesystem::exists(Host("tmp/SUMMARY/S_a_M1_x_P4")));

  // The same element with its name goes to the USB pending folder (no stick).
  ASSERT_EQ(Configure({{L"USB"}, 1}), TM_SUCCESS);
  ASSERT_EQ(presenter_->HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  std::wcscpy(element.fileName, L"S_a_M1_x_P4");
  EXPECT_EQ(Call(FX_TXRX_QUEUE_FILE, &element), TM_SUCCESS);
  // The call also writes to the caller's element: the counter was 0 and comes back as 4, matching
  // the P4 in the name.
  EXPECT_EQ(element.programCounter, 4u);
  ASSERT_TRUE(clock.Advance(250));
  EXPECT_TRUE(std::filesystem::exists(Host("tmp/USB_PENDING/S_a_M1_x_P4")));
}

// The GPRS worker's stop hook holds the worker until the test lets it go.
HANDLE g_releaseWorker = nullptr;
// Atomic because the worker thread sets it while the test thread reads it.
std::atomic<bool> g_workerHeld{false};
void HoldWorker() {
  g_workerHeld = true;
  WaitForSingleObject(g_releaseWorker, INFINITE);
}

TEST_F(TxRxPresenterTest, AShutdownThatTimesOutFailsAndTheLibraryIsUnloadedAllTheSame) {
  hu::ManualClock clock;
  ASSERT_EQ(Configure({{L"USB", L"GPRS"}, 1}), TM_SUCCESS);
  ASSERT_EQ(presenter_->HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  ASSERT_TRUE(hu::DebugCapture::Contains(
      L"(TxRx_GPRS) INFO - Worker thread running and ready to process incoming requests...\r\n"));
  // A manual-reset event that starts unsignalled: once set it stays set, so a later wait would
  // pass at once. It must exist before the hook is installed, as the hook waits on it.
  g_releaseWorker = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  g_workerHeld = false;
  TXRXModel::SetGprsStopHook(HoldWorker);

  std::atomic<bool> done{false};
  DWORD answer = 0;
  // The shutdown blocks until the manual clock moves, so it runs on its own thread while this one
  // advances the time.
  std::thread shutdown([&] {
    answer = Call(FX_TXRX_SHUTDOWN, nullptr);
    done = true;
  });
  // The held worker lets the 5000 ms of the stop run out on the manual clock.
  const bool finished = hu::WaitUntil(
      [&] {
        // Steps of 1000 ms are made until the shutdown returns, so five of them cover the stop's
        // time limit.
        if (!done) (void)clock.Advance(1000);
        return done.load();
      },
      60000);
  // Joining comes before the assertion, because a failed ASSERT leaves the function and destroying
  // a thread that is still joinable ends the program. It also makes the plain answer variable
  // readable here.
  shutdown.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(g_workerHeld.load());
  EXPECT_EQ(answer, TM_ERR_GENERIC_ERROR);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRxModule) WARNING - Timeout occurred trying to stop the GPRS Thread\r\n"));
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRx) ERROR - An error occurred trying to perform the shutdown...\r\n"));
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRx) INFO - Modem API Dll successfully unloaded...\r\n"));
  DWORD trip = 0;
  EXPECT_EQ(Call(FX_TXRX_GET_TRIPSTATUS, &trip), TM_ERR_MODEMAPI_NOT_LOADED);

  // The worker is released only after the library checks. Its last log line is awaited before the
  // hook is removed and the handle closed, since the worker may still be using both until then.
  SetEvent(g_releaseWorker);
  EXPECT_TRUE(hu::WaitUntil(
      [] { return hu::DebugCapture::Contains(L"(TxRx_GPRS) INFO - Worker thread is cleanfully shutting down.\r\n"); },
      20000));
  TXRXModel::SetGprsStopHook(nullptr);
  CloseHandle(g_releaseWorker);
}

TEST_F(TxRxPresenterTest, MissionArchiveFunctionsNeedTheGprsQueue) {
  constexpr wchar_t kNotActive[] =
      L"(TxRxGprs) WARNING - Cannot process the Mission Archive Request as the GPRS thread is not active.\r\n";
  ASSERT_EQ(Configure({{L"USB"}, 1}), TM_SUCCESS);
  DWORD state = 7;
  EXPECT_EQ(Call(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, nullptr), TM_ERR_GENERIC_ERROR) << "nothing was queued";
  EXPECT_EQ(Call(FX_TXRX_GET_MISSIONARCHIVE_STATE, &state), TM_ERR_GENERIC_ERROR);
  // Both functions log the same warning, one line for each call.
  EXPECT_EQ(CountLogged(kNotActive), 2u);

  // With GPRS, before the worker runs: the request waits in the queue.
  ASSERT_EQ(Configure({{L"USB", L"GPRS"}, 1}), TM_SUCCESS);
  EXPECT_EQ(Call(FX_TXRX_GET_MISSIONARCHIVE_STATE, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(Call(FX_TXRX_GET_MISSIONARCHIVE_STATE, &state), TM_SUCCESS);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(Call(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, nullptr), TM_SUCCESS);
  // One request is already waiting, so a second is refused. The state went from 0 to 1 with the
  // first and stays 1.
  EXPECT_EQ(Call(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Call(FX_TXRX_GET_MISSIONARCHIVE_STATE, &state), TM_SUCCESS);
  EXPECT_EQ(state, 1u);
  presenter_->Deinit();
  EXPECT_EQ(Call(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, nullptr), TM_ERR_TXRX_NOT_RUNNING);
  EXPECT_EQ(Call(FX_TXRX_GET_MISSIONARCHIVE_STATE, &state), TM_ERR_TXRX_NOT_RUNNING);
}

}  // namespace
