// The CAN presenter and the data-acquisition facade in the real shell with
// the real configuration module: configuration on fixture tables, the start
// and its refusals, the named events as module messages on the main thread,
// and the CAN function calls before and after the vehicle spoke; the
// driving-style input builder fetching through the real function 0.
#include "dacq_fixture.h"
#include "input_builders.h"

#include <algorithm>
#include <cstring>

namespace dacq_test {
namespace {

using hu::can::Bus;

constexpr DWORD kDriverRequest = 102;  // OUT message of the shipped table, on FMS

const std::wstring kMissionLine =
    L"(CANModule) ERROR - Cannot perform the mission module custom signals initialization.\r\n";
const std::wstring kNotConfiguredLine =
    L"(CANModule) ERROR - Cannot process start command as an error occurred while configuring CAN Bus threads.\r\n";
const std::wstring kDoneLine = L"(CANModule) INFO - Custom signal initialization has been successfully performed.\r\n";
const std::wstring kKeyOnLine = L"################## KEY ON EVENT ##################\r\n";
const std::wstring kKeyOffLine = L"################## KEY OFF EVENT ##################\r\n";

std::wstring RegistrationLine(const wchar_t* name) {
  return std::wstring(L"(CANModule) ERROR - An error occurred while registering the ") + name + L" signal.\r\n";
}

TEST_F(DacqTest, ATableWithoutTheFuelSignalFailsTheConfigurationAndTheStartIsRefused) {
  shell_->EditTable("idd=\"Fuel\"", "idd=\"FuelTank\"");
  TheProbe().startAfterFailedConfigure = true;
  Start();
  EXPECT_EQ(CountDebugText(kMissionLine), 1u);
  EXPECT_EQ(TheProbe().configureAnswer, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(TheProbe().startAfterConfigureAnswer, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebugText(kNotConfiguredLine), 1u);
  EXPECT_EQ(CountDebugText(kDoneLine), 0u);
  const auto boxes = hu::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"ERROR WHILE CONFIGURING MODULES");
}

TEST_F(DacqTest, AFailingRegistrationWritesItsLineAndLeavesTheOthersRegistered) {
  // A message length no driver carries keeps the vehicle speed off the buses.
  shell_->EditTable("idd=\"VehicleSpeed\" msgid=\"18FEF100\" busType=\"FMS\" startbit=\"8\" length=\"16\" msgLength=\"8\"",
                    "idd=\"VehicleSpeed\" msgid=\"18FEF100\" busType=\"FMS\" startbit=\"8\" length=\"16\" msgLength=\"99999\"");
  DWORD registered[4] = {};
  TheProbe().afterConfigure = [&](CDataAcquisitionFacade& facade) {
    CANModel* model = facade.CanPresenter()->Model();
    registered[0] = model->K15Record().registered;
    registered[1] = model->DriverCardRecord().registered;
    registered[2] = model->DateTimeRecord().registered;
    registered[3] = model->ICAcknowledgeRecord().registered;
  };
  Start();
  EXPECT_EQ(TheProbe().configureAnswer, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebugText(RegistrationLine(L"Vehicle Speed")), 1u);
  for (const wchar_t* other : {L"K15", L"Odometry", L"Fuel Level", L"Instrument Cluster Acknowledge", L"Driver Card",
                               L"Driver ID", L"Date Time"}) {
    EXPECT_EQ(CountDebugText(RegistrationLine(other)), 0u) << other;
  }
  for (DWORD r : registered) EXPECT_EQ(r, 1u);
  EXPECT_EQ(CountDebugText(kDoneLine), 0u);
}

// Fails the creation of the low-speed reader only.
class NoLowSpeedReader : public CanObjectCreator {
 public:
  HANDLE NewThread(LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags) override {
    if (procedure == &CANModel::LowSpeedThread) return nullptr;
    return CanObjectCreator::NewThread(procedure, argument, flags);
  }
};

TEST_F(DacqTest, AStartWhoseBusThreadsFailAnswersTheModelsErrorAndKeyEventsStillBecomeMessages) {
  static NoLowSpeedReader creator;
  CScriptedPresenter* driverPresenter = nullptr;
  TheProbe().afterInit = [](CDataAcquisitionFacade& facade) { facade.CanPresenter()->Model()->SetObjectCreator(&creator); };
  TheProbe().beforeStart = [&] { driverPresenter = SubscribedDriverPresenter({TM_INT_CAN_KEYON, TM_INT_CAN_KEYOFF}); };
  TheProbe().hideStartFailure = true;
  Start();
  // The presenter answers the model's last error; the facade fails the
  // start and does not ask the GPS presenter.
  EXPECT_EQ(shell_->Model()->GetLastError(), TM_ERR_CAN_LS_THREAD_CREATION);
  EXPECT_EQ(TheProbe().startAnswer, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebugText(L"(CANModule) ERROR - An error occurred while starting CAN Bus threads.\r\n"), 1u);
  std::ifstream journal(hu::SimFolder("LFAPI") / "calls.log");
  const std::string calls((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_EQ(calls.find("LocationRegisterForReport"), std::string::npos);
  ASSERT_NE(driverPresenter, nullptr);

  ASSERT_TRUE(Inject(Bus::Hs1, "18FF0A17#FDFFFFFFFFFFFFFF"));  // K15 on
  ASSERT_TRUE(WaitFor([] { return MessagesOf("DriverIDPresenter", TM_INT_CAN_KEYON).size() == 1; }, 10000));
  ASSERT_TRUE(Inject(Bus::Hs1, "18FF0A17#FCFFFFFFFFFFFFFF"));  // K15 off
  ASSERT_TRUE(WaitFor([] { return MessagesOf("DriverIDPresenter", TM_INT_CAN_KEYOFF).size() == 1; }, 10000));
  for (UINT message : {TM_INT_CAN_KEYON, TM_INT_CAN_KEYOFF}) {
    const auto entry = MessagesOf("DriverIDPresenter", message).front();
    EXPECT_EQ(entry.threadId, shell_->ShellThreadId()) << message;
    EXPECT_EQ(entry.data, 0) << message;
  }
  // Each line is written before its message is posted.
  const std::vector<std::wstring> lines = tqvtest::DebugTexts();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kKeyOnLine), 1);
  EXPECT_LT(std::find(lines.begin(), lines.end(), kKeyOnLine), std::find(lines.begin(), lines.end(), kKeyOffLine));
}

TEST_F(DacqTest, KeyOnSignalledTwiceBeforeTheEventThreadRunsGivesOneMessage) {
  HANDLE keyOn = CreateEvent(nullptr, FALSE, FALSE, L"__KEYON_EVENT__");
  ASSERT_TRUE(SetEvent(keyOn));
  ASSERT_TRUE(SetEvent(keyOn));
  TheProbe().beforeStart = [] { SubscribedDriverPresenter({TM_INT_CAN_KEYON, TM_INT_CAN_KEYOFF}); };
  Start();
  ASSERT_TRUE(WaitFor([] { return MessagesOf("DriverIDPresenter", TM_INT_CAN_KEYON).size() == 1; }, 10000));
  // A key-off behind it: a second key-on, lower in the wait order, would
  // have come first.
  HANDLE keyOff = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"__KEYOFF_EVENT__");
  ASSERT_NE(keyOff, nullptr);
  ASSERT_TRUE(SetEvent(keyOff));
  ASSERT_TRUE(WaitFor([] { return MessagesOf("DriverIDPresenter", TM_INT_CAN_KEYOFF).size() == 1; }, 10000));
  EXPECT_EQ(MessagesOf("DriverIDPresenter", TM_INT_CAN_KEYON).size(), 1u);
  EXPECT_EQ(CountDebugText(kKeyOnLine), 1u);
  CloseHandle(keyOff);
  CloseHandle(keyOn);
}

// ---- function calls ------------------------------------------------------------------

class CanFunctions : public DacqTest {
 protected:
  void SetUp() override {
    DacqTest::SetUp();
    Start();
  }
  // Puts a frame on a bus and waits until `ready` holds.
  template <class Ready>
  void Deliver(Bus bus, const std::string& frame, Ready ready) {
    ASSERT_TRUE(Inject(bus, frame)) << frame;
    ASSERT_TRUE(WaitFor(ready, 10000)) << frame;
  }
};

const char kDriverId[] = "D1234567890ABC01*DEMO*DRIVER*          ";  // 40 bytes with the zero

std::string Hex(const void* data, size_t n) {
  std::string hex;
  for (size_t i = 0; i < n; ++i) hex += hu::ms_format("%02X", static_cast<const BYTE*>(data)[i]);
  return hex;
}

TEST_F(CanFunctions, GettersAnswerNoDataBeforeTheirFramesAndTheValuesAfter) {
  BYTE id[40];
  DWORD word = 0xEEEE;
  double value = -1;
  SYSTEMTIME when{};
  EXPECT_EQ(Fx(FX_CAN_GET_DRIVERID, 0, id, sizeof id), TM_ERR_NO_DATA);
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_GET_DRIVERCARDSTATUS, &word), TM_ERR_NO_DATA);
  EXPECT_EQ(Fx(FX_CAN_GET_ODOMETRY, 0, &value, 8), TM_ERR_CAN_NO_VALID_VALUE);
  EXPECT_EQ(Fx(FX_CAN_GET_DATETIME, 0, &when, sizeof when), TM_ERR_NO_DATA);
  EXPECT_EQ(Fx(FX_CAN_GET_K15STATUS, 0, &word, 4), TM_ERR_NO_DATA);
  EXPECT_EQ(Fx(FX_CAN_GET_FUELLEVEL, 0, &value, 8), TM_ERR_CAN_NO_VALID_VALUE);
  EXPECT_EQ(Fx(FX_CAN_GET_VEHICLESPEED, 0, &value, 8), TM_SUCCESS);
  EXPECT_EQ(value, 0.0);

  // The odometer alone: the pair answers 1194 with the odometry filled in.
  Deliver(Bus::Hs2, "18FEC1EE#40787D01FFFFFFFF", [&] { return Fx(FX_CAN_GET_ODOMETRY, 0, &value, 8) == TM_SUCCESS; });
  EXPECT_EQ(value, 125000000.0);
  CanOdometryFuelLevel pair;
  std::memset(&pair, 0xEE, sizeof pair);
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_GET_ODOMETRY_FUEL, &pair), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(pair.odometry, 125000000.0);
  EXPECT_EQ(pair.odometryValid, 1u);
  EXPECT_EQ(pair.fuelLevel, 0.0);
  EXPECT_EQ(pair.fuelLevelValid, 0u);

  Deliver(Bus::Hs2, "18FE6BEE#" + Hex(kDriverId, 40), [&] { return Fx(FX_CAN_GET_DRIVERID, 0, id, 40) == TM_SUCCESS; });
  EXPECT_EQ(std::memcmp(id, kDriverId, 40), 0);
  EXPECT_EQ(Fx(FX_CAN_GET_DRIVERID, 0, id, 39), TM_ERR_BUFFER_TOO_SMALL);
  Deliver(Bus::Hs2, "0CFE6CEE#FF1FFFFFFFFFFFFF",
          [&] { return CMainApplication::CallFunction(FX_CAN_GET_DRIVERCARDSTATUS, &word) == TM_SUCCESS; });
  EXPECT_EQ(word, 1u);
  // 07:30:12 on 14 May 2024: seconds and day in quarters, the year from 1985.
  Deliver(Bus::Hs2, "18FEE6EE#301E07053827FFFF",
          [&] { return Fx(FX_CAN_GET_DATETIME, 0, &when, sizeof when) == TM_SUCCESS; });
  EXPECT_EQ(when.wYear, 2024);
  EXPECT_EQ(when.wMonth, 5);
  EXPECT_EQ(when.wDay, 14);
  EXPECT_EQ(when.wHour, 7);
  EXPECT_EQ(when.wMinute, 30);
  EXPECT_EQ(when.wSecond, 12);
  Deliver(Bus::Hs1, "18FF0A17#FDFFFFFFFFFFFFFF", [&] { return Fx(FX_CAN_GET_K15STATUS, 0, &word, 4) == TM_SUCCESS; });
  EXPECT_EQ(word, 1u);
  // The fuel reading: the engine's total fuel used, bytes 5 to 8 in 0.5 l.
  Deliver(Bus::Hs2, "18FEE900#FFFFFFFF88900500", [&] { return Fx(FX_CAN_GET_FUELLEVEL, 0, &value, 8) == TM_SUCCESS; });
  EXPECT_DOUBLE_EQ(value, 182340.0);
  Deliver(Bus::Hs2, "18FEF100#FF0032FFFFFFFFFF", [&] {
    return Fx(FX_CAN_GET_VEHICLESPEED, 0, &value, 8) == TM_SUCCESS && value != 0.0;
  });
  EXPECT_EQ(value, 50.0);
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_GET_ODOMETRY_FUEL, &pair), TM_SUCCESS);
  EXPECT_EQ(pair.fuelLevelValid, 1u);

  // Ignition, card and identification together (cut at the asterisk).
  MissArcConditions conditions;
  std::memset(&conditions, 0xEE, sizeof conditions);
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_CHECK_MISSARC_COND, &conditions), TM_SUCCESS);
  EXPECT_EQ(conditions.k15Status, 1u);
  EXPECT_EQ(conditions.driverCardStatus, 1u);
  EXPECT_EQ(std::string(conditions.driverId), "D1234567890ABC01");
  EXPECT_EQ(conditions.driverIdLength, 16u);
  EXPECT_EQ(conditions.valid, 1u);
}

