// Mission identification under the Base criterion: the transition table
// through the presenter with a recording registry, the mission numbering in
// "MID.bin", and a whole drive through the real shell on manual time.
#include <mission_id.h>

#include <filesystem>
#include <fstream>

#include "mission_fixture.h"

namespace missiontest {
namespace {

// Which announcements a row sends: "" none, "E" the end, "S" a start, "ES"
// a restart.
struct Row {
  // State forced before the message; it also decides whether a mission is marked as running, see
  // the test that walks the table.
  MissionState before;
  UINT message;
  DWORD driver;  // function 56's answer for a driver-ID change
  // What HandleMessage must return, which is independent of the move: a row can stay in its state
  // and still answer kOk.
  DWORD answer;
  MissionState after;
  const char* announcements;
};

// kReal, kDummy and kNone fill the driver column, kOk and kFail the answer column. Some share a
// value, but the names keep the columns readable. kDummy appears in both, because a dummy driver
// that changes nothing is answered with its own code.
constexpr DWORD kReal = TM_SUCCESS;
constexpr DWORD kDummy = TM_ERR_DUMMY_DRIVER;
constexpr DWORD kNone = TM_ERR_GENERIC_ERROR;
constexpr DWORD kOk = TM_SUCCESS;
constexpr DWORD kFail = TM_ERR_GENERIC_ERROR;

// Each block but the last covers all seven states; the last tries two. The forced key-off takes
// the place of the ordinary one in a single row. Driver changes are not symmetric: from a dummy to
// a real driver the mission goes on, from a real driver to a dummy or to another real one it
// restarts. Removing the card restarts it only in the key-on states that have a card. The driver
// column is 0 where the message is not a driver change.
const Row kRows[] = {
    // key off: every state ends in MSTAT_KEYOFF, a running mission ends
    {MSTAT_KEYOFF, TM_INT_KEYOFF, 0, kOk, MSTAT_KEYOFF, ""},
    {MSTAT_KEYOFF_CARDINSERTED, TM_INT_KEYOFF, 0, kOk, MSTAT_KEYOFF, ""},
    {MSTAT_KEYON, TM_INT_KEYOFF, 0, kOk, MSTAT_KEYOFF, "E"},
    {MSTAT_KEYON_CARDINSERTED, TM_INT_FORCE_KEYOFF, 0, kOk, MSTAT_KEYOFF, "E"},
    {MSTAT_KEYON_DUMMYDRIVER, TM_INT_KEYOFF, 0, kOk, MSTAT_KEYOFF, "E"},
    {MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, TM_INT_KEYOFF, 0, kOk, MSTAT_KEYOFF, "E"},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_KEYOFF, 0, kOk, MSTAT_KEYOFF, "E"},
    // key on
    {MSTAT_KEYOFF, TM_INT_KEYON, 0, kOk, MSTAT_KEYON, "S"},
    {MSTAT_KEYOFF_CARDINSERTED, TM_INT_KEYON, 0, kOk, MSTAT_KEYON_CARDINSERTED, "S"},
    {MSTAT_KEYON, TM_INT_KEYON, 0, kOk, MSTAT_KEYON, ""},
    {MSTAT_KEYON_CARDINSERTED, TM_INT_KEYON, 0, kOk, MSTAT_KEYON_CARDINSERTED, ""},
    {MSTAT_KEYON_DUMMYDRIVER, TM_INT_KEYON, 0, kFail, MSTAT_KEYON_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, TM_INT_KEYON, 0, kFail, MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_KEYON, 0, kFail, MSTAT_KEYON_CARDINSERTED_REALDRIVER, ""},
    // card inserted
    {MSTAT_KEYOFF, TM_INT_DRIVERCARD_INSERTED, 0, kOk, MSTAT_KEYOFF_CARDINSERTED, ""},
    {MSTAT_KEYOFF_CARDINSERTED, TM_INT_DRIVERCARD_INSERTED, 0, kFail, MSTAT_KEYOFF_CARDINSERTED, ""},
    {MSTAT_KEYON, TM_INT_DRIVERCARD_INSERTED, 0, kOk, MSTAT_KEYON_CARDINSERTED, ""},
    {MSTAT_KEYON_CARDINSERTED, TM_INT_DRIVERCARD_INSERTED, 0, kOk, MSTAT_KEYON_CARDINSERTED, ""},
    {MSTAT_KEYON_DUMMYDRIVER, TM_INT_DRIVERCARD_INSERTED, 0, kOk, MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, TM_INT_DRIVERCARD_INSERTED, 0, kFail,
     MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_DRIVERCARD_INSERTED, 0, kFail,
     MSTAT_KEYON_CARDINSERTED_REALDRIVER, ""},
    // card removed (with the ignition off only the state changes)
    {MSTAT_KEYOFF, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYOFF, ""},
    {MSTAT_KEYOFF_CARDINSERTED, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYOFF, ""},
    {MSTAT_KEYON, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYON, ""},
    {MSTAT_KEYON_CARDINSERTED, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYON, "ES"},
    {MSTAT_KEYON_DUMMYDRIVER, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYON_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYON_DUMMYDRIVER, "ES"},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_DRIVERCARD_REMOVED, 0, kOk, MSTAT_KEYON, "ES"},
    // a real driver
    {MSTAT_KEYOFF, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYOFF, ""},
    {MSTAT_KEYOFF_CARDINSERTED, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYOFF_CARDINSERTED, ""},
    {MSTAT_KEYON, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYON_CARDINSERTED_REALDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYON_CARDINSERTED_REALDRIVER, ""},
    {MSTAT_KEYON_DUMMYDRIVER, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYON_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYON_CARDINSERTED_REALDRIVER,
     ""},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_DRIVERID_CHANGED, kReal, kOk, MSTAT_KEYON_CARDINSERTED_REALDRIVER,
     "ES"},
    // a dummy driver
    {MSTAT_KEYOFF, TM_INT_DRIVERID_CHANGED, kDummy, kDummy, MSTAT_KEYOFF, ""},
    {MSTAT_KEYOFF_CARDINSERTED, TM_INT_DRIVERID_CHANGED, kDummy, kDummy, MSTAT_KEYOFF_CARDINSERTED, ""},
    {MSTAT_KEYON, TM_INT_DRIVERID_CHANGED, kDummy, kOk, MSTAT_KEYON_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED, TM_INT_DRIVERID_CHANGED, kDummy, kOk, MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, ""},
    {MSTAT_KEYON_DUMMYDRIVER, TM_INT_DRIVERID_CHANGED, kDummy, kDummy, MSTAT_KEYON_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, TM_INT_DRIVERID_CHANGED, kDummy, kDummy,
     MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER, ""},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_DRIVERID_CHANGED, kDummy, kOk, MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER,
     "ES"},
    // no driver identification at all
    {MSTAT_KEYON, TM_INT_DRIVERID_CHANGED, kNone, kFail, MSTAT_KEYON, ""},
    {MSTAT_KEYON_CARDINSERTED_REALDRIVER, TM_INT_DRIVERID_CHANGED, kNone, kFail, MSTAT_KEYON_CARDINSERTED_REALDRIVER,
     ""},
};

