// The running MMI's link supervision, module switching, popup relay and
// update relay, seen from outside: the simulated unit's transcript (or
// the socket tests' peer where exact frames are needed), the MMI log, the
// debug output, the probe journals and the stand-ins' journals.
#include "mmi_harness.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace mmitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Ends each line with a newline, so one text search can run over the whole list and check the
// order of lines.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// unitsim as a child: commands on its input, its lines collected.
class UnitSim {
 public:
  explicit UnitSim(const std::vector<std::string>& environment) {
    child_ = hu_test::StartProgram("unitsim", {}, environment, true);
    // Started in the constructor's body, not in the initialiser list: lock_ and lines_ are
    // declared after reader_ and must exist before the thread touches them. An empty result from
    // ReadLine ends the loop; a blank line still carries its newline, which pop_back removes.
    reader_ = std::thread([this] {
      for (std::string line; !(line = hu_test::ReadLine(child_, 600000)).empty();) {
        line.pop_back();
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
      }
    });
  }
  // The order matters. After "quit" the reader can run into the end of the output and leave its
  // loop; it has to be joined while child_ is still there to read from, and only then is the child
  // reaped.
  ~UnitSim() {
    hu_test::WriteLine(child_, "quit");
    if (reader_.joinable()) reader_.join();
    hu_test::Reap(child_);
  }
  // A failed ASSERT here returns from Command only. The calling test is marked as failed but goes
  // on, and then usually stops at its next wait.
  void Command(const std::string& line) { ASSERT_TRUE(hu_test::WriteLine(child_, line)); }
  // Returns a copy made under the lock, so callers can iterate while the reader thread goes on
  // appending.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  size_t CountExact(const std::string& line) {
    const auto all = Lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }
  // The newest line starting with prefix (other traffic may follow it).
  std::string LastWith(const std::string& prefix) {
    const auto all = Lines();
    // Walks backwards, so the first match is the newest. Use this and not Await when the same kind
    // of answer has been given before.
    for (auto l = all.rbegin(); l != all.rend(); ++l) {
      if (l->rfind(prefix, 0) == 0) return *l;
    }
    return {};
  }
  size_t CountPrefix(const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 only tests the start of the line; the comparison adds 1 or 0.
    for (const std::string& l : Lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // The first line starting with prefix, waiting for it.
  std::string Await(const std::string& prefix, int ms = 60000) {
    // Lines collected earlier count too: a second wait for the same prefix returns the old line at
    // once. The result is empty when the time runs out, so callers compare it or check empty().
    std::string found;
    hu::WaitUntil(
        [&] {
          for (const std::string& l : Lines()) {
            if (l.rfind(prefix, 0) == 0) {
              found = l;
              return true;
            }
          }
          return false;
        },
        ms);
    return found;
  }

 private:
  hu_test::Child child_;
  std::thread reader_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class Relay : public Mmi {
 protected:
  // The simulator gets the test's device root through its environment and so shares it with the
  // MMI. Tests call this before Start, and it waits for the port to be reported ready, so the MMI
  // finds the link when it comes up.
  UnitSim& StartSim() {
    sim_ = std::make_unique<UnitSim>(std::vector<std::string>{"HEADUNIT_ROOT=" + root_.path().string()});
    sim_->Command("link 20");
    EXPECT_EQ(sim_->Await("link:"), "link: COM20 ready");
    return *sim_;
  }
  // The base class tears down first, while the simulated unit still runs; only then is the unit
  // told to quit.
  void TearDown() override {
    Mmi::TearDown();
    sim_.reset();
  }
  // Counts finished switch requests, including those that changed nothing or were discarded. This
  // makes the number usable as a signal that a request has been handled, whatever its outcome.
  size_t Switches() { return Count(Debug(), "VLOG: switchToModule: end"); }
  std::vector<std::string> NewLines(const std::vector<std::string>& now, size_t from) {
    // The min keeps the start within the list: with 3 lines and from = 5 the result is empty
    // instead of an iterator past the end.
    return std::vector<std::string>(now.begin() + static_cast<long>(std::min(from, now.size())), now.end());
  }
  std::unique_ptr<UnitSim> sim_;
};

// The errors logged for the unit's wrong echoes (half the counter away);
// on a loaded machine an echo may also arrive a tick late, which is logged
// as an error of its own.
size_t WrongEchoErrors(const std::string& log) {
  static const std::string kError = "CMux keepalive seq error: ";
  size_t n = 0;
  for (size_t at = log.find(kError); at != std::string::npos; at = log.find(kError, at + 1)) {
    unsigned got = 0, wanted = 0;
    // Unsigned arithmetic makes the distance work across the counter's wrap: 130 against 2 gives
    // 128, and 1 against 129 also gives 128. An echo one tick late, such as 4 against 5, gives 255
    // and is not counted.
    if (std::sscanf(log.c_str() + at + kError.size(), "%u!=%u", &got, &wanted) == 2) n += (got - wanted) % 256 == 128;
  }
  return n;
}

constexpr char kOneProbe[] = "Customer=\\user\\DUNVEL\nShell=Settings\nSettings=Settings.dll;x;0;0\n";

TEST_F(Relay, KeepalivesCountFromOneAndALinkThatStopsAnsweringIsRestarted) {
  Install(kOneProbe, {"Settings"});
  UnitSim& unit = StartSim();
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  ASSERT_FALSE(unit.Await("<- UI 12 $A 03").empty()) << Log();
  // The first keepalive follows the channel's opening at once and carries 1.
  const std::vector<std::string> lines = unit.Lines();
  // The search for the first keepalive starts at the acknowledgement of channel 12, so the line
  // found is the first one after the opening.
  const auto ua12 = std::find(lines.begin(), lines.end(), "-> UA 12");
  ASSERT_NE(ua12, lines.end());
  const auto first = std::find_if(ua12, lines.end(), [](const std::string& l) { return l.rfind("<- UI 12 $A", 0) == 0; });
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*first, "<- UI 12 $A 01");
  EXPECT_TRUE(InOrder(Joined(lines), {"<- UI 12 $A 01", "-> UI 12 !A", " 00 01", "<- UI 12 $A 02", "<- UI 12 $A 03"}));

  // The unit's status word reaches the model.
  unit.Command("status 12345678");
  EXPECT_TRUE(hu::WaitUntil([&] { return Simctl("probe.Settings get cmuxstatus") == "0x12345678"; }, kWaitMs));
  // Rules out an earlier restart, so the ResetCMux line awaited next must come from the wrong
  // echoes.
  EXPECT_THAT(Log(), Not(HasSubstr("ResetCMux")));

  // Wrong echoes: logged once, the link restarted after 15 ticks.
  unit.Command("keepalive wrong-seq");
  ASSERT_TRUE(WaitLog("ResetCMux mmiStatus=0x"));
  // Channel 0 is opened once per start of the link: one line from the start-up, the second from
  // the restart, and a third after the silence below.
  EXPECT_TRUE(hu::WaitUntil([&] { return unit.CountExact("<- SABM 0 01") == 2; }, kWaitMs)) << Joined(unit.Lines());
  EXPECT_EQ(WrongEchoErrors(Log()), 1u) << Log();
  EXPECT_THAT(Log(), HasSubstr("skxStatus=0x12345678"));
  // Taken before the unit is told to answer properly again. The count must then rise by exactly
  // one, since the recovery is logged once and not for each good echo.
  const size_t oks = Count(Log(), "CMux keepalive seq OK: ");
  unit.Command("keepalive answer");
  ASSERT_TRUE(hu::WaitUntil([&] { return Count(Log(), "CMux keepalive seq OK: ") > oks; }, kWaitMs)) << Log();
  EXPECT_EQ(Count(Log(), "CMux keepalive seq OK: "), oks + 1);

  // A silent unit: restarted again, every channel opened once more.
  unit.Command("keepalive silent");
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.CountExact("<- SABM 0 01") == 3; }, kWaitMs)) << Log();
  // CountExact compares whole lines, so channel 3 is not mixed up with 13. Three openings per
  // channel are the start-up and the two restarts.
  for (int ch : {3, 7, 12, 13, 16}) {
    EXPECT_TRUE(hu::WaitUntil([&] { return unit.CountExact("<- SABM " + std::to_string(ch)) == 3; }, kWaitMs)) << ch;
  }
  // One restart for the wrong echoes and one for the silence; the first opening of the link writes
  // no such line.
  EXPECT_EQ(Count(Log(), "ResetCMux mmiStatus="), 2u);
}

