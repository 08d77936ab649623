// The remote-calibration daemon on a temporary root and the manual clock:
// the stored calibration handed to the modem stand-in at start, checks on
// the platform's change event (set in this process and from another) and
// every 60 s while K15 is on, new data stored through function 51, and the
// cases in which no daemon runs.
#include "txrx_fixture.h"

#include <platform/clock.h>
#include <platform/sim.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hu::test::MediumSpec;
using hu::test::Neighbours;
using hu::test::Service;

const std::vector<MediumSpec> kMedia = {{L"USB", L"\\USBDisk\\TQV\\", 0, 10, {kContentSummary}}};

std::string Control(const std::string& line) { return hu::RunControlCommand("hnifdll " + line); }

// The words count up from first, so Block(7) holds 7, 8, 9 and so on, and a shifted or swapped
// word shows in a comparison.
CalibrationBlock Block(uint32_t first) {
  CalibrationBlock block = {};
  for (size_t i = 0; i < kCalibrationWords; ++i) block.words[i].Set(first + static_cast<uint32_t>(i));
  return block;
}

// The journal's form of a block: its words in hexadecimal.
std::string JournalWords(const CalibrationBlock& block) {
  // Block(0x100) begins "0x100 0x101"; the blank goes before each word but the first, so none
  // trails.
  std::string words;
  for (size_t i = 0; i < kCalibrationWords; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "%s0x%X", i ? " " : "", block.words[i].Get());
    words += word;
  }
  return words;
}

