// The data-logger facade in the real shell on the shipped configuration:
// its presenters configured from the configuration module, the modem
// stand-in loaded by name, and the function table 126 to 142 as callers
// meet it.
#include "shell_fixture.h"

#include "report_writer.h"

#include <missions/fragment_records.h>
#include <transmission/txrx_model.h>
#include <tqv/main_application.h>
#include <tqv/mission_summary.h>

#include <platform/debug.h>
#include <platform/paths.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using hu::placeholder::SetFunctionHook;
using tqvtest::AlgorithmModule;
using tqvtest::Configuration;
using tqvtest::DataLoggerModule;
using tqvtest::MissionModule;
using tqvtest::ShellRunner;

// Goes through the application's static entry rather than a presenter object, so the tests also
// cover the routing of the id. The parameter is untyped: the storage behind it must have the form
// and size that the id expects.
DWORD Call(DWORD id, void* parameter) { return CMainApplication::CallFunction(id, parameter); }

// Only the configuration and the data logger are real here; the algorithm and mission modules are
// placeholders. GoogleTest builds a new fixture object for each test, which matters because some
// tests unload the modem library, and it stays unloaded in that shell.
class DataLoggerShell : public ::testing::Test {
 protected:
  void SetUp() override { shell_.Start(); }
  void TearDown() override { shell_.Stop(); }

  ShellRunner shell_{Configuration::Real, AlgorithmModule::Placeholder, MissionModule::Placeholder,
                     DataLoggerModule::Real};
};

TEST_F(DataLoggerShell, AnswersItsFunctionTableOnTheShippedConfiguration) {
  struct Case {
    DWORD id;
    bool withParameter;
    DWORD answer;
    // The value 0xFFFFFFFF does two jobs: it leaves the written word unchecked and makes the loop
    // pass 1 as input. So FX_TXRX_SET_VRQTRIGGER is called with 1, whereas the getter rows start
    // from a zeroed buffer.
    DWORD value;  // the written word, when checked
  };
  const Case cases[] = {
      {FX_TXRX_GET_TRIPSTATUS, false, TM_ERR_MISSING_ARGUMENT, 0},
      {FX_TXRX_GET_TRIPSTATUS, true, TM_SUCCESS, 0},
      {FX_TXRX_SET_VRQTRIGGER, true, TM_SUCCESS, 0xFFFFFFFF},
      {FX_TXRX_SET_CALIBRATIONSTATE, true, TM_SUCCESS, 0xFFFFFFFF},
      {FX_TXRX_QUEUE_FILE, false, TM_ERR_MISSING_ARGUMENT, 0},
      {FX_HISTORY_QUEUE_FILE, true, TM_NOT_MINE, 0xFFFFFFFF},
      {FX_WRITE_TAU, false, TM_ERR_MISSING_ARGUMENT, 0},
      // The installed calibration sends only time histories over GPRS.
      {FX_TXRX_GET_GPRS_SUMMARY_FLAG, true, TM_SUCCESS, 0},
      {FX_TXRX_GET_GPRS_ENABLED, true, TM_SUCCESS, 1},
      {FX_TXRX_GET_GPRS_EVENT_FLAG, true, TM_SUCCESS, 0},
      {FX_TXRX_GET_GPRS_EVENT_FLAG, false, TM_ERR_MISSING_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << c.id);
    // The same storage serves as one word for the flag functions and as a QueueElement for
    // FX_HISTORY_QUEUE_FILE, hence its size and alignment. It is zeroed anew for every row, so a
    // word written by one row cannot pass for the answer of the next.
    alignas(8) BYTE buffer[sizeof(QueueElement)] = {};
    if (c.value == 0xFFFFFFFF) *reinterpret_cast<DWORD*>(buffer) = 1;
    EXPECT_EQ(Call(c.id, c.withParameter ? buffer : nullptr), c.answer);
    if (c.withParameter && c.value != 0xFFFFFFFF) {
      EXPECT_EQ(*reinterpret_cast<DWORD*>(buffer), c.value);
    }
  }

  LoggerInstanceList instances{};
  ASSERT_EQ(Call(FX_RESAMPLER_GET_CONFIG, &instances), TM_SUCCESS);
  EXPECT_EQ(instances.count, 1);
  EXPECT_EQ(std::u16string(instances.entries[0].name), u"TimeHistory");

  // Only the step is checked, not the starting number: if the first call gives 41, the second must
  // give 42. Nothing that also draws a program number may be put between the two calls.
  DWORD first = 0;
  DWORD second = 0;
  ASSERT_EQ(Call(FX_HISTORY_GET_NEXT_PROGRAMID, &first), TM_SUCCESS);
  ASSERT_EQ(Call(FX_HISTORY_GET_NEXT_PROGRAMID, &second), TM_SUCCESS);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(Call(FX_HISTORY_GET_NEXT_PROGRAMID, nullptr), TM_NOT_MINE);

  QueueElement element{};
  std::wcscpy(element.filePath, L"\\tmp\\SUMMARY\\S_x_P1");
  EXPECT_EQ(Call(FX_TXRX_QUEUE_FILE, &element), TM_ERR_GENERIC_ERROR);  // no file name
  // 134 hands the element to 131 and answers 1173 whether 131 took it or not.
  EXPECT_EQ(Call(FX_HISTORY_QUEUE_FILE, &element), TM_NOT_MINE);
  // The path ends in "_P1" and the name in "_P17", so the 17 expected below must come from the
  // name. Function 134 answers the same either way, which leaves programCounter as the sign that
  // the element was accepted.
  std::wcscpy(element.fileName, L"S_x_P17");
  EXPECT_EQ(Call(FX_HISTORY_QUEUE_FILE, &element), TM_NOT_MINE);
  EXPECT_EQ(element.programCounter, 17u) << "131 took it";
}