TEST_F(Relay, WithoutChannelTwelveNoKeepaliveIsSentAndNothingRestarted) {
  Install(kOneProbe, {"Settings"});
  socktest::Unit& unit = StartUnit();
  // Set before Start, so that already the first attempt to open channel 12 is refused.
  unit.Refuse(12, true);
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  // Waiting for two of these lines gives the supervision time to act more than once. The checks
  // below then show that the message alone is logged: channel 0 was opened a single time.
  ASSERT_TRUE(hu::WaitUntil([&] { return Count(Log(), "ResetCMux mmiStatus=") >= 2; }, kWaitMs));
  // Commands are written here with the low byte first on the wire: 0x4124 is the "$A" of the
  // simulator's transcript.
  EXPECT_TRUE(unit.Payloads(12, 0x4124).empty());
  const std::vector<int> sabms = unit.Sabms();
  EXPECT_EQ(std::count(sabms.begin(), sabms.end(), 0), 1);
}

TEST_F(Relay, LostChannelsAreAskedForAgainAtOnce) {
  Install(kOneProbe, {"Settings"});
  socktest::Unit& unit = StartUnit();
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  // Counts the opening requests for one channel since the unit started; a reopened channel
  // therefore shows 2.
  auto opened = [&](int ch) {
    const std::vector<int> s = unit.Sabms();
    return std::count(s.begin(), s.end(), ch);
  };
  // Both established as the MMI sees them: a keepalive sent on 12, the
  // opening notice of 7 handled.
  ASSERT_TRUE(hu::WaitUntil([&] { return !unit.Payloads(12, 0x4124).empty(); }, kWaitMs));
  ASSERT_TRUE(WaitLog("ProcessUpdate: cmd=0xFF01"));
  // Fixes the starting point at one opening each. Without it, a channel opened twice during
  // start-up would look like one reopened after the disconnect.
  ASSERT_EQ(opened(12), 1);
  ASSERT_EQ(opened(7), 1);
  unit.Disconnect(12);
  unit.Disconnect(7);
  EXPECT_TRUE(hu::WaitUntil([&] { return opened(12) == 2 && opened(7) == 2; }, kWaitMs));
}