// Reduces a message list to the notation of Row. The two TM_INT_TIME_ messages mark a start or an
// end; the full sets are then rebuilt from those marks and compared with what was really sent.
std::string Announcements(const std::vector<UINT>& messages) {
  std::string kinds;
  std::vector<UINT> expected;
  for (UINT message : messages) {
    if (message == TM_INT_TIME_STARTMISSION) kinds += "S";
    if (message == TM_INT_TIME_ENDMISSION) kinds += "E";
  }
  // Each announcement is its whole set, in order.
  for (char kind : kinds) {
    const auto& set = kind == 'S' ? kStartMessages : kEndMessages;
    expected.insert(expected.end(), set.begin(), set.end());
  }
  // A restart with one end message lost still gives the marks "ES", but the rebuilt list is longer
  // than the real one, so the result is "malformed", which equals no row. Messages without any
  // mark fail the same way, because the rebuilt list is then empty.
  return messages == expected ? kinds : "malformed";
}

// Starts and ends as the subscriber saw them: "S<number>" and "E".
std::vector<std::string> MissionTrail(const std::vector<Delivery>& deliveries) {
  // The value of a start delivery is the mission number, so two missions in a row read "S1", "E",
  // "S2", "E". The value of an end is not looked at.
  std::vector<std::string> trail;
  for (const Delivery& delivery : deliveries) {
    if (delivery.message == TM_INT_TIME_STARTMISSION) {
      std::string start = "S";  // appended, so GCC 12 does not misread it as an overlapping copy
      start += std::to_string(delivery.value);
      trail.push_back(start);
    }
    if (delivery.message == TM_INT_TIME_ENDMISSION) trail.push_back("E");
  }
  return trail;
}

