// Functions 29 and 30 of the parser module when there is nothing to hand out.
#include "parser_fixture.h"

namespace {

TEST(UserSettingsFunctions, WithoutListOrDefaultsTheyAnswerTheirCodes) {
  hu::TempDeviceRoot root;
  hu::DebugCapture::Start();
  ParserModule unparsed;
  UserSettingItem first{};
  EXPECT_EQ(unparsed.FillUserSettings(nullptr), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(unparsed.FillUserSettings(&first), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(first.next, nullptr);
  EXPECT_EQ(unparsed.RestoreDefaultSettings(&first), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(unparsed.RestoreDefaultSettings(nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountLine(ParserError(L"Fail Update UserSetting Null poiter recived").insert(0, L"\r\n")), 1u);
  // Nothing was written.
  EXPECT_FALSE(std::filesystem::exists(root / "user/TQV_Pelmaris/Config/UserSettingConfig.xml"));
  hu::DebugCapture::Stop();
}

}  // namespace