TEST_F(CanFunctions, ARequestThatIsMissingAnswers1194AndOtherRecordsTheirOwnCodes) {
  for (DWORD function : {FX_DACQ_GET_SIGNALVALUE, FX_CAN_GET_DRIVERID, FX_CAN_SEND_MESSAGE, FX_CAN_GET_ODOMETRY,
                         FX_CAN_GET_DATETIME, FX_CAN_GET_K15STATUS, FX_CAN_GET_FUELLEVEL, FX_CAN_GET_VEHICLESPEED,
                         FX_CAN_GET_DRIVERCARDSTATUS, FX_CAN_SEND_ICPOPUP_REQ, FX_CAN_CHECK_MISSARC_COND}) {
    EXPECT_EQ(CMainApplication::CallFunction(function, nullptr), TM_ERR_MISSING_ARGUMENT) << function;
  }
  // The pair without its record is not the CAN presenter's, nor the GPS one's.
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_GET_ODOMETRY_FUEL, nullptr), TM_NOT_MINE);
  EXPECT_EQ(CMainApplication::CallFunction(107, nullptr), TM_NOT_MINE);
  EXPECT_EQ(Fx(FX_CAN_GET_DATETIME, 0, nullptr, 16), TM_ERR_NO_DATA);
  // Nothing of the driver yet: the conditions are not met.
  MissArcConditions conditions{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_CHECK_MISSARC_COND, &conditions), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(conditions.valid, 0u);
  // A popup request that is not marked as one.
  _tagICPopupInfoStruct popup{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_SEND_ICPOPUP_REQ, &popup), TM_ERR_GENERIC_ERROR);
}

