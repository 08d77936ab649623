// The settings module loaded by the harness's host on a device root with
// its own language files and sounds: the choice lists, editing through the
// page's controls, saving to the registry with the broadcast change bits,
// and leaving the page with and without changes.
#include <modhost/module_host.h>
#include <modhost/page_picture.h>

#include <panelcore/model.h>
#include <panelcore/settings_list.h>

#include <platform/registry.h>
#include <platform/text.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Each test gets a fresh host with its own root. A test writes the language files, sounds or saved
// settings it needs before Load(), then works the page through text commands. What it checks comes
// from three places: control properties, the registry, and the host's log of calls. Take() empties
// that log, so one check sees just what happened since the previous one.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed before the host is constructed, so that a value inherited from the calling shell
    // cannot influence the test.
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->SetRelay(false);
  }
  void TearDown() override { host_.reset(); }

  fs::path Resources() const { return host_->Root() / "user/DUNVEL/Apps/MMI/Resources"; }
  fs::path Sounds() const { return host_->Root() / "user/DUNVEL/Apps/MMI/Sounds"; }
  void Language(const std::string& code, const std::string& language) {
    // The language text goes in raw, as name and position in one value ("English,2"). An existing
    // file of the same code is overwritten. The keyboard entry gives each such language one
    // layout.
    std::ofstream(Resources() / ("Settings." + code + ".resx"))
        << "<root><data name=\"Language\"><value>" << language << "</value></data>"
        << "<data name=\"Settings.cbKeyboards\"><value>Letters,qwerty48</value></data></root>";
  }
  void Load() {
    ASSERT_NE(host_->Load(L"Settings"), nullptr) << host_->Error();
    // The page is shown and settled before the log is emptied; otherwise calls made while it opens
    // would turn up in a test's expected lines.
    host_->State(MMI::SETTINGSID, MMI::STATE_SHOW);
    host_->Settle();
    host_->Log().Take();
  }
  static std::string Command(const std::string& command) { return hu::xaml::Command(command + " host=Settings"); }
  static std::string Get(const std::string& path, const std::string& property) {
    const std::string answer = Command("get " + path + " " + property);
    // A bare "OK" is a property that exists but is empty, and "OK de" yields "de". Any other
    // answer becomes "<missing>", which Items() takes as the end of a list, so an empty entry does
    // not end it early.
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "<missing>";
  }
  void Click(const std::string& path) {
    ASSERT_EQ(Command("click " + path).substr(0, 2), "OK") << path;
    // Settling here lets the next Get() or log check see the effect of the click.
    host_->Settle();
  }
  // The items of a drop-down, read from its open list (closed again after).
  Lines Items(const std::string& combo) {
    // The label toggles the list, so it must be closed on entry. The combos share one
    // customComboDropDownMenu, hence the same path for the entries whichever combo is open.
    Click(combo + "Label");
    Lines items;
    for (int i = 0;; ++i) {
      const std::string item = Get("customComboDropDownMenu/@TextBlock[" + std::to_string(i) + "]", "Text");
      if (item == "<missing>") break;
      items.push_back(item);
    }
    // The second click closes the list without choosing, so a following Choose() can open it
    // again.
    Click(combo + "Label");
    return items;
  }
  // The home entry of the global menu, which leaves the page.
  void LeaveHome() {
    Click("pbApp");
    Click("menuPopup/@TextBlock[0]");
  }
  void Choose(const std::string& combo, int index) {
    // The index counts from 0 in the open list. The list must be closed beforehand, as this click
    // would close an open one.
    Click(combo + "Label");
    Click("customComboDropDownMenu/@TextBlock[" + std::to_string(index) + "]");
  }
  static std::wstring Registry(const wchar_t* value) {
    std::wstring text;
    if (hu::RegReadString(HKEY_LOCAL_MACHINE, L"Harbinet", value, text) != ERROR_SUCCESS) return L"<none>";
    return text;
  }

  std::unique_ptr<modhost::ModuleHost> host_;
};

TEST_F(SettingsTest, LanguagesAreOfferedInTheOrderOfTheirPositions) {
  Language("en", "English,2");
  Language("de", "Deutsch,1");
  // The literal is split because a hex escape swallows every hex digit after it: without the
  // break, the "a" of "ais" would join \xa7.
  Language("fr", "Fran\xc3\xa7" "ais,3");
  Load();
  EXPECT_EQ(Items("customComboLanguage"), (Lines{"Deutsch", "English", "Français"}));
}

TEST_F(SettingsTest, ALanguageWithoutPositionIsNotOffered) {
  Language("en", "English,1");
  Language("de", "Deutsch");
  Language("fr", "Fran\xc3\xa7" "ais,3");
  Load();
  EXPECT_EQ(Items("customComboLanguage"), (Lines{"English", "Français"}));
}