// Drives the presenter directly, without a shell: messages go in through HandleMessage, its
// function calls are answered by FxRecorder and its announcements land in the recording registry.
class BaseMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // FxRecorder is static, so scripts left by another test would otherwise decide the answers
    // here; TearDown clears it again for the next one.
    FxRecorder::Reset();
    hu::DebugCapture::Start();
    std::filesystem::create_directories(root_.path() / "tmp");  // as on the device
    presenter_.SetRegistryWindow(registry_.Window());
    presenter_.Init(nullptr);
    presenter_.SetCallback(FxRecorder::Callback);
    // With no configuration function scripted, configuring must end in the Base criterion. Both
    // checks are fatal, so a test body does not run under another criterion.
    ASSERT_EQ(presenter_.HandleMessage(TM_INT_CONFIGUREMODULE, 0), TM_SUCCESS);
    ASSERT_EQ(presenter_.Model()->Criterion(), MISSION_CRITERION_BASE);
  }
  void TearDown() override { FxRecorder::Reset(); }

  DWORD MissionStatus() {
    // 7 is neither of the two valid answers, so a call that leaves the buffer untouched cannot
    // pass for 0 or 1.
    DWORD running = 7;
    SignalValueRequest request{0, &running, 0, sizeof running};
    EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONID_GET_MISSIONSTATUS, &request), TM_SUCCESS);
    return running;
  }

  // The order matters: members are destroyed in reverse, so the presenter goes before the registry
  // whose window it was given, and the device root goes last.
  hu::TempDeviceRoot root_;
  RecordingRegistry registry_;
  MissionIDPresenter presenter_;
};

TEST_F(BaseMachine, EveryStateAndEventAnswersMovesAndAnnouncesAsTheTableSays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << "state " << row.before << " message " << row.message << " driver "
                                    << row.driver);
    // Relies on the enumerators of MissionState being ordered with the key-off states before
    // MSTAT_KEYON.
    const bool running = row.before >= MSTAT_KEYON;  // a mission runs in every key-on state
    // State and running flag are kept apart in the model, so both are forced for each row. This
    // makes the rows independent of each other although they share one presenter.
    presenter_.Model()->SetStateForTest(row.before);
    presenter_.Model()->SetMissionRunningForTest(running);
    FxRecorder::Answer(FX_DRIVERID_GET_DRIVERID, row.driver);
    registry_.Clear();

    EXPECT_EQ(presenter_.HandleMessage(row.message, 0), row.answer);
    EXPECT_EQ(presenter_.Model()->State(), row.after);
    EXPECT_EQ(Announcements(MessagesOf(registry_.Deliveries())), row.announcements);
    // A start, alone or after an end, leaves a mission running; a row without announcements keeps
    // what was there; a lone "E" leaves none. So "ES" expects status 1, "E" expects 0, and ""
    // expects 1 from MSTAT_KEYON but 0 from MSTAT_KEYOFF.
    const bool runningAfter = std::string(row.announcements).find('S') != std::string::npos ||
                              (running && std::string(row.announcements).empty());
    EXPECT_EQ(MissionStatus(), runningAfter ? 1u : 0u);
  }
}