TEST_F(CanFunctions, ADriverRequestIsSentOnItsBusAfterItsDelayAndAnUnknownMessageIsRefused) {
  BYTE data[] = {0x6B, 0xFE, 0x00};
  EXPECT_EQ(Fx(FX_CAN_SEND_MESSAGE, 555, data, 2000, sizeof data), TM_ERR_GENERIC_ERROR);
  BYTE four[] = {0x6B, 0xFE, 0x00, 0x00};
  EXPECT_EQ(Fx(FX_CAN_SEND_MESSAGE, kDriverRequest, four, 2000, sizeof four), TM_ERR_GENERIC_ERROR);  // above its 3 bytes
  FILETIME asked{};
  GetSystemTimeAsFileTime(&asked);
  const uint64_t askedUs = ((static_cast<uint64_t>(asked.dwHighDateTime) << 32 | asked.dwLowDateTime) -
                            116444736000000000ull) / 10;
  ASSERT_EQ(Fx(FX_CAN_SEND_MESSAGE, kDriverRequest, data, 2000, sizeof data), TM_SUCCESS);
  std::string sent;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& line : hu::can::DumpLines(Bus::Hs2, true)) {
          if (line.find("18EAEE17#6BFE00") != std::string::npos) sent = line;
        }
        return !sent.empty();
      },
      10000));
  // "(sec.usec) can1 18EAEE17#6BFE00 T": sent on high-speed bus 2, 2000 ms on.
  const uint64_t sentUs = std::stoull(sent.substr(1, sent.find('.') - 1)) * 1000000 +
                          std::stoull(sent.substr(sent.find('.') + 1, 6));
  EXPECT_GE(sentUs, askedUs + 2000 * 1000) << sent;
  EXPECT_TRUE(hu::can::DumpLines(Bus::Hs1, true).empty());
}

