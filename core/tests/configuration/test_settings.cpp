// The user settings in the running program: the switches computed from the
// list, the index behind function 28, saving, restoring and the merge of
// the user's own file over the defaults.
#include "configuration_fixture.h"

#include <map>
#include <regex>
#include <sstream>

namespace configtest {
namespace {

// Follows the user settings through the running program by comparing plain lists of items. At the
// start the user's file is merged over the defaults; the display switches are computed from that
// list, and function 28 answers from a separate index. Setting switches changes the list, saving
// writes it to the user's file, and the index keeps its old values until the switches are applied
// or the defaults restored. The helpers turn files, popup records and linked lists into vectors,
// so that one comparison covers order and content.
struct Item {
  std::string idd;
  LONG id, pelmdisp, icdisp, beep, lock, tx;
};

// The defaults of the shipped configuration set.
std::vector<Item> SetDefaults() {
  return {{"GearShiftDown", 905, 1, 1, 1, 0, 0},       {"GearShiftUp", 910, 1, 1, 1, 0, 0},
          {"GearShiftInfo", 999, 1, 1, -1, 0, 0},      {"GoodAuxBrakeUse", 920, 1, 1, 2, 0, 1},
          {"GoodStopApproach", 925, 1, 1, 2, 0, 1},    {"GoodShifting", 930, 1, 1, 2, 0, 1},
          {"HighEngineSpeed", 935, 1, 1, 3, 0, 1},     {"AuxBrakeUnused", 940, 1, 1, 4, 0, 1},
          {"PoorStopApproach", 945, 1, 1, 2, 0, 1},    {"GearHunting", 950, 1, 1, 3, 0, 1},
          {"PoorAnticipation", 955, 1, 1, 3, 0, 1},    {"CruiseControlAdvice", 960, 1, 1, 3, 0, 1},
          {"WellDone", 990, 1, 1, 5, 0, 0},            {"AttentionWarning", 995, 1, 1, 6, 0, 0},
          {"ScoreBResetQuestion", 980, 1, 0, -1, 0, 0}, {"FactorySettingsQuestion", 984, 1, 0, -1, 0, 0}};
}

// Returns a reference into the given vector, so an assignment changes the expected list in place.
// An unknown identifier throws and ends the test instead of changing nothing.
Item& Find(std::vector<Item>& items, LONG id) {
  for (Item& item : items) {
    if (item.id == id) return item;
  }
  throw std::out_of_range("no such item");
}

std::string SettingsXml(const std::vector<Item>& items) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserSettingsConfig>\n";
  for (const Item& i : items) {
    xml << "<prm idd=\"" << i.idd << "\" id=\"" << i.id << "\" pelmdisp=\"" << i.pelmdisp << "\" icdisp=\""
        << i.icdisp << "\" beep=\"" << i.beep << "\" lock=\"" << i.lock << "\" tx=\"" << i.tx << "\" />\n";
  }
  xml << "</UserSettingsConfig>";
  return xml.str();
}

// The items of a written settings file, in file order.
std::vector<Item> ParseSettingsFile(const std::string& text) {
  // The pattern fixes the order and spacing of the attributes. A row written differently is
  // skipped without notice, and shows up as a missing item when the lists are compared.
  static const std::regex row(
      R"re(<prm idd="([^"]*)" id="(-?\d+)" pelmdisp="(-?\d+)" icdisp="(-?\d+)" beep="(-?\d+)" lock="(-?\d+)" tx="(-?\d+)" />)re");
  std::vector<Item> items;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    items.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]),
                     std::stoi(m[7])});
  }
  return items;
}

// EXPECT_EQ on vectors of items needs this comparison.
bool operator==(const Item& a, const Item& b) {
  return a.idd == b.idd && a.id == b.id && a.pelmdisp == b.pelmdisp && a.icdisp == b.icdisp && a.beep == b.beep &&
         a.lock == b.lock && a.tx == b.tx;
}
// Found by the test library through the argument's namespace, so a failed comparison prints
// readable items instead of raw bytes.
void PrintTo(const Item& i, std::ostream* out) {
  *out << i.idd << "/" << i.id << " p" << i.pelmdisp << " i" << i.icdisp << " b" << i.beep << " l" << i.lock << " t"
       << i.tx;
}

