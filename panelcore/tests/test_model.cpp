// The shared model: construction, folders, the MMI log, the module table,
// values, trailers, texts and sounds.
#include "panelcore_fixture.h"

#include <panelcore/audio_player.h>
#include <panelcore/control_registry.h>
#include <panelcore/model.h>

#include <platform/clock.h>

#include <regex>

namespace panelcoretest {
namespace {

using MMI::Model;

// The code base ends in a backslash, so the folder name is appended without one.
const std::wstring kSounds = std::wstring(kCodeBase) + L"Sounds";
constexpr char kLogFile[] = "user/DUNVEL/Logs/LogFile.txt";
constexpr char kOldLogFile[] = "user/DUNVEL/Logs/LogOld.txt";

class SharedModel : public PanelcoreTest {
 protected:
  // The model as Startup leaves it: created, then given its code base.
  Model* Start() {
    Model* model = Model::getInstance();
    model->SetCodeBase(kCodeBase);
    return model;
  }
};

// ---- construction ----

struct Construction {
  HINSTANCE module = nullptr;
  Model* modelSeen = nullptr;
  bool versionPublishedBefore = true;
  bool settingsKeyBefore = false;
  int calls = 0;
};
// RecordRegistration receives the module handle and nothing else, so it leaves its findings in
// this global.
Construction g_construction;

void RecordRegistration(HINSTANCE module) {
  g_construction.module = module;
  ++g_construction.calls;
  std::wstring version;
  // Asks whether the version can already be read from the registry; at this point it must not be,
  // since it is published after the controls are registered.
  g_construction.versionPublishedBefore =
      hu::RegReadString(HKEY_LOCAL_MACHINE, kHarbinetKey, L"Version", version) == ERROR_SUCCESS;
  HKEY key = nullptr;
  g_construction.settingsKeyBefore = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) == 0;
  RegCloseKey(key);
  // This call is nested in the getInstance that is building the model. It has to answer the
  // unfinished object, without making a second one or waiting for the first.
  g_construction.modelSeen = Model::getInstance();  // a registration may use the model made so far
}

TEST_F(SharedModel, ConstructionRegistersControlsThenPublishesTheVersion) {
  // The list of registrations is one per process: added once, counted
  // afresh for this construction.
  static const bool added = (MMI::AddControlRegistration(RecordRegistration), true);
  (void)added;
  // Cleared before the first getInstance here, so that the count of 1 belongs to this
  // construction.
  g_construction = {};
  Model* model = Model::getInstance();
  EXPECT_EQ(Model::getInstance(), model);

  EXPECT_EQ(g_construction.calls, 1);
  EXPECT_NE(g_construction.module, nullptr);
  EXPECT_EQ(g_construction.module, GetModuleHandleW(L"Panelcore"));
  EXPECT_EQ(g_construction.modelSeen, model);
  EXPECT_TRUE(g_construction.settingsKeyBefore);
  EXPECT_FALSE(g_construction.versionPublishedBefore);

  std::wstring version;
  ASSERT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, kHarbinetKey, L"Version", version), ERROR_SUCCESS);
  EXPECT_EQ(version, L"1.0.45.1045");
  // 22 bytes are the 11 characters of "1.0.45.1045" at two bytes each, so the stored size does not
  // count the closing zero.
  EXPECT_EQ(ValueShape(kHarbinetKey, L"Version"), std::make_pair(DWORD{REG_SZ}, DWORD{22}));
  EXPECT_STREQ(model->GetAppVersion().toString(), L"1.0.45.1045");
}