TEST_F(SettingsTest, TwoLanguagesWithOnePositionLeaveOneEntry) {
  // Both files claim position 1. The test leaves open which of them stays and checks the count and
  // the entry at position 2.
  Language("en", "English,1");
  Language("de", "Deutsch,1");
  Language("fr", "Fran\xc3\xa7" "ais,2");
  Load();
  const Lines offered = Items("customComboLanguage");
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[1], "Français");
}

TEST_F(SettingsTest, SoundsAreOfferedByLowerCaseNameAndPlayEvenWhenMuted) {
  // Capitals in name and extension show that the list lowers the name to "zebra", while the player
  // is still given the file's own spelling.
  std::ofstream(Sounds() / "Zebra.WAV") << "RIFF";
  Load();
  const Lines sounds = Items("customComboSounds");
  EXPECT_TRUE(std::is_sorted(sounds.begin(), sounds.end()));
  const auto zebra = std::find(sounds.begin(), sounds.end(), "zebra");
  ASSERT_NE(zebra, sounds.end());

  // The sound is chosen with category 4 already muted, which is the first play. Going to category
  // 0 and back selects category 4 again, which previews its sound and is the second.
  Choose("customComboCategories", 4);
  Click("chkMute");
  Choose("customComboSounds", static_cast<int>(zebra - sounds.begin()));
  Choose("customComboCategories", 0);
  Choose("customComboCategories", 4);  // muted, previewed all the same
  EXPECT_EQ(Get("customComboSoundsLabel", "Text"), "zebra");
  EXPECT_EQ(Get("chkMute", "IsChecked"), "True");
  // What the audio player was asked to play, as its debug lines say.
  std::string all;
  // The root is new for this test, so the debug logs hold no plays from other tests.
  for (const auto& log : fs::directory_iterator(host_->Root() / ".sim/debug")) {
    std::ifstream debug(log.path());
    all.append(std::istreambuf_iterator<char>(debug), std::istreambuf_iterator<char>());
  }
  size_t plays = 0;
  for (size_t at = 0; (at = all.find("PLAYSOUND: \\user\\DUNVEL\\Apps\\MMI\\Sounds\\Zebra.WAV", at)) != std::string::npos;
       ++at) {
    ++plays;
  }
  EXPECT_EQ(plays, 2u);  // chosen, then previewed
}

TEST_F(SettingsTest, ChoosingALanguageTranslatesAtOnceAndSavingBroadcastsIt) {
  Load();
  EXPECT_EQ(Get("lblLanguage", "Text"), "Language:");
  const Lines languages = Items("customComboLanguage");
  const auto german = std::find(languages.begin(), languages.end(), "Deutsch");
  ASSERT_NE(german, languages.end());
  // The entry is found by its text, so the test does not depend on where German stands in the
  // list.
  Choose("customComboLanguage", static_cast<int>(german - languages.begin()));
  EXPECT_EQ(Get("lblLanguage", "Text"), "Sprache:");
  EXPECT_EQ(Get("rbComma", "Content"), "Komma");
  // Several changes do not lengthen the keyboard list.
  Choose("customComboLanguage", 0);
  Choose("customComboLanguage", static_cast<int>(german - languages.begin()));
  EXPECT_EQ(Items("customComboKeyboard"), (Lines{"Buchstaben", "Ziffern"}));
  // The page is already translated, but the registry stays untouched until pbSave.
  EXPECT_EQ(Registry(L"language"), L"<none>");
  Click("pbSave");
  EXPECT_EQ(Registry(L"language"), L"de");
  const Lines calls = host_->Log().Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "broadcast bits=0x1000");
}

TEST_F(SettingsTest, PointAndMuteAreSavedWithTheirBits) {
  Load();
  EXPECT_EQ(Get("rbComma", "IsChecked"), "True");  // the registry's default
  Click("rbPoint");
  Choose("customComboCategories", 4);
  Click("chkMute");
  Click("pbSave");
  EXPECT_EQ(Registry(L"decimal"), L"POINT");
  // One digit per category, counted from the left: the 1 at index 4 is the category muted above.
  EXPECT_EQ(Registry(L"mutes"), L"0000100");
  const Lines calls = host_->Log().Take();
  ASSERT_EQ(calls.size(), 2u);
  // Both changes travel in one broadcast: 0x20 for the decimal mark, which the leaving test sees
  // alone, plus 0x40000 for the mutes.
  EXPECT_EQ(calls[0], "broadcast bits=0x40020");
}

TEST_F(SettingsTest, SavingWithoutChangesOnlyConfirms) {
  Load();
  Click("pbSave");
  // The whole log is compared, so this also proves that no broadcast was sent. The first of the
  // popup's values, 18000007, is the hexadecimal result posted back next.
  EXPECT_EQ(host_->Log().Take(),
            Lines{"popup module=8 category=4 priority=0 window=view icon=\"\\\\popupSettings.png\" title=\"Settings\" "
                  "text=\"The settings have been saved.\" buttons=0 values=18000007,0,0 countdown=5 urgent=0"});
  host_->Post(MMI::SETTINGSID, MMI::MSG_POPUPRESULT, 0x18000007);
  EXPECT_EQ(host_->Log().Take(), Lines{"appchange target=16 flag=0"});
  host_->Post(MMI::SETTINGSID, MMI::MSG_POPUPRESULT, 0x18000008);  // not one of the page's
  EXPECT_EQ(host_->Log().Take(), Lines{});
}