// Function 28 for one popup: words 4 to 9, or nothing when not found.
std::vector<DWORD> Popup(LONG id, DWORD selector = 0, DWORD gearShift = 0) {
  // The identifier counts while the selector is 0; with selector 2 the gear-shift word picks the
  // item instead. In the six words returned, the first is the cluster display, the third the tone
  // and the fourth the screen display. Item 920 of the defaults gives 1, 1, 2, 1, 1, 1.
  DWORD record[kPopupRecordWords] = {};
  record[kPopupWordId] = static_cast<DWORD>(id);
  record[kPopupWordSelector] = selector;
  record[kPopupWordGearShift] = gearShift;
  if (CMainApplication::CallFunction(FX_SETTINGS_GET_POPUPSETTINGS, record) != TM_SUCCESS) return {};
  // The end pointer lies one past the last word wanted, hence the + 1.
  return std::vector<DWORD>(record + kPopupWordIcDisplay, record + kPopupWordTx + 1);
}

std::vector<DWORD> Switches() {
  SettingsBlock block{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_GET_DISPLAYFLAGS, &block), TM_SUCCESS);
  // The tests compare these nine words by position, so a change of order here must be made in each
  // expected list.
  return {block.GearShiftLocked, block.EventPopupsLocked, block.AttentionLocked,  block.VkrDisabled,
          block.GsiOnCluster,    block.GsiOnScreen,       block.DsPopupOnCluster, block.DsPopupOnScreen,
          block.AttentionSupport};
}

// Function 29 as the settings presenter calls it.
std::vector<Item> MergedList() {
  // The first item lives on the stack and the function hangs the rest behind it.
  UserSettingItem first{};
  std::vector<Item> items;
  if (CMainApplication::CallFunction(FX_GETCONFIG_USERSETTINGS, &first) == TM_SUCCESS) {
    for (const UserSettingItem* i = &first; i != nullptr; i = i->next) {
      items.push_back({hu::WideToUtf8(i->idd), i->id, i->pelmdisp, i->icdisp, i->beep, i->lock, i->tx});
    }
  }
  // Frees the items behind the first, which is a local variable and must not be freed. The values
  // have been copied by then.
  FreeListAfter(&first);
  return items;
}

// The nine driving events that share the event popup switches.
const std::vector<LONG> kEvents = {920, 925, 930, 935, 940, 945, 950, 955, 960};
constexpr char kUserFile[] = "user/TQV_Pelmaris/Config/UserSettingConfig.xml";
constexpr char kDefaultsFile[] = "user/TQV_Pelmaris/Config/DefaultSettings.xml";