TEST_F(SharedModel, StartsWithItsInitialValues) {
  // Taken without Start(), because the code base must still be empty here; the customer path has
  // its value regardless.
  Model* model = Model::getInstance();
  EXPECT_EQ(model->getSwitch(), -1);
  EXPECT_EQ(model->GetMMIUpdateProgress(), -1);
  EXPECT_EQ(model->GetSKXUpdateProgress(), -1);
  EXPECT_EQ(model->GetActiveModuleID(), MMI::LANDINGID);
  EXPECT_EQ(model->GetCustomerFilePath(), L"\\user\\DUNVEL\\Customer\\");
  EXPECT_EQ(model->GetCodeBase(), L"");
  EXPECT_FALSE(model->exitMenuItemEnabled() || model->bypassLauncherEnabled() || model->useDebugMode() ||
               model->cmuxLogEnabled() || model->HasUnreadMessagesOrJobs());
  EXPECT_EQ(model->GetGPSStatus(), MMI::GPS_STATUS_NONE);
  // The clock took its formats from the empty settings.
  EXPECT_EQ(model->getTimeFormat(true), L"HH:mm");
  EXPECT_EQ(model->getDateFormat(true), L"dd-MM");
  EXPECT_EQ(model->getDateFormat(false), L"dd-MM");
  EXPECT_EQ(model->getDayLight(), 0);
}

// ---- folders ----

TEST_F(SharedModel, FoldersFollowTheCodeBase) {
  Model* model = Start();
  EXPECT_EQ(model->GetLogBase(), L"\\user\\DUNVEL\\Logs\\");
  EXPECT_EQ(model->GetImageFolderPath(), L"\\user\\DUNVEL\\Apps\\MMI\\ImagesVGA2");
  EXPECT_EQ(model->GetOVImageFolderPath(), L"\\user\\DUNVEL\\Apps\\MMI\\ImagesOV");
  EXPECT_EQ(model->GetSoundFolderPath(), kSounds);
  EXPECT_EQ(model->GetResourcesFolderPath(), L"\\user\\DUNVEL\\Apps\\MMI\\Resources");
  wchar_t buffer[MAX_PATH];
  model->GetResourcesFolderPath(buffer);
  EXPECT_STREQ(buffer, L"\\user\\DUNVEL\\Apps\\MMI\\Resources");
  // 400 characters do not fit a buffer of MAX_PATH, so the copy ends after MAX_PATH - 1 characters
  // and its closing zero.
  model->SetCodeBase(L"\\a\\" + std::wstring(400, L'x') + L"\\");
  model->GetImageFolderPath(buffer);  // cut to the buffer
  EXPECT_EQ(std::wcslen(buffer), size_t{MAX_PATH - 1});

  // The log base is what stands before the first "Apps", followed by "Logs\". "\Apps\MMI\Apps\" is
  // cut at the first match and gives "\Logs\". "Appstore" begins with the same four letters and
  // matches too, while "Applications" does not; without a match the relative "Logs\" is left.
  const struct {
    const wchar_t* codeBase;
    const wchar_t* logBase;
  } cases[] = {{L"\\user\\DUNVEL\\Apps\\", L"\\user\\DUNVEL\\Logs\\"},
               {L"\\Apps\\MMI\\Apps\\", L"\\Logs\\"},
               {L"\\Storage Card\\MMI\\", L"Logs\\"},
               {L"\\user\\Applications\\", L"Logs\\"},
               {L"\\user\\Appstore\\", L"\\user\\Logs\\"}};
  for (const auto& c : cases) {
    model->SetCodeBase(c.codeBase);
    EXPECT_EQ(model->GetLogBase(), c.logBase) << c.codeBase;
  }
  model->SetCustomerFilePath(L"\\user\\DUNVEL\\Apps\\MMI\\Customer\\");
  EXPECT_EQ(model->GetCustomerFilePath(), L"\\user\\DUNVEL\\Apps\\MMI\\Customer\\");
}

// ---- the log ----

