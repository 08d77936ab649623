// The head unit's library stand-in, black box: loaded by name as the
// bindings load it, observed through its journal, its notices and its
// control verbs.
#include <trucomm3p/trucomm3p.h>

#include "journal_test_support.h"
#include "window_test_support.h"

#include <platform/sim.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exercises the library only through what a client can reach: exports looked up by name, the files
// under a temporary device root, window messages and control commands. Before each test the
// fixture loads the library and creates a window whose handler collects notices. A test then
// writes state.ini or sends a control command, calls entries through Bind, and compares return
// values, filled buffers, the journal and the pumped notices. Posted notices sit in the window's
// queue until Notices() dispatches them, and they are posted only once ClientInitIPC has named a
// window.
class TruComm3P : public ::testing::Test {
 protected:
  // The handler is assigned before MakeWindow receives its address, so messages sent during window
  // creation already find a callable target. Each ASSERT ends the set-up at once, and the test
  // body is then skipped.
  void SetUp() override {
    library_ = LoadLibraryW(L"TruComm3P.dll");
    ASSERT_NE(library_, nullptr) << "libTruComm3P.so not found beside the tests";
    handler_ = [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      // Keeps message and wParam of the range 0x5401 to 0x5418, both ends included, and drops
      // lParam. Every message, recorded or not, still goes on to DefWindowProc.
      if (msg >= 0x5401 && msg <= 0x5418) notices_.emplace_back(msg, wParam);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    };
    window_ = hu::test::MakeWindow(&handler_);
    ASSERT_NE(window_, nullptr);
  }
  // Releases the one library reference that SetUp took. A test that frees the library itself has
  // to load it again, so that library_ holds a live handle here.
  void TearDown() override {
    DestroyWindow(window_);
    FreeLibrary(library_);
  }

  // Looks an export up by its plain name and casts it to the caller's function type, so the type
  // given must match the export. It returns a value, which rules out the ASSERT macros; a missing
  // name is therefore recorded with EXPECT.
  template <class Entry>
  Entry Bind(const char* name) {
    auto entry = reinterpret_cast<Entry>(GetProcAddressA(library_, name));
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }

  // Replaces the whole file, so keys from an earlier call are gone. The stream is a temporary that
  // closes at the end of its statement, which puts the text on disk before the next library call
  // reads it.
  void WriteState(const std::string& lines) {
    fs::create_directories(root_ / ".sim/trucomm3p");
    std::ofstream(root_ / ".sim/trucomm3p/state.ini") << lines;
  }

  std::vector<std::string> Journal() const { return hu::test::JournalCalls(root_ / ".sim/trucomm3p/calls.log"); }

  // The notices that reached the window, after pumping its queue.
  std::vector<std::pair<UINT, WPARAM>> Notices() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    // Hands over the collected notices and leaves the list empty, so a second call reports only
    // what arrived since the first.
    return std::exchange(notices_, {});
  }

  // The handle as a decimal number, the form in which the journal shows window arguments.
  std::string WindowNumber() const { return std::to_string(reinterpret_cast<intptr_t>(window_)); }

  // Declared first, so it is constructed before the other members and destroyed after them; the
  // state file and the journal live below it.
  hu::TempDeviceRoot root_;
  HMODULE library_ = nullptr;
  hu::test::Handler handler_;
  HWND window_ = nullptr;
  std::vector<std::pair<UINT, WPARAM>> notices_;
};