// ---- switching ----

struct SwitchRow {
  const char* request;  // "<target> <flag>"
  std::vector<std::string> settings, diagnose, postbag;  // STATE lines journalled
  std::vector<std::string> debug;                        // debug lines, in order
};

// The rows build on each other: each one starts with the module that the row before left active,
// so rows cannot be moved, dropped or run alone. Targets 3, 8 and 13 are Diagnose, Settings and
// Postbag.
TEST_F(Relay, SwitchesDeliverStatesSynchronouslyByTheTargetTable) {
  Install(
      "Shell=Settings\nSettings=Settings.dll;x;0;0\nDiagnose=Diagnose.dll;x;0;1\nPostbag=Postbag.dll;x;0;0\n",
      {"Settings", "Diagnose", "Postbag"});
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  // The start-up's switch ran without focus: bookkeeping only.
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == 1; }, kWaitMs));
  EXPECT_THAT(Debug(), HasSubstr("handleSwitchToModule: activate=Settings deactivate="));
  EXPECT_THAT(Debug(), HasSubstr("switchToModule: discard (de)activating actual windows since application does not "
                                 "have focus"));
  // This message gives the application the focus, and 0x5402 further down takes it away. Each
  // causes a switch of its own, which has to be finished before the next count is taken, or it
  // would be mistaken for the result of a request.
  ASSERT_THAT(Simctl("trucomm3p post 0x5401 82"), HasSubstr("OK"));
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == 2; }, kWaitMs));

  // Written once for each side of a switch that has no module. A switch to the module already
  // active has neither side, so the line appears twice; activating or deactivating alone writes it
  // once.
  const std::string none = "setModuleState: invalid module 'None'";
  // State 0x2 goes to the module coming up and 0x1 to the one leaving; the flag 1 in "8 1" adds
  // 0x8000, giving 0x8002. Target 17 returns to the previous module, 18 activates the current one
  // again, and 19 deactivates it with no successor, so the following 20 finds nothing to do. The
  // last four rows finish a switch but deliver no state.
  const SwitchRow rows[] = {
      {"3 0", {"STATE 0x1 sent"}, {"STATE 0x2 sent"}, {},
       {"handleSwitchToModule: activate=Diagnose deactivate=Settings current=Diagnose"}},
      {"8 1", {"STATE 0x8002 sent"}, {"STATE 0x1 sent"}, {}, {"activate=Settings deactivate=Diagnose"}},
      {"8 0", {}, {}, {}, {none, none}},
      {"13 0", {"STATE 0x1 sent"}, {}, {"STATE 0x2 sent"},
       {"handleShowMessage: activate=Postbag deactivate=Settings current=Postbag prev=Settings"}},
      {"13 0", {}, {}, {}, {none, none}},
      {"17 0", {"STATE 0x2 sent"}, {}, {"STATE 0x1 sent"},
       {"handleSwitchToPreviousModule: activate=Settings deactivate=Postbag current=Settings prev=Settings"}},
      {"18 0", {"STATE 0x2 sent"}, {}, {}, {"handleActivateMMI: activate=Settings deactivate='None'", none}},
      {"19 0", {"STATE 0x1 sent"}, {}, {}, {"handleSwitchToTrumoShell: activate='None' deactivate=Settings", none}},
      {"20 0", {}, {}, {}, {none, none}},
      {"3 0", {"STATE 0x1 sent"}, {"STATE 0x2 sent"}, {}, {"activate=Diagnose"}},
      {"16 0", {"STATE 0x2 sent"}, {"STATE 0x1 sent"}, {}, {"activate=Settings deactivate=Diagnose"}},
      {"15 0", {}, {}, {}, {}},
      {"22 0", {}, {}, {}, {}},
      {"-1 0", {}, {}, {}, {}},
      {"6 0", {}, {}, {}, {}},
  };
  for (const SwitchRow& row : rows) {
    SCOPED_TRACE(row.request);
    // The counts and the debug text are taken before the request, so that only what this row adds
    // is compared.
    const size_t before = Switches();
    const size_t s = Journal("Settings").size(), d = Journal("Diagnose").size(), p = Journal("Postbag").size();
    const std::string debugBefore = Debug();
    ASSERT_EQ(Simctl(std::string("probe.Settings switch ") + row.request), "OK");
    // The end line is written after the states have been delivered, so the journals can be read
    // right after this wait. A state handed over later would be missing from the row's lists.
    ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == before + 1; }, kWaitMs));
    // Keeps the states that were sent, not those posted, and cuts the line at the thread id, which
    // differs from run to run.
    auto states = [&](const std::string& probe, size_t from) {
      std::vector<std::string> out;
      for (const std::string& l : NewLines(Journal(probe), from)) {
        if (l.find(" sent") != std::string::npos) out.push_back(l.substr(0, l.find(" tid=")));
      }
      return out;
    };
    EXPECT_EQ(states("Settings", s), row.settings);
    EXPECT_EQ(states("Diagnose", d), row.diagnose);
    EXPECT_EQ(states("Postbag", p), row.postbag);
    // Works because the debug output only grows during the test: the earlier text is the beginning
    // of the new one.
    const std::string added = Debug().substr(debugBefore.size());
    EXPECT_TRUE(InOrder(added, row.debug)) << added;
    // InOrder accepts further lines in between, so the number of 'None' lines is compared as well:
    // two for "8 0", one for "18 0", none for the first row.
    EXPECT_EQ(Count(added, none), static_cast<size_t>(std::count(row.debug.begin(), row.debug.end(), none))) << added;
  }
  EXPECT_THAT(HeadUnit(), HasSubstr("ClientArbVideoRequestToken 80"));

  // A no-driving module while driving: the warning sound, no switch.
  ASSERT_EQ(Simctl("probe.Settings model noinputs 50"), "OK");
  ASSERT_EQ(Simctl("probe.Settings model speed 100"), "OK");
  const size_t d = Journal("Diagnose").size();
  const size_t before = Switches();
  ASSERT_EQ(Simctl("probe.Settings switch 3 0"), "OK");
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == before + 1; }, kWaitMs));
  EXPECT_TRUE(hu::WaitUntil(
      [&] { return ReadText(root_ / ".sim/sound/calls.log").find("exclam.wav") != std::string::npos; }, kWaitMs));
  // No waiting is needed: the refused switch has already ended, so a state for Diagnose would be
  // in its journal by now.
  EXPECT_EQ(Journal("Diagnose").size(), d);

  // Without focus: the bookkeeping only.
  ASSERT_THAT(Simctl("trucomm3p post 0x5402 82"), HasSubstr("OK"));
  // The loss of focus counts as the second switch after the baseline; the request for Postbag
  // below is the third.
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == before + 2; }, kWaitMs));
  ASSERT_EQ(Simctl("probe.Settings model speed 0"), "OK");
  const size_t p = Journal("Postbag").size();
  ASSERT_EQ(Simctl("probe.Settings switch 13 0"), "OK");
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == before + 3; }, kWaitMs));
  // Postbag receives no state although the debug output names it as the current module.
  EXPECT_EQ(Journal("Postbag").size(), p);
  EXPECT_THAT(Debug(), HasSubstr("handleShowMessage: activate=Postbag deactivate=Settings current=Postbag"));
}