TEST_F(SharedModel, LogEntriesCarryUtcTimeAndCategory) {
  Model* model = Start();
  // AddLog does not create its folder; without this step the entries would be lost.
  MakeFolder("user/DUNVEL/Logs");
  // The clock is fixed so that the time in front of the entries is known to the second.
  SetClock(2012, 12, 12, 21, 33, 24);
  model->AddLog(L"HarbiNet", L"Starting MMI...");
  // In a wide format %S takes a narrow string. The file has one byte per character: the euro sign
  // becomes 0x80 as in Windows-1252, and the letter that has no place there becomes a question
  // mark.
  model->AddLog(L"Shell", L"%s %d %S", L"Caf\u00E9 \u20AC \u0141", 5, "narrow");
  model->AddLog(std::string("Com"), "%s=%d", "channel", 12);
  model->AddEvent(MMI::EventType(2), L"MMI", L"Reset %s", L"1.0.45.1045");
  model->AddEvent(MMI::EventType(1), "Login", "driver %d", 2);
  // The overload for strings takes its text as it is, so the "%d" reaches the file unread. The
  // event type does not show in any of the lines.
  model->AddEvent(MMI::EventType(3), std::string("Raw"), std::string("100%d"));
  model->AddDebugLog(L"Debug", L"never written");
  EXPECT_EQ(ReadBytes(kLogFile),
            "12-12 21:33:24 HarbiNet: Starting MMI...\n"
            "12-12 21:33:24 Shell: Caf\xE9 \x80 ? 5 narrow\n"
            "12-12 21:33:24 Com: channel=12\n"
            "12-12 21:33:24 MMI: Reset 1.0.45.1045\n"
            "12-12 21:33:24 Login: driver 2\n"
            "12-12 21:33:24 Raw: 100%d\n");
}

TEST_F(SharedModel, ALongTextIsCutTo511Characters) {
  Model* model = Start();
  MakeFolder("user/DUNVEL/Logs");
  model->AddLog(L"Long", L"%s", std::wstring(700, L'w').c_str());
  model->AddLog(std::string("Long"), "%s", std::string(700, 'n').c_str());
  const std::string log = ReadBytes(kLogFile);
  // Searching from the category to the line end pins the length: one character more or less would
  // break the match.
  EXPECT_NE(log.find(" Long: " + std::string(511, 'w') + "\n"), std::string::npos);
  EXPECT_NE(log.find(" Long: " + std::string(511, 'n') + "\n"), std::string::npos);
}

TEST_F(SharedModel, ALogOverOneMebibyteBecomesTheOldLog) {
  Model* model = Start();
  // Exactly the limit, which is not yet over it: the next entry is still appended here and the old
  // log stays.
  const std::string full(1048576, 'a');
  WriteBytes(kLogFile, full);
  WriteBytes(kOldLogFile, "older\n");
  model->AddLog(L"T", L"kept");
  EXPECT_EQ(ReadBytes(kOldLogFile), "older\n");
  // 23 is the length of the entry: 14 for the time, 4 for " T: ", 4 for "kept" and 1 for the line
  // end.
  EXPECT_EQ(std::filesystem::file_size(Host(kLogFile)), 1048576u + 23);

  // The file is now over the limit, so it replaces the old log, and "older" is gone. The entry
  // itself opens the new file; "moved" is one letter longer than "kept", hence 24.
  model->AddLog(L"T", L"moved");
  EXPECT_EQ(ReadBytes(kOldLogFile).size(), 1048576u + 23);
  const std::string fresh = ReadBytes(kLogFile);
  EXPECT_EQ(fresh.size(), 24u);
  // The clock is not fixed in this test, so the 14 characters of the time are skipped.
  EXPECT_EQ(fresh.substr(14), " T: moved\n");
}

TEST_F(SharedModel, WithoutACodeBaseTheLogGoesToTheRelativeLogsFolder) {
  Model* model = Model::getInstance();
  model->AddLog(L"T", L"lost");  // the log base is empty: "LogFile.txt" below the root
  EXPECT_NE(ReadBytes("LogFile.txt").find(" T: lost\n"), std::string::npos);
  model->SetCodeBase(L"\\Storage Card\\MMI\\");
  model->AddLog(L"T", L"missing folder");  // lost silently
  // Once the folder exists the same log base works; the entry before it was not kept for later.
  MakeFolder("Logs");
  model->AddLog(L"T", L"relative");
  EXPECT_NE(ReadBytes("Logs/LogFile.txt").find(" T: relative\n"), std::string::npos);
}

