// The binding of the head unit's library and the application status over
// it: answers with and without the library or an entry, registering the
// MMI window, the top-bar status, the settings the head unit dictates and
// the calls the MMI makes.
#include "head_unit_fixture.h"

#include <panelcore/application_status.h>
#include <panelcore/settings_list.h>
#include <panelcore/trumo_proxy.h>

namespace panelcoretest {
namespace {

using MMI::ApplicationStatus;
using MMI::TrumoProxy;

// Compared as a whole line, so the prefix, the closing line break and the doubled colon all count.
constexpr wchar_t kLibraryNotLoaded[] = L"HN MMI TruComm::Library not Loaded!!\r\n";

// Keeps the order of the lines, so a test can compare the result with an exact list and so check
// order, number and text at once.
std::vector<std::wstring> LinesContaining(const std::vector<std::wstring>& lines, const std::wstring& part) {
  std::vector<std::wstring> found;
  for (const std::wstring& line : lines) {
    if (line.find(part) != std::wstring::npos) found.push_back(line);
  }
  return found;
}

// ---- the binding ----

struct ProxyCall {
  // Printed when a row fails, since the rows run in a loop and the failing line alone would not
  // tell them apart.
  const char* operation;
  std::function<int(TrumoProxy&)> call;
  // The answer the proxy makes up itself when it could not bind the entry. It differs by
  // operation: -1 for ClientInitIPC, 1154 for the token, audio and navigation requests, 0 for the
  // rest.
  int withoutLibrary;
  int withLibrary;  // the stand-in's answer
};

// One row for each operation that answers an int, in the order the journal is expected to show.
// Operations without an answer are called by the tests themselves after the loop.
std::vector<ProxyCall> ProxyCalls() {
  // The output arguments are static because the lambdas run after this function has returned.
  // Being static they also need no capture.
  static TopBarRecord record;
  static DWORD a, b, c;
  return {
      {"ClientInitIPC", [](TrumoProxy& p) { return p.ClientInitIPC(nullptr, nullptr, 2); }, -1, 0},
      {"ClientArbVideoRegisterHarbinet", [](TrumoProxy& p) { return p.ClientArbVideoRegisterHarbinet(); }, 0, 0},
      {"ClientArbVideoRequestToken", [](TrumoProxy& p) { return p.ClientArbVideoRequestToken(82); }, 1154, 0},
      {"ClientArbVideoReleaseToken", [](TrumoProxy& p) { return p.ClientArbVideoReleaseToken(82); }, 1154, 0},
      {"SetCurrentForegroundWnd", [](TrumoProxy& p) { return p.SetCurrentForegroundWnd(nullptr); }, 0, 0},
      {"ClientArbAudioRequest", [](TrumoProxy& p) { return p.ClientArbAudioRequest(); }, 1154, 0},
      {"ClientArbAudioRelease", [](TrumoProxy& p) { return p.ClientArbAudioRelease(); }, 1154, 0},
      {"startNavigation", [](TrumoProxy& p) { return p.startNavigation(); }, 1154, 0},
      {"GetTopBar", [](TrumoProxy& p) { return p.GetTopBar(&record); }, 0, 1},
      {"GetTimeDateFormat", [](TrumoProxy& p) { return p.GetTimeDateFormat(&a, &b); }, 0, 1},
      {"GetUnits", [](TrumoProxy& p) { return p.GetUnits(&a, &b, &c); }, 0, 1},
      {"setDestination", [](TrumoProxy& p) { return p.setDestination(1, 45.5f, 7.5f); }, 0, 0},
      {"SetHarbinetSms", [](TrumoProxy& p) { return p.SetHarbinetSms(TRUE); }, 0, 0},
  };
}

TEST_F(HeadUnitTest, WithoutTheLibraryEveryOperationAnswersItsMissingEntryValue) {
  // The library is hidden before the proxy is constructed, because the proxy binds while it is
  // being constructed. Hiding it afterwards would not affect this instance.
  ScopedEnv hide("HEADUNIT_HIDE_LIBRARIES", "TruComm3P");
  TrumoProxy proxy;
  // The binding object exists even when nothing could be loaded, so hasBinding does not tell
  // whether the head unit can be reached.
  EXPECT_TRUE(proxy.hasBinding());
  EXPECT_EQ(CountDebugLines(kLibraryNotLoaded), 1u);
  // With the library itself absent there is one line for the library and none for its entries. The
  // "not matched" lines are kept for a library that loaded without some entry.
  EXPECT_TRUE(LinesContaining(DebugLines(), L"not matched").empty());
  for (const ProxyCall& row : ProxyCalls()) EXPECT_EQ(row.call(proxy), row.withoutLibrary) << row.operation;
  // These four give no answer to compare. The test asks only that they return without an entry to
  // call.
  proxy.NotifyOtaAvalaible();
  proxy.AppIsReady();
  proxy.SendVRQWakeUp();
  proxy.SetPendingActivitityStatus(1);
  EXPECT_TRUE(JournalOf("trucomm3p").empty());  // InitLib was never called either
}

TEST_F(HeadUnitTest, WithTheLibraryInitLibComesFirstAndEveryOperationReachesItsEntry) {
  TrumoProxy proxy;
  for (const ProxyCall& row : ProxyCalls()) EXPECT_EQ(row.call(proxy), row.withLibrary) << row.operation;
  proxy.NotifyOtaAvalaible();
  proxy.AppIsReady();
  proxy.SendVRQWakeUp();
  proxy.SetPendingActivitityStatus(1);
  // InitLib is called by the construction, before any row. The list also shows two operations that
  // differ from their names: startNavigation arrives as a video token request for 80, and
  // setDestination leaves no line, so its 0 comes from the proxy and not from the library.
  EXPECT_EQ(JournalOf("trucomm3p"), (std::vector<std::string>{
                                        "InitLib - -> 0",
                                        "ClientInitIPC 0 0 2 -> 0",
                                        "ClientArbVideoRegisterHarbinet - -> 0",
                                        "ClientArbVideoRequestToken 82 -> 0",
                                        "ClientArbVideoReleaseToken 82 -> 0",
                                        "SetCurrentForegroundWnd 0 -> 0",
                                        "ClientArbAudioRequest - -> 0",
                                        "ClientArbAudioRelease - -> 0",
                                        "ClientArbVideoRequestToken 80 -> 0",
                                        "GetTopBar out -> 1",
                                        "GetTimeDateFormat out out -> 1",
                                        "GetUnits out out out -> 1",
                                        "SetHarbinetSms 1 -> 0",
                                        "NotifyOtaAvalaible - -> 0",
                                        "AppIsReady - -> 0",
                                        "SendVRQWakeUp - -> 0",
                                        "SetPendingActivitityStatus 1 -> 0",
                                    }));
  // Only these four operations write a trace line. ClientArbVideoRequestToken appears once
  // although the entry was called twice, with 82 and with 80, so startNavigation calls the entry
  // directly and not through the traced method.
  EXPECT_EQ(LinesContaining(DebugLines(), L"VLOG: TrumoProxy::"),
            (std::vector<std::wstring>{L"HN MMI: VLOG: TrumoProxy::ClientInitIPC\r\n",
                                       L"HN MMI: VLOG: TrumoProxy::ClientArbVideoRegisterHarbinet\r\n",
                                       L"HN MMI: VLOG: TrumoProxy::ClientArbVideoRequestToken\r\n",
                                       L"HN MMI: VLOG: TrumoProxy::ClientArbVideoReleaseToken\r\n"}));
}

TEST_F(HeadUnitTest, AMissingEntryIsReportedOnceAndOnlyItsOperationFails) {
  // The value names the library and then the one export to hide, so the library still loads and
  // its other entries still bind.
  ScopedEnv hide("HEADUNIT_HIDE_EXPORTS", "TruComm3P:GetUnits");
  TrumoProxy proxy;
  EXPECT_EQ(LinesContaining(DebugLines(), L"not matched"),
            (std::vector<std::wstring>{L"HN MMI TruComm3P.dll -> ERROR: Function GetUnits not matched!\r\n"}));
  // The outputs start at 7, a value the test can recognise, so an operation that writes them in
  // spite of the missing entry is noticed.
  DWORD distance = 7, temperature = 7, contents = 7, timeFormat = 7, dateFormat = 7;
  EXPECT_EQ(proxy.GetUnits(&distance, &temperature, &contents), 0);
  EXPECT_EQ(distance, 7u);
  // A neighbouring entry must go on working: one export that is not found must not disable the
  // whole binding.
  EXPECT_EQ(proxy.GetTimeDateFormat(&timeFormat, &dateFormat), 1);
  EXPECT_EQ(JournalOf("trucomm3p"), (std::vector<std::string>{"InitLib - -> 0", "GetTimeDateFormat out out -> 1"}));
}

TEST_F(HeadUnitTest, NavigationNeedsItsOwnEntryThoughItAsksForAVideoToken) {
  // The hidden export is the one startNavigation is tied to, while the entry it really calls,
  // ClientArbVideoRequestToken, stays available.
  ScopedEnv hide("HEADUNIT_HIDE_EXPORTS", "TruComm3P:ClientArbOpenNavigation");
  TrumoProxy proxy;
  EXPECT_EQ(proxy.startNavigation(), 1154);
  EXPECT_EQ(proxy.ClientArbVideoRequestToken(82), 0);
  // Only the request for 82 made by the test is here. The refused navigation returned 1154 before
  // it asked for token 80.
  EXPECT_EQ(JournalOf("trucomm3p"), (std::vector<std::string>{"InitLib - -> 0", "ClientArbVideoRequestToken 82 -> 0"}));
}

// ---- registering the MMI window ----

TEST_F(HeadUnitTest, SetHwndRegistersTheWindowThenTheScreenThenReadsTheStatus) {
  HWND window = NoticeWindow();
  ApplicationStatus::setHwnd(window);
  const std::string w = Number(window);
  // The order matters: the window is announced first, as both handles and with the number 2, then
  // the screen is registered, and only then is the top bar read for a first status.
  EXPECT_EQ(JournalOf("trucomm3p"),
            (std::vector<std::string>{"InitLib - -> 0", "ClientInitIPC " + w + " " + w + " 2 -> 0",
                                      "ClientArbVideoRegisterHarbinet - -> 0", "GetTopBar out -> 1"}));
}

TEST_F(HeadUnitTest, SetHwndStopsWhenTheHeadUnitRefusesTheWindow) {
  LoadStandIn();
  // The failure must be set before setHwnd, since ClientInitIPC is the first operation that
  // setHwnd calls and its answer decides whether the rest happens.
  ASSERT_EQ(hu::RunControlCommand("trucomm3p fail ClientInitIPC -1"), "OK");
  HWND window = NoticeWindow();
  ApplicationStatus::setHwnd(window);
  const std::string w = Number(window);
  // Nothing follows the refused call: no registration of the screen and no GetTopBar. The only
  // other trace is the log entry checked below.
  EXPECT_EQ(JournalOf("trucomm3p"),
            (std::vector<std::string>{"InitLib - -> 0", "ClientInitIPC " + w + " " + w + " 2 -> -1"}));
  EXPECT_EQ(LogEntries(), (std::vector<std::string>{"ApplicationStatus: OV-API::ClientInitIPC failed!"}));
}

// ---- the top-bar status ----

TEST_F(HeadUnitTest, UpdateValuesStoresWhatTheHeadUnitReports) {
  // A fixed clock keeps the updates independent of the time at which the test runs.
  SetClock(2024, 5, 1, 12, 0);
  // The rows run in order on the same status and are not independent. The call value 2 from the
  // first row survives 1 and 7 in the next two, is cleared by 0 in the fourth, and only then can 1
  // be stored. Moving a row changes what the later ones must expect.
  struct Row {
    const char* state;
    const char* logged;  // the stored call, signal, mute, message, Bluetooth and alarm
    // Judged differently from mute, message, Bluetooth and alarm: 4 counts as available here,
    // where a mute of 2 counts as off.
    bool navigation;
  } rows[] = {
      {"mute=1\ncall=2\nmessage=1\nbluetooth=1\nsignal=3\nalarm=1\nnavigation=1\n",
       "callstatus:=2, signalstrength=2, mute=1, message=1, bt=1, alarm=1", true},
      // Values other than 1 are off; a missed call is kept through an active one.
      {"mute=2\ncall=1\nmessage=3\nbluetooth=0\nsignal=0\nalarm=2\nnavigation=0\n",
       "callstatus:=2, signalstrength=-1, mute=0, message=0, bt=0, alarm=0", false},
      {"call=7\nsignal=5\nnavigation=4\n", "callstatus:=2, signalstrength=4, mute=0, message=0, bt=0, alarm=0", true},
      {"call=0\n", "callstatus:=0, signalstrength=-1, mute=0, message=0, bt=0, alarm=0", false},
      {"call=1\nsignal=1\n", "callstatus:=1, signalstrength=0, mute=0, message=0, bt=0, alarm=0", false},
      // The lowest value cannot go one lower.
      {"call=1\nsignal=-2147483648\n", "callstatus:=1, signalstrength=-2147483648, mute=0, message=0, bt=0, alarm=0",
       false},
  };
  for (const Row& row : rows) {
    WriteState(row.state);
    // The answer is false even though every row stores a new status, so callers cannot use it to
    // detect a change.
    EXPECT_FALSE(ApplicationStatus::updateValues()) << row.state;
    // The signal is stored one lower than reported: 3 becomes 2, 5 becomes 4, and a missing or
    // zero signal becomes -1. Taking the entries also empties the list for the next row, so
    // exactly one entry per update is checked.
    EXPECT_EQ(NewLogEntries(),
              (std::vector<std::string>{std::string("ApplicationStatus: New topbar status: ") + row.logged}))
        << row.state;
    EXPECT_EQ(ApplicationStatus::GetNavAvailability(), row.navigation) << row.state;
  }
}

TEST_F(HeadUnitTest, TheHeadUnitClockTextSetsTheTimeZone) {
  // The zone is the difference in minutes between the head unit's text and this clock. 14:00
  // against 12:00 gives 120, and 11:30 gives -30, so a text behind the clock yields a negative
  // zone.
  SetClock(2024, 5, 1, 12, 0);
  WriteState("datetime=14:00\n");
  ApplicationStatus::updateValues();
  EXPECT_EQ(MMI::Model::getInstance()->getTimezone(), 120);
  WriteState("datetime=11:30\n");
  ApplicationStatus::updateValues();
  EXPECT_EQ(MMI::Model::getInstance()->getTimezone(), -30);
}

TEST_F(HeadUnitTest, WithoutATopBarAnswerNothingChanges) {
  // Navigation is turned on first, so that the later navigation=0 would be visible if it were
  // taken over. Starting from off, the test could not tell ignoring from storing.
  WriteState("navigation=1\n");
  ApplicationStatus::updateValues();
  ASSERT_TRUE(ApplicationStatus::GetNavAvailability());
  // Drops the entry written by the first update, so the comparison below sees only what the second
  // one logs.
  NewLogEntries();
  WriteState("topbar=none\nnavigation=0\n");
  EXPECT_FALSE(ApplicationStatus::updateValues());
  EXPECT_EQ(NewLogEntries(),
            (std::vector<std::string>{"ApplicationStatus: I'm using a trumo-dll stub, so no values are updated"}));
  EXPECT_TRUE(ApplicationStatus::GetNavAvailability());
}

// ---- settings from the head unit ----

TEST_F(HeadUnitTest, UpdateSettingsTakesUnitsFormatsAndLanguageFromTheHeadUnit) {
  // The first timedate number selects the time and the second the date. For the time, 1 gives the
  // twelve-hour pattern, while 0 and 2 give HH:mm. For the date, 1, 2 and 3 each have their own
  // pattern, and 7 falls back to dd-MM-yy. The date patterns end in a space that belongs to them.
  // For the units, 0 gives the metric choice and the other numbers tried give the second one.
  struct Row {
    const char* state;
    // Two English identifiers, 0x409 and 0x809, give the same language, and an empty one falls
    // back to English.
    const char* langid;
    MMI::UDistance distance;
    MMI::UTemperature temperature;
    MMI::UContents contents;
    const wchar_t* date;
    const wchar_t* time;
    const wchar_t* language;
  } rows[] = {
      {"units=1,1,1\ntimedate=1,1\n", "0x409", MMI::UDISTANCE_MILES, MMI::UTEMPERATURE_FAHRENHEIT,
       MMI::UCONTENTS_USGALLONS, L"MM-dd-yy ", L"hh:mm t", L"en"},
      {"units=0,0,0\ntimedate=0,2\n", "0x407", MMI::UDISTANCE_KILOMETERS, MMI::UTEMPERATURE_CELSIUS,
       MMI::UCONTENTS_LITERS, L"yy-dd-MM ", L"HH:mm", L"de"},
      {"units=2,3,4\ntimedate=2,3\n", "0x809", MMI::UDISTANCE_MILES, MMI::UTEMPERATURE_FAHRENHEIT,
       MMI::UCONTENTS_USGALLONS, L"yy-MM-dd ", L"HH:mm", L"en"},
      {"units=0,0,0\ntimedate=0,7\n", "", MMI::UDISTANCE_KILOMETERS, MMI::UTEMPERATURE_CELSIUS, MMI::UCONTENTS_LITERS,
       L"dd-MM-yy ", L"HH:mm", L"en"},
  };
  for (const Row& row : rows) {
    WriteState(row.state);
    WriteSystemIni(std::string("langid=") + row.langid + "\n");
    // A new list for each row, so a value left over from the row before cannot make a comparison
    // pass.
    MMI::SettingsList list(true);
    ApplicationStatus::updateSettings(&list);
    EXPECT_EQ(list.getDistance(), row.distance) << row.state;
    EXPECT_EQ(list.getTemperature(), row.temperature) << row.state;
    EXPECT_EQ(list.getContents(), row.contents) << row.state;
    EXPECT_EQ(list.getDateFormat(), row.date) << row.state;
    EXPECT_EQ(list.getTimeFormat(), row.time) << row.state;
    // The list itself is never saved here, so the language reaches the store through
    // updateSettings alone.
    EXPECT_EQ(StoredSetting(L"trumoshelllanguage"), row.language) << row.state;  // written at once
  }
}

TEST_F(HeadUnitTest, WithoutTheUnitsEntryTheUnitsStayButThePatternsAreWritten) {
  ScopedEnv hide("HEADUNIT_HIDE_EXPORTS", "TruComm3P:GetUnits");
  // The state asks for miles, Fahrenheit and gallons, so keeping the metric units shows that the
  // numbers were not used. The date and time come from another entry and still follow 1,3.
  WriteState("units=1,1,1\ntimedate=1,3\n");
  MMI::SettingsList list(true);
  ApplicationStatus::updateSettings(&list);
  EXPECT_EQ(list.getDistance(), MMI::UDISTANCE_KILOMETERS);
  EXPECT_EQ(list.getTemperature(), MMI::UTEMPERATURE_CELSIUS);
  EXPECT_EQ(list.getContents(), MMI::UCONTENTS_LITERS);
  EXPECT_EQ(list.getDateFormat(), L"yy-MM-dd ");
  EXPECT_EQ(list.getTimeFormat(), L"hh:mm t");
}

TEST_F(HeadUnitTest, WithoutTheFormatsEntryBothPatternsAreEmpty) {
  ScopedEnv hide("HEADUNIT_HIDE_EXPORTS", "TruComm3P:GetTimeDateFormat");
  WriteState("timedate=1,3\n");
  MMI::SettingsList list(true);
  // Both patterns are filled beforehand so that the empty results below prove an overwrite. Unlike
  // the units, which stay when their entry is absent, the patterns do not survive.
  list.setDateFormat(L"dd.MM.yy");
  list.setTimeFormat(L"HH:mm");
  ApplicationStatus::updateSettings(&list);
  EXPECT_EQ(list.getDateFormat(), L"");
  EXPECT_EQ(list.getTimeFormat(), L"");
}

TEST_F(HeadUnitTest, WithoutTheLibraryTheLanguageIsStillImported) {
  ScopedEnv hide("HEADUNIT_HIDE_LIBRARIES", "TruComm3P");
  // The language comes from the system's ini file and not from the library, which is why it can be
  // imported with the library hidden.
  WriteSystemIni("langid=0x407\n");
  MMI::SettingsList list(true);
  // Miles differs from the kilometres a new list starts with, so finding it afterwards shows that
  // the units were left alone.
  list.setDistance(MMI::UDISTANCE_MILES);
  ApplicationStatus::updateSettings(&list);
  EXPECT_EQ(list.getDistance(), MMI::UDISTANCE_MILES);
  EXPECT_EQ(list.getDateFormat(), L"");
  EXPECT_EQ(StoredSetting(L"trumoshelllanguage"), L"de");
}

// ---- calls to the head unit ----

TEST_F(HeadUnitTest, EachCallReachesItsEntryWithItsLogLine) {
  HWND window = NoticeWindow();
  // Registering the window makes calls and may log. Both records are emptied straight afterwards,
  // so the first row sees nothing but its own traces.
  ApplicationStatus::setHwnd(window);
  NewTrumoCalls();
  NewLogEntries();
  // The two lists are compared exactly. An empty logged list therefore means the call must stay
  // silent in the log, and navigateTo, with both lists empty, must answer 0 without reaching the
  // head unit at all.
  struct Row {
    const char* name;
    // A std::function rather than a plain pointer, since the setCurrentWnd row captures the
    // window.
    std::function<void()> act;
    std::vector<std::string> logged;
    std::vector<std::string> calls;
  } rows[] = {
      {"sendVideoRequest",
       [] { ApplicationStatus::sendVideoRequest(); },
       {"TRUMO: ClientArbVideoRequest"},
       {"ClientArbVideoRequestToken 82 -> 0"}},
      {"sendVideoRelease",
       [] { ApplicationStatus::sendVideoRelease(); },
       {"TRUMO: Releasing the video"},
       {"ClientArbVideoReleaseToken 82 -> 0"}},
      {"setCurrentWnd",
       [&] { ApplicationStatus::setCurrentWnd(window); },
       {"TRUMO: Setting current window handle (" + Number(window) + ")"},
       {"SetCurrentForegroundWnd " + Number(window) + " -> 0"}},
      {"startNavigation", [] { ApplicationStatus::startNavigation(); }, {}, {"ClientArbVideoRequestToken 80 -> 0"}},
      {"sendAudioRequest", [] { ApplicationStatus::sendAudioRequest(); }, {}, {"ClientArbAudioRequest - -> 0"}},
      {"sendAudioRelease", [] { ApplicationStatus::sendAudioRelease(); }, {}, {"ClientArbAudioRelease - -> 0"}},
      {"setHarbinetSms", [] { ApplicationStatus::setHarbinetSms(true); }, {}, {"SetHarbinetSms 1 -> 0"}},
      {"notifyOtaAvailable", [] { ApplicationStatus::notifyOtaAvailable(); }, {}, {"NotifyOtaAvalaible - -> 0"}},
      {"appIsReady", [] { ApplicationStatus::appIsReady(); }, {}, {"AppIsReady - -> 0"}},
      {"sendVRQWakeUp", [] { ApplicationStatus::sendVRQWakeUp(); }, {}, {"SendVRQWakeUp - -> 0"}},
      {"setPendingActivitityStatus",
       [] { ApplicationStatus::setPendingActivitityStatus(1); },
       {},
       {"SetPendingActivitityStatus 1 -> 0"}},
      {"navigateTo", [] { EXPECT_EQ(ApplicationStatus::navigateTo(45503334, 7501389, L"x"), 0); }, {}, {}},
  };
  for (const Row& row : rows) {
    row.act();
    EXPECT_EQ(NewLogEntries(), row.logged) << row.name;
    EXPECT_EQ(NewTrumoCalls(), row.calls) << row.name;
  }
}

TEST_F(HeadUnitTest, TheMmisOwnUnitsAndIdentifierAreFixed) {
  // The numbers are chosen opposite to the expected answers: distance 0 against 1, the other four
  // 1 against 0. An answer taken from the head unit would therefore fail.
  WriteState("units=0,1,1\ntimedate=1,1\n");
  MMI::SettingsList list(true);
  ApplicationStatus::updateSettings(&list);
  EXPECT_EQ(ApplicationStatus::getDistance(), 1);
  EXPECT_EQ(ApplicationStatus::getTemperature(), 0);
  EXPECT_EQ(ApplicationStatus::getCapacity(), 0);
  EXPECT_EQ(ApplicationStatus::getDateFormat(), 0);
  EXPECT_EQ(ApplicationStatus::getTimeFormat(), 0);
  // The same 82 that goes out with the video token requests and releases.
  EXPECT_EQ(ApplicationStatus::getHarbiNetId(), 82u);
  EXPECT_FALSE(ApplicationStatus::hasFocus());
  ApplicationStatus::setFocus(true);
  EXPECT_TRUE(ApplicationStatus::hasFocus());
  // A new instance starts afresh.
  ApplicationStatus::cleanupInstanceAS();
  EXPECT_FALSE(ApplicationStatus::hasFocus());
}

}  // namespace
}  // namespace panelcoretest