TEST(Settings, TheSetsDefaultsShowEverywhereAndSaveTheSwitchesChanged) {
  RealShell shell;
  shell.Start();
  EXPECT_EQ(Switches(), (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Word(FX_SETTINGS_GET_TXENABLED), 1u);
  EXPECT_EQ(Word(FX_SETTINGS_GET_DSPOPUPS_ENABLED), 1u);

  // The gear-shift selector takes 910 whatever word 1 holds.
  EXPECT_EQ(Popup(920, 2, 1), (std::vector<DWORD>{1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(CountDebugText(L"(SETTINGSPRESENTER) Settings found for Popup ID 910, ToneID = 1\r\n"), 1u);
  EXPECT_EQ(Popup(920, 2, 2), Popup(905));
  EXPECT_TRUE(Popup(920, 2, 3).empty());  // identifier 0
  // Tone -1 comes back as the largest DWORD, with the word before it 0.
  EXPECT_EQ(Popup(999), (std::vector<DWORD>{1, 0, static_cast<DWORD>(-1), 1, 0, 0}));
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_GET_POPUPSETTINGS, nullptr), TM_NOT_MINE);

  // Event popups off the screen.
  SettingsBlock flags{};
  // The members not named stay 0, among them DsPopupOnScreen, which is the change under test.
  flags.GsiOnCluster = flags.GsiOnScreen = flags.DsPopupOnCluster = flags.AttentionSupport = 1;
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_SET_DISPLAYFLAGS, &flags), TM_SUCCESS);
  // The index still shows the former values.
  EXPECT_EQ(Popup(920), (std::vector<DWORD>{1, 1, 2, 1, 1, 1}));
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_SAVE, nullptr), TM_SUCCESS);
  std::vector<Item> expected = SetDefaults();
  // Switching the popups off the screen clears pelmdisp of the nine events and leaves the other
  // items as they were.
  for (LONG id : kEvents) Find(expected, id).pelmdisp = 0;
  EXPECT_EQ(ParseSettingsFile(shell.Read(kUserFile)), expected);
  EXPECT_EQ(Popup(920), (std::vector<DWORD>{1, 1, 2, 1, 1, 1}));
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_APPLY_DISPLAYFLAGS, nullptr), TM_SUCCESS);
  // The fourth word is now 0, because applying the switches brought the index up to date.
  EXPECT_EQ(Popup(920), (std::vector<DWORD>{1, 1, 2, 0, 1, 1}));
  EXPECT_EQ(Word(FX_SETTINGS_GET_DSPOPUPS_ENABLED), 1u);  // still on the cluster

  // The null answers differ from function to function, so each is pinned down separately.
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_SET_DISPLAYFLAGS, nullptr), TM_ERR_EMPTY_SETTINGS_LIST);
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_GET_DISPLAYFLAGS, nullptr), TM_ERR_EMPTY_SETTINGS_LIST);
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_GET_SETTINGSBLOCK, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_GET_DSPOPUPS_ENABLED, nullptr), TM_ERR_GENERIC_ERROR);
}

TEST(Settings, TheUserFileOverridesOnlyWhatTheDefaultsLeaveOpen) {
  RealShell shell;
  std::vector<Item> defaults = SetDefaults();
  Find(defaults, 920).pelmdisp = -2;  // fixed on
  Find(defaults, 925).lock = 1;       // the user cannot change it
  // With no item at tx 1, the transmit switch below must be 0; the -1 that the user's file gives
  // 930 does not count as on.
  for (Item& item : defaults) item.tx = 0;
  std::vector<Item> user = {{"Mine", 920, 0, 1, 7, 0, 0},  {"Mine", 925, 0, 0, 9, 0, 0},
                            {"Mine", 930, 1, 1, 8, 0, -1}, {"Mine", 935, 1, 0, 3, 0, 0}};
  shell.Write(kDefaultsFile, SettingsXml(defaults));
  shell.Write(kUserFile, SettingsXml(user));
  shell.Start();
  ASSERT_TRUE(hu::MessageBoxRecords().empty());

  // The user's 920 replaces name and tone, but the fixed -2 survives the user's 0. The entry for
  // 925 is dropped whole because the default is locked. 930 and 935 are taken over as written.
  std::vector<Item> expected = defaults;
  Find(expected, 920) = {"Mine", 920, -2, 1, 7, 0, 0};
  Find(expected, 930) = {"Mine", 930, 1, 1, 8, 0, -1};
  Find(expected, 935) = {"Mine", 935, 1, 0, 3, 0, 0};
  EXPECT_EQ(MergedList(), expected);

  // Eight of nine events on the cluster: the switch is off, the lock word set.
  EXPECT_EQ(Switches(), (std::vector<DWORD>{0, 1, 0, 0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(Word(FX_SETTINGS_GET_TXENABLED), 0u);
  // Before the switches are applied, 940 is still on the cluster in the index although the common
  // switch is already off.
  EXPECT_EQ(Popup(940)[0], 1u);
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_APPLY_DISPLAYFLAGS, nullptr), TM_SUCCESS);
  // Applying gives the common switch to each event: 935 alone was off the cluster, and now all
  // nine are. For 920 the fixed -2 reads as plain 1.
  for (LONG id : kEvents) {
    const auto words = Popup(id);
    ASSERT_EQ(words.size(), 6u) << id;
    EXPECT_EQ(words[0], 0u) << id;  // off the cluster
    EXPECT_EQ(words[3], 1u) << id;  // still on the screen
  }
}

TEST(Settings, GearShiftOnTheScreenNeedsItOnTheCluster) {
  RealShell shell;
  std::vector<Item> defaults = SetDefaults();
  // One of the three gear-shift items off the screen is enough to turn GsiOnScreen to 0, while
  // GsiOnCluster stays 1. Applying then takes 910 and 999 off the screen as well.
  Find(defaults, 905).pelmdisp = 0;
  shell.Write(kDefaultsFile, SettingsXml(defaults));
  shell.Start();
  EXPECT_EQ(Switches(), (std::vector<DWORD>{0, 0, 0, 0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_APPLY_DISPLAYFLAGS, nullptr), TM_SUCCESS);
  for (LONG id : {905, 910, 999}) {
    const auto words = Popup(id);
    ASSERT_EQ(words.size(), 6u) << id;
    EXPECT_EQ(words[0], 1u) << id;
    EXPECT_EQ(words[3], 0u) << id;
  }
}

TEST(Settings, RestoringKeepsTheUsersLockedItemsAndRewritesTheFile) {
  RealShell shell;
  // The two entries differ in their lock value: 940 has 1 and survives the restore, 945 has 0 and
  // returns to its default, tone 8 becoming 2.
  std::vector<Item> user = {{"Kept", 940, 1, 1, 9, 1, 0}, {"Dropped", 945, 1, 1, 8, 0, 0}};
  shell.Write(kUserFile, SettingsXml(user));
  shell.Start();
  EXPECT_EQ(Popup(945), (std::vector<DWORD>{1, 1, 8, 1, 0, 0}));
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_RESTORE_DEFAULTS, nullptr), TM_SUCCESS);
  std::vector<Item> expected = SetDefaults();
  Find(expected, 940) = {"Kept", 940, 1, 1, 9, 1, 0};
  EXPECT_EQ(ParseSettingsFile(shell.Read(kUserFile)), expected);
  // The index was rebuilt from the restored list.
  EXPECT_EQ(Popup(945), (std::vector<DWORD>{1, 1, 2, 1, 1, 1}));
  EXPECT_EQ(Popup(940), (std::vector<DWORD>{1, 1, 9, 1, 0, 0}));
}