TEST_F(SharedModel, EntriesOfTwoThreadsNeverInterleave) {
  Model* model = Start();
  MakeFolder("user/DUNVEL/Logs");
  auto writer = [model](const wchar_t* category) {
    for (int i = 0; i < 1000; ++i) model->AddLog(category, L"entry %d of %s", i, L"a writer thread");
  };
  std::thread one(writer, L"One");
  std::thread two(writer, L"Two");
  one.join();
  two.join();

  std::istringstream log(ReadBytes(kLogFile));
  // A line must match as a whole, so two entries mixed into one, or one broken in two, fail here.
  // The counts below show that none is missing either.
  const std::regex whole(R"(\d\d-\d\d \d\d:\d\d:\d\d (One|Two): entry \d+ of a writer thread)");
  std::map<std::string, int> perWriter;
  std::string line;
  while (std::getline(log, line)) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
    // The category starts at 15, behind the 14 characters of the time and a blank, and both names
    // are three letters long.
    ++perWriter[line.substr(15, 3)];
  }
  EXPECT_EQ(perWriter, (std::map<std::string, int>{{"One", 1000}, {"Two", 1000}}));
}

TEST_F(SharedModel, WorkflowLogLinesGoBesideTheCode) {
  Model* model = Start();
  MakeFolder("user/DUNVEL/Apps/MMI");
  model->AddWorkflowLog(L"Job 12 accepted");
  model->AddWorkflowLog(L"\u00C4nderung");
  // Workflow lines have neither time nor category, and here too a character takes one byte: the
  // umlaut is C4.
  EXPECT_EQ(ReadBytes("user/DUNVEL/Apps/MMI/workflow.txt"), "Job 12 accepted\n\xC4nderung\n");
}

// ---- channel status, module table, values ----

TEST_F(SharedModel, AChannelBitStaysVisibleThroughOneReset) {
  Model* model = Start();
  model->SetCMuxStatus(5);
  model->ResetCMuxStatus();
  model->SetCMuxStatus(2);
  // The first reset kept 5 as the previous state, so 5 and 2 read together as 7. The second reset
  // drops the 5 and keeps the 2.
  EXPECT_EQ(model->GetCMuxStatus(), 7);
  model->ResetCMuxStatus();
  EXPECT_EQ(model->GetCMuxStatus(), 2);
  EXPECT_FALSE(model->CheckCMuxStatus(TAVRIS::CMuxChannel(0)));
  // Channel n is bit n, so the value 2 means channel 1. Numbers outside the 32 bits, such as 40
  // and -1, answer false.
  EXPECT_TRUE(model->CheckCMuxStatus(TAVRIS::CMuxChannel(1)));
  EXPECT_FALSE(model->CheckCMuxStatus(TAVRIS::CMuxChannel(40)));
  EXPECT_FALSE(model->CheckCMuxStatus(TAVRIS::CMuxChannel(-1)));
  // The highest bit makes the int negative; channel 31 must still be found.
  model->SetCMuxStatus(int(0x80000000u));
  EXPECT_TRUE(model->CheckCMuxStatus(TAVRIS::CMuxChannel(31)));
}

TEST_F(SharedModel, TheModuleTableAnswersNamesAndIds) {
  Model* model = Start();
  // The name "Workflow" stands at 10 and at 12, and the search by name answers the lower id. Names
  // are compared with their case, and an unknown one gives -1.
  EXPECT_EQ(model->GetModuleID("Workflow"), 10);
  EXPECT_EQ(model->GetModuleID("workflow"), -1);
  EXPECT_EQ(model->GetModuleID("Landing"), 0);
  EXPECT_EQ(model->GetModuleID("MMITest"), 14);
  EXPECT_STREQ(model->GetModuleName(12), "Workflow");
  EXPECT_STREQ(model->GetModuleNameL(6), L"Reefline");
  // An id outside the table answers an empty text and not null, so callers can use the result
  // directly.
  EXPECT_STREQ(model->GetModuleNameL(MMI::NOMODULEID), L"");
  EXPECT_STREQ(model->GetModuleName(-1), "");

  // There are no resource files yet, so these are the built-in names; module 0 is "Landing" in the
  // table but "Shell" to the user.
  EXPECT_EQ(model->getModuleNameTranslated(13), L"Postbag");
  EXPECT_EQ(model->getModuleNameTranslated(0), L"Shell");
  EXPECT_EQ(model->getModuleNameTranslated(4), L"Message");
  WriteBytes("user/DUNVEL/Apps/MMI/Resources/Landing.en.resx",
             "<root><data name=\"Shell.miHome\"><value>Home</value></data>"
             "<data name=\"Shell.Name\"><value>Not this</value></data></root>");
  WriteBytes("user/DUNVEL/Apps/MMI/Resources/Shiftclock.de.resx",
             "<root><data name=\"Hours.Name\"><value>Lenkzeiten</value></data></root>");
  // Module 0 takes its name from "Shell.miHome"; the "Shell.Name" in the same file must be
  // ignored. Module 1 uses "Hours.Name".
  EXPECT_EQ(model->getModuleNameTranslated(0), L"Home");
  EXPECT_EQ(model->getModuleNameTranslated(1, L"de"), L"Lenkzeiten");
  // Without a language argument the one from the settings applies, here "en". There is no English
  // file for this module, so the built-in name returns although the German file exists.
  EXPECT_EQ(model->getModuleNameTranslated(1), L"Hours");
}