// The algorithm module's input of the vehicle speed, configured by the
// shipped set, holds what the CAN presenter acquired.
TEST_F(CanFunctions, TheDrivingStyleSpeedInputFetchesWhatFunction0Answers) {
  TqvModuleSettings settings{};
  ASSERT_EQ(CMainApplication::CallFunction(FX_GETCONFIG_TQVMODULE, &settings), TM_SUCCESS);
  AlgoInputSlot speed{};
  for (const AlgoInputSlot* s = settings.inputs->firstInput; s != nullptr; s = s->next) {
    if (s->id == 2) speed = *s;
  }
  FreeSettings(&settings);
  ASSERT_EQ(speed.id, 2);
  speed.next = nullptr;
  std::vector<VarX> list;
  std::vector<AlgoSignalRequest> requests;
  ASSERT_TRUE(AllocateVarXList(1, &list));
  ASSERT_TRUE(BuildInputList(&speed, &list, &requests));
  ASSERT_EQ(requests.size(), 1u);

  double value = 0;
  Deliver(Bus::Hs2, "18FEF100#FF0032FFFFFFFFFF", [&] {
    return Fx(FX_CAN_GET_VEHICLESPEED, 0, &value, 8) == TM_SUCCESS && value != 0.0;
  });
  uint64_t raw = 0;
  ASSERT_EQ(Fx(FX_DACQ_GET_SIGNALVALUE, 2, &raw, sizeof raw), TM_SUCCESS);
  EXPECT_EQ(raw, 0x3200u);
  DWORD noData = 0;
  EXPECT_EQ(GetSigValue(&requests[0], &noData, CMainApplication::CallFunction), 1u);
  EXPECT_EQ(noData, 0u);
  EXPECT_EQ(list[0].valDouble, static_cast<double>(raw) * speed.factor + speed.offset);
  EXPECT_EQ(list[0].valDouble, value);
}

}  // namespace
}  // namespace dacq_test