TEST(Settings, RestoringCompletesAShortListAndReportsAFailedWrite) {
  RealShell shell;
  shell.Start();
  // A single blank item is enough: the function fills it and adds the other 15 of the 16 defaults
  // behind it, which the caller then has to free.
  UserSettingItem single{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_PARSER_RESTOREDEFAULT_SETTINGS, &single), TM_SUCCESS);
  std::vector<Item> restored;
  for (const UserSettingItem* i = &single; i != nullptr; i = i->next) {
    restored.push_back({hu::WideToUtf8(i->idd), i->id, i->pelmdisp, i->icdisp, i->beep, i->lock, i->tx});
  }
  FreeListAfter(&single);
  EXPECT_EQ(restored, SetDefaults());
  EXPECT_EQ(ParseSettingsFile(shell.Read(kUserFile)), SetDefaults());

  EXPECT_EQ(CMainApplication::CallFunction(FX_PARSER_RESTOREDEFAULT_SETTINGS, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebugText(L"\r\nERROR TQV PARSER MODULE :  Fail Update UserSetting Null poiter recived\r\n"), 1u);

  // The writer's temporary file cannot be made: the user file stays.
  const std::string before = shell.Read(kUserFile);
  // A folder now has the name of the temporary file, so the writer cannot open it; the folder
  // inside keeps it from being empty.
  std::filesystem::create_directories(shell.Path("user/TQV_Pelmaris/Config/NewUserSettingConfig.xml/blocked"));
  UserSettingItem again{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_PARSER_RESTOREDEFAULT_SETTINGS, &again), TM_ERR_CONFIG_INCOMPLETE);
  // The list is released after the error as well, since items may have been added before the write
  // failed.
  FreeListAfter(&again);
  EXPECT_EQ(CountDebugText(L"\r\nERROR TQV PARSER MODULE :  Fail Update UserSetting configuration file \r\n"), 1u);
  EXPECT_EQ(shell.Read(kUserFile), before);
  // Saving meets the same blocked file but answers with the generic error.
  EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_SAVE, nullptr), TM_ERR_GENERIC_ERROR);
}

}  // namespace
}  // namespace configtest