TEST_F(SharedModel, PlainValuesKeepWhatWasSetLast) {
  Model* model = Start();
  // Pointers to members let one loop run the same check over the pairs; a new plain value needs
  // one more row.
  const struct {
    const char* label;
    void (Model::*set)(int);
    int (Model::*get)();
  } values[] = {
      {"speed", &Model::SetSpeed, &Model::GetSpeed},
      {"noInputs", &Model::SetNoInputs, &Model::GetNoInputs},
      {"warnings", &Model::setNumberOfUnreadWarnings, &Model::getNumberOfUnreadWarnings},
      {"sending", &Model::setSendingMsg, &Model::getSendingMsg},
      {"gprs", &Model::setGPRSStatus, &Model::getGPRSStatus},
      {"mmiUpdate", &Model::SetMMIUpdateProgress, &Model::GetMMIUpdateProgress},
      {"skxUpdate", &Model::SetSKXUpdateProgress, &Model::GetSKXUpdateProgress},
      {"odometer", &Model::setOdoMeter, &Model::getOdoMeter},
      {"fuel", &Model::setFuelUsed, &Model::getFuelUsed},
      {"jobDelete", &Model::setJobDelete, &Model::getJobDelete},
  };
  // The negative value goes in first, so a setter that keeps an earlier value, or adds to it,
  // fails.
  for (const auto& v : values) {
    (model->*v.set)(-7);
    (model->*v.set)(4711);
    EXPECT_EQ((model->*v.get)(), 4711) << v.label;
  }
  model->SetApplications(0xF0000001u);
  EXPECT_EQ(model->GetApplications(), 0xF0000001u);
  model->SetGPSStatus(MMI::GPS_STATUS_CURRENT_DATA);
  EXPECT_EQ(model->GetGPSStatus(), MMI::GPS_STATUS_CURRENT_DATA);
  model->SetActiveModuleID(MMI::DASHBOARDID);
  EXPECT_EQ(model->GetActiveModuleID(), MMI::DASHBOARDID);

  EXPECT_FALSE(model->HasUnreadMessagesOrJobs());
  model->setUnreadJob(1);
  EXPECT_TRUE(model->HasUnreadMessagesOrJobs());
  // The job is taken back, so that the unread messages alone have to give the answer.
  model->setUnreadJob(0);
  model->setUnreadMsg(3);
  EXPECT_TRUE(model->HasUnreadMessagesOrJobs());
  EXPECT_EQ(model->getUnreadMsg(), 3);

  // Four capital letters have a number; other letters, the small "a" included, set the switch back
  // to -1.
  const struct {
    wchar_t letter;
    int value;
  } switches[] = {{L'D', 0}, {L'R', 1}, {L'A', 2}, {L'W', 3}, {L'x', -1}, {L'a', -1}};
  for (const auto& s : switches) {
    model->setSwitch(s.letter);
    EXPECT_EQ(model->getSwitch(), s.value);
  }

  model->enableExitMenuItem(true);
  EXPECT_TRUE(model->exitMenuItemEnabled() && model->bypassLauncherEnabled());
  // Switching off clears the launcher bypass alone; the menu item stays enabled once it has been
  // switched on.
  model->enableExitMenuItem(false);
  EXPECT_TRUE(model->exitMenuItemEnabled());
  EXPECT_FALSE(model->bypassLauncherEnabled());
  model->setDebugMode(true);
  model->enableCmuxLog(true);
  EXPECT_TRUE(model->useDebugMode() && model->cmuxLogEnabled());
}