// ---- popups ----

TEST_F(Relay, PopupsReachThePopupModuleAndPrioritisedOnesTheWarnings) {
  Install("Shell=Settings\nSettings=Settings.dll;x;0;0\nPostbag=Postbag.dll;x;0;0\nWarnings=Warnings.dll;x;0;0\n",
          {"Settings", "Postbag", "Warnings"});
  // Has to be in place before Start, because the probe reads the option and asks for its popup
  // while it is being loaded.
  ProbeOptions("Settings", "popup_on_init=early\n");
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  // Reads the popup module's journal afresh on each call and drops the thread id, so the texts can
  // be compared and the size waited for.
  auto messages = [&] {
    std::vector<std::string> out;
    for (const std::string& l : Journal("Postbag")) {
      if (l.rfind("AddMessage", 0) == 0) out.push_back(l.substr(0, l.find(" tid=")));
    }
    return out;
  };
  auto warnings = [&] {
    std::vector<std::string> out;
    for (const std::string& l : Journal("Warnings")) {
      if (l.rfind("AddWarning", 0) == 0) out.push_back(l.substr(0, l.find(" tid=")));
    }
    return out;
  };
  // Asked while loading: delivered at the first running tick.
  ASSERT_TRUE(hu::WaitUntil([&] { return messages().size() == 1; }, kWaitMs));
  EXPECT_THAT(messages()[0], HasSubstr("text=\"early\""));

  // text countdown category priority buttons value1 value2 value3 urgent
  ASSERT_EQ(Simctl("probe.Settings popup hello 7 2 2 3 11 12 13 1"), "OK");
  ASSERT_TRUE(hu::WaitUntil([&] { return messages().size() == 2; }, kWaitMs));
  const std::string m = messages()[1];
  EXPECT_THAT(m, HasSubstr("name=\"Settings\" text=\"hello\" buttons=3 values=11,12,13 countdown=7 urgent=1 window="));
  EXPECT_THAT(m, Not(HasSubstr("window=0 ")));
  EXPECT_THAT(m, HasSubstr("icon=\"\\\\popupSettings.png\""));
  ASSERT_TRUE(hu::WaitUntil([&] { return warnings().size() == 1; }, kWaitMs));
  // The warning carries the number of the asking module; 8 is Settings, as in the switch requests.
  EXPECT_EQ(warnings()[0], "AddWarning module=8 text=\"hello\"");
  EXPECT_FALSE(ReadText(root_ / ".sim/sound/calls.log").empty());

  // Three in a row, priority 0: in order, no warning.
  for (const char* text : {"one", "two", "three"}) {
    // The three are asked for without waiting in between, so more than one can be pending at a
    // time. The indexes 2 to 4 below prove that none is lost or overtaken.
    ASSERT_EQ(Simctl(std::string("probe.Settings popup ") + text + " 0 1 0 0 0 0 0 0"), "OK");
  }
  ASSERT_TRUE(hu::WaitUntil([&] { return messages().size() == 5; }, kWaitMs));
  const std::vector<std::string> all = messages();
  EXPECT_THAT(all[2], HasSubstr("\"one\""));
  EXPECT_THAT(all[3], HasSubstr("\"two\""));
  EXPECT_THAT(all[4], HasSubstr("\"three\""));
  EXPECT_EQ(warnings().size(), 1u);

  // Asked during the close-down: dropped.
  ASSERT_EQ(Simctl("probe.Settings exit"), "OK");
  // The answer is not checked, since the MMI may already be too far into closing to give one. The
  // popup has priority 2, so if it were relayed it would show as a warning too; both journals are
  // checked.
  Simctl("probe.Warnings popup late 0 1 2 0 0 0 0 0");
  // Waits for the close-down before looking, as a popup that is absent earlier might still be on
  // its way.
  ASSERT_TRUE(WaitLog("Closing landing"));
  for (const std::string& line : messages()) EXPECT_THAT(line, Not(HasSubstr("late")));
  EXPECT_EQ(warnings().size(), 1u);
}

