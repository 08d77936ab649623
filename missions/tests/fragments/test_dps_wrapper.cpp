// The storage access over the dps stand-in, loaded through the layer.
#include "dps_wrapper.h"
#include "fragments_fixture.h"

#include <platform/modules.h>
#include <platform/text.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fragtest::FragmentsTest;

class DpsWrapperTest : public FragmentsTest {};

TEST_F(DpsWrapperTest, LoadsTheLibraryOnceAndUnloadsIt) {
  // A wrapper that was never loaded has nothing to free, and Unload says so with false.
  DpsWrapper never;
  EXPECT_FALSE(never.Unload());

  DpsWrapper wrapper;
  ASSERT_TRUE(wrapper.Load());
  ASSERT_TRUE(wrapper.Load());
  EXPECT_NE(GetModuleHandleW(L"dps"), nullptr);
  EXPECT_TRUE(wrapper.Unload());
  // One Unload frees it: the second Load did not load it again.
  EXPECT_EQ(GetModuleHandleW(L"dps"), nullptr);
  EXPECT_FALSE(wrapper.Unload());
  EXPECT_FALSE(wrapper.IsLoaded());
}

// The wrapper's calls answer 0 for a refusal and nonzero for success. The first four are refused
// for a mode above 9 or a wrong buffer size, and the empty journal shows that none of them reached
// the library.
TEST_F(DpsWrapperTest, TypedCallsCheckSizesBeforeCallingTheLibrary) {
  DpsWrapper wrapper;
  ASSERT_TRUE(wrapper.Load());
  BYTE serial[8] = {};
  EXPECT_EQ(wrapper.WriteBootMode(10), 0);
  EXPECT_EQ(wrapper.ReadSerialNum(serial, sizeof serial), 0);
  EXPECT_EQ(wrapper.WriteSerialNum(serial, sizeof serial), 0);
  EXPECT_EQ(wrapper.WriteBootSW(serial, 2), 0);
  EXPECT_TRUE(DpsCalls().empty());

  ASSERT_NE(wrapper.WriteBootMode(9), 0);
  WORD mode = 0;
  ASSERT_NE(wrapper.ReadBootMode(&mode), 0);
  EXPECT_EQ(mode, 9);
  EXPECT_EQ(DpsCalls(), (std::vector<std::string>{"DpsWriteData \"OV/BootMode\" 2 ptr ptr -> 1",
                                                   "DpsReadData \"OV/BootMode\" 2 ptr ptr -> 1"}));
  EXPECT_TRUE(wrapper.Unload());

  // Unloaded: nothing is called.
  EXPECT_EQ(wrapper.ReadBootMode(&mode), 0);
  EXPECT_EQ(DpsCalls().size(), 2u);
}