TEST_F(DataLoggerShell, TripAndCalibrationAnswersFollowTheModemLibrary) {
  struct Case {
    const char* control;
    DWORD id;
    DWORD answer;
    DWORD value;
  };
  // Trip values 0 and 1 are passed on as success, while 2 lies outside them and becomes a failed
  // call. After "clear" there is no calibration to hand out, which has an error code of its own
  // rather than a success with an empty record.
  const Case cases[] = {
      {"trip 1", FX_TXRX_GET_TRIPSTATUS, TM_SUCCESS, 1},
      {"trip 0", FX_TXRX_GET_TRIPSTATUS, TM_SUCCESS, 0},
      {"trip 2", FX_TXRX_GET_TRIPSTATUS, TM_ERR_MODEMAPI_CALL_FAILED, 0xFFFFFFFF},
      {"clear", FX_TXRX_GET_CALIBRATION, TM_ERR_MODEMAPI_NO_CALIBRATION, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_EQ(hu::RunControlCommand(std::string("hnifdll ") + c.control), "OK");
    alignas(8) BYTE buffer[76] = {};
    EXPECT_EQ(Call(c.id, buffer), c.answer);
    if (c.value != 0xFFFFFFFF) {
      EXPECT_EQ(*reinterpret_cast<DWORD*>(buffer), c.value);
    }
  }
}

TEST_F(DataLoggerShell, AfterTheShutdownTheModemFunctionsFindNoLibrary) {
  EXPECT_EQ(Call(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRx) INFO - Modem API Dll successfully unloaded...\r\n"));
  // The loop relies on the modem functions having consecutive ids. A function added inside this
  // range is tested as well and must follow the same two rules.
  for (DWORD id = FX_TXRX_GET_TRIPSTATUS; id <= FX_TXRX_SET_CALIBRATIONSTATE; ++id) {
    BYTE buffer[76] = {};
    // With the library already gone, a null parameter still gives the missing-argument answer, so
    // the argument is checked before the library. Swapping those checks would change what callers
    // see.
    EXPECT_EQ(Call(id, nullptr), TM_ERR_MISSING_ARGUMENT) << id;
    EXPECT_EQ(Call(id, buffer), TM_ERR_MODEMAPI_NOT_LOADED) << id;
  }
}

TEST_F(DataLoggerShell, TripStatusCallsMeetTheShutdownSafely) {
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    // Each thread asks without pause and leaves its loop only on TM_ERR_MODEMAPI_NOT_LOADED. A
    // shutdown that left the library loaded would therefore make the joins below wait for ever
    // instead of failing an expectation.
    callers.emplace_back([&] {
      for (;;) {
        DWORD trip = 0;
        const DWORD answer = Call(FX_TXRX_GET_TRIPSTATUS, &trip);
        if (answer != TM_SUCCESS && answer != TM_ERR_MODEMAPI_CALL_FAILED && answer != TM_ERR_MODEMAPI_NOT_LOADED) {
          ++unexpected;
        }
        // Once unloaded the library stays unloaded.
        if (answer == TM_ERR_MODEMAPI_NOT_LOADED) return;
      }
    });
  }
  // No barrier precedes this call. A thread that starts late finds the library already unloaded
  // and ends after one call, which is a valid outcome too.
  EXPECT_EQ(Call(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(unexpected.load(), 0);
}

// Reports of one mission and second through the real router: each gets a
// program number of its own from function 136, also while "PID.bin" is
// damaged and cannot be rewritten.
TEST_F(DataLoggerShell, ReportsOfOneMissionAndSecondGetDistinctNames) {
  const std::filesystem::path pid = shell_.Root() / "tmp/PID.bin";
  MissionSummaryRecord record{};
  record.missionId = 7;
  std::wmemcpy(record.deviceId, L"DEV1", 5);
  record.deviceValid = 1;
  // The fields run year, month, day of the week, day, hour, minute, second, millisecond: Tuesday 5
  // March 2024, 08:15:02. The names checked below carry "2024-03-05T081502Z", so they are built
  // from this end time and not from the start time of 07:00:00.
  record.endTime = {2024, 3, 2, 5, 8, 15, 2, 0};
  record.startTime = {2024, 3, 2, 5, 7, 0, 0, 0};
  record.timingValid = 1;
  ReportDevice device{};
  std::wmemcpy(device.deviceId, L"DEV1", 5);
  device.valid = true;

  // Both sets live outside the loop, so a number from the first round that is handed out again in
  // the second is caught, as well as a repeat within one round.
  std::set<std::wstring> names;
  std::set<DWORD> counters;
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "PID.bin damaged and not writable" : "PID.bin as the program keeps it");
    if (damaged) {
      std::ofstream(pid, std::ios::binary | std::ios::trunc) << std::string(76, '\xFF');
      // A directory takes the name of the replacement file, so that file cannot be created and the
      // 76 damaged bytes stay in place. The numbers must go on without help from the file.
      std::filesystem::create_directories(shell_.Root() / "tmp/PID.bin.~new");
    }
    QueueElement summary{};
    QueueElement first{};
    QueueElement second{};
    MissionSummaryRecord copy = record;
    ASSERT_EQ(WriteSummaryReport(CMainApplication::CallFunction, device, &copy, {}, &summary), TM_SUCCESS);
    ASSERT_EQ(WriteEventReport(CMainApplication::CallFunction, device, &record, &first), TM_SUCCESS);
    ASSERT_EQ(WriteEventReport(CMainApplication::CallFunction, device, &record, &second), TM_SUCCESS);
    for (const QueueElement* element : {&summary, &first, &second}) {
      const std::wstring name = element->fileName;
      // The "_M7" comes from missionId. The two event reports share device, mission and second, so
      // the number after "_P" is what keeps the second from replacing the first.
      EXPECT_NE(name.find(L"_M7_2024-03-05T081502Z_P"), std::wstring::npos) << std::string(name.begin(), name.end());
      EXPECT_TRUE(names.insert(name).second) << "name repeated";
      // The search finds the last "_P" and the 2 steps over it, so a name ending in "_P42" gives
      // 42. Without digits wcstoul gives 0, which the next check rejects.
      const DWORD counter = static_cast<DWORD>(std::wcstoul(name.c_str() + name.rfind(L"_P") + 2, nullptr, 10));
      EXPECT_NE(counter, 0u);
      EXPECT_TRUE(counters.insert(counter).second) << counter;
      EXPECT_TRUE(std::filesystem::exists(hu::MapDevicePath(element->filePath)));
    }
  }
  EXPECT_EQ(names.size(), 6u);
}

// The real mission and algorithm modules beside the real data logger on the
// shipped set:
// the fragment presenter configures its fragment part from function 132
// (one instance "TimeHistory", number 0) and starts its updaters.
TEST(DataLoggerWithMissions, TheFragmentPartIsConfiguredFromTheResamplersInstances) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real, MissionModule::Real, DataLoggerModule::Real);
  shell.Start();
  EXPECT_TRUE(hu::MessageBoxRecords().empty());
  EXPECT_FALSE(hu::DebugCapture::Contains(
      L"(MFIP) WARNING - Fragment handling part has not been initialized as no configuration is available.\r\n"));
  for (const std::wstring& line : tqvtest::DebugTexts()) {
    EXPECT_EQ(line.find(L"StartMissionFragmentModelUpdaterThreads resulted in an error"), std::wstring::npos);
  }
  // What the fragment presenter was given.
  LoggerInstanceList instances{};
  ASSERT_EQ(Call(FX_RESAMPLER_GET_CONFIG, &instances), TM_SUCCESS);
  ASSERT_EQ(instances.count, 1);
  EXPECT_EQ(std::u16string(instances.entries[0].name), u"TimeHistory");
  EXPECT_EQ(instances.entries[0].parameter, 0u);

  // Instance 0 keeps fragments; no other instance exists.
  FragmentInfoRecord details{};
  // The second field picks the instance: 0 here, and 1 in the otherwise equal request below, so
  // the instance number is what the refusal turns on. The record carries only the address of
  // details, which must stay valid for the later calls.
  FragmentRequestRecord request{0, 0, 5, 1, &details};
  EXPECT_EQ(Call(FX_MISSIONFRAGMENT_STARTFRAGMENT, &request), TM_SUCCESS);
  EXPECT_EQ(Call(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, &request), TM_SUCCESS);
  FragmentRequestRecord other{0, 1, 5, 1, &details};
  EXPECT_EQ(Call(FX_MISSIONFRAGMENT_STARTFRAGMENT, &other), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Call(FX_MISSIONFRAGMENT_CLEARFRAGMENT, &request), TM_SUCCESS);

  // The end-of-line block install-config wrote has telematic services on,
  // so the transmission side loaded the modem library.
  DWORD telematics = 0;
  ASSERT_EQ(Call(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &telematics), TM_SUCCESS);
  EXPECT_EQ(telematics, 1u);
  ASSERT_EQ(hu::RunControlCommand("hnifdll trip 0"), "OK");
  // Preset to 7 so that the 0 expected below must have been written by the call.
  DWORD trip = 7;
  EXPECT_EQ(Call(FX_TXRX_GET_TRIPSTATUS, &trip), TM_SUCCESS);
  EXPECT_EQ(trip, 0u);
  // The stop has to come before the search, because the message looked for belongs to the stopping
  // of the updaters.
  shell.Stop();
  for (const std::wstring& line : tqvtest::DebugTexts()) {
    EXPECT_EQ(line.find(L"StopMissionFragmentModelUpdaterThreads API failed"), std::wstring::npos);
  }
}

