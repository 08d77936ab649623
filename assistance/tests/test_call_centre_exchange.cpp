// The call-centre exchange against scripts/http-sink on loopback through
// the real modem stand-in: the request and polls byte for byte, the result
// states, failures, the registry password, text messages and the driver's
// commands. The application object is built in process without its page.
#include <assistance/assistance_app.h>

#include "http_sink.h"
#include "text_files.h"

#include <canbus/canbus.h>
#include <xaml/xr_test.h>

#include <platform/registry.h>
#include <platform/sim.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr char kVin[] = "TESTVIN0000000017";
constexpr char kOkStatus[] = " 'header=X-Status: 200 OK'";

// The stand-in's journal lines.
std::vector<std::string> Journal(const char* standIn) {
  std::vector<std::string> lines;
  std::ifstream in(hu::SimFolder(standIn) / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program started in this process on a UI thread of its own (real
// time: the call centre is a real peer), over an installed device root.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string command = std::string("'") + HU_SOURCE_DIR + "/scripts/install-assistance' --root '" +
                                root_.path().string() + "' --active 1 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ui_ = std::thread([this] {
      AssistanceApp app;
      app_ = &app;
      app.Run(GetModuleHandle(static_cast<LPCWSTR>(nullptr)));
      ended_ = true;
      while (!release_) Sleep(1);
      app_ = nullptr;
    });
    ASSERT_TRUE(hu::WaitUntil([&] {
      return ended_ || pvntest::ReadText(root_ / ".sim/trucomm3p/calls.log").find("WaitMeForShutdown") !=
                           std::string::npos;
    }, 20000));
    ASSERT_FALSE(ended_);
    // The modem library stays loaded between tests: its answers start afresh.
    ASSERT_EQ(hu::RunControlCommand("hnifdll status 0"), "OK");
    g_AssistanceConfig.ConnectionTimeout = 3000;
    // A good position: a fix, a known odometer, close to the fix.
    std::lock_guard<std::mutex> hold(App().m_positionLock);
    App().m_position.SetFixQuality(1);
    App().m_position.SetLatitude(48.1375);
    App().m_position.SetLongitude(11.575);
    App().m_position.odometerAtLastFix = 10000;
    App().m_position.currentOdometer = 10002;
    App().m_position.odometerAtServiceActivation = 9000;
  }
  void TearDown() override {
    if (!ui_.joinable()) return;
    if (!ended_ && app_ != nullptr) app_.load()->Host()->EndDialog(0);
    hu::WaitUntil([&] { return ended_.load(); }, 20000);
    release_ = true;
    ui_.join();
  }
  AssistanceApp& App() { return *app_.load(); }
  // A body file for the sink's script.
  std::string Body(const std::string& name, const std::string& text) {
    const std::filesystem::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  void UseSink(const hu::test::HttpSink& sink) {
    ASSERT_TRUE(sink.Started());
    ASSERT_EQ(hu::RunControlCommand("hnifdll endpoint " + sink.Endpoint()), "OK");
  }
  std::vector<int> States() {
    std::vector<int> states;
    for (const ShownState& s : App().ShownStates()) states.push_back(s.number);
    return states;
  }
  bool WaitForEnd() {
    return hu::WaitUntil([&] { return !App().m_requestInProgress; }, 30000);
  }
  void Sms(const std::string& preamble, const std::string& text) {
    ASSERT_EQ(hu::RunControlCommand("hnifdll sms " + preamble + " " + text), "OK");
  }

  hu::TempDeviceRoot root_;
  std::thread ui_;
  std::atomic<AssistanceApp*> app_{nullptr};
  std::atomic<bool> ended_{false};
  std::atomic<bool> release_{false};
};