TEST_F(SharedModel, TextsAreKeptAsGiven) {
  Model* model = Start();
  model->SetGPSLat(L"48.1234N");
  model->SetGPSQuality(L"3D");
  EXPECT_EQ(model->GetGPSLat(), L"48.1234N");
  EXPECT_EQ(model->GetGPSQuality(), L"3D");
  EXPECT_EQ(model->GetGPSLon(), L"");

  for (int id = 0; id < 4; ++id) model->setGlobalText(Model::GlobalStringId(id), L"text " + std::to_wstring(id));
  // Ids outside 0 to 3 are ignored when set and read as an empty text.
  model->setGlobalText(Model::GlobalStringId(7), L"ignored");
  model->setGlobalText(Model::GlobalStringId(-1), L"ignored");
  EXPECT_EQ(model->getGlobalText(Model::GLOBAL_TEXT_NO_RESPONSE), L"text 1");
  EXPECT_EQ(model->getGlobalText(Model::GlobalStringId(3)), L"text 3");
  EXPECT_EQ(model->getGlobalText(Model::GlobalStringId(7)), L"");
}

TEST_F(SharedModel, TextsStayWholeWhileAnotherThreadWritesThem) {
  Model* model = Start();
  const std::wstring shortText = L"N";
  // The lengths 1 and 200 lie far apart, so a half-written text would match neither.
  const std::wstring longText(200, L'E');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      model->SetGPSLat(i % 2 ? shortText : longText);
      model->setGlobalText(Model::GLOBAL_TEXT_NO_CONNECTION, i % 2 ? longText : shortText);
      model->SetCodeBase(i % 2 ? L"\\a\\Apps\\" : L"\\b\\");
    }
  });
  size_t torn = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::wstring lat = model->GetGPSLat();
    const std::wstring text = model->getGlobalText(Model::GLOBAL_TEXT_NO_CONNECTION);
    const std::wstring logs = model->GetLogBase();
    // Empty is accepted because the reader may come before the writer's first turn. For the log
    // base that early answer is the folder Start gave; "\b\" has no "Apps" and gives "Logs\".
    // Mismatches are counted and not asserted, since leaving early would destroy a thread that is
    // still running, which ends the process.
    torn += (lat.empty() || lat == shortText || lat == longText) ? 0 : 1;
    torn += (text.empty() || text == shortText || text == longText) ? 0 : 1;
    torn += (logs == L"\\user\\DUNVEL\\Logs\\" || logs == L"\\a\\Logs\\" || logs == L"Logs\\") ? 0 : 1;
  }
  // Set before the join, which would otherwise wait without end.
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0u);
}

// ---- system information ----

TEST_F(SharedModel, Build3115IsPlatformOne) {
  // Written before Start, so that the values are there when the model first looks for them.
  WriteSystemIni("os_build=3115\nmem_avail_kb=2048\n");
  Model* model = Start();
  EXPECT_EQ(model->GetPlatform(), 1);
  EXPECT_EQ(model->GetOSVersionText(), L"6.0.3115");
  EXPECT_EQ(model->GetFreenMemKb(), 2048);
}

TEST_F(SharedModel, AnyOtherBuildIsPlatformTwo) {
  // One above 3115, to show that the build is compared for equality and not by range.
  WriteSystemIni("os_build=3116\n");
  EXPECT_EQ(Start()->GetPlatform(), 2);
}

// ---- settings, units and the clock ----

