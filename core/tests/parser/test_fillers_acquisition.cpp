// Settings of the data acquisition and the mission timing from the signal
// table (functions 11, 12, 14, 15 and 16).
#include "parser_fixture.h"

namespace {

CanSignalDefinition* AddSignal(ParserRecords& records, LONG id, const wchar_t* name) {
  CanSignalDefinition* signal = Append(records.signalTable.signals);
  signal->id = id;
  CopyXmlText(signal->idd, name);
  signal->startbit = id;  // something to tell copies apart
  return signal;
}

CanMessageDefinition* AddMessage(ParserRecords& records, LONG id, const wchar_t* name) {
  CanMessageDefinition* message = Append(records.signalTable.messages);
  message->id = id;
  CopyXmlText(message->idd, name);
  message->msgLength = 8;
  return message;
}

using AcquisitionFillers = ParserTest;

TEST_F(AcquisitionFillers, ServeTheConfigurationSet) {
  ASSERT_EQ(Parse(), TM_SUCCESS);

  CanManagerSettings can{};
  EXPECT_EQ(parser_.FillCanManagerSetting(&can), TM_SUCCESS);
  std::vector<std::pair<LONG, LONG>> signalKinds;
  for (CanSettingNode* n = can.signals; n != nullptr; n = n->next) signalKinds.emplace_back(n->id, n->timeKind);
  EXPECT_EQ(signalKinds, (std::vector<std::pair<LONG, LONG>>{{1, 0},
                                                             {2, 0},
                                                             {3, 0},
                                                             {4, 0},
                                                             {5, 0},
                                                             {6, 0},
                                                             {7, 0},
                                                             {8, 0},
                                                             {9, 0},
                                                             {10, 1},
                                                             {11, 2},
                                                             {12, 3},
                                                             {13, 5},
                                                             {14, 4},
                                                             {15, 6},
                                                             {16, 0},
                                                             {17, 0},
                                                             {19, 0},
                                                             {20, 0},
                                                             {21, 0},
                                                             {22, 0},
                                                             {23, 0},
                                                             {24, 0},
                                                             {25, 0},
                                                             {26, 0},
                                                             {27, 0},
                                                             {28, 0},
                                                             {29, 0},
                                                             {30, 0},
                                                             {99, 0},
                                                             {18, 0}}));
  const CanSettingNode& speed = *can.signals->next;  // VehicleSpeed
  EXPECT_EQ(speed.msgid, 0x18FEF100u);
  EXPECT_EQ(speed.busType, kBusTypeFms);
  EXPECT_EQ(speed.startbit, 8);
  EXPECT_EQ(speed.length, 16);
  EXPECT_EQ(speed.factor, 0.00390625);
  EXPECT_EQ(speed.direction, kDirectionIn);
  ASSERT_NE(can.messages, nullptr);
  EXPECT_EQ(can.messages->id, 101);
  EXPECT_EQ(can.messages->msgLength, 40);
  EXPECT_EQ(can.messages->startbit, 0);
  EXPECT_EQ(can.messages->factor, 0.0);
  FreeSettings(&can);

  GpsSignalSetting gps{};
  EXPECT_EQ(parser_.FillGpsSetting(&gps), TM_SUCCESS);
  std::vector<LONG> kinds;
  for (GpsSignalSetting* n = &gps; n != nullptr; n = n->next) kinds.push_back(n->gpsKind);
  EXPECT_EQ(kinds, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(gps.id, 151);
  EXPECT_EQ(gps.min, -90.0);
  EXPECT_EQ(gps.max, 90.0);
  FreeSettings(&gps);

  DriverModuleSettings driver{};
  EXPECT_EQ(parser_.FillDriverSetting(&driver), TM_SUCCESS);
  EXPECT_EQ(driver.driverStatus.id, 9);
  EXPECT_EQ(driver.driverRequest.id, 102);
  EXPECT_EQ(driver.idDriver.id, 101);
  EXPECT_EQ(driver.idDriver.packet, 6);
  EXPECT_EQ(driver.driverStatus.next, nullptr);
  EXPECT_EQ(driver.driverRequest.next, nullptr);

  MissionModuleSettings mission{};
  EXPECT_EQ(parser_.FillMissionSetting(&mission), TM_SUCCESS);
  EXPECT_EQ(mission.keyOnOff.id, 1);
  EXPECT_EQ(mission.odometer.id, 5);
  EXPECT_EQ(mission.fuel.id, 4);
  EXPECT_EQ(mission.vehicleSpeed.id, 2);
  EXPECT_EQ(mission.keyOnOff.next, nullptr);

  DWORD timing = 0;
  EXPECT_EQ(parser_.FillTimingSetting(&timing), TM_SUCCESS);
  EXPECT_EQ(timing, 10u);
}

TEST_F(AcquisitionFillers, ATimeKindNeedsTheExactName) {
  const std::pair<const wchar_t*, LONG> names[] = {{L"TD::day", kTimeKindDay},
                                                   {L"td::day", kTimeKindNone},
                                                   {L"TD::year", kTimeKindYear},
                                                   {L"TD::Day", kTimeKindNone},
                                                   {L"TD::days", kTimeKindNone}};
  for (const auto& [name, kind] : names) AddSignal(records_, 1, name);
  CanManagerSettings can{};
  EXPECT_EQ(parser_.FillCanManagerSetting(&can), TM_SUCCESS);
  CanSettingNode* node = can.signals;
  for (const auto& [name, kind] : names) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->timeKind, kind) << name;
    node = node->next;
  }
  FreeSettings(&can);
}