// ---- the update channel ----

TEST_F(Relay, ThePackageIsReceivedChunkByChunkAndCustomerFilesWritten) {
  Install(kOneProbe, {"Settings"});
  std::filesystem::create_directories(root_ / "user/DUNVEL/Customer");
  UnitSim& unit = StartSim();
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  // The package travels on channel 7, so the push must not start before the channels are open.
  unit.Command("wait-open 0 3 7 12 13 16");
  ASSERT_EQ(unit.Await("wait-open:"), "wait-open: ok");

  std::string package;
  // The pattern repeats after 251 bytes, and the chunk size of 1000 is no multiple of that. Chunks
  // that were swapped or written twice would therefore change the content and fail the comparison.
  for (int i = 0; i < 3000; ++i) package += static_cast<char>(i * 7 % 251);
  const auto file = root_ / "package.bin";
  std::ofstream(file, std::ios::binary) << package;
  unit.Command("push " + file.string() + " MMI_DEMO1 0046 1000");
  // 3000 bytes in pieces of 1000 make 3 chunks. The 5 answers are one for the start, one for each
  // chunk and one for the end.
  ASSERT_EQ(unit.Await("push:"), "push: ok name=MMI_DEMO1 version=0046 size=3000 chunks=3 answers=5");
  // Start and end are answered with "!@", a chunk with "!A" and its own number, low byte first:
  // "01 00" is chunk 1.
  EXPECT_TRUE(InOrder(Joined(unit.Lines()), {"-> UI 7 $A", "<- UI 7 !@ 00", "-> UI 7 $D 00 00", "<- UI 7 !A 00 00",
                                              "-> UI 7 $D 01 00", "<- UI 7 !A 01 00", "-> UI 7 $D 02 00",
                                              "<- UI 7 !A 02 00", "-> UI 7 $C 01 00 00 00", "<- UI 7 !@ 00"}));
  // The stored name is built from the pushed one: MMI_DEMO1 with version 0046 becomes
  // MMI_SKX_DEMO1_0046.cab.
  EXPECT_EQ(ReadText(root_ / "user/DUNVEL/Temp/MMI_SKX_DEMO1_0046.cab"), package);
  // The last answer reaches the unit before the home screen ends the
  // pending activity: wait for that, not for the unit's transcript.
  EXPECT_TRUE(hu::WaitUntil([&] {
    return InOrder(HeadUnit(), {" SetPendingActivitityStatus 1", " SetPendingActivitityStatus 0"});
  }, kWaitMs)) << HeadUnit();
  EXPECT_TRUE(hu::WaitUntil([&] { return Simctl("probe.Settings get progress") == "100"; }, kWaitMs));

  const auto stored = root_ / "user/DUNVEL/Customer/cfg.txt";
  // Counted before the first file is sent, because the same state may have been posted earlier in
  // the run.
  const size_t announced = Count(ReadText(root_ / ".sim/probe/Settings.log"), "STATE 0x100 posted");
  unit.Command("gfile cfg.txt a\\nb");
  ASSERT_EQ(unit.Await("gfile:"), "gfile: answer 0");
  // The sent \n arrives as a carriage return and a line feed, and a zero byte ends the file. The
  // length 5 is given because the zero would otherwise cut the expected string to 4 characters.
  EXPECT_EQ(ReadText(stored), std::string("a\r\nb\0", 5));
  EXPECT_TRUE(hu::WaitUntil(
      [&] { return Count(ReadText(root_ / ".sim/probe/Settings.log"), "STATE 0x100 posted") == announced + 1; },
      kWaitMs));
  unit.Command("gdelete cfg.txt");
  EXPECT_FALSE(unit.Await("gdelete:").empty());
  EXPECT_EQ(unit.CountExact("gdelete: answer 0"), 1u);
  EXPECT_FALSE(std::filesystem::exists(stored));

  // Names that would leave the customer folder, and text that is not UTF-8.
  const char* refused[] = {"..\\x", "a/b", "c:x", "bad\x01name", "utf\xff"};
  for (const char* name : refused) {
    const size_t before = unit.CountPrefix("gfile:");
    const bool badText = std::string(name) == "utf\xff";
    unit.Command(std::string("gfile ") + (badText ? "ok.txt \xff\xfe" : std::string(name) + " text"));
    // Await would return the first gfile answer, the 0 from above. Waiting for the count to rise
    // and then taking the newest line gives the answer to this request.
    ASSERT_TRUE(hu::WaitUntil([&] { return unit.CountPrefix("gfile:") == before + 1; }, kWaitMs)) << name;
    EXPECT_EQ(unit.LastWith("gfile:"), "gfile: answer 1") << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "user/DUNVEL/Customer"));
  // The place where "..\x" would have ended up, one level above the customer folder.
  EXPECT_FALSE(std::filesystem::exists(root_ / "user/DUNVEL/x"));
  // One announcement for the file written and one for its deletion; the refused requests added
  // none.
  EXPECT_EQ(Count(ReadText(root_ / ".sim/probe/Settings.log"), "STATE 0x100 posted"), announced + 2);
}