// Runs without a state.ini and without forced answers, so it also pins the default results: 0 for
// the plain entries and the language, 1 for the top bar, time, formats and units.
TEST_F(TruComm3P, JournalsEveryEntryWithItsArguments) {
  // Eight words, a name and two tail numbers. The journal shows them as 3,0,1,0,-1,1,0,0 "PVN"
  // 0,1.
  ArbVideoRegistration block{{3, 0, 1, 0, -1, 1, 0, 0}, u"PVN", {0, 1}};
  const wchar_t popupText[] = L"Engine";
  WCHAR buffer[64] = {};
  DWORD a = 0, b = 0, c = 0;
  LONG hours = 0;
  SYSTEMTIME local{};
  TopBarInfo record{};
  const BYTE blob[4] = {};

  EXPECT_EQ(Bind<PFN_InitLib>("InitLib")(), 0);
  EXPECT_EQ(Bind<PFN_ClientInitIPC>("ClientInitIPC")(window_, window_, 2), 0);
  EXPECT_EQ(Bind<PFN_ReadyForShutdown>("ReadyForShutdown")(), 0);
  EXPECT_EQ(Bind<PFN_WaitMeForShutdown>("WaitMeForShutdown")(), 0);
  EXPECT_EQ(Bind<PFN_SetCurrentForegroundWnd>("SetCurrentForegroundWnd")(window_), 0);
  EXPECT_EQ(Bind<PFN_RegisterOnMessageCallback>("RegisterOnMessageCallback")(nullptr), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoRegisterItem>("ClientArbVideoRegisterItem")(83, 1000, 1, block), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoShowAsSoonIsReady>("ClientArbVideoShowAsSoonIsReady")(81), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoRegisterHarbinet>("ClientArbVideoRegisterHarbinet")(), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoRegisterDynApp>("ClientArbVideoRegisterDynApp")(84), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoDeregisterItem>("ClientArbVideoDeregisterItem")(81), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoRequestToken>("ClientArbVideoRequestToken")(82), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoRequestTokenPopUp>("ClientArbVideoRequestTokenPopUp")(81), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoRequestTokenWithBlob>("ClientArbVideoRequestTokenWithBlob")(81, blob, 4), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoGetPopUpInfo>("ClientArbVideoGetPopUpInfo")(7, buffer, &a), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoReleaseToken>("ClientArbVideoReleaseToken")(82), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoPopUpSendInfo>("ClientArbVideoPopUpSendInfo")(7, popupText), 0);
  EXPECT_EQ(Bind<PFN_ClientArbVideoPopUpButtonClick>("ClientArbVideoPopUpButtonClick")(2, 0, 0), 0);
  EXPECT_EQ(Bind<PFN_ClientArbAudioRequest>("ClientArbAudioRequest")(), 0);
  EXPECT_EQ(Bind<PFN_ClientArbAudioRelease>("ClientArbAudioRelease")(), 0);
  EXPECT_EQ(Bind<PFN_ClientArbOpenNavigation>("ClientArbOpenNavigation")(), 0);
  EXPECT_EQ(Bind<PFN_GetPelmarisLanguage>("GetPelmarisLanguage")(&a), 0);  // no language in state.ini
  EXPECT_EQ(Bind<PFN_GetTopBar>("GetTopBar")(&record), 1);
  // A null minutes pointer is accepted: only the time record is required, so the result stays 1
  // and the journal shows "out out null".
  EXPECT_EQ(Bind<PFN_GetPelmarisTime>("GetPelmarisTime")(&local, &hours, nullptr), 1);
  EXPECT_EQ(Bind<PFN_GetTimeDateFormat>("GetTimeDateFormat")(&a, &b), 1);
  EXPECT_EQ(Bind<PFN_GetUnits>("GetUnits")(&a, &b, &c), 1);
  EXPECT_EQ(Bind<PFN_SetHarbinetSms>("SetHarbinetSms")(TRUE), 0);
  EXPECT_EQ(Bind<PFN_NotifyOtaAvalaible>("NotifyOtaAvalaible")(), 0);
  EXPECT_EQ(Bind<PFN_AppIsReady>("AppIsReady")(), 0);
  EXPECT_EQ(Bind<PFN_SendVRQWakeUp>("SendVRQWakeUp")(), 0);
  EXPECT_EQ(Bind<PFN_SetPendingActivitityStatus>("SetPendingActivitityStatus")(1), 0);

  const std::string w = WindowNumber();
  // Compares the complete journal, so a missing, extra or reordered line fails as well as a wrong
  // argument. A new call above needs its line at the same position here.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "InitLib - -> 0",
                           "ClientInitIPC " + w + " " + w + " 2 -> 0",
                           "ReadyForShutdown - -> 0",
                           "WaitMeForShutdown - -> 0",
                           "SetCurrentForegroundWnd " + w + " -> 0",
                           "RegisterOnMessageCallback null -> 0",
                           "ClientArbVideoRegisterItem 83 1000 1 3,0,1,0,-1,1,0,0 \"PVN\" 0,1 -> 0",
                           "ClientArbVideoShowAsSoonIsReady 81 -> 0",
                           "ClientArbVideoRegisterHarbinet - -> 0",
                           "ClientArbVideoRegisterDynApp 84 -> 0",
                           "ClientArbVideoDeregisterItem 81 -> 0",
                           "ClientArbVideoRequestToken 82 -> 0",
                           "ClientArbVideoRequestTokenPopUp 81 -> 0",
                           "ClientArbVideoRequestTokenWithBlob 81 ptr 4 -> 0",
                           "ClientArbVideoGetPopUpInfo 7 out out -> 0",
                           "ClientArbVideoReleaseToken 82 -> 0",
                           "ClientArbVideoPopUpSendInfo 7 \"Engine\" -> 0",
                           "ClientArbVideoPopUpButtonClick 2 0 0 -> 0",
                           "ClientArbAudioRequest - -> 0",
                           "ClientArbAudioRelease - -> 0",
                           "ClientArbOpenNavigation - -> 0",
                           "GetPelmarisLanguage out -> 0",
                           "GetTopBar out -> 1",
                           "GetPelmarisTime out out null -> 1",
                           "GetTimeDateFormat out out -> 1",
                           "GetUnits out out out -> 1",
                           "SetHarbinetSms 1 -> 0",
                           "NotifyOtaAvalaible - -> 0",
                           "AppIsReady - -> 0",
                           "SendVRQWakeUp - -> 0",
                           "SetPendingActivitityStatus 1 -> 0",
                       }));
}