// New calibration data from the platform, in the shell on the shipped set:
// the daemon stores them through the configuration module, which rewrites
// "RemoteCalibration.bin" with both flags set and posts the proper
// shutdown to its subscribers (a stand-in presenter here).
TEST(DataLoggerCalibration, NewDataAreStoredAndAskForTheProperShutdown) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Placeholder, MissionModule::Placeholder,
                    DataLoggerModule::Real);
  // The hook must be in place before Start, which delivers the configure message. Without the
  // subscription made in it, the shutdown would not be posted to this presenter and the wait on
  // the journal would run out.
  hu::placeholder::SetMessageHook("CTQVPresenter", TM_INT_CONFIGUREMODULE,
                                  [](CScriptedPresenter& presenter, DWORD, LPARAM) {
                                    (void)presenter.Subscribe(TM_INT_PROPER_SHUTDOWN);
                                    return TM_SUCCESS;
                                  });
  shell.Start();
  // The calibration is sent only once the worker is running, so that the change meets a thread
  // ready to take it.
  ASSERT_TRUE(tqvtest::WaitFor([] {
    return hu::DebugCapture::Contains(
        L"(Remote Calibration Daemon) INFO - Worker thread running and ready to process incoming requests...\r\n");
  }));
  std::string block(76, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(0x40 + i);
  const std::filesystem::path file = shell.Root() / "block.bin";
  std::ofstream(file, std::ios::binary) << block;
  ASSERT_EQ(hu::RunControlCommand("hnifdll calibration " + file.string()), "OK");
  // The store runs on the daemon's side, so the file cannot be read straight after the command.
  // The journalled shutdown message marks the point from which the rewritten file can be expected.
  ASSERT_TRUE(tqvtest::WaitFor(
      [] {
        return !tqvtest::EntriesOf(hu::placeholder::Journal(), hu::placeholder::Call::Message,
                                   TM_INT_PROPER_SHUTDOWN)
                    .empty();
      },
      20000));
  std::ifstream in(shell.Root() / "tmp/RemoteCalibration.bin", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two little-endian words of value 1 stand at offsets 84 to 91 and the block at 92 to 167. What
  // precedes them and the last four bytes, 168 to 171, are not compared here.
  ASSERT_EQ(stored.size(), 172u);
  EXPECT_EQ(stored.substr(84, 8), std::string("\1\0\0\0\1\0\0\0", 8)) << "pending and received";
  EXPECT_EQ(stored.substr(92, 76), block);
  // The daemon says so after the store returned, which posted the shutdown.
  EXPECT_TRUE(tqvtest::WaitFor([] {
    return hu::DebugCapture::Contains(
        L"(Remote Calibration Daemon) INFO - Updated Remote Calibration Data flushed and saved.\r\n");
  }));
  shell.Stop();
}

// The configuration module scripted for the data logger's configuration:
// the answer of function 20, the media of function 22 and the telematic
// services of function 38; every call of function 21 is counted.
struct LoggerScript {
  DWORD dataLogging;                // function 20's answer (no instances are made)
  std::vector<const wchar_t*> media;  // each carrying summaries and time histories
  DWORD telematics;
};
std::atomic<int> g_historyConfigCalls{0};

// Has to run before the shell starts, since the configuration is asked for during Start. It also
// zeroes the counter, so each case counts only its own calls.
void ScriptConfiguration(const LoggerScript& script) {
  g_historyConfigCalls = 0;
  // Builds a hook that writes one word into the caller's storage and reports success. The value is
  // captured by copy, because the hook is called after this function has returned.
  const auto word = [](DWORD value) {
    return [value](CScriptedPresenter&, DWORD, LPARAM data) {
      *reinterpret_cast<DWORD*>(data) = value;
      return TM_SUCCESS;
    };
  };
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_DATALOGGER,
                  [answer = script.dataLogging](CScriptedPresenter&, DWORD, LPARAM) { return answer; });
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_TIMEHISTORY, [](CScriptedPresenter&, DWORD, LPARAM) {
    ++g_historyConfigCalls;
    return TM_ERR_GENERIC_ERROR;
  });
  // The first medium fills the record the caller passed and each further one gets a new node. For
  // {"USB", "GPRS"} the caller's record becomes USB and one node is allocated for GPRS; its zeroed
  // next pointer ends the list.
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_TXRX, [media = script.media](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* medium = reinterpret_cast<TxRxMediumSettings*>(data);
    for (size_t i = 0; i < media.size(); ++i) {
      // Reads from right to left: the new node is linked behind the current one and then becomes
      // the current one.
      if (i > 0) medium = medium->next = new TxRxMediumSettings{};
      std::wcscpy(medium->mediaType, media[i]);
      std::wcscpy(medium->URL, L"\\USBDisk\\TQV\\");
      medium->QueueSize = 10;
      medium->contents = new MediumContent{kContentSummary, new MediumContent{kContentTimeHistory, nullptr}};
    }
    return TM_SUCCESS;
  });
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_TELEMATICSERVICES, word(script.telematics));
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_LOCALCONFIGPRIORITY, word(0));
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_OFFBOARDARCHIVE, word(0));
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_MAXSEGMENTARCHIVE, word(50));
  SetFunctionHook("SettingsPresenter", FX_GETCONFIG_SERVICEENDPOINT, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* service = reinterpret_cast<ServiceEndpointSettings*>(data);
    std::wcscpy(service->host, L"backoffice.example");
    std::wcscpy(service->endPoint, L"/tqv");
    service->valid = 1;
    return TM_SUCCESS;
  });
}