TEST_F(BaseMachine, TheFirstMissionIsNumberedOneAndMidBinKeepsTheNext) {
  // The ignition is already on when the module starts, so the start itself must begin the mission
  // without a key-on message.
  FxRecorder::Script(FX_CAN_GET_K15STATUS, RequestWordAnswer(1));
  DWORD statusAtStart = 7;
  // Asks for the status from inside the announcement, which is what a subscriber would see if it
  // queried while handling the message.
  registry_.OnPublish([&](UINT message) {
    if (message == TM_INT_STARTMISSION) statusAtStart = MissionStatus();
  });
  ASSERT_EQ(presenter_.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  // The hook refers to a local variable and is removed as soon as its sample is taken.
  registry_.OnPublish(nullptr);

  const auto deliveries = registry_.Deliveries();
  EXPECT_EQ(MessagesOf(deliveries), kStartMessages);
  // Every message of the start set carries the mission number, not just the first.
  for (const Delivery& delivery : deliveries) EXPECT_EQ(delivery.value, 1u);
  EXPECT_EQ(statusAtStart, 0u);  // still starting while the messages go out
  EXPECT_EQ(MissionStatus(), 1u);
  const MidFile mid = ReadMid(root_.path());
  EXPECT_EQ(mid.size, 76u);
  // The file holds the number for the next mission: 2 while mission 1 is running.
  EXPECT_EQ(mid.identifier, 2u);
  EXPECT_TRUE(mid.crcHolds);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDPresenter) INFO - New mission is going to start right now...\r\n"), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDModel) INFO - Mission started...\r\n"), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDModel) INFO - Base Mission Detection Criteria received...\r\n"), 1u);

  // Key off ends it; a second key off has nothing to end.
  DWORD statusAtEnd = 7;
  registry_.OnPublish([&](UINT message) {
    if (message == TM_INT_TIME_ENDMISSION) statusAtEnd = MissionStatus();
  });
  registry_.Clear();
  EXPECT_EQ(presenter_.HandleMessage(TM_INT_KEYOFF, 0), TM_SUCCESS);
  registry_.OnPublish(nullptr);
  EXPECT_EQ(MessagesOf(registry_.Deliveries()), kEndMessages);
  // The mirror of the start: by the time the end is announced the mission no longer counts as
  // running.
  EXPECT_EQ(statusAtEnd, 0u);
  registry_.Clear();
  EXPECT_EQ(presenter_.HandleMessage(TM_INT_KEYOFF, 0), TM_SUCCESS);
  EXPECT_TRUE(registry_.Deliveries().empty());
}