TEST_F(SharedModel, SavedSettingsReachTheModelAndItsClock) {
  Model* model = Start();
  EXPECT_TRUE(model->getKilometers() && model->getCelsius());
  EXPECT_FALSE(model->getPoint());
  EXPECT_EQ(model->getLanguageCode(), L"en");
  EXPECT_EQ(model->getKeyboard(), L"qwerty48");

  MMI::SettingsList edited(true);
  edited.setDistance(MMI::UDISTANCE_MILES);
  edited.setDecimal(MMI::UDECIMAL_POINT);
  edited.setLanguageCode(L"nl");
  edited.setTZ(-300);
  edited.setDST(1);
  edited.setTimeFormat(L"hh:mm:ss tt");
  edited.setDateFormat(L"yyyy-MM-dd");
  model->saveSettings(&edited);

  EXPECT_FALSE(model->getKilometers());
  EXPECT_TRUE(model->getPoint());
  EXPECT_EQ(model->getLanguageCode(), L"nl");
  EXPECT_EQ(model->getTimezone(), -300);
  EXPECT_EQ(model->getDayLight(), 1);
  // The short forms drop the seconds and the AM/PM mark from the time, and the year from the date.
  EXPECT_EQ(model->getTimeFormat(true), L"hh:mm");
  EXPECT_EQ(model->getDateFormat(true), L"MM-dd");
  EXPECT_EQ(StoredSetting(L"language"), L"nl");

  // 12:00 UTC on 1 June 2013. An empty format means the one in the settings, and getTimeString
  // does not shift the time.
  const uint64_t t = model->getTicks(0, 0, 12, 1, 6, 2013);
  EXPECT_EQ(model->getTimeString(t, L""), L"12:00:00 PM");
  // Local time is -300 minutes for the zone and one hour more for daylight saving: 12:00 - 5:00 +
  // 1:00 = 08:00.
  EXPECT_EQ(model->getLocalTimeString(t, L"HH:mm"), L"08:00");
  // Both sides are divided by the same number, so a difference in the smaller ticks does not
  // matter.
  EXPECT_EQ(model->ParseDateTime(L"2013-06-01 12:00", L"yyyy-MM-dd HH:mm") / 600000000, t / 600000000);
  EXPECT_EQ(model->ParseToDateTime(L"2013-06-01", L"yyyy-MM-dd").wMonth, 6);
}

TEST_F(SharedModel, TemperaturesReadInTheUnitAndSeparatorOfTheSettings) {
  Model* model = Start();
  EXPECT_EQ(Model::GetUnknownTemp(), 3276.7f);
  // The marker for an unknown temperature gives an empty text. It is compared before the
  // conversion to Fahrenheit, as the same check shows further down.
  EXPECT_EQ(model->TempToString(3276.7f), L"");
  EXPECT_EQ(model->TempToString(-18.5f), L"-18,5");
  EXPECT_EQ(model->TempToString(5.0f), L"5,0");

  MMI::SettingsList edited(true);
  edited.setTemperature(MMI::UTEMPERATURE_FAHRENHEIT);
  model->saveSettings(&edited);
  // -20 x 1.8 + 32 = -4, shown with one decimal and still with a comma, because the separator is a
  // setting of its own.
  EXPECT_EQ(model->TempToString(-20.0f), L"-4,0");
  EXPECT_EQ(model->TempToString(37.0f), L"98,6");
  // The exact result, -36.85, lies halfway between two decimals, so the precision of the
  // arithmetic decides the last digit. Computing in double would change what the driver reads.
  EXPECT_EQ(model->TempToString(-38.25f), L"-36,8");  // single precision: -36.9 in double
  EXPECT_EQ(model->TempToString(3276.7f), L"");

  edited.setDecimal(MMI::UDECIMAL_POINT);
  edited.setTemperature(MMI::UTEMPERATURE_CELSIUS);
  model->saveSettings(&edited);
  EXPECT_EQ(model->TempToString(21.56f), L"21.6");
}

// ---- trailers ----

