// The user settings against the registry key "Harbinet".
#include "panelcore_fixture.h"

#include <panelcore/model.h>
#include <panelcore/settings_list.h>

#include <functional>
#include <string>

namespace panelcoretest {
namespace {

using MMI::SettingsList;

// Checks how SettingsList turns the texts under the settings key into typed answers, and how edits
// get back there. Tests seed values first and then build a list, because a list made with true
// reads the registry; after that they look at getters, stored texts or getChangeState. Setters
// change the list alone until saveSettings writes it, except for the shell language, which is
// stored at once. SetUp gives the model its code base before a list is made, since default sounds
// are expected in this folder below it.
const std::wstring kSounds = std::wstring(kCodeBase) + L"Sounds\\";

class Settings : public PanelcoreTest {
 protected:
  void SetUp() override {
    PanelcoreTest::SetUp();
    MMI::Model::getInstance()->SetCodeBase(kCodeBase);
  }
};

// Lets number getters share one table with the getters that answer text.
std::wstring Text(int number) { return std::to_wstring(number); }

TEST_F(Settings, AnEmptyKeyAnswersEveryDefault) {
  SettingsList list(true);
  const struct {
    const char* getter;
    std::function<std::wstring(SettingsList&)> read;
    std::wstring expected;
  } defaults[] = {
      {"distance", [](SettingsList& l) { return Text(l.getDistance()); }, L"0"},
      {"temperature", [](SettingsList& l) { return Text(l.getTemperature()); }, L"0"},
      {"decimal", [](SettingsList& l) { return Text(l.getDecimal()); }, L"1"},
      {"contents", [](SettingsList& l) { return Text(l.getContents()); }, L"0"},
      {"keyboard", [](SettingsList& l) { return l.getKeyboard(); }, L"qwerty48"},
      {"timeformat", [](SettingsList& l) { return l.getTimeFormat(); }, L"HH:mm:ss"},
      {"dateformat", [](SettingsList& l) { return l.getDateFormat(); }, L"dd-MM"},
      {"language", [](SettingsList& l) { return l.getLanguageCode(); }, L"en"},
      {"TZ", [](SettingsList& l) { return Text(l.getTZ()); }, L"0"},
      {"DST", [](SettingsList& l) { return Text(l.getDST()); }, L"0"},
      {"volume", [](SettingsList& l) { return Text(l.getVolume()); }, L"0"},
      {"timezone", [](SettingsList& l) { return Text(l.getTimezone()); }, L"0"},
  };
  for (const auto& d : defaults) EXPECT_EQ(d.read(list), d.expected) << d.getter;

  // Indexed by category: 3, 5 and 6 have a file of their own and the other four share default.wav.
  // The loop runs to kWarningCategoryCount, so a new category needs an entry here.
  const wchar_t* files[] = {L"default.wav", L"default.wav", L"default.wav", L"exclam.wav",
                            L"default.wav", L"Alarm.wav",   L"Message.wav"};
  for (int category = 0; category < MMI::kWarningCategoryCount; ++category) {
    EXPECT_FALSE(list.getMuted(category)) << category;
    EXPECT_EQ(list.getSound(category), kSounds + files[category]) << category;
  }
  // The key is created by the first list that finds it missing.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Settings, TextsReadAsTheirUnits) {
  // Unit texts match with their case: FAHRENHEIT gives 1 but fahrenheit gives the default 0, and
  // POINT gives 0 but point gives the default 1. Numbers are taken from the leading characters, so
  // -90abc reads as -90 and loud as 0.
  const struct {
    const wchar_t* key;
    const wchar_t* text;
    std::function<int(SettingsList&)> read;
    int expected;
  } cases[] = {
      {L"temperature", L"CELSIUS", [](SettingsList& l) { return int(l.getTemperature()); }, 0},
      {L"temperature", L"FAHRENHEIT", [](SettingsList& l) { return int(l.getTemperature()); }, 1},
      {L"temperature", L"fahrenheit", [](SettingsList& l) { return int(l.getTemperature()); }, 0},
      {L"distance", L"MILES", [](SettingsList& l) { return int(l.getDistance()); }, 1},
      {L"decimal", L"POINT", [](SettingsList& l) { return int(l.getDecimal()); }, 0},
      {L"decimal", L"point", [](SettingsList& l) { return int(l.getDecimal()); }, 1},
      {L"contents", L"UKGALLONS", [](SettingsList& l) { return int(l.getContents()); }, 1},
      {L"contents", L"BARRELS", [](SettingsList& l) { return int(l.getContents()); }, 2},
      {L"TZ", L"-90abc", [](SettingsList& l) { return l.getTZ(); }, -90},
      {L"volume", L"loud", [](SettingsList& l) { return l.getVolume(); }, 0},
  };
  for (const auto& c : cases) {
    SeedSetting(c.key, c.text);
    SettingsList list(true);
    // The wide text is narrowed character by character for the message, which is enough because
    // these cases are plain ASCII.
    EXPECT_EQ(c.read(list), c.expected) << std::string(c.text, c.text + wcslen(c.text));
  }
}

TEST_F(Settings, MutesAreSevenFlagsAndSoundsSevenFiles) {
  // The position in the text is the category, so 01 mutes category 1, and positions past its end
  // read as not muted. With category 4 muted as well, saving pads the text to seven flags:
  // 0100100.
  SeedSetting(L"mutes", L"01");
  SeedSetting(L"sounds", L"a.wav,,c.wav");
  SettingsList list(true);
  EXPECT_TRUE(list.getMuted(1));
  EXPECT_FALSE(list.getMuted(4));
  list.setMuted(4, true);
  EXPECT_EQ(list.getSound(0), L"a.wav");
  // An empty field and a missing one both answer the category's default file, while a stored name
  // is answered as it stands, without the folder.
  EXPECT_EQ(list.getSound(1), kSounds + L"default.wav");
  EXPECT_EQ(list.getSound(3), kSounds + L"exclam.wav");
  list.setSound(6, L"x.wav");
  // Categories outside 0 to 6 are ignored, so y.wav does not appear in the saved text.
  list.setSound(7, L"y.wav");
  list.setSound(-1, L"y.wav");
  list.saveSettings(&list);
  EXPECT_EQ(StoredSetting(L"mutes"), L"0100100");
  // Seven fields, of which the unset ones stay empty: the default paths that getSound answers are
  // not written out.
  EXPECT_EQ(StoredSetting(L"sounds"), L"a.wav,,c.wav,,,,x.wav");

  // Of nine stored flags seven are kept; clearing the first leaves 0111111.
  SeedSetting(L"mutes", L"111111111");
  list.reloadSettings();
  list.setMuted(0, false);
  list.saveSettings(&list);
  EXPECT_EQ(StoredSetting(L"mutes"), L"0111111");
}

TEST_F(Settings, LanguageFallsBackToTheShellLanguage) {
  // An empty language counts as unset, so the shell's language answers until the list gets one of
  // its own.
  SeedSetting(L"language", L"");
  SeedSetting(L"trumoshelllanguage", L"de");
  SettingsList list(true);
  EXPECT_EQ(list.getLanguageCode(), L"de");
  list.setLanguageCode(L"fr");
  EXPECT_EQ(list.getLanguageCode(), L"fr");
}

TEST_F(Settings, TimezoneAddsDaylightHoursToZoneMinutes) {
  // TZ is in minutes and DST in hours: 60 + 1 * 60 = 120.
  SeedSetting(L"TZ", L"60");
  SeedSetting(L"DST", L"1");
  SettingsList before(true);
  EXPECT_EQ(before.getTimezone(), 120);
  // 120 + 0 * 60 is the same offset reached another way. The sums are compared, not their parts,
  // so the zone bit 0x2000 stays clear.
  SeedSetting(L"TZ", L"120");
  SeedSetting(L"DST", L"0");
  SettingsList after(true);
  EXPECT_EQ(before.getChangeState(&after) & 0x2000, 0);
}

TEST_F(Settings, HugeZoneTextsDoNotOverflowTheTimezone) {
  // TZ is the largest 32-bit int and the DST text lies beyond that range, so plain int arithmetic
  // on the two would overflow.
  SeedSetting(L"TZ", L"2147483647");
  SeedSetting(L"DST", L"99999999999");
  SettingsList odd(true);
  SettingsList plain(true);
  plain.setTZ(0);
  plain.setDST(0);
  (void)odd.getTimezone();
  // Which offset the huge texts give is left open; it must differ from 0, and the zone bit alone
  // must report it.
  EXPECT_EQ(odd.getChangeState(&plain), 0x2000);
}

// One edit and the exact mask it must cause. The label becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores.
struct ChangeCase {
  const char* label;
  std::function<void(SettingsList&)> change;
  int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChangeCase; without it a failure would print the bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class SettingsChange : public Settings, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SettingsChange, AnswersTheStateBitsOfWhatDiffers) {
  // This text differs from CELSIUS but reads as the same unit, so the temperatureSameUnit case
  // shows that units are compared and not their stored texts.
  SeedSetting(L"temperature", L"CELCIUS");
  SeedSetting(L"sounds", L"");
  SettingsList before(true);
  SettingsList after(true);
  // The two fresh lists must agree first, so that bits seen later come from the edit alone.
  EXPECT_EQ(before.getChangeState(&after), 0);
  GetParam().change(after);
  EXPECT_EQ(before.getChangeState(&after), GetParam().expected);
}

// A bit stands for a changed answer, not for a changed field: TZ -60 with DST 1 still makes 0
// minutes, and giving category 3 its default path is no new sound, so both expect 0. The language
// is compared with its case, EN against en. Contents and volume raise no bit, and several
// differences are or-ed: 0x20 | 0x20000 = 0x20020.
INSTANTIATE_TEST_SUITE_P(
    Bits, SettingsChange,
    ::testing::Values(
        ChangeCase{"language", [](SettingsList& l) { l.setLanguageCode(L"de"); }, 0x1000},
        ChangeCase{"languageCase", [](SettingsList& l) { l.setLanguageCode(L"EN"); }, 0x1000},
        ChangeCase{"languageSameAnswer", [](SettingsList& l) { l.setLanguageCode(L"en"); }, 0},
        ChangeCase{"zone", [](SettingsList& l) { l.setTZ(60); }, 0x2000},
        ChangeCase{"zoneAndDaylightCancel", [](SettingsList& l) { l.setTZ(-60); l.setDST(1); }, 0},
        ChangeCase{"timeFormat", [](SettingsList& l) { l.setTimeFormat(L"hh:mm:ss tt"); }, 0x10},
        ChangeCase{"dateFormat", [](SettingsList& l) { l.setDateFormat(L"MM-dd"); }, 0x10},
        ChangeCase{"decimal", [](SettingsList& l) { l.setDecimal(MMI::UDECIMAL_POINT); }, 0x20},
        ChangeCase{"distance", [](SettingsList& l) { l.setDistance(MMI::UDISTANCE_MILES); }, 0x80},
        ChangeCase{"temperature", [](SettingsList& l) { l.setTemperature(MMI::UTEMPERATURE_FAHRENHEIT); }, 0x800},
        ChangeCase{"temperatureSameUnit", [](SettingsList& l) { l.setTemperature(MMI::UTEMPERATURE_CELSIUS); }, 0},
        ChangeCase{"keyboard", [](SettingsList& l) { l.setKeyboard(L"azerty"); }, 0x20000},
        ChangeCase{"sound", [](SettingsList& l) { l.setSound(2, L"b.wav"); }, 0x40000},
        ChangeCase{"soundSameFile", [](SettingsList& l) { l.setSound(3, kSounds + L"exclam.wav"); }, 0},
        ChangeCase{"mute", [](SettingsList& l) { l.setMuted(6, true); }, 0x40000},
        ChangeCase{"contentsAndVolume", [](SettingsList& l) { l.setContents(MMI::UCONTENTS_USGALLONS); l.setVolume(5); },
                   0},
        ChangeCase{"several", [](SettingsList& l) { l.setDecimal(MMI::UDECIMAL_POINT); l.setKeyboard(L"x"); },
                   0x20 | 0x20000}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

TEST_F(Settings, ValuesTheEnumerationCannotReturnKeepTheirDefaults) {
  // TZ is stored as a DWORD instead of text and the keyboard text has 600 characters, so both are
  // passed over. The language is still read, which shows that a skipped value does not end the
  // reading.
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kSettingsKey, L"TZ", 60), ERROR_SUCCESS);
  SeedSetting(L"keyboard", std::wstring(600, L'k'));
  SeedSetting(L"language", L"de");
  SettingsList list(true);
  EXPECT_EQ(list.getTZ(), 0);
  EXPECT_EQ(list.getKeyboard(), L"qwerty48");
  EXPECT_EQ(list.getLanguageCode(), L"de");
}

TEST_F(Settings, SavingWritesEveryEntryWithItsTerminatorAndKeepsOtherValues) {
  SeedSetting(L"legacy", L"kept");
  SettingsList edited(true);
  edited.setKeyboard(L"qwertz");
  edited.setTZ(-30);
  edited.setMuted(2, true);

  SettingsList model(true);
  // The list to store is the argument: model had none of these edits and answers them only after
  // the call.
  model.saveSettings(&edited);
  EXPECT_EQ(model.getKeyboard(), L"qwertz");  // read back after writing
  EXPECT_EQ(model.getTZ(), -30);

  const struct {
    const wchar_t* name;
    const wchar_t* text;
  } stored[] = {{L"keyboard", L"qwertz"}, {L"TZ", L"-30"}, {L"mutes", L"0010000"}, {L"legacy", L"kept"}};
  for (const auto& s : stored) {
    EXPECT_EQ(StoredSetting(s.name), s.text);
    // A wide character takes two bytes and the terminator counts, so qwertz is stored as (6 + 1) *
    // 2 = 14 bytes.
    EXPECT_EQ(ValueShape(kSettingsKey, s.name), std::make_pair(DWORD{REG_SZ}, DWORD((wcslen(s.text) + 1) * 2)));
  }
}

TEST_F(Settings, OnlyTheShellLanguageIsWrittenAtOnce) {
  SettingsList list(true);
  list.setTrumoShellLanguageCode(L"fr");
  list.setKeyboard(L"azerty");
  list.setDistance(MMI::UDISTANCE_MILES);
  EXPECT_EQ(StoredSetting(L"trumoshelllanguage"), L"fr");
  EXPECT_EQ(ValueShape(kSettingsKey, L"trumoshelllanguage"), std::make_pair(DWORD{REG_SZ}, DWORD{6}));
  // StoredSetting answers <missing> for an absent value: these two edits are still in the list
  // alone.
  EXPECT_EQ(StoredSetting(L"keyboard"), L"<missing>");
  EXPECT_EQ(StoredSetting(L"distance"), L"<missing>");
  EXPECT_EQ(SettingsList(true).getLanguageCode(), L"fr");
}

TEST_F(Settings, CopiesAreIndependentOfTheRegistry) {
  SeedSetting(L"keyboard", L"abc");
  SettingsList source(true);
  source.setKeyboard(L"changed");
  SettingsList copy(true);
  // The copy takes the unsaved keyboard from source, not abc from the registry, and copying a list
  // onto itself must leave it intact.
  copy.copySettings(&source);
  copy.copySettings(&copy);
  EXPECT_EQ(copy.getKeyboard(), L"changed");
  // Nothing was saved, so reloading drops the copied value.
  copy.reloadSettings();
  EXPECT_EQ(copy.getKeyboard(), L"abc");
}

}  // namespace
}  // namespace panelcoretest