// A damaged "MID.bin" gives mission 1 with its lines, once: the number
// after it is stored, so the next missions (in this run or after a
// restart, which reads only the file) go on 2, 3, 4.
TEST_F(BaseMachine, AnUnreadableMidBinGivesMissionOneOnceAndTheNumbersGoOn) {
  // A valid record to derive the damaged ones from. The CRC covers the first 72 of the 76 bytes
  // and must be set last, after the marker and the identifier it protects.
  IdentifierRecord good{};
  PlaceRecordMarker(good.marker, kMissionIdentifierMarker);
  good.identifier.Set(41);
  good.crc.Set(Crc32Compute(&good, 72));
  // Computes the CRC anew for the changed number, so such a file is intact and can be refused only
  // for the number itself.
  const auto withIdentifier = [&](DWORD identifier) {
    IdentifierRecord record = good;
    record.identifier.Set(identifier);
    record.crc.Set(Crc32Compute(&record, 72));
    return std::string(reinterpret_cast<const char*>(&record), 76);
  };
  std::string flipped(reinterpret_cast<const char*>(&good), 76);
  // Byte 68 lies within the 72 bytes under the CRC, and the stored CRC is left as it was, so the
  // two no longer agree.
  flipped[68] ^= 0x01;
  const struct {
    const char* name;
    std::string file;
    // Code expected in the de-serialization line. The two out-of-range numbers share one, distinct
    // from those for the flipped byte and the short file.
    int error;
  } rows[] = {
      {"one flipped byte", flipped, 23},
      {"cut short", flipped.substr(0, 70), 30},
      {"at 2^31 - 1", withIdentifier(0x7FFFFFFF), 13},
      {"at 2^32 - 1", withIdentifier(0xFFFFFFFF), 13},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the model reads it.
    std::ofstream(root_.path() / "tmp/MID.bin", std::ios::binary | std::ios::trunc) << row.file;
    hu::DebugCapture::Clear();
    registry_.Clear();
    // Only the first start meets the damaged file. It falls back to 1 and stores 2, which the
    // second start reads, and so on. The model is the same for all rows, so numbering from 1 again
    // in the next row also proves that the file is read again and no number is kept in memory.
    for (int mission = 0; mission < 3; ++mission) {
      EXPECT_EQ(presenter_.Model()->Perform_StartMissionProcedure(), TM_SUCCESS);
      // Ends each mission, so the next start, in this row or the following one, does not find one
      // still running.
      EXPECT_EQ(presenter_.Model()->Perform_StopMissionProcedure(), TM_SUCCESS);
    }
    EXPECT_EQ(MissionTrail(registry_.Deliveries()), (std::vector<std::string>{"S1", "E", "S2", "E", "S3", "E"}));
    // One line for three starts: the second and third must find a readable file.
    EXPECT_EQ(tqvtest::CountDebugText(hu::ms_wformat(
                  L"(MissionIDModel) ERROR - MID File de-serialization failed...reported error code is %d\r\n",
                  row.error)),
              1u);
    EXPECT_EQ(tqvtest::CountDebugText(L"(MissionIDModel) ERROR - Unable to de-serialize the Mission ID "
                                      L"information...setting Mission ID to its default value [1].\r\n"),
              1u);
    const MidFile mid = ReadMid(root_.path());
    // Missions 1, 2 and 3 were given out, so 4 is next, now under a valid CRC.
    EXPECT_EQ(mid.identifier, 4u);
    EXPECT_TRUE(mid.crcHolds);
  }
}

}  // namespace
}  // namespace missiontest

namespace missiontest {
namespace {

// Tick of a given delivery of a message, counted from 0. The count goes down only on a matching
// message, because the comparison before it short-circuits: with occurrence 1 the first match is
// passed over and the second returned.
DWORD TickOf(const std::vector<Delivery>& deliveries, UINT message, size_t occurrence) {
  for (const Delivery& delivery : deliveries) {
    if (delivery.message == message && occurrence-- == 0) return delivery.tick;
  }
  // Too few deliveries give 0, which a caller cannot tell from a real tick, so the sequence of
  // missions is checked before ticks are compared.
  return 0;
}

TEST(BaseDrive, IgnitionAtStartThenCardDriverAndCardRemovalNumberConsecutiveMissions) {
  // Declared before the shell, so manual time is in force before the shell exists and until after
  // it is destroyed.
  hu::ManualClock clock;
  MissionShell shell;
  std::filesystem::create_directories(shell.Root() / "tmp");
  // The answers are scripted before Start, because the module start already asks for the ignition
  // and begins mission 1 from it.
  shell.CanFunction(FX_CAN_GET_K15STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *static_cast<DWORD*>(reinterpret_cast<SignalValueRequest*>(data)->buffer) = 1;
    return TM_SUCCESS;
  });
  // The card status is written straight to the address in data, whereas the ignition answer above
  // goes through the buffer of a request.
  shell.CanFunction(FX_CAN_GET_DRIVERCARDSTATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *reinterpret_cast<DWORD*>(data) = 0;
    return TM_SUCCESS;
  });
  shell.CanFunction(FX_CAN_GET_DRIVERID, DriverIdFrame("4711*"));
  shell.Start();