TEST_F(SharedModel, TrailersAreFoundByIdPositionAndSuccessor) {
  Model* model = Start();
  for (const wchar_t* id : {L"A", L"B", L"C"}) {
    // Made with new and not deleted here: a trailer that was accepted passes to the model, while a
    // refused one stays with the caller.
    auto* t = new MMI::Trailer;
    t->SetID(id);
    ASSERT_TRUE(model->AddTrailer(t));
  }
  MMI::Trailer duplicate;
  duplicate.SetID(L"B");
  EXPECT_FALSE(model->AddTrailer(&duplicate));  // stays with its caller
  EXPECT_EQ(model->GetTrailerCount(), 3);

  MMI::Trailer* found = nullptr;
  // The last trailer is followed by the first, and an unknown id also leads to the first.
  const struct {
    const wchar_t* from;
    const wchar_t* next;
  } successors[] = {{L"A", L"B"}, {L"B", L"C"}, {L"C", L"A"}, {L"Z", L"A"}};
  for (const auto& s : successors) {
    ASSERT_TRUE(model->GetNextTrailer(s.from, &found));
    EXPECT_EQ(found->GetID(), s.next) << s.from;
  }
  ASSERT_TRUE(model->GetTrailerByID(L"C", &found));
  EXPECT_EQ(found->GetID(), L"C");
  ASSERT_TRUE(model->GetTrailerByIndex(1, &found));
  EXPECT_EQ(found->GetID(), L"B");
  // Points to a known object, so a search that finds nothing can be seen to leave the caller's
  // pointer alone.
  MMI::Trailer* untouched = &duplicate;
  EXPECT_FALSE(model->GetTrailerByIndex(3, &untouched));
  EXPECT_FALSE(model->GetTrailerByIndex(-1, &untouched));
  EXPECT_FALSE(model->GetTrailerByID(L"Z", &untouched));
  EXPECT_EQ(untouched, &duplicate);

  model->RemoveTrailer(L"A");
  model->RemoveTrailer(L"C");
  model->RemoveTrailer(L"nothing");
  EXPECT_EQ(model->GetTrailerCount(), 1);
  EXPECT_FALSE(model->GetTrailerByID(L"A", &found));
  // B is the one trailer left and has no successor; it is not answered as its own.
  EXPECT_FALSE(model->GetNextTrailer(L"B", &found));
}

// ---- sounds ----

TEST_F(SharedModel, SoundsRespectTheMutesOfTheirCategory) {
  // Both lists count categories from 0: the 1 mutes category 2, and the fifth field gives category
  // 4 its sound. They are stored before Start, so the model finds them.
  SeedSetting(L"mutes", L"0010000");
  SeedSetting(L"sounds", L",,,,beep.wav");
  Model* model = Start();
  // The player's thread lives as long as the process and takes the sounds
  // on its own turns. On manual time it takes them only when the test says
  // so, and the test ends after its turn, not in the middle of it.
  hu::ManualClock clock;
  MMI::AudioPlayer::SetEnabled(false);  // starts the player
  ASSERT_TRUE(clock.Advance(0));
  // Category 2 is muted, with its own sound and with a given file. Category 3 has no sound of its
  // own and falls back to exclam.wav; category 4 plays beep.wav as written, without the folder. A
  // file without a category asks for no mute, and sound id 3 plays nothing. That leaves five
  // lines.
  model->Sound(MMI::WarningMsgCategory(2));
  model->Sound(L"\\x.wav", MMI::WarningMsgCategory(2));
  model->Sound(MMI::WarningMsgCategory(3));
  model->Sound(MMI::WarningMsgCategory(4));
  model->Sound(L"\\click.wav", MMI::WarningMsgCategory(1));
  model->Sound(L"\\always.wav");
  model->Sound(MMI::SOUND_EXCLAMATION);
  model->Sound(MMI::SoundID(3));
  std::vector<std::wstring> played;
  // Other parts write debug lines too, so the list is reduced to those that report a sound, in the
  // order of the calls.
  for (const std::wstring& line : DebugLines()) {
    if (line.starts_with(L"HN MMI: VLOG: PLAYSOUND: ")) played.push_back(line);
  }
  const auto line = [](const std::wstring& path) { return L"HN MMI: VLOG: PLAYSOUND: " + path + L"\r\n"; };
  EXPECT_EQ(played, (std::vector<std::wstring>{line(kSounds + L"\\exclam.wav"), line(L"beep.wav"), line(L"\\click.wav"),
                                               line(L"\\always.wav"), line(kSounds + L"\\exclam.wav")}));
  EXPECT_TRUE(clock.Advance(100));
}

}  // namespace
}  // namespace panelcoretest