TEST_F(TruComm3P, TopBarUnitsAndFormatsComeFromTheStateFile) {
  // The literal is split before the C because a hex escape takes in as many hex digits as follow,
  // and C is one. Joined, \xB0C would be read as a single escape.
  WriteState(
      "mute=1\ncall=2\nmessage=3\nbluetooth=1\nsignal=4\nalarm=1\nnavigation=1\n"
      "datetime=14:05\ntemperature=-3.5 \xC2\xB0"
      "C\nunits=1,0,2\ntimedate=1,3\nlanguage=0x407\n");
  TopBarInfo record{};
  // A marker value: no key of the state file feeds this field, so 77 has to survive the call.
  record.reserved = 77;
  ASSERT_EQ(Bind<PFN_GetTopBar>("GetTopBar")(&record), 1);
  EXPECT_EQ(record.mute, 1);
  EXPECT_EQ(record.callStatus, 2);
  EXPECT_EQ(record.messageState, 3);
  EXPECT_EQ(record.bluetooth, 1);
  EXPECT_EQ(record.signalStrength, 4);
  EXPECT_EQ(record.alarm, 1);
  EXPECT_EQ(record.navigation, 1);
  EXPECT_EQ(record.reserved, 77);
  EXPECT_EQ(std::u16string(record.dateTime), u"14:05");
  // The two UTF-8 bytes C2 B0 from the file arrive as the single UTF-16 unit 00B0.
  EXPECT_EQ(std::u16string(record.temperature), u"-3.5 \u00B0C");

  // Starting from 9 shows that an answer of 0, as for temperature in "1,0,2", was really written
  // and not just left over.
  DWORD distance = 9, temperature = 9, contents = 9, timeFormat = 9, dateFormat = 9, language = 0;
  ASSERT_EQ(Bind<PFN_GetUnits>("GetUnits")(&distance, &temperature, &contents), 1);
  EXPECT_EQ((std::vector<DWORD>{distance, temperature, contents}), (std::vector<DWORD>{1, 0, 2}));
  ASSERT_EQ(Bind<PFN_GetTimeDateFormat>("GetTimeDateFormat")(&timeFormat, &dateFormat), 1);
  EXPECT_EQ(timeFormat, 1u);
  EXPECT_EQ(dateFormat, 3u);
  ASSERT_EQ(Bind<PFN_GetPelmarisLanguage>("GetPelmarisLanguage")(&language), 1);
  // Numbers in the file may be written in hex; the 0x prefix selects the base.
  EXPECT_EQ(language, 0x407u);

  // The file is read again at each call.
  WriteState("topbar=none\ncall=1\n");
  // "topbar=none" makes the entry answer 0 before it fills anything. The 5 therefore stays,
  // although the file also holds call=1, and so does the dash.
  TopBarInfo untouched{};
  untouched.callStatus = 5;
  untouched.dateTime[0] = u'-';
  EXPECT_EQ(Bind<PFN_GetTopBar>("GetTopBar")(&untouched), 0);
  EXPECT_EQ(untouched.callStatus, 5);
  EXPECT_EQ(std::u16string(untouched.dateTime), u"-");
}