  // Mission 1 from the module start, numbered from a missing "MID.bin".
  ASSERT_EQ(MissionTrail(shell.Deliveries()), std::vector<std::string>{"S1"});
  EXPECT_EQ(Only(MessagesOf(shell.Deliveries()), kPublished), kStartMessages);
  const MidFile mid = ReadMid(shell.Root());
  EXPECT_EQ(mid.size, 76u);
  EXPECT_EQ(mid.identifier, 2u);
  EXPECT_TRUE(mid.crcHolds);

  // Manual time stands still unless it is advanced, so waiting alone could block on a delay in the
  // shell. Each step first gives the threads a short real wait and moves the clock by 100 only if
  // the message has not come, for at most 100 steps or 10000 in all. The count includes deliveries
  // from the beginning of the test.
  const auto waitAdvancing = [&](UINT message, size_t count) {
    for (int step = 0; step < 100; ++step) {
      if (shell.WaitForDeliveries(message, count, 20)) return true;
      clock.Advance(100);
    }
    return false;
  };
  shell.CanEvent(TM_INT_CAN_KEYON);  // on already: no new mission
  ASSERT_TRUE(waitAdvancing(TM_INT_VKR_K15ON, 1));
  shell.CanEvent(TM_INT_CAN_DRIVERCARD_INSERTED);
  ASSERT_TRUE(waitAdvancing(TM_INT_DRIVERCARD_INSERTED, 1));
  shell.CanEvent(TM_INT_CAN_DRIVERIDCARD);
  ASSERT_TRUE(waitAdvancing(TM_INT_VKR_DRIVERLOGIN, 1));
  // Inserting the card and logging in the driver only move the state, as in the table, so mission
  // 1 goes on.
  EXPECT_EQ(MissionTrail(shell.Deliveries()), std::vector<std::string>{"S1"});

  shell.CanEvent(TM_INT_CAN_DRIVERCARD_NOTINSERTED);  // restart
  // The second start in total; the first was mission 1.
  ASSERT_TRUE(waitAdvancing(TM_INT_STARTMISSION, 2));
  shell.CanEvent(TM_INT_CAN_KEYOFF);
  ASSERT_TRUE(waitAdvancing(TM_INT_VKR_K15OFF, 1));

  const auto deliveries = shell.Deliveries();
  EXPECT_EQ(MissionTrail(deliveries), (std::vector<std::string>{"S1", "E", "S2", "E"}));
  std::vector<UINT> announced = Only(MessagesOf(deliveries), kPublished);
  // Keeps just the start and end messages; the others delivered during the drive would break the
  // comparison with the four sets.
  announced = Only(announced, {TM_INT_TIME_STARTMISSION, TM_INT_ALGO_STARTMISSION, TM_INT_STARTMISSION,
                               TM_INT_TIME_ENDMISSION, TM_INT_ALGO_ENDMISSION, TM_INT_ENDMISSION,
                               TM_INT_HMI_ENDMISSION});
  std::vector<UINT> expected;
  // Two whole missions without overlap: the end set of mission 1 is complete before the first
  // message of mission 2.
  for (const auto* set : {&kStartMessages, &kEndMessages, &kStartMessages, &kEndMessages}) {
    expected.insert(expected.end(), set->begin(), set->end());
  }
  EXPECT_EQ(announced, expected);
  // A restart leaves at least 500 ticks between the last end message of mission 1 and the first
  // start message of mission 2. The clock moves in steps of 100 here, so the pause takes several
  // rounds of waitAdvancing.
  EXPECT_GE(TickOf(deliveries, TM_INT_TIME_STARTMISSION, 1) - TickOf(deliveries, TM_INT_HMI_ENDMISSION, 0), 500u);
  // Two missions were numbered, so the next is 3; the restart takes a number of its own.
  EXPECT_EQ(ReadMid(shell.Root()).identifier, 3u);
  // Subscribers are called on the shell's thread whichever thread caused the message.
  for (const Delivery& delivery : deliveries) EXPECT_EQ(delivery.threadId, shell.Shell().ShellThreadId());
}

}  // namespace
}  // namespace missiontest
