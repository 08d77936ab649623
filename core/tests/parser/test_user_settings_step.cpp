// The update files of the user settings: what a start brings into the
// configuration folder, and what it leaves where it is.
#include "parser_fixture.h"

#include <platform/atomic_file.h>

#include <optional>

namespace {

// Places settings files in the update folder, runs a parse and checks which files were brought
// into the configuration folder, which stayed behind and what the parse then read. The table
// covers the accepted and refused combinations, each of which still ends in a successful parse; a
// separate test blocks the deletion of the user's file to make the step fail. The remaining tests
// call the move and existence functions directly, with device paths that name the same files the
// fixture writes by relative path.
const std::string kConfig = "user/TQV_Pelmaris/Config/";
const std::string kUpdate = "user/TQV_Pelmaris/Update/";

// Builds a settings file with a single record whose id and pelmdisp tell the variants apart:
// Settings(905, 7) gives the record P905 with id 905 and pelmdisp 7, which the end of the table
// test looks for.
std::string Settings(int id, int pelmdisp) {
  return "<UserSettingsConfig><prm idd=\"P" + std::to_string(id) + "\" id=\"" + std::to_string(id) + "\" pelmdisp=\"" +
         std::to_string(pelmdisp) + "\" icdisp=\"0\" beep=\"0\" lock=\"0\" tx=\"0\"/></UserSettingsConfig>";
}

const std::string kNewDefaults = Settings(905, 7);
const std::string kNewUser = Settings(910, 3);
const std::string kOldUser = Settings(999, 5);
// Well-formed XML, but the record has none of the attributes that Settings() writes after the id,
// so it is refused for its content and not for its syntax.
const std::string kBadSettings = "<UserSettingsConfig><prm idd=\"X\" id=\"12\"/></UserSettingsConfig>";

struct UpdateCase {
  const char* name;
  // In the three input fields nullopt means that the file is not written, while an empty string
  // writes a file of zero length; the row with empty defaults depends on that difference.
  std::optional<std::string> updateDefaults;
  std::optional<std::string> updateUser;
  std::optional<std::string> configUser;  // the user file already in the configuration folder
  // Expected afterwards (nullopt: the shipped defaults / no such file).
  std::optional<std::string> defaults;
  std::optional<std::string> user;
  bool updateDefaultsKept;
  bool updateUserKept;
  const wchar_t* copyError;  // the line of a refused update file
};

class UserSettingsUpdate : public ParserTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UserSettingsUpdate, BringsInOnlyFilesThatParse) {
  const UpdateCase& row = GetParam();
  // Read before the parse, which may replace this file; rows without new defaults compare against
  // this copy.
  std::string shippedDefaults = ReadFile(kConfig + "DefaultSettings.xml");
  if (row.updateDefaults) WriteFile(kUpdate + "DefaultSettings.xml", *row.updateDefaults);
  if (row.updateUser) WriteFile(kUpdate + "UserSettingConfig.xml", *row.updateUser);
  if (row.configUser) WriteFile(kConfig + "UserSettingConfig.xml", *row.configUser);

  EXPECT_EQ(Parse(), TM_SUCCESS);

  EXPECT_EQ(ReadFile(kConfig + "DefaultSettings.xml"), row.defaults.value_or(shippedDefaults));
  EXPECT_EQ(Exists(kConfig + "UserSettingConfig.xml"), row.user.has_value());
  if (row.user) {
    EXPECT_EQ(ReadFile(kConfig + "UserSettingConfig.xml"), *row.user);
  }
  EXPECT_EQ(Exists(kUpdate + "DefaultSettings.xml"), row.updateDefaultsKept);
  EXPECT_EQ(Exists(kUpdate + "UserSettingConfig.xml"), row.updateUserKept);
  for (const auto& entry : std::filesystem::directory_iterator(root_ / kConfig)) {
    // No temporary file left; the folder also holds the program's pages.
    EXPECT_NE(entry.path().extension().wstring(), hu::kAtomicFileSuffix) << entry.path();
  }
  // The null test has to come first, since a wstring cannot be built from a null pointer. Rows
  // without a refused file expect neither copy error.
  EXPECT_EQ(CountLine(ParserError(L"Error Copy file DefaultSettingConfig ")),
            row.copyError != nullptr && std::wstring(row.copyError) == L"DefaultSettingConfig" ? 1u : 0u);
  EXPECT_EQ(CountLine(ParserError(L"Error Copy file UserSettingConfig ")),
            row.copyError != nullptr && std::wstring(row.copyError) == L"UserSettingConfig" ? 1u : 0u);

  // What the parse read is what the folder holds now.
  if (row.defaults) {
    EXPECT_EQ(records_.defaultSettings->id, 905);
    EXPECT_EQ(records_.defaultSettings->pelmdisp, 7);
  }
  // Ties the record to the folder: in the row where new defaults discard the old user file, the
  // list must be null although a user file existed before the parse.
  EXPECT_EQ(records_.userSettings != nullptr, row.user.has_value());
}