// The offset is added to UTC: 12:00 with -90 minutes gives 10:30. It is reported as -1 hour and
// -30 minutes, both parts carrying the sign.
TEST_F(TruComm3P, LocalTimeIsUtcPlusTheSystemTimeZone) {
  std::ofstream(root_ / ".sim/system.ini") << "tz_offset_min=-90\n";
  // The fields run year, month, day of week, day, hour, so this is 9 March 2024 at 12:00.
  SYSTEMTIME utc{2024, 3, 0, 9, 12, 0, 0, 0};
  ASSERT_TRUE(SetSystemTime(&utc));
  SYSTEMTIME local{};
  LONG hours = 0, minutes = 0;
  ASSERT_EQ(Bind<PFN_GetPelmarisTime>("GetPelmarisTime")(&local, &hours, &minutes), 1);
  EXPECT_EQ(local.wHour, 10);
  EXPECT_EQ(local.wMinute, 30);
  EXPECT_EQ(hours, -1);
  EXPECT_EQ(minutes, -30);
}

TEST_F(TruComm3P, GrantedRequestsPostTheirNoticesToTheNoticeWindow) {
  Bind<PFN_ClientInitIPC>("ClientInitIPC")(window_, window_, 2);
  Bind<PFN_ClientArbVideoRequestToken>("ClientArbVideoRequestToken")(82);
  Bind<PFN_ClientArbVideoReleaseToken>("ClientArbVideoReleaseToken")(82);
  Bind<PFN_ClientArbAudioRequest>("ClientArbAudioRequest")();
  Bind<PFN_ClientArbAudioRelease>("ClientArbAudioRelease")();
  // Notices arrive in call order. Token notices carry the item, 82, as wParam; audio notices carry
  // 0.
  EXPECT_EQ(Notices(), (std::vector<std::pair<UINT, WPARAM>>{{0x5408, 82}, {0x5409, 82}, {0x5406, 0}, {0x5407, 0}}));

  // With grants off the requests post nothing, while the post verb used further down still
  // delivers, since it does not look at that switch.
  EXPECT_EQ(hu::RunControlCommand("trucomm3p grant off"), "OK");
  Bind<PFN_ClientArbVideoRequestToken>("ClientArbVideoRequestToken")(82);
  Bind<PFN_ClientArbAudioRequest>("ClientArbAudioRequest")();
  EXPECT_TRUE(Notices().empty());

  EXPECT_EQ(hu::RunControlCommand("trucomm3p post 0x5415 0"), "OK");
  // The message number may be decimal too: 21526 is 0x5416.
  EXPECT_EQ(hu::RunControlCommand("trucomm3p post 21526 3"), "OK");
  EXPECT_EQ(Notices(), (std::vector<std::pair<UINT, WPARAM>>{{0x5415, 0}, {0x5416, 3}}));
}