// Compares the whole text, so a box with so much as an added line end does not count.
bool BoxShown(const std::wstring& text) {
  for (const hu::MessageBoxRecord& box : hu::MessageBoxRecords()) {
    if (box.text == text) return true;
  }
  return false;
}

// The facade's command rule in the shell: the TxRx side decides what
// configuring answers, an empty data-logging configuration keeps the
// resampler and history presenters out of start and stop.
TEST(DataLoggerFacade, CommandsFollowTheDataLoggersOwnRule) {
  constexpr wchar_t kStealth[] =
      L"(DataLogger) WARNING - Stealth Mode has been configured for both the HistoryPresenter module and the "
      L"Resampler Module.\r\n";
  constexpr wchar_t kResamplerFailed[] = L"(DataLogger) ERROR - An error occurred while starting the Resampler module.\r\n";
  constexpr wchar_t kTxRxFailed[] = L"(DataLogger) ERROR - An error occurred while starting the TxRx module.\r\n";
  constexpr wchar_t kResamplerStartFailed[] = L"(DataLogger) ERROR - Resampler Module failed to start...\r\n";
  constexpr wchar_t kHistoryStartFailed[] = L"(DataLogger) ERROR - History Module failed to start...\r\n";
  struct Case {
    const char* name;
    LoggerScript script;
    bool configured;  // command 5 answered 1174
    bool stealth;
    bool modemLoaded;
  };
  // The first two rows differ only in the answer of function 20: empty means stealth mode, any
  // other failure is reported as a resampler error, and the TxRx side still lets configuring
  // succeed. Without USB in the media list configuring fails, yet the stealth warning still
  // appears. With telematic services off configuring succeeds, but the modem library is not loaded
  // although GPRS is listed.
  const Case cases[] = {
      {"empty data-logging configuration", {TM_ERR_DATALOG_EMPTYCONFIG, {L"USB", L"GPRS"}, 1}, true, true, true},
      {"resampler configuration failing", {TM_ERR_GENERIC_ERROR, {L"USB", L"GPRS"}, 1}, true, false, true},
      {"GPRS-only media list", {TM_ERR_DATALOG_EMPTYCONFIG, {L"GPRS"}, 1}, false, true, false},
      {"telematic services off", {TM_ERR_DATALOG_EMPTYCONFIG, {L"USB", L"GPRS"}, 0}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellRunner shell(Configuration::Scripted, AlgorithmModule::Placeholder, MissionModule::Placeholder,
                      DataLoggerModule::Real);
    ScriptConfiguration(c.script);
    shell.Start();

    EXPECT_EQ(BoxShown(L"ERROR WHILE CONFIGURING MODULES"), !c.configured);
    EXPECT_EQ(hu::DebugCapture::Contains(kTxRxFailed), !c.configured);
    EXPECT_EQ(hu::DebugCapture::Contains(kStealth), c.stealth);
    EXPECT_EQ(hu::DebugCapture::Contains(kResamplerFailed), !c.stealth);
    EXPECT_EQ(g_historyConfigCalls.load(), 0) << "the history side is configured only after the resampler";
    if (c.configured) {
      // Start reaches the resampler only outside the stealth mode, where
      // its missing configuration fails the start.
      EXPECT_EQ(hu::DebugCapture::Contains(kResamplerStartFailed), !c.stealth);
      EXPECT_EQ(BoxShown(L"ERROR WHILE STARTING MODULES"), !c.stealth);
      EXPECT_FALSE(hu::DebugCapture::Contains(kHistoryStartFailed));
    }
    if (c.configured && c.stealth) {
      LoggerInstanceList instances{};
      EXPECT_EQ(Call(FX_RESAMPLER_GET_CONFIG, &instances), TM_ERR_DATALOG_EMPTYCONFIG);
      for (DWORD id = FX_TXRX_GET_TRIPSTATUS; id <= FX_TXRX_SET_CALIBRATIONSTATE; ++id) {
        alignas(8) BYTE buffer[76] = {};
        *reinterpret_cast<DWORD*>(buffer) = 1;
        // The functions differ in what they answer with a loaded library, so there only the
        // not-loaded code is ruled out. Without the library that one code is required of them all.
        const DWORD answer = Call(id, buffer);
        if (c.modemLoaded) {
          EXPECT_NE(answer, TM_ERR_MODEMAPI_NOT_LOADED) << id;
        } else {
          EXPECT_EQ(answer, TM_ERR_MODEMAPI_NOT_LOADED) << id;
        }
      }
    }
    const std::filesystem::path journal = shell.Root() / ".sim/hnifdll/calls.log";
    EXPECT_EQ(std::filesystem::exists(journal) && std::filesystem::file_size(journal) > 0, c.modemLoaded);
    shell.Stop();
    // Stopping the stealth facade leaves the logging side alone.
    if (c.stealth) {
      EXPECT_FALSE(hu::DebugCapture::Contains(L"(DataLogger) ERROR - Resampler Module failed to shut-down...\r\n"));
      EXPECT_FALSE(hu::DebugCapture::Contains(L"(DataLogger) ERROR - History Module failed to shut-down...\r\n"));
    }
  }
}

}  // namespace
