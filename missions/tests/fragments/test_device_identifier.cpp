// The device identifier and the end-of-line block: the storage stand-in
// loaded through the layer, system.ini written by the test.
#include "fragments_fixture.h"
#include "eol_identifier.h"
#include "mission_fragment_info_module.h"

#include <platform/modules.h>
#include <platform/text.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using fragtest::FragmentsTest;

constexpr char kVinLine[] = "(MFIM) - VIN has now been set as Device Identifier for TQV Application.\r\n";
constexpr char kNipLine[] = "(MFIM) - NIP has now been set as Device Identifier for TQV Application.\r\n";
constexpr char kBtLine[] = "(MFIM) - BT ID has now been set as Device Identifier for TQV Application.\r\n";
constexpr char kNotSetLine[] =
    "(MFIM) - Device Identifier for TQV Application has not been set due to information unavailability.\r\n";

class DeviceIdentifierTest : public FragmentsTest {};

// One row: what the device holds, then the identifier and the single debug line expected from it.
struct Source {
  const char* name;
  bool block;
  const char* vin;
  const char* nip;
  const char* btAddr;  // nullptr: no bt_addr line
  const char* identifier;  // nullptr: none
  const char* line;
};

// Builds a new module per row, since the identifier is worked out and logged during construction.
// The rows take away one source after another to show the order of preference.
TEST_F(DeviceIdentifierTest, IdentifierComesFromVinElseNipElseBluetoothAddress) {
  // The address may be decimal, hexadecimal or colon-separated pairs: "100", "0x64" and
  // "00:00:00:00:00:64" all mean 100, which is 2 * 36 + 28 and so "2S" in base 36. Text that is no
  // address counts as no source.
  const Source sources[] = {
      {"vin", true, "ZZZDEMTRK00000042", "123456789", "100", "ZZZDEMTRK00000042", kVinLine},
      {"nip", true, "", "123456789", "100", "123456789", kNipLine},
      {"bluetooth", true, "", "", "100", "2S", kBtLine},
      {"bluetooth without block", false, "", "", "15", "F", kBtLine},
      {"bluetooth pairs", false, "", "", "00:00:00:00:00:64", "2S", kBtLine},
      {"bluetooth hex", false, "", "", "0x64", "2S", kBtLine},
      {"nothing", false, "", "", nullptr, nullptr, kNotSetLine},
      {"unreadable address", false, "", "", "fish", nullptr, kNotSetLine},
      // Only A-Z and 0-9 make a usable VIN or NIP: the identifier names report files.
      {"vin with path characters", true, "ZZZ/..TRK00000042", "123456789", "100", "123456789", kNipLine},
      {"nip with a blank", true, "", "1234 6789", "100", "2S", kBtLine},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    // Removes the block of the row before; otherwise a row without a block would still find one.
    std::filesystem::remove_all(root_ / "dps");
    if (source.block) StoreEolBlock(source.vin, source.nip);
    WriteSystemIni(source.btAddr ? std::string("bt_addr=") + source.btAddr + "\n" : "");
    // The check below compares the complete list of lines, so those of earlier rows must go first.
    hu::DebugCapture::Clear();

    MissionFragmentInfoModule module;
    EXPECT_EQ(DebugLines(), std::vector<std::string>{source.line});
    FragmentInfoRecord record{};
    // 7 is neither of the expected answers, so the checks show that the getter writes the flag in
    // both cases, set and unset.
    record.deviceValid = 7;
    ASSERT_EQ(module.GetDeviceIdentifier(&record), TM_SUCCESS);
    if (source.identifier) {
      EXPECT_EQ(record.deviceValid, 1u);
      EXPECT_EQ(hu::WideToUtf8(record.deviceId), source.identifier);
    } else {
      EXPECT_EQ(record.deviceValid, 0u);
      EXPECT_EQ(record.deviceId[0], L'\0');
    }
  }
  EXPECT_EQ(GetModuleHandleW(L"dps"), nullptr);  // loaded only around each read
}

TEST_F(DeviceIdentifierTest, ModuleServesTheBlockItRead) {
  StoreEolBlock("ZZZDEMTRK00000042", "", 1);
  MissionFragmentInfoModule module;
  EolDataRecord block{};
  ASSERT_EQ(module.GetEolData(&block), TM_SUCCESS);
  EXPECT_EQ(std::string(block.vin, kEolVinBytes), "ZZZDEMTRK00000042");
  // The block is handed out as stored: the empty NIP is still nine blanks, not trimmed to nothing.
  EXPECT_EQ(std::string(block.nip, kEolNipBytes), std::string(9, ' '));
  DWORD flag = 0;
  EXPECT_EQ(module.GetTelematicServicesFlag(&flag), TM_SUCCESS);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(module.GetEolData(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(module.GetTelematicServicesFlag(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(module.GetDeviceIdentifier(nullptr), TM_ERR_MISSING_ARGUMENT);
  // One journal entry for the whole test shows that the getters answer from the block read at
  // construction, without going back to the storage.
  EXPECT_EQ(DpsCalls(), std::vector<std::string>{"DpsReadData \"OV/EOLTrumo\" 440 ptr ptr -> 1"});
}

TEST_F(DeviceIdentifierTest, WithoutABlockTheGettersPassAndLeaveTheWordAlone) {
  WriteSystemIni("bt_addr=100\n");
  MissionFragmentInfoModule module;
  // A start value that no flag would have shows that the getter leaves the caller's word untouched
  // when there is no block.
  DWORD flag = 0xABCD;
  EXPECT_EQ(module.GetTelematicServicesFlag(&flag), TM_NOT_MINE_2);
  EXPECT_EQ(flag, 0xABCDu);
  EolDataRecord block{};
  EXPECT_EQ(module.GetEolData(&block), TM_NOT_MINE_2);
}

// With neither a block nor a bt_addr line the first request finds nothing, and the module tries
// again at the next one. Reads that find no block are journalled too, which is why they count in
// the total at the end.
TEST_F(DeviceIdentifierTest, UnsetIdentifierIsComputedAgainOnRequest) {
  MissionFragmentInfoModule module;
  FragmentInfoRecord record{};
  ASSERT_EQ(module.GetDeviceIdentifier(&record), TM_SUCCESS);
  EXPECT_EQ(record.deviceValid, 0u);

  StoreEolBlock("", "987654321");
  ASSERT_EQ(module.GetDeviceIdentifier(&record), TM_SUCCESS);
  EXPECT_EQ(record.deviceValid, 1u);
  EXPECT_EQ(hu::WideToUtf8(record.deviceId), "987654321");
  // Once set it stays: a later block is not read.
  StoreEolBlock("ZZZDEMTRK00000042", "");
  ASSERT_EQ(module.GetDeviceIdentifier(&record), TM_SUCCESS);
  EXPECT_EQ(hu::WideToUtf8(record.deviceId), "987654321");
  EXPECT_EQ(DpsCalls().size(), 3u);  // creation and the two requests while unset
}

TEST(BluetoothBase36, DigitsMostSignificantFirst) {
  // 36 is the first value with two digits, "10", and 0 must give "0" rather than an empty text.
  // The last row is the largest 64-bit value, thirteen digits long, for the upper end of the
  // range.
  const std::pair<unsigned long long, const char*> rows[] = {
      {0, "0"}, {15, "F"}, {35, "Z"}, {36, "10"}, {100, "2S"}, {0xFFFFFFFFFFFFull, "2RRVTHNXTR"},
      {~0ull, "3W5E11264SGSF"}};
  for (const auto& [address, text] : rows) EXPECT_EQ(BluetoothAddressToBase36(address), text) << address;
}

}  // namespace