// With both update files present the new user file has to survive, so discarding the old one must
// not touch its replacement. Refused defaults leave the user's file alone, which shows that the
// discard depends on defaults that were accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, UserSettingsUpdate,
    ::testing::Values(
        UpdateCase{"NewDefaults", kNewDefaults, std::nullopt, std::nullopt, kNewDefaults, std::nullopt, false, false,
                   nullptr},
        UpdateCase{"NewDefaultsDiscardTheUserFile", kNewDefaults, std::nullopt, kOldUser, kNewDefaults, std::nullopt,
                   false, false, nullptr},
        UpdateCase{"BothUpdateFiles", kNewDefaults, kNewUser, kOldUser, kNewDefaults, kNewUser, false, false, nullptr},
        UpdateCase{"NewUserFile", std::nullopt, kNewUser, kOldUser, std::nullopt, kNewUser, false, false, nullptr},
        UpdateCase{"EmptyDefaultsStayInTheUpdateFolder", std::string(), std::nullopt, kOldUser, std::nullopt, kOldUser,
                   true, false, L"DefaultSettingConfig"},
        UpdateCase{"BrokenUserFileStaysInTheUpdateFolder", std::nullopt, kBadSettings, kOldUser, std::nullopt, kOldUser,
                   false, true, L"UserSettingConfig"}),
    [](const auto& info) { return std::string(info.param.name); });

using UserSettingsStep = ParserTest;

// New defaults that cannot discard the user's file fail the step; the
// defaults are in all the same.
TEST_F(UserSettingsStep, AUserFileThatCannotBeDiscardedFailsTheStep) {
  WriteFile(kUpdate + "DefaultSettings.xml", kNewDefaults);
  // A folder with the user file's name, itself holding another folder, cannot be removed by an
  // ordinary file deletion.
  std::filesystem::create_directories(root_ / (kConfig + "UserSettingConfig.xml/in the way"));
  EXPECT_EQ(Parse(), TM_ERR_PARSE_USERSETTINGS);
  EXPECT_EQ(ReadFile(kConfig + "DefaultSettings.xml"), kNewDefaults);
  std::vector<std::wstring> lines = Lines();
  // Nine steps come before this one and each logs its success, so there are more than three lines
  // to step back over. Ending on the step's error also shows that ServiceConfig was not parsed
  // afterwards.
  std::vector<std::wstring> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::wstring>{ParserError(L"Error Delete Old UserSettingConfig "),
                                             ParserError(L"Error Parsing Setting Configuration "),
                                             ParserError(L"ERROR - Parsing File UserSettingConfig Error")}));
}

// ---- the file operations -------------------------------------------------------------------

using SettingFileOperations = ParserTest;

TEST_F(SettingFileOperations, AMoveReplacesTheDestinationWholeAndThenDeletesTheSource) {
  WriteFile("tmp/a.xml", "new content");
  // Longer than the source on purpose: overwriting in place without truncating would leave " that
  // is longer" behind the 11 characters of "new content".
  WriteFile("tmp/b.xml", "old content that is longer");
  EXPECT_TRUE(parser_.MoveSettingFile(L"\\tmp\\a.xml", L"\\tmp\\b.xml"));
  EXPECT_EQ(ReadFile("tmp/b.xml"), "new content");
  EXPECT_FALSE(Exists("tmp/a.xml"));
  // The refusal of empty defaults seen in the table is therefore not made by the move itself.
  WriteFile("tmp/empty.xml", "");  // an empty file moves like any other
  EXPECT_TRUE(parser_.MoveSettingFile(L"\\tmp\\empty.xml", L"\\tmp\\b.xml"));
  EXPECT_EQ(ReadFile("tmp/b.xml"), "");
  EXPECT_FALSE(Exists("tmp/empty.xml"));
}

TEST_F(SettingFileOperations, AFailedMoveKeepsBothFilesAndSaysWhy) {
  WriteFile("tmp/b.xml", "kept");
  // The source has to be opened before the destination is touched, or a missing source would cost
  // the existing file its content.
  EXPECT_FALSE(parser_.MoveSettingFile(L"\\tmp\\missing.xml", L"\\tmp\\b.xml"));
  EXPECT_EQ(ReadFile("tmp/b.xml"), "kept");
  WriteFile("tmp/a.xml", "source");
  // The destination cannot be created in a folder that does not exist, and the source may be
  // deleted only after the copy has succeeded.
  EXPECT_FALSE(parser_.MoveSettingFile(L"\\tmp\\a.xml", L"\\tmp\\no such folder\\b.xml"));
  EXPECT_EQ(ReadFile("tmp/a.xml"), "source");
  EXPECT_EQ(Lines(), (std::vector<std::wstring>{ParserError(L"Error Open file source "),
                                                ParserError(L"Error create file destination ")}));
}

TEST_F(SettingFileOperations, FileExistsFindsFilesAndRefusesNoPath) {
  EXPECT_TRUE(parser_.FileExists(L"\\user\\TQV_Pelmaris\\Config\\TauConfig.xml"));
  EXPECT_FALSE(parser_.FileExists(L"\\user\\TQV_Pelmaris\\Config\\Missing.xml"));
  EXPECT_FALSE(parser_.FileExists(nullptr));
  // The missing file leaves no line; the one message comes from the null path.
  EXPECT_EQ(Lines(), std::vector<std::wstring>{L"ERROR Path URL Not Valid\r\n"});
}

}  // namespace