TEST_F(TruComm3P, ControlVerbsAndForcedAnswers) {
  // ClientInitIPC has not run yet in this test, so there is no window to post to.
  EXPECT_EQ(hu::RunControlCommand("trucomm3p post 0x5415 0"), "ERROR no notice window");
  EXPECT_EQ(hu::RunControlCommand("trucomm3p fail ClientInitIPC -1"), "OK");
  EXPECT_EQ(Bind<PFN_ClientInitIPC>("ClientInitIPC")(window_, window_, 2), -1);
  // A failed registration records no notice window.
  EXPECT_EQ(hu::RunControlCommand("trucomm3p post 0x5415 0"), "ERROR no notice window");
  // Without the forced 0 this call would answer 1, as it does in the journal test, which has no
  // state file either.
  EXPECT_EQ(hu::RunControlCommand("trucomm3p fail GetTopBar 0"), "OK");
  TopBarInfo record{};
  EXPECT_EQ(Bind<PFN_GetTopBar>("GetTopBar")(&record), 0);

  EXPECT_EQ(hu::RunControlCommand("trucomm3p grant maybe"), "ERROR usage: grant on|off");
  EXPECT_EQ(hu::RunControlCommand("trucomm3p fail GetUnits x"), "ERROR bad result");
  EXPECT_EQ(hu::RunControlCommand("trucomm3p jump"), "ERROR unknown verb");
  const std::string w = WindowNumber();
  // Forced answers are journaled like ordinary ones, with the forced result. Control commands
  // leave no line, so two entries are expected.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"ClientInitIPC " + w + " " + w + " 2 -> -1", "GetTopBar out -> 0"}));
}

TEST_F(TruComm3P, ControlTargetLeavesWithTheLibrary) {
  EXPECT_EQ(hu::RunControlCommand("trucomm3p grant on"), "OK");
  // Drops the fixture's reference, which unloads the library and runs the destructor that removes
  // its control target.
  FreeLibrary(library_);
  EXPECT_EQ(hu::RunControlCommand("trucomm3p grant on"), "ERROR unknown target");
  // Loading again registers the target anew and gives TearDown a valid handle to free.
  library_ = LoadLibraryW(L"TruComm3P.dll");
  EXPECT_EQ(hu::RunControlCommand("trucomm3p grant on"), "OK");
}

TEST_F(TruComm3P, PopUpInfoComesFromThePopupLine) {
  using GetPopUpInfo = int (*)(DWORD, WCHAR*, DWORD*);
  auto getInfo = Bind<GetPopUpInfo>("ClientArbVideoGetPopUpInfo");
  // Six characters more than the 64 that the entry hands over, which forces the unterminated case.
  const std::string longText(70, 'x');
  WriteState("popup7=42,Brake check\npopup8=5," + longText + "\n");
  struct Case {
    DWORD popup;
    DWORD value;
    std::wstring text;  // the 65 characters before the guard's terminator, up to the first zero
  } cases[] = {
      {7, 42, L"Brake check"},
      {8, 5, std::wstring(64, L'x') + L"#"},  // 64 characters, not terminated
      {9, 0xAB, std::wstring(65, L'#')},       // no line: both as they were
  };
  for (const Case& c : cases) {
    // Index 0 to 63 is the area the entry may write, index 64 is a guard that must stay '#', and
    // index 65 ends the string for the comparison. For popup 8 the result is thus 64 x and one
    // '#'; for popup 7 the entry's own terminator ends it after 11 characters.
    WCHAR text[66];
    std::fill(std::begin(text), std::end(text), L'#');
    text[65] = L'\0';
    // A value that none of the popup lines contains, so popup 9, which has no line, shows that it
    // was left alone.
    DWORD value = 0xAB;
    EXPECT_EQ(getInfo(c.popup, text, &value), 0);
    EXPECT_EQ(value, c.value) << c.popup;
    EXPECT_EQ(std::wstring(text), c.text) << c.popup;
  }
}

}  // namespace