TEST_F(DpsWrapperTest, BootCodesHaveTheirTextsAndCodes) {
  struct Row {
    WORD reason;
    const wchar_t* powerOn;
    BYTE powerOnCode;
    const wchar_t* powerType;
    BYTE powerTypeCode;
  };
  // The low byte of the reason is the power-on code and the high byte the power type: 0x0103 is
  // power-on 3 and type 1. Each half is judged alone, so 0x0905 has an unknown power-on value but
  // a valid type 9. Type 2 shares its text with type 0 and still keeps its own code.
  const Row rows[] = {
      {0x0103, L"Power On Modem", 3, L"Power Type Key", 1},
      {0x0000, L"Power On Normal", 0, L"Power Type Unkown", 0},
      {0x0204, L"Power On Alarm", 4, L"Power Type Unkown", 2},
      {0x0905, L"Unrecognized Power On Value", 255, L"Power Type ULDR", 9},
      {0x0A02, L"Power On Watchdog", 2, L"Unrecognized Power Type Value", 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_STREQ(PowerOnReasonText(row.reason), row.powerOn);
    EXPECT_EQ(PowerOnReasonCode(row.reason), row.powerOnCode);
    // 255 is the code for an unrecognized value, so validity must agree with it.
    EXPECT_EQ(IsValidPowerOnReason(row.reason), row.powerOnCode != 255);
    EXPECT_STREQ(PowerTypeText(row.reason), row.powerType);
    EXPECT_EQ(PowerTypeCode(row.reason), row.powerTypeCode);
  }
  EXPECT_STREQ(BootModeText(0), L"Boot Mode No DPS");
  EXPECT_STREQ(BootModeText(9), L"Boot Mode Load Development");
  EXPECT_STREQ(BootModeText(10), L"Invalid Boot Mode Code");
  EXPECT_TRUE(IsValidBootMode(9));
  EXPECT_FALSE(IsValidBootMode(10));
}

// The check answers the number of the first step that does not hold, or 0. That 0 also comes from
// a wrapper that is not loaded, so it means matching defaults only after a successful Load.
TEST_F(DpsWrapperTest, FactoryCheckFollowsTheWriters) {
  DpsWrapper wrapper;
  EXPECT_EQ(wrapper.CheckFactoryDefaults(), 0u);  // not loaded
  ASSERT_TRUE(wrapper.Load());
  EXPECT_EQ(wrapper.CheckFactoryDefaults(), 1u);  // nothing stored: "OV/EOLSplash" first

  DWORD code = 99;
  ASSERT_TRUE(wrapper.WriteFactoryDefaults(0, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(wrapper.CheckFactoryDefaults(), 5u);  // "OV/EolData" still missing
  ASSERT_TRUE(wrapper.WriteIdentityFactoryDefaults(&code));
  EXPECT_EQ(wrapper.CheckFactoryDefaults(), 0u);

  // The decided defaults, byte for byte.
  std::string block(440, '\0');
  // Bytes 45 to 70 are blanks, the other 414 of the 440 are zero.
  block.replace(45, 26, std::string(26, ' '));
  EXPECT_EQ(ReadDeviceFile("dps/OV/EOLTrumo"), block);
  EXPECT_EQ(ReadDeviceFile("dps/OV/Ident"), std::string(32, ' '));
  // The length is given because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(ReadDeviceFile("dps/OV/BootSW"), std::string("\x01\x00\x00", 3));

  // A changed key is named by its step.
  BYTE ident[32];
  std::memset(ident, 'X', sizeof ident);
  ASSERT_NE(wrapper.WriteIdent(&ident), 0);
  EXPECT_EQ(wrapper.CheckFactoryDefaults(), 13u);
  const BYTE splash = 1;
  ASSERT_TRUE(wrapper.WriteFactoryDefaults(1, &code));
  ASSERT_NE(wrapper.WriteEolSplash(&splash, 1), 0);
  // A splash key with a changed value is step 18, while a missing one was step 1: presence and
  // content are checked separately.
  EXPECT_EQ(wrapper.CheckFactoryDefaults(), 18u);
  EXPECT_TRUE(wrapper.Unload());
}

TEST_F(DpsWrapperTest, WritersStopAtTheFirstRefusedWrite) {
  DpsWrapper wrapper;
  ASSERT_TRUE(wrapper.Load());
  // From here each DpsWriteData answers 0. The writers then report the step they stopped at, 1 and
  // 5, the same numbers the factory check gives for the first key missing from each.
  ASSERT_EQ(hu::RunControlCommand("dps fail DpsWriteData 0"), "OK");
  DWORD code = 0;
  EXPECT_FALSE(wrapper.WriteFactoryDefaults(2, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(wrapper.WriteIdentityFactoryDefaults(&code));
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(DpsCalls().size(), 2u);  // one refused write each
  hu::RunControlCommand("dps clear");
  EXPECT_TRUE(wrapper.Unload());
}

// Loading is all or nothing: with one entry point hidden, Load fails, the library is released, and
// the read calls answer 0 as well although only the write function was hidden.
TEST_F(DpsWrapperTest, AHiddenEntryPointLeavesTheWrapperUnloaded) {
  setenv("HEADUNIT_HIDE_EXPORTS", "dps:DpsWriteData", 1);
  DpsWrapper wrapper;
  EXPECT_FALSE(wrapper.Load());
  // The variable holds for the whole process, so it is removed at once, before it can affect
  // another load.
  unsetenv("HEADUNIT_HIDE_EXPORTS");
  EXPECT_EQ(GetModuleHandleW(L"dps"), nullptr);
  StoreEolBlock("ZZZDEMTRK00000042", "");
  EolDataRecord block{};
  WORD reason = 0;
  EXPECT_EQ(wrapper.ReadEolTrumo(&block), 0);
  EXPECT_EQ(wrapper.ReadBootReason(&reason), 0);
  EXPECT_EQ(wrapper.ReadKey(L"OV/EOLTrumo", &block, sizeof block), 0);
  EXPECT_TRUE(DpsCalls().empty());
}

}  // namespace