TEST_F(ExchangeTest, RequestAndPollsReachTheCallCentreAsBuilt) {
  const std::string session = Body("session.xml", "<Answer><SessionId>a\"b&c</SessionId></Answer>");
  const std::string ko = Body("ko.xml", "<Poll><Feedback>KO</Feedback></Poll>");
  const std::string up = Body("up.xml", "<Poll><Feedback>UP</Feedback><IdDossier>D42</IdDossier></Poll>");
  hu::test::HttpSink sink({"200 " + session + kOkStatus, "200 " + ko + kOkStatus, "200 " + up + kOkStatus});
  UseSink(sink);
  {
    std::lock_guard<std::mutex> hold(App().m_positionLock);
    std::snprintf(App().m_position.ownerNumber, sizeof App().m_position.ownerNumber, "<1>");
  }
  std::wcscpy(App().m_editNumber, L"+4912345");
  App().m_useTypedPhone = true;

  App().Exchange().StartAssistanceRequest();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(App().CurrentState(), 9);  // a callback number went, feedback "UP"
  const std::vector<int> states = States();
  const std::vector<int> tail(states.end() - std::min<size_t>(3, states.size()), states.end());
  EXPECT_EQ(tail, (std::vector<int>{5, 6, 9}));
  EXPECT_EQ(std::wstring(App().m_dossier), L"D42");

  ASSERT_TRUE(sink.WaitForRecords(3));
  const std::string request = sink.Raw(1);
  const std::string body = sink.Body(1);
  const std::string expectedHead = "POST /conv/conv.ccp HTTP/1.1\r\nHost: 192.0.2.1\r\nAuthorization: Basic " +
                                   Base64Text(std::string(kVin) + ":parsk") +
                                   "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nX-SrcApp: pvn_client\r\nX-DstApp: pvn\r\nX-TimeStamp: ";
  EXPECT_EQ(request.substr(0, expectedHead.size()), expectedHead);
  EXPECT_NE(request.find("\r\nX-Vin: TESTVIN0000000017\r\nDeviceID: TESTVIN0000000017\r\n\r\n<?xml"),
            std::string::npos)
      << request;
  EXPECT_NE(body.find("<diag eventType=\"AssistanceRequest\" gmt=\""), std::string::npos);
  EXPECT_NE(body.find(" odometerAtGPSFix=\"10000\" language=\"EN\" odometer=\"10002\" "
                      "odometerAtServiceActivation=\"9000\" driverPhoneNumber=\"+4912345\" "
                      "fleetPhoneNumber=\"&lt;1&gt;\">\n</diag>"),
            std::string::npos)
      << body;
  // The polls: HTTP/1.0, the session escaped.
  for (int n : {2, 3}) {
    EXPECT_EQ(sink.Raw(n).rfind("POST /conv/conv.ccp HTTP/1.0\r\n", 0), 0u) << n;
    EXPECT_EQ(sink.Body(n), BuildPollingBody("a\"b&c"));
    EXPECT_NE(sink.Body(n).find("sessionId=\"a&quot;b&amp;c\"/>"), std::string::npos);
  }
  // What the library was handed: ports and the time-out unchanged.
  bool found = false;
  for (const std::string& line : Journal("hnifdll")) {
    if (line.find("ModemAPI_SendRequest") != std::string::npos && line.find("ports 2007/80") != std::string::npos &&
        line.find("timeout 3000") != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(ExchangeTest, ResultStatesFollowTheCallbackFlagAndTheFeedback) {
  struct Case {
    bool phone;
    const char* feedback;
    int state;
  };
  for (const Case& c : {Case{true, "OK", 7}, Case{true, "UP", 9}, Case{false, "OK", 10}, Case{false, "UP", 8}}) {
    const std::string session = Body("s.xml", "<SessionId>S1</SessionId>");
    const std::string poll = Body(std::string("p") + c.feedback + ".xml",
                                  std::string("<Feedback>") + c.feedback + "</Feedback><IdDossier>D1</IdDossier>");
    hu::test::HttpSink sink({"200 " + session + kOkStatus, "200 " + poll + kOkStatus});
    UseSink(sink);
    std::wcscpy(App().m_editNumber, L"+4912345");
    App().m_useConfirmedPhone = c.phone;
    App().Exchange().StartAssistanceRequest();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(App().CurrentState(), c.state) << c.phone << c.feedback;
  }
}

TEST_F(ExchangeTest, FailuresEndInStateThirteen) {
  const std::string session = Body("s.xml", "<SessionId>S1</SessionId>");
  const std::string noSession = Body("n.xml", "<Answer/>");
  struct Case {
    const char* name;
    std::vector<std::string> script;
    bool sent;  // anything reaches the call centre
  };
  const std::vector<Case> cases = {
      {"status 500", {"500 " + session + kOkStatus + " repeat"}, true},
      {"no X-Status", {"200 " + session + " repeat"}, true},
      {"other X-Status", {"200 " + session + " 'header=X-Status: 500 Error' repeat"}, true},
      {"no session", {"200 " + noSession + kOkStatus + " repeat"}, true},
  };
  for (const Case& c : cases) {
    hu::test::HttpSink sink(c.script);
    UseSink(sink);
    const DWORD start = GetTickCount();
    App().Exchange().StartAssistanceRequest();
    ASSERT_TRUE(WaitForEnd()) << c.name;
    EXPECT_EQ(App().CurrentState(), 13) << c.name;
    EXPECT_GE(GetTickCount() - start, 3000u) << c.name;  // the whole window was tried
    // Several attempts, at least 100 ms apart.
    const std::vector<std::string> records = sink.Records();
    ASSERT_GE(records.size(), 2u) << c.name;
    auto arrived = [](const std::string& record) {
      const size_t at = record.find("\"arrived\": ");
      return at == std::string::npos ? 0.0 : std::stod(record.substr(at + 11));
    };
    for (size_t i = 1; i < records.size(); ++i) {
      EXPECT_GE(arrived(records[i]) - arrived(records[i - 1]), 0.1) << c.name << " attempt " << i;
    }
  }
}

TEST_F(ExchangeTest, RefusedPositionOrModemSendsNothing) {
  hu::test::HttpSink sink;
  UseSink(sink);
  struct Case {
    const char* name;
    double odometer;
    double atFix;
    int quality;
    int modemStatus;
  };
  for (const Case& c : {Case{"odometer unknown", -1, 10000, 1, 0}, Case{"12 km since the fix", 10012, 10000, 1, 0},
                        Case{"no fix", 10002, 10000, 0, 0}, Case{"modem busy", 10002, 10000, 1, -2}}) {
    {
      std::lock_guard<std::mutex> hold(App().m_positionLock);
      App().m_position.currentOdometer = c.odometer;
      App().m_position.odometerAtLastFix = c.atFix;
      App().m_position.SetFixQuality(c.quality);
    }
    ASSERT_EQ(hu::RunControlCommand("hnifdll status " + std::to_string(c.modemStatus)), "OK");
    const size_t before = App().ShownStates().size();
    App().Exchange().StartAssistanceRequest();
    ASSERT_TRUE(WaitForEnd()) << c.name;
    const std::vector<ShownState> shown = App().ShownStates();
    ASSERT_EQ(shown.size(), before + 2) << c.name;
    EXPECT_EQ(shown[before].number, 5) << c.name;
    EXPECT_EQ(shown[before + 1].number, 13) << c.name;
  }
  EXPECT_TRUE(sink.Records().empty());
}

TEST_F(ExchangeTest, DossierMessageEndsAPollWaitAndKoPollsAreFollowedByOneReading) {
  const std::string session = Body("s.xml", "<SessionId>S1</SessionId>");
  const std::string ko = Body("ko.xml", "<Feedback>KO</Feedback>");
  {
    // A poll that is never answered: the text message ends its wait.
    hu::test::HttpSink sink({"200 " + session + kOkStatus, "hang"});
    UseSink(sink);
    g_AssistanceConfig.ConnectionTimeout = 20000;
    App().Exchange().StartAssistanceRequest();
    ASSERT_TRUE(sink.WaitForRequest(2));
    const DWORD start = GetTickCount();
    Sms("RDM", "DOSSIER!D42!OK");
    App().ReadTextMessages();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_EQ(App().CurrentState(), 10);
    EXPECT_EQ(std::wstring(App().m_dossier), L"D42");
  }
  {
    // "KO" on every poll for the window, then the one reading finds "UP".
    hu::test::HttpSink sink({"200 " + session + kOkStatus, "200 " + ko + kOkStatus + " repeat"});
    UseSink(sink);
    g_AssistanceConfig.ConnectionTimeout = 2000;
    App().Exchange().StartAssistanceRequest();
    ASSERT_TRUE(sink.WaitForRequest(2));
    Sms("dcts", "DOSSIER!D43!UP");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(App().CurrentState(), 8);
    // The session and at least the first "KO" poll; how many more polls fit into
    // the two-second window depends on how fast the answers come.
    EXPECT_GE(sink.Records().size(), 2u);
  }
}

TEST_F(ExchangeTest, SwitchingOffWhilePollingEndsTheRequestAndSendsNothingMore) {
  const std::string session = Body("s.xml", "<SessionId>S1</SessionId>");
  const std::string ko = Body("ko.xml", "<Feedback>KO</Feedback>");
  // The first poll is never answered; any later one would be answered "KO".
  hu::test::HttpSink sink({"200 " + session + kOkStatus, "hang", "200 " + ko + kOkStatus + " repeat"});
  UseSink(sink);
  g_AssistanceConfig.ConnectionTimeout = 20000;
  App().Exchange().StartAssistanceRequest();
  ASSERT_TRUE(sink.WaitForRequest(2));
  const DWORD start = GetTickCount();
  Sms("RDM", "ACTIVE_NO");
  App().ReadTextMessages();  // or the worker on its turn
  ASSERT_TRUE(WaitForEnd());
  // The poll's wait ended with the switch, not with the window.
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_FALSE(App().IsActive());
  const std::vector<int> states = States();
  const std::vector<int> tail(states.end() - std::min<size_t>(3, states.size()), states.end());
  EXPECT_EQ(tail, (std::vector<int>{5, 6, 1}));
  // The thread has ended: the two requests it sent are all there are.
  EXPECT_TRUE(sink.Raw(3).empty());
}

TEST_F(ExchangeTest, TextMessagesActOnTheScreenAndTheDiagnosisGoesWithTheRegistryPassword) {
  // No request ever ran: a "DOSSIER" message has no poll to end.
  Sms("RDM", "DOSSIER!D1!OK");
  App().ReadTextMessages();
  Sms("ascr", "ETA!x!20240101123456");
  App().ReadTextMessages();
  EXPECT_EQ(App().CurrentState(), 12);
  EXPECT_EQ(std::wstring(App().m_arrivalTime), L"12:34");
  Sms("ascr", "ETA!x!2024");
  App().ReadTextMessages();
  Sms("ascr", "CLOSED!D77");
  App().ReadTextMessages();
  EXPECT_EQ(App().CurrentState(), 24);
  EXPECT_EQ(std::wstring(App().m_dossier), L"D77");
  Sms("ascr", "NONUM");
  App().ReadTextMessages();
  EXPECT_EQ(App().CurrentState(), 11);
  // Another preamble is not read.
  Sms("other", "CLOSED!D99");
  App().ReadTextMessages();
  EXPECT_EQ(App().CurrentState(), 11);
  // While off only the switching and nothing else.
  App().m_active = false;
  Sms("ascr", "ETA!x!20240101123456");
  App().ReadTextMessages();
  EXPECT_EQ(App().CurrentState(), 11);
  App().m_active = true;

  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, kPvnKey, L"Password", L"s3cret"), ERROR_SUCCESS);
  hu::test::HttpSink sink({"200 'header=X-Status: 200 OK'"});
  UseSink(sink);
  Sms("ascr", "GET_DIAG");
  App().ReadTextMessages();
  ASSERT_TRUE(sink.WaitForRecords(1));
  EXPECT_NE(sink.Body(1).find("eventType=\"DiagSolicited\""), std::string::npos);
  EXPECT_NE(sink.Raw(1).find("Authorization: Basic " + Base64Text(std::string(kVin) + ":s3cret") + "\r\n"),
            std::string::npos);
  // The password reaches no journal.
  for (const std::string& line : Journal("hnifdll")) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST_F(ExchangeTest, SwitchingMessagesReachTheWorker) {
  // The worker reads the modem on its turns: the switching runs there.
  Sms("ascr", "ACTIVE_NO");
  ASSERT_TRUE(hu::WaitUntil([&] { return !App().IsActive(); }, 20000));
  EXPECT_TRUE(hu::WaitUntil([&] { return pvntest::ReadText(root_ / "user/PVN/Dm1.db") == "0\r\n"; }));
  EXPECT_TRUE(hu::WaitUntil([&] {
    DWORD active = 1;
    return hu::RegReadDword(HKEY_LOCAL_MACHINE, kPvnKey, L"Active", active) == ERROR_SUCCESS && active == 0;
  }));
  // While off the first word that applies is "ACTIVE_YES".
  Sms("ascr", "ACTIVE_YES ACTIVE_NO");
  ASSERT_TRUE(hu::WaitUntil([&] { return App().IsActive(); }, 30000));
}

}  // namespace

namespace {

// The driver's commands: the pending command run as the worker runs it,
// from a given state.
class CommandTest : public ExchangeTest {
 protected:
  int Run(int state, int command) {
    App().SetState(state);
    const size_t shown = App().ShownStates().size();
    const size_t released = Releases();
    App().m_pendingCommand = command;
    App().RunCommand();
    if (Releases() == released) return App().CurrentState();
    // A command that gives the screen back gets the head unit's background
    // message later, which shows the main menu. Wait for that answer, so it
    // lands in no later row, and take the first state shown since the
    // command began: the answer can come first only where the command shows
    // the main menu too, since leaving releases under the screen lock.
    EXPECT_TRUE(hu::WaitUntil([&] { return App().ShownStates().size() >= shown + 2; }, 20000));
    const std::vector<ShownState> states = App().ShownStates();
    return states.size() > shown ? states[shown].number : -1;
  }
  static size_t Releases() {
    size_t count = 0;
    for (const std::string& line : Journal("trucomm3p")) {
      count += line.find("ClientArbVideoReleaseToken") != std::string::npos;
    }
    return count;
  }
  void Number(const wchar_t* text) {
    std::lock_guard<std::recursive_mutex> hold(App().m_screenLock);
    std::wcscpy(App().m_editNumber, text);
  }
  static void Frame(const char* text) {
    hu::can::FrameText f;
    std::string reason;
    ASSERT_TRUE(hu::can::ParseFrameText(text, &f, &reason)) << reason;
    ASSERT_TRUE(hu::can::Inject(hu::can::Bus::Hs1, f));
  }
};

TEST_F(CommandTest, CommandsByState) {
  struct Row {
    int state, command, next;
  };
  const Row rows[] = {
      {2, kCmdBack, 2},          {5, kCmdBack, 5},         {6, kCmdBack, 6},
      {15, kCmdBack, 14},        {20, kCmdBack, 14},
      {22, kCmdBack, 14},        {3, kCmdBack, 1},         {23, kCmdBack, 1},        {25, kCmdBack, 25},
      {1, kCmdInformation, 23},  {1, kCmdPhoneSettings, 14}, {14, kCmdOwnerPhone, 15},
      {3, kCmdYes, 4},           {15, kCmdYes, 17},        {25, kCmdYes, 16},        {1, kCmdYes, 1},
      {3, kCmdNo, 4},            {25, kCmdNo, 4},          {4, kCmdNo, 1},           {15, kCmdNo, 14},
      {1, kCmdAssistance, 25},   {14, kCmdDriverPhone, 20},
      // Giving the screen back: the head unit's background message,
      // which shows the main menu, follows.
      {12, kCmdBack, 1},         {24, kCmdBack, 1},        {1, kCmdBack, 0},
  };
  g_AssistanceConfig.DriverIdReadingTimeout = 200;
  for (const Row& r : rows) EXPECT_EQ(Run(r.state, r.command), r.next) << r.state << " " << r.command;
  Run(1, kCmdNavigation);
  EXPECT_NE(pvntest::ReadText(root_ / ".sim/trucomm3p/calls.log").find("ClientArbVideoRequestToken 80"),
            std::string::npos);
}

TEST_F(CommandTest, SaveNeedsThreeCharactersExceptForTheOwner) {
  App().SetState(16);
  Number(L"12");
  App().m_pendingCommand = kCmdSave;
  App().RunCommand();
  EXPECT_EQ(App().CurrentState(), 16);
  Number(L"123");
  App().m_pendingCommand = kCmdSave;
  App().RunCommand();
  EXPECT_EQ(App().CurrentState(), 4);
  EXPECT_TRUE(App().m_useTypedPhone);

  // The owner's editor saves an empty number: the owner number goes.
  {
    std::lock_guard<std::mutex> hold(App().m_positionLock);
    std::snprintf(App().m_position.ownerNumber, sizeof App().m_position.ownerNumber, "0049");
  }
  App().SetState(17);
  Number(L"");
  App().m_pendingCommand = kCmdSave;
  App().RunCommand();
  EXPECT_EQ(App().CurrentState(), 19);
  EXPECT_NE(pvntest::ReadText(root_ / "user/PVN/PVNData.db").find("OwnerNumber|\r\n"), std::string::npos);

  // The driver's editor stores the number for the driver on the card.
  App().m_busMonitor.SetDriverId("DRV123");
  App().SetState(18);
  Number(L"+4912");
  App().m_pendingCommand = kCmdSave;
  App().RunCommand();
  EXPECT_EQ(App().CurrentState(), 19);
  EXPECT_NE(pvntest::ReadText(root_ / "user/PVN/DriverPhone.db").find("+4912\nDRV123\n"), std::string::npos);
  // The next request offers it.
  EXPECT_EQ(Run(1, kCmdAssistance), 3);
  EXPECT_EQ(std::wstring(App().m_editNumber), L"+4912");
}

TEST_F(CommandTest, KeypadKeepsNineteenCharactersAndEnablesSaveFromThree) {
  App().SetState(16);
  ASSERT_EQ(hu::xaml::Command("click btnNum1").rfind("OK", 0), 0u);
  ASSERT_EQ(hu::xaml::Command("click btnNumPlus").rfind("OK", 0), 0u);
  EXPECT_EQ(hu::xaml::Command("get btnNumSave IsEnabled"), "OK False");
  ASSERT_EQ(hu::xaml::Command("click btnNum2").rfind("OK", 0), 0u);
  EXPECT_EQ(hu::xaml::Command("get NumberSetupText Text"), "OK 1+2");
  EXPECT_EQ(hu::xaml::Command("get btnNumSave IsEnabled"), "OK True");
  ASSERT_EQ(hu::xaml::Command("click btnNumCanc").rfind("OK", 0), 0u);
  EXPECT_EQ(hu::xaml::Command("get NumberSetupText Text"), "OK 1+");
  for (int i = 0; i < 20; ++i) hu::xaml::Command("click btnNum9");
  EXPECT_EQ(std::wstring(App().m_editNumber), L"1+" + std::wstring(17, L'9'));
}

TEST_F(CommandTest, MovingShowsTheDrivingPopupAndReturns) {
  g_AssistanceConfig.HMITimeout = 300;
  // TCO1 at 10 km/h: moving.
  Frame("0CFE6CEE#000000000000000A");
  App().SetState(14);
  ASSERT_TRUE(hu::WaitUntil([&] { return App().m_busMonitor.IsMoving(); }));
  App().m_pendingCommand = kCmdOwnerPhone;
  App().RunCommand();
  EXPECT_EQ(App().CurrentState(), 2);
  EXPECT_TRUE(hu::WaitUntil([&] { return App().CurrentState() == 14; }));
  // Back is not refused while moving.
  EXPECT_EQ(Run(15, kCmdBack), 14);
  // A key while moving: the popup, the number unchanged.
  App().SetState(16);
  hu::xaml::Command("click btnNum1");
  EXPECT_EQ(App().CurrentState(), 2);
  EXPECT_EQ(std::wstring(App().m_editNumber), L"");
}

}  // namespace
