// The end-of-line data: RLI files override the vehicle parameters, the
// engine maps and the driver-attention function, with their debug lines.
#include "parser_fixture.h"

#include <optional>

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Rli(const char* name) { return std::string("user/diag/RLI_") + name + ".bin"; }

float Vehicle(const ParserRecords& records, LONG id) {
  for (const VehicleParameter* p = records.vehicle->next; p != nullptr; p = p->next) {
    if (p->id == id) return p->value;
  }
  ADD_FAILURE() << "no vehicle parameter " << id;
  return 0.0f;
}

const PQMTable* Table(const ParserRecords& records, LONG id) {
  for (const PQMTable* t = records.engineMaps; t != nullptr; t = t->next) {
    if (t->id == id) return t;
  }
  return nullptr;
}

class EolMergeTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    EnableEolLog();
  }
};

// ---- scalar values ---------------------------------------------------------------------------

struct ScalarCase {
  const char* name;
  const char* file;
  std::string bytes;
  LONG parameter;
  float value;  // what the parameter holds afterwards
  const wchar_t* line;
  size_t lineCount;
};

class EolScalars : public EolMergeTest, public ::testing::WithParamInterface<ScalarCase> {};

TEST_P(EolScalars, OverrideTheVehicleParameters) {
  const ScalarCase& row = GetParam();
  WriteFile(Rli(row.file), row.bytes);
  EXPECT_EQ(Parse(), TM_SUCCESS);
  EXPECT_EQ(Vehicle(records_, row.parameter), row.value);
  EXPECT_EQ(CountLine(row.line), row.lineCount);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EolScalars,
    ::testing::Values(
        ScalarCase{"VehicleMass", "A133", Bytes({0x00, 0x00, 0x13, 0x88}), 9004, 5.0f,
                   L"(EOLMargeModule) Read element whit RLI ID 0xA133, Parameter ID:9004 Value is @ 5.000000\r\n", 1},
        // float32 arithmetic: 123456789 becomes 123456792.0f before the factor.
        ScalarCase{"Float32Product", "A133", Bytes({0x07, 0x5B, 0xCD, 0x15}), 9004, 123456.796875f,
                   L"(EOLMargeModule) - Configuration for Vehicle param id 9004 , value is set to EOL Data \r\n", 1},
        ScalarCase{"ShortPairGivesNeither", "A134", Bytes({0, 0, 0, 3, 0, 0}), 9005, 2.85f,
                   L"(EOLMargeModule) The EOL RLI 41268 is empty\r\n", 2},
        ScalarCase{"ShortPairKeepsTheLowHalf", "A134", Bytes({0, 0, 0, 3, 0, 0}), 9006, 0.512f,
                   L"(EOLMargeModule) The EOL RLI 41268 is empty\r\n", 2},
        ScalarCase{"UnprogrammedLowHalf", "A134", Bytes({0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF}), 9005, 3.0f,
                   L"(EOLMargeModule) Read element whit RLI ID 0xA134(low), Invalid Parameter with ID:9006\r\n", 1},
        ScalarCase{"UnprogrammedLowHalfKeepsTheFile", "A134", Bytes({0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF}), 9006, 0.512f,
                   L"(EOLMargeModule) Read element whit RLI ID 0xA134(high), Parameter ID:9005 Value is @ "
                   L"3.000000\r\n",
                   1},
        ScalarCase{"LowHalf", "A134", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x13, 0x88}), 9006, 5000.0f * 0.0001f,
                   L"(EOLMargeModule) Read element whit RLI ID 0xA134(high), Invalid Parameter with ID:9005\r\n", 1},
        ScalarCase{"Unprogrammed", "A135", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 9007, 330.0f,
                   L"(EOLMargeModule) The RLI 0xA135 read invalid value\r\n", 1},
        ScalarCase{"Short", "A13E", Bytes({0, 0, 2}), 9018, 2.0f, L"(EOLMargeModule) The RLI 0xA13E is empty\r\n", 1},
        ScalarCase{"WholeBlockAndMore", "A142", Bytes({0, 0, 0, 7, 1, 2}), 9015, 7.0f,
                   L"(EOLMargeModule) RLI 0xA142 EOL  existing\r\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- engine maps -------------------------------------------------------------------------------

std::string PqmRow(uint32_t torque, uint16_t speed, uint32_t fuel) {
  return Bytes({int(torque >> 24), int(torque >> 16 & 0xFF), int(torque >> 8 & 0xFF), int(torque & 0xFF),
                int(speed >> 8), int(speed & 0xFF), int(fuel >> 24), int(fuel >> 16 & 0xFF), int(fuel >> 8 & 0xFF),
                int(fuel & 0xFF)});
}

struct MapCase {
  const char* name;
  const char* file;
  std::string bytes;
  LONG table;
  const wchar_t* text;  // the table's text afterwards; null: as configured
  const wchar_t* line;
};

class EolMaps : public EolMergeTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(EolMaps, ReplaceTheEngineMapText) {
  const MapCase& row = GetParam();
  WriteFile(Rli(row.file), row.bytes);
  EXPECT_EQ(Parse(), TM_SUCCESS);
  const PQMTable* table = Table(records_, row.table);
  ASSERT_NE(table, nullptr);
  if (row.text != nullptr) {
    EXPECT_EQ(std::wstring(table->text), row.text);
  } else {
    EXPECT_EQ(std::wstring(table->text).substr(0, 8), row.table == 9016 ? L"600,100," : L"600,1200");
  }
  EXPECT_EQ(CountLine(row.line), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EolMaps,
    ::testing::Values(
        MapCase{"TwoRowsAndAPartialOne", "A13C", PqmRow(500, 800, 20) + PqmRow(900, 1000, 35) + Bytes({1, 2, 3, 4, 5}),
                9016, L"800,500,20;1000,900,35;",
                L"(EOLMargeModule) WARNING - EOL file contains a number of bytes that is not multiple of the expected "
                L"block. Possible error during RLI flashing.\r\n"},
        MapCase{"RowLine", "A13C", PqmRow(500, 800, 20), 9016, L"800,500,20;",
                L"(EOLMargeModule) Row 1 have element Torque: 500, RPM: 800, Fuel: 20\r\n"},
        MapCase{"EmptyFileEmptiesTheTable", "A13C", "", 9016, L"",
                L"(EOLMargeModule) INFO - EOF reached for EOL file.\r\n"},
        MapCase{"InvalidFirstRow", "A13C", PqmRow(500, 0xFFFF, 20) + PqmRow(900, 1000, 35), 9016, nullptr,
                L"(EOLMargeModule) WARNING - First row of the EOL file is not valid. EOL File will be discarded.\r\n"},
        MapCase{"InvalidLaterRowEndsTheMap", "A13C", PqmRow(500, 800, 20) + PqmRow(0xFFFFFFFF, 1000, 35), 9016,
                L"800,500,20;", L"(EOLMargeModule) - Configuration for PQM Parameter is set to EOL Data \r\n"},
        MapCase{"TorqueCurve", "A13D", Bytes({0x03, 0x20, 0x07, 0x08, 0x04, 0xB0, 0x08, 0xFC}), 9017,
                L"800,1800;1200,2300;", L"(EOLMargeModule) Row 2 have element RPM: 1200, Torque: 2300\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EolMergeTest, OnlyTheFirstTwoTablesAreLookedAt) {
  WriteConfig("PQMConfig.xml",
              "<PQMConfig><Tables><table idd=\"MTM\" id=\"9017\">1,2;</table><table idd=\"X\" id=\"9020\">0,0,0;"
              "</table><table idd=\"PQM\" id=\"9016\">1,2,3;</table></Tables></PQMConfig>");
  WriteFile(Rli("A13C"), PqmRow(500, 800, 20));
  EXPECT_EQ(Parse(), TM_SUCCESS);
  EXPECT_EQ(std::wstring(Table(records_, 9016)->text), L"1,2,3;");
  EXPECT_EQ(CountLine(L"(EOLMargeModule) - Configuration for PQM Parameter is set to EOL Data \r\n"), 0u);
}

// Without "EolLogEnabled" the merge works the same, silently but for the
// lines that are always written.
using EolMergeWithoutLog = ParserTest;

// The errors of a too long map are written whether or not the log is on.
TEST_F(EolMergeWithoutLog, AMapTooLongForItsTextKeepsTheRowsThatFitAndAlwaysSaysSo) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += PqmRow(0x7FFFFFF0, 65000, 0x7FFFFFF0);
  WriteFile(Rli("A13C"), bytes);
  EXPECT_EQ(Parse(), TM_SUCCESS);
  std::wstring text = Table(records_, 9016)->text;
  const std::wstring row = L"65000,2147483632,2147483632;";
  EXPECT_EQ(text.size(), (kPqmTextChars - 1) / row.size() * row.size());
  EXPECT_EQ(text.substr(0, row.size()), row);
  EXPECT_EQ(CountLine(L"(EOLMargeModule) ERROR - An error occurred trying to append the PQM row to the PQM Buffer. "
                      L"GLE Code is 122\r\n"),
            300 - text.size() / row.size());
  EXPECT_TRUE(LinesStartingWith(L"(EOLMargeModule) Row").empty());
}

// ---- driver attention and the log switch ---------------------------------------------------------

struct VkrCase {
  const char* name;
  std::optional<std::string> bytes;
  DWORD enable;
  const wchar_t* line;  // null: no line about the value
};

class EolDriverAttention : public EolMergeTest, public ::testing::WithParamInterface<VkrCase> {};

TEST_P(EolDriverAttention, DecidesFunction40) {
  const VkrCase& row = GetParam();
  if (row.bytes) WriteFile(Rli("A12C"), *row.bytes);
  EXPECT_EQ(Parse(), TM_SUCCESS);
  DWORD enable = 0xDEAD;
  EXPECT_EQ(parser_.GetVkrEnable(&enable), TM_SUCCESS);
  EXPECT_EQ(enable, row.enable);
  std::vector<std::wstring> valueLines;  // what was read, besides whether the file exists
  for (const std::wstring& line : Lines()) {
    bool about = line.find(L"0xA12C") != std::wstring::npos || line.find(L"RLI_A12C") != std::wstring::npos;
    if (about && line.find(L" EOL ") == std::wstring::npos) {
      valueLines.push_back(line);
    }
  }
  std::vector<std::wstring> expected;
  if (row.line != nullptr) expected.push_back(row.line);
  EXPECT_EQ(valueLines, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EolDriverAttention,
    ::testing::Values(
        VkrCase{"Missing", std::nullopt, 1, nullptr},
        VkrCase{"Empty", std::string(), 1, L"(EOLMargeModule) The file \\user\\diag\\RLI_A12C.bin is empty\r\n"},
        VkrCase{"Disabled", Bytes({0x00}), 0,
                L"(EOLMargeModule) Read element whit RLI ID 0xA12C, value @ 0 # VKR DISABLE #\r\n"},
        VkrCase{"Enabled", Bytes({0x01}), 1,
                L"(EOLMargeModule) Read element whit RLI ID 0xA12C, value @ 1 # VKR ENABLE #\r\n"},
        VkrCase{"Unprogrammed", Bytes({0xFF}), 1, L"(EOLMargeModule) The read value is invalid for RLI 0xA12C\r\n"},
        VkrCase{"OtherValueDisablesSilently", Bytes({0x02}), 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EolMergeWithoutLog, WithoutTheRegistryKeyOnlyTheAlwaysLinesAreWritten) {
  ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kEolKey), ERROR_SUCCESS);  // a root without the image's key
  WriteFile(Rli("A133"), Bytes({0x00, 0x00, 0x13, 0x88}));
  WriteFile(Rli("A12C"), Bytes({0x00}));
  EXPECT_EQ(Parse(), TM_SUCCESS);
  EXPECT_EQ(LinesStartingWith(L"(EOL"),
            (std::vector<std::wstring>{
                L"(EOLMargeModule) - FAILED RegOpenKeyEx(): returned error code is 2\r\n",
                L"(EOLMargeModule) INFO - RegKey for Enabling EOL Log to serial NOT read succeeded... EOLLog set to : "
                L"0\r\n"}));
  EXPECT_EQ(Vehicle(records_, 9004), 5.0f);  // the merge itself does not depend on the log
  EXPECT_EQ(records_.vkrEnable, 0u);
}

TEST_F(EolMergeWithoutLog, TheLogSwitchIsReadAsAnyValueButZero) {
  EnableEolLog(7);
  EXPECT_EQ(Parse(), TM_SUCCESS);
  EXPECT_EQ(CountLine(L"(EOLMargeModule) INFO - RegKey for Enabling EOL Log to serial read succeeded... EOLLog set "
                      L"to : 1\r\n"),
            1u);
  EXPECT_EQ(CountLine(L"(EOLMargeModule) RLI 0xA133 EOL not existing\r\n"), 1u);
  EXPECT_EQ(CountLine(L"(EOLMargeModule) The 0xA13C EOL RLI Parameter is not present\r\n"), 1u);
}

TEST_F(EolMergeTest, AMergeThatCannotBeCreatedLeavesTheConfigurationAndTheFunctionOff) {
  SetEolMergeFactoryForTesting([]() -> EOLMargeModule* { return nullptr; });
  WriteFile(Rli("A133"), Bytes({0x00, 0x00, 0x13, 0x88}));
  WriteFile(Rli("A12C"), Bytes({0x01}));
  EXPECT_EQ(Parse(), TM_SUCCESS);
  EXPECT_EQ(CountLine(L"(EOL Merge Class) ERROR - Cannot allocate space for EOL merge operation.\r\n"), 1u);
  EXPECT_EQ(records_.vkrEnable, 0u);
  EXPECT_EQ(Vehicle(records_, 9004), 18000.0f);
}

}  // namespace