TEST_F(Relay, UpdateMessagesOutOfTurnAreRefused) {
  Install(kOneProbe, {"Settings"});
  socktest::Unit& unit = StartUnit();
  Start(10);
  ASSERT_TRUE(WaitLog("App state = 3"));
  // Six openings are channel 0 and the five others, so channel 7 has been asked for before
  // anything is sent on it.
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Sabms().size() >= 6; }, kWaitMs));
  // The answer to a refused message is the single byte 1, where an accepted one gets 0.
  const socktest::Bytes refused{1};
  unit.Send(7, 0x4424, {0, 0, 1, 2, 3});  // a chunk without a start
  unit.Send(7, 0x4324, {1, 0, 0, 0});     // an end without a start
  unit.Send(7, 0x4021, {0, 0});           // answers of the wrong length
  unit.Send(7, 0x4121, {0});
  unit.Send(7, 0x5858, {});               // not an update command
  // The unknown command was sent last, so its log line shows that the four before it have been
  // handled too. 22616 is 0x5858 in decimal.
  ASSERT_TRUE(WaitLog("Update command ignored: 22616 (0x5858)"));
  EXPECT_TRUE(hu::WaitUntil([&] { return unit.Payloads(7, 0x4021).size() >= 2; }, kWaitMs));
  // Only the chunk and the end are answered. Without a start even the chunk gets "!@" and not
  // "!A", which the next check confirms; stray answers and the unknown command get no reply, so
  // two sides cannot keep answering each other.
  EXPECT_EQ(unit.Payloads(7, 0x4021), (std::vector<socktest::Bytes>{refused, refused}));
  EXPECT_TRUE(unit.Payloads(7, 0x4121).empty());
  EXPECT_TRUE(InOrder(Log(), {"ProcessUpdate: cmd=0x4424", "ProcessUpdate: cmd=0x4324", "ProcessUpdate: cmd=0x4021",
                              "ProcessUpdate: cmd=0x4121", "ProcessUpdate: cmd=0x5858"}));
}

}  // namespace
}  // namespace mmitest