class CalibrationDaemon : public hu::test::TxRxTest {
 protected:
  void TearDown() override {
    (void)Control("clear");
    TxRxTest::TearDown();
  }
  // Starts the model with telematic services on (GPRS not needed).
  void StartModel(DWORD priority = 0, bool loadModem = true) {
    ASSERT_EQ(Configure(kMedia, Service(), 1, loadModem), TM_SUCCESS);
    // Set before Start, because Start is where the priority decides whether the daemon runs.
    model_->SetLocalConfigPriority(priority);
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
    // Adds no time. The tests look at the daemon's lines and calls right afterwards, so they count
    // on this to let its thread catch up.
    ASSERT_TRUE(clock_.Advance(0));
  }
  std::vector<std::string> Journal() const {
    std::vector<std::string> calls;
    // A journal line holds a stamp, two ids and the call. getline leaves the blank after the
    // second id in front of the call, and substr(1) drops it. A missing file gives an empty list.
    std::ifstream in(Host(".sim/hnifdll/calls.log"));
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
    return calls;
  }
  size_t JournalCount(const std::string& prefix) const {
    size_t n = 0;
    // rfind with position 0 can match only at the start of the call, which makes it a prefix test.
    for (const std::string& call : Journal()) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Lines from `from` on, in order, each after the one before.
  static bool LoggedInOrder(const std::vector<std::wstring>& lines) {
    const std::vector<std::wstring> texts = hu::test::CapturedTexts();
    // One pass with a single position: captured a, x, b satisfies {a, b} but not {b, a}. Stepping
    // past each match means a line listed twice has to be captured twice.
    size_t at = 0;
    for (const std::wstring& line : lines) {
      while (at < texts.size() && texts[at] != line) ++at;
      if (at == texts.size()) return false;
      ++at;
    }
    return true;
  }

  hu::ManualClock clock_;
};

constexpr wchar_t kRunning[] =
    L"(Remote Calibration Daemon) INFO - Worker thread running and ready to process incoming requests...\r\n";
constexpr wchar_t kPeriodic[] = L"(Remote Calibration Daemon) INFO - Periodic check on Remote Calibration Data...\r\n";

TEST_F(CalibrationDaemon, HandsTheStoredDataToThePlatformAtStart) {
  struct Case {
    const char* name;
    DWORD received;
    const wchar_t* line;
    CalibrationBlock expected;
  };
  const Case cases[] = {
      {"real data", 1,
       L"(Remote Calibration Daemon) INFO - Remote Calibration Data successfully retrieved. Real data retrieved.\r\n",
       Block(0x100)},
      {"default record", 0, L"(Remote Calibration Daemon) INFO - No real Remote Calibration Data, using default values.\r\n",
       CalibrationBlock{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshTmp();
    // Calls of the case before would otherwise be counted too, and the checks below expect exactly
    // one of each.
    std::filesystem::remove(Host(".sim/hnifdll/calls.log"));
    hu::DebugCapture::Clear();
    Neighbours::Get().Reset();
    model_.reset();
    Neighbours::Get().calibrationAnswer = TM_SUCCESS;
    Neighbours::Get().calibration.received.Set(c.received);
    // Both cases offer the same block and differ only in received, so the second one shows that a
    // block with received 0 is replaced by zeros.
    Neighbours::Get().calibration.block = Block(0x100);
    StartModel();
    EXPECT_EQ(Neighbours::Get().CallsOf(FX_REMOTECALIB_GET), 1u);
    // The blank after the words closes the last one; without it a longer number with the same
    // first digits would match as well.
    EXPECT_EQ(JournalCount("ModemAPI_InitializeCalibration " + JournalWords(c.expected) + " "), 1u);
    EXPECT_EQ(JournalCount("ModemAPI_Set_Calibration_State 1 "), 1u);
    EXPECT_TRUE(LoggedInOrder(
        {c.line, L"(Remote Calibration Daemonn) INFO - Remote Calibration Data successfully initialized.\r\n",
         L"(Remote Calibration Daemon) INFO - Remote Calibration Data interrupt mechanism successfully enabled.\r\n",
         kRunning}));
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
    // Counted only after Shutdown, which is what switches the signalling off.
    EXPECT_EQ(JournalCount("ModemAPI_Set_Calibration_State 0 "), 1u);
    EXPECT_TRUE(LoggedInOrder({L"(Remote Calibration Daemon) INFO - Received shutdown command...\r\n",
                               L"(Remote Calibration Daemon) INFO - Worker thread is shutting down...\r\n",
                               L"(Remote Calibration Daemon) INFO - Remote Calibration Data interrupt mechanism "
                               L"successfully disabled...\r\n"}));
  }
}

TEST_F(CalibrationDaemon, NewDataFromThePlatformAreStoredOnce) {
  Neighbours::Get().calibrationAnswer = TM_SUCCESS;
  Neighbours::Get().calibration.received.Set(1);
  Neighbours::Get().calibration.block = Block(7);
  StartModel();
  const CalibrationBlock injected = Block(0xA0);
  const std::filesystem::path file = Host("block.bin");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // control command reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&injected), sizeof injected);
  ASSERT_EQ(Control("calibration " + file.string()), "OK");  // sets the change event too
  ASSERT_TRUE(clock_.Advance(0));
  // The modem call and the stored record are checked only once this line has appeared, as the
  // daemon works on its own thread.
  ASSERT_TRUE(hu::WaitUntil([] { return Logged(L"(Remote Calibration Daemon) INFO - Updated Remote Calibration Data "
                                                L"flushed and saved.\r\n"); }));
  EXPECT_EQ(JournalCount("ModemAPI_GetCalibration "), 1u);
  ASSERT_EQ(Neighbours::Get().stored.size(), 1u);
  const RemoteCalibrationRecord& stored = Neighbours::Get().stored.front();
  // Compares at a raw offset rather than through the record's field, so a change of the record's
  // layout fails here: 92 + 76 = 168, the first byte behind the block.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&stored) + 92, &injected, 76), 0) << "bytes 92 to 167";
  EXPECT_EQ(stored.received.Get(), 1u) << "the daemon's copy of the record read at start";

  // The event again, from another process, without new data.
  const std::string simctl = hu::TestProgram("simctl").string();
  // The first check already took the injected data, so this one finds none and must end in the
  // warning. The single quotes keep a program path with blanks in one piece for the shell.
  ASSERT_EQ(std::system(("'" + simctl + "' event set HNIF_CalibrationChange >/dev/null").c_str()), 0);
  ASSERT_TRUE(hu::WaitUntil([] {
    return Logged(L"(Remote Calibration Daemon) WARNING - Modem API failed trying to get the Remote Calibration "
                  L"Data...\r\n");
  }));
  // Still the one record from before: a failed fetch stores nothing.
  EXPECT_EQ(Neighbours::Get().stored.size(), 1u);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

TEST_F(CalibrationDaemon, PollsEverySixtySecondsWhileTheIgnitionIsOn) {
  StartModel();
  ASSERT_TRUE(Logged(kRunning));
  EXPECT_EQ(TXRXModel::SignalK15(true), TM_SUCCESS);
  // The daemon has to see K15 before time moves, or the 60 s would not count from here.
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_TRUE(Logged(L"(Remote Calibration Daemon) INFO - K15 ON detected. Enabling polling mechanism for remote "
                     L"calibration...\r\n"));
  // One millisecond short of the period, so the step of 1 below lands exactly on 60000 and gives
  // the first check.
  ASSERT_TRUE(clock_.Advance(59999));
  EXPECT_EQ(LoggedCount(kPeriodic), 0u);
  ASSERT_TRUE(clock_.Advance(1));
  EXPECT_EQ(LoggedCount(kPeriodic), 1u);
  // Two more periods in one step: 1 + 2 = 3 checks.
  ASSERT_TRUE(clock_.Advance(120000));
  EXPECT_EQ(LoggedCount(kPeriodic), 3u);
  EXPECT_EQ(TXRXModel::SignalK15(false), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_TRUE(Logged(L"(Remote Calibration Daemon) INFO - K15 OFF detected. Disabling polling mechanism for remote "
                     L"calibration...\r\n"));
  // Five periods long, yet the count stays at 3 because K15 off stopped the polling.
  ASSERT_TRUE(clock_.Advance(300000));
  EXPECT_EQ(LoggedCount(kPeriodic), 3u);
  // A change event while K15 is off still gives one check.
  const size_t checks = JournalCount("ModemAPI_GetCalibration ");
  // A named event is shared: if the daemon's event exists, this opens it instead of creating a
  // second one, so SetEvent reaches the daemon.
  HANDLE change = CreateEvent(nullptr, FALSE, FALSE, L"HNIF_CalibrationChange");
  SetEvent(change);
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_EQ(JournalCount("ModemAPI_GetCalibration "), checks + 1);
  CloseHandle(change);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  // Once the model is shut down there is no daemon to take the signal, and the caller is told so.
  EXPECT_EQ(TXRXModel::SignalK15(true), TM_ERR_REMOTECALIB_NOT_RUNNING);
}

TEST_F(CalibrationDaemon, NoDaemonWithLocalPriorityOrWithoutTheModemLibrary) {
  // Telematic services are on as in the other tests; the priority of 1 alone keeps the daemon
  // away, and so neither the platform nor the modem is asked for calibration data.
  StartModel(1);
  EXPECT_TRUE(Logged(L"(TxRxModule) WARNING - Remote Calibration Thread will not be started, as although telematic "
                     L"services are enabled the localConfigPriority is set to 1.\r\n"));
  EXPECT_FALSE(TXRXModel::CalibrationDaemonStarted());
  EXPECT_EQ(TXRXModel::SignalK15(true), TM_ERR_REMOTECALIB_NOT_RUNNING);
  EXPECT_EQ(TXRXModel::SignalK15(false), TM_ERR_REMOTECALIB_NOT_RUNNING);
  EXPECT_EQ(JournalCount("ModemAPI_InitializeCalibration"), 0u);
  EXPECT_EQ(Neighbours::Get().CallsOf(FX_REMOTECALIB_GET), 0u);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);

  model_.reset();
  // Without the modem library Start still succeeds, as StartModel asserts; only the daemon is left
  // out.
  StartModel(0, false);
  EXPECT_TRUE(
      Logged(L"(TxRxModule) ERROR - Cannot start the Remote Calibration Daemon Thread due to previous errors\r\n"));
  EXPECT_FALSE(TXRXModel::CalibrationDaemonStarted());
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

TEST_F(CalibrationDaemon, SignallingRefusedAtStartIsNotDisabledAtTheEnd) {
  // The steps of StartModel are written out because the failure has to be set between them, after
  // the library is loaded and before Start uses it.
  ASSERT_EQ(Configure(kMedia, Service(), 1), TM_SUCCESS);  // loads the library its control needs
  ASSERT_EQ(Control("fail Set_Calibration_State 1"), "OK");
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));
  // The refusal does not stop the worker thread; it still reports that it is running.
  ASSERT_TRUE(Logged(kRunning));
  EXPECT_TRUE(Logged(L"(Remote Calibration Daemon) ERROR - An error occurred trying to initialize Remote Calibration "
                     L"Data via ModemAPI.\r\n"));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  // Switching off is tied to a successful switching on, so neither the call nor its announcement
  // may appear.
  EXPECT_EQ(JournalCount("ModemAPI_Set_Calibration_State 0"), 0u);
  EXPECT_FALSE(Logged(L"(Remote Calibration Daemon) INFO - Trying to disable automatic polling mechanism...\r\n"));
}

}  // namespace