TEST_F(SettingsTest, LeavingWithChangesAsksAndTheAnswerDecides) {
  const std::string question =
      "popup module=8 category=4 priority=0 window=view icon=\"\\\\popupSettings.png\" title=\"Settings\" "
      "text=\"Save the changed settings?\" buttons=1 values=18000005,18000006,0 countdown=0 urgent=0";
  Load();
  LeaveHome();  // without changes: at once
  const Lines atOnce = host_->Log().Take();
  // Kept as the expected line for the two later departures, which must end in the same switch.
  ASSERT_EQ(atOnce, Lines{"appchange target=0 flag=0"});

  // Discard: the registry's values come back, then the switch.
  Click("rbPoint");
  LeaveHome();
  EXPECT_EQ(host_->Log().Take(), Lines{question});
  host_->Post(MMI::SETTINGSID, MMI::MSG_POPUPRESULT, 0x18000006);
  // The switch is the sole call: discarding broadcasts nothing.
  EXPECT_EQ(host_->Log().Take(), Lines{atOnce[0]});
  EXPECT_EQ(Get("rbComma", "IsChecked"), "True");
  EXPECT_EQ(Registry(L"decimal"), L"<none>");

  // Save: written, broadcast, then the switch.
  Click("rbPoint");
  LeaveHome();
  EXPECT_EQ(host_->Log().Take(), Lines{question});
  host_->Post(MMI::SETTINGSID, MMI::MSG_POPUPRESULT, 0x18000005);
  // The order matters: the broadcast comes before the page is left. No confirmation popup follows
  // on this path, unlike a plain save.
  EXPECT_EQ(host_->Log().Take(), (Lines{"broadcast bits=0x20", atOnce[0]}));
  EXPECT_EQ(Registry(L"decimal"), L"POINT");
}

TEST_F(SettingsTest, ASettingsChangeOutsideDiscardsTheEditsAndUndoClosesTheList) {
  Load();
  Click("rbPoint");
  Choose("customComboCategories", 3);
  // The state alone, without a reload, must bring the decimal mark back to the registry's comma.
  host_->State(MMI::SETTINGSID, static_cast<MMI::STATE>(0x10000));
  EXPECT_EQ(Get("rbComma", "IsChecked"), "True");
  EXPECT_EQ(Get("customComboCategoriesLabel", "Text"), "Information");

  Click("customComboLanguageLabel");
  EXPECT_EQ(Get("customComboDropDownMenu", "IsOpen"), "True");
  Click("pbUndo");
  // Compared with "True" instead of "False" because Get() answers "<missing>" once the menu no
  // longer exists.
  EXPECT_NE(Get("customComboDropDownMenu", "IsOpen"), "True");  // closed, or gone
}

TEST_F(SettingsTest, OnlyLayoutsWithOkAndCancelAreOfferedAndAnUnknownSoundSelectsNothing) {
  // Four entries, two of which must survive: "Nothing" names a layout without keys, and "NoPart"
  // has no layout after a comma.
  std::ofstream(Resources() / "Settings.en.resx")
      << "<root><data name=\"Language\"><value>English,1</value></data>"
      << "<data name=\"Settings.cbKeyboards\"><value>Letters,qwerty48;Nothing,nokeys;NoPart;Digits,digits1</value></data>"
      << "</root>";
  // The file exists but is empty, so "Nothing" is dropped for what its layout lacks and not for a
  // missing file.
  std::ofstream(Resources() / "Common.kbnokeys.resx") << "<root></root>";
  MMI::SettingsList list(false);
  list.setSound(0, L"\\nowhere\\gone.wav");
  // Saved before Load(), so the page meets the unknown sound when it first reads the settings.
  MMI::Model::getInstance()->saveSettings(&list);
  Load();
  EXPECT_EQ(Items("customComboKeyboard"), (Lines{"Letters", "Digits"}));
  // An empty text, not "<missing>": the label is there and shows no selection.
  EXPECT_EQ(Get("customComboSoundsLabel", "Text"), "");
}

TEST_F(SettingsTest, ThePageMatchesItsGolden) {
  Load();
  const auto picture = host_->Root() / "settings.png";
  // RenderPage answers with an empty string on success, otherwise with text that the failed
  // assertion prints.
  ASSERT_EQ(modhost::RenderPage("Settings", picture), "");
  const modhost::PictureComparison compared =
      modhost::ComparePage("Settings", picture, fs::path(SETTINGS_GOLDEN) / "settings_page.png");
  EXPECT_TRUE(compared.same) << compared.differingPixels << " pixels differ " << compared.problem;
}

}  // namespace