TEST_F(AcquisitionFillers, CanManagerWithMessagesOnlyOrNothing) {
  CanManagerSettings can{};
  EXPECT_EQ(parser_.FillCanManagerSetting(&can), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{ParserError(L"FillCanManagerSetting Error")});

  AddMessage(records_, 101, L"IDDriver");
  EXPECT_EQ(parser_.FillCanManagerSetting(&can), TM_SUCCESS);
  EXPECT_EQ(can.signals, nullptr);
  ASSERT_NE(can.messages, nullptr);
  EXPECT_EQ(can.messages->id, 101);
  FreeSettings(&can);
}

TEST_F(AcquisitionFillers, GpsWithoutRowsIsIncomplete) {
  AddSignal(records_, 1, L"KeyOnOff");
  GpsSignalSetting gps{};
  EXPECT_EQ(parser_.FillGpsSetting(&gps), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{ParserError(L"FillGpsSetting Error")});
}

struct DriverCase {
  const char* name;
  std::vector<const wchar_t*> signals;
  std::vector<const wchar_t*> messages;
  DWORD answer;
  std::vector<std::wstring> lines;
};

class DriverSettings : public ParserTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverSettings, NeedTheStatusSignalAndBothMessages) {
  const DriverCase& row = GetParam();
  LONG id = 1;
  for (const wchar_t* name : row.signals) AddSignal(records_, id++, name);
  for (const wchar_t* name : row.messages) AddMessage(records_, 100 + id++, name);
  DriverModuleSettings driver{};
  EXPECT_EQ(parser_.FillDriverSetting(&driver), row.answer);
  std::vector<std::wstring> expected;
  for (const std::wstring& line : row.lines) expected.push_back(ParserError(line));
  EXPECT_EQ(Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DriverSettings,
    ::testing::Values(
        DriverCase{"Complete", {L"Speed", L"DriverStatus"}, {L"Other", L"IDDriver", L"DriverRequest"}, 1174, {}},
        // Two matches end the walk before "IDDriver" is reached.
        DriverCase{"RequestTwiceFirst",
                   {L"DriverStatus"},
                   {L"DriverRequest", L"DriverRequest", L"IDDriver"},
                   1227,
                   {L"FillDriverSetting Error ID Driver"}},
        DriverCase{"NothingThere",
                   {L"Speed"},
                   {},
                   1227,
                   {L"FillDriverSetting Error DriverStatus", L"FillDriverSetting Error DriverRequest",
                    L"FillDriverSetting Error ID Driver"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AcquisitionFillers, MissionSettingsTakeTheLastOfANameWhereverItStands) {
  AddSignal(records_, 7, L"Odometer");
  AddSignal(records_, 1, L"KeyOnOff");
  AddSignal(records_, 3, L"Fuel");
  AddSignal(records_, 8, L"Odometer");
  AddSignal(records_, 2, L"VehicleSpeed");
  MissionModuleSettings mission{};
  // Four matches (Odometer counted twice) end the walk before "VehicleSpeed".
  EXPECT_EQ(parser_.FillMissionSetting(&mission), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(mission.odometer.id, 8);
  EXPECT_EQ(mission.vehicleSpeed.id, 0);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{ParserError(L"FillMissionSetting Error not found VehicleSpeed Signal")});

  ParserModule other;
  for (const wchar_t* name : {L"Odometer", L"KeyOnOff", L"Fuel", L"VehicleSpeed"}) AddSignal(other.Records(), 5, name);
  mission.fuel.id = 99;
  EXPECT_EQ(other.FillMissionSetting(&mission), TM_SUCCESS);
  EXPECT_EQ(mission.vehicleSpeed.idd, std::wstring(L"VehicleSpeed"));
  EXPECT_EQ(mission.odometer.id, 5);
}

TEST_F(AcquisitionFillers, MissionSettingsRefuseNoRecordAndNoSignals) {
  EXPECT_EQ(parser_.FillMissionSetting(nullptr), TM_ERR_MISSING_ARGUMENT);
  MissionModuleSettings mission{};
  mission.fuel.id = 42;
  EXPECT_EQ(parser_.FillMissionSetting(&mission), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(mission.fuel.id, 0);  // zeroed first
  AddSignal(records_, 1, L"KeyOnOff");
  EXPECT_EQ(parser_.FillMissionSetting(&mission), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(Lines(), (std::vector<std::wstring>{
                         L"(FillSettings) WARNING - FillMissionSetting API received an invalid input argument. "
                         L"Pointer is NULL.\r\n",
                         ParserError(L"FillMissionSetting Error - Internal Pointer is NULL"),
                         ParserError(L"FillMissionSetting Error not found Odometer Signal")}));
}

TEST_F(AcquisitionFillers, TimingTakesTheFirstDateTimeSignalInTableOrder) {
  DWORD timing = 5;
  EXPECT_EQ(parser_.FillTimingSetting(&timing), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(timing, 5u);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{ParserError(L"FillTimingSetting Error")});
  AddSignal(records_, 3, L"td::seconds");
  AddSignal(records_, 77, L"TD::year");
  AddSignal(records_, 78, L"TD::seconds");
  EXPECT_EQ(parser_.FillTimingSetting(&timing), TM_SUCCESS);
  EXPECT_EQ(timing, 77u);
}

}  // namespace