namespace mmitest {
namespace {

TEST_F(Relay, PeriodicChecksFindPackagesAndAFailedUnitUpdateIsAnnounced) {
  Install("Shell=Settings\nSettings=Settings.dll;x;0;0\nPostbag=Postbag.dll;x;0;0\nWarnings=Warnings.dll;x;0;0\n",
          {"Settings", "Postbag", "Warnings"});
  std::filesystem::create_directories(root_ / "SD Card");
  std::filesystem::create_directories(root_ / ".sim/wceload");
  std::ofstream(root_ / ".sim/wceload/exit-code") << "3";
  std::ofstream(root_ / "user/DUNVEL/Temp/TRM_0001.cab") << "third party";
  std::ofstream(root_ / "SD Card/MMI_x.cab") << "package";
  std::ofstream(root_ / "user/DUNVEL/Temp/Tallyrun-1-2.hbin") << "not an image";
  Start(50);
  ASSERT_TRUE(WaitLog("App state = 3"));
  ASSERT_TRUE(WaitLog("Update: ThirdParty update failed, error code = 3")) << Log();
  // The package stays on the card, so a second line proves that the check is repeated and not made
  // only at start-up.
  ASSERT_TRUE(hu::WaitUntil([&] { return Count(Log(), "Update: MMI update is available") >= 2; }, kWaitMs));
  EXPECT_THAT(Log(), HasSubstr("Update: SKX update is available"));
  EXPECT_THAT(ReadText(root_ / ".sim/wceload/calls.log"), HasSubstr("TRM_0001.cab"));

  // The unit's update with an image that does not check: both notices,
  // as popups of the home screen and as warnings.
  ASSERT_EQ(Simctl("probe.Settings skx"), "OK");
  auto journal = [&](const std::string& probe) { return Joined(Journal(probe)); };
  ASSERT_TRUE(hu::WaitUntil([&] { return journal("Postbag").find("SKX update FAILED!") != std::string::npos; },
                            kWaitMs));
  // The starting notice has a countdown of 10 and the failure notice one of 1. Checking the order
  // also makes sure that the failure does not come first.
  EXPECT_TRUE(InOrder(journal("Postbag"), {"name=\"Skyrelay\" text=\"Starting SKX update\\nPlease be patient\"",
                                           "countdown=10", "name=\"Skyrelay\" text=\"SKX update FAILED!\"",
                                           "countdown=1"}))
      << journal("Postbag");
  // Needs a wait of its own: the warnings go to another module's journal, which may lag behind the
  // popups. Both carry module number 0, as they come from the home screen.
  EXPECT_TRUE(hu::WaitUntil([&] { return Count(journal("Warnings"), "AddWarning module=0 text=\"") == 2; }, kWaitMs));
}

}  // namespace
}  // namespace mmitest
