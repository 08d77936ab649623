// The CAN model after a good configuration: message buffers, custom-signal
// registration with its codes, getters before any frame, transmit data
// slots, the popup indicator table, bus selection and the numberings, the
// last error and its texts.
#include "can_model_fixture.h"

#include <cstring>
#include <set>

namespace {

using can_model_test::CanModelTest;
using can_model_test::kHs1;
using can_model_test::kHs2;
using can_model_test::kLs;
using can_model_test::Setting;

// A signal table like the shipped one, with a low-speed message and one
// signal number on two buses.
Setting VehicleSetting() {
  // Signals 1 and 30 both lie in 0x18FF0A17, so there are fewer buffers than rows: two received
  // messages on high-speed 1, six on high-speed 2 and one on the low-speed bus. The tests below
  // count on these numbers, so a new row here can change them.
  Setting s;
  s.Signal(1, 0x18FF0A17, kHs1, 0, 2)            // K15
      .Signal(2, 0x18FEF100, kHs2, 8, 16)        // vehicle speed
      .Signal(4, 0x18FEFC17, kHs2, 8, 8)         // fuel level
      .Signal(5, 0x18FEC1EE, kHs2, 0, 32)        // odometer
      .Signal(9, 0x0CFE6CEE, kHs2, 12, 2)        // driver card
      .Signal(10, 0x18FEE6EE, kHs2, 0, 8, 8, 0.25)  // date and time
      .Signal(99, 0x18FF8217, kHs1, 0, 64)       // cluster acknowledge
      .Signal(30, 0x18FF0A17, kHs1, 4, 4)        // on high-speed 1 ...
      .Signal(30, 0x321, kLs, 0, 8, 4)           // ... and on the low-speed bus
      .Message(101, 0x18FE6BEE, kHs2, kDirectionIn, 40)
      .Message(148, 0x18FF8117, kHs1, kDirectionOut, 8)
      .Message(149, 0x18FF8017, kHs1, kDirectionOut, 56);
  return s;
}

class CanModelConfigured : public CanModelTest {
 protected:
  // A failed ASSERT here makes the test body be skipped, so each test can take a good
  // configuration for granted.
  void SetUp() override {
    setting_ = VehicleSetting();
    model_.Configure(setting_.Get());
    ASSERT_EQ(model_.GetLastError(), TM_SUCCESS);
  }
  Setting setting_;
  CANModel model_;
};

TEST_F(CanModelConfigured, EachBusMapHoldsOneZeroedBufferPerMessageOfItsLength) {
  EXPECT_TRUE(model_.IsConfigured());
  EXPECT_TRUE(model_.IsNoError());
  const struct {
    DWORD bus;
    std::map<DWORD, DWORD> lengths;  // msgid's message: length
    size_t messages;
  } rows[] = {{CAN_BUS_HS1, {}, 2}, {CAN_BUS_HS2, {}, 6}, {CAN_BUS_LS, {}, 1}};
  for (const auto& row : rows) {
    const BusMessageMap& map = model_.GetBusMessageMap(row.bus);
    EXPECT_EQ(map.size(), row.messages) << row.bus;
    // The map with the buffers and the list a reader takes its mailboxes from are two structures
    // filled by the same configuration and must agree.
    EXPECT_EQ(model_.MessageList(row.bus)->GetMessageCount(), row.messages) << row.bus;
    EXPECT_TRUE(model_.BusLock(row.bus).Exists());
    for (const auto& [mailbox, entry] : map) {
      ASSERT_TRUE(entry.buffer);
      EXPECT_EQ(entry.received, 0u);
      const std::vector<BYTE> zero(entry.messageLength, 0);
      EXPECT_EQ(std::memcmp(entry.buffer.get(), zero.data(), entry.messageLength), 0);
    }
  }
  // The whole IN message keeps its own length; the low-speed message its 4.
  DWORD mailbox = 0;
  // The 3 is a selection number, meaning high-speed 2, and not one of the CAN_BUS_ indexes.
  ASSERT_EQ(model_.SelectBusOfSignal(101, &mailbox), 3u);
  EXPECT_EQ(model_.GetBusMessageMap(CAN_BUS_HS2).at(mailbox).messageLength, 40u);
  EXPECT_EQ(model_.GetBusMessageMap(CAN_BUS_LS).begin()->second.messageLength, 4u);
  // The two OUT messages, 148 and 149, have their own map; they are not among the two of
  // high-speed 1 counted above.
  EXPECT_EQ(model_.GetTransmitMessageMap().size(), 2u);
  EXPECT_EQ(model_.WriterBusSet(), CAN_WRITER_HS);

  // A reader waits on exactly the mailboxes of its bus map.
  std::vector<DWORD> mailboxes(6);
  ASSERT_TRUE(CopyMessageIdentifiers(model_.MessageList(CAN_BUS_HS2), mailboxes.data(), 6));
  std::set<DWORD> keys;
  for (const auto& [key, entry] : model_.GetBusMessageMap(CAN_BUS_HS2)) keys.insert(key);
  // The comparison is by set, so it holds in whatever order the identifiers are copied.
  EXPECT_EQ(std::set<DWORD>(mailboxes.begin(), mailboxes.end()), keys);
  EXPECT_FALSE(CopyMessageIdentifiers(nullptr, mailboxes.data(), 6));
}

// Each row goes through three answers: an unknown number gives 0 with the not-found code, the
// first registration gives 1 with TM_SUCCESS, and a repeat gives 1 with the already-registered
// code. The return value alone therefore does not tell a repeat from a first registration.
TEST_F(CanModelConfigured, RegistrationAnswersAndCodes) {
  const struct {
    const char* what;
    DWORD (CANModel::*reg)(DWORD);
    DWORD number;
    // The codes are not unique to a signal: 1200 and 1201 serve both date and time and cluster
    // acknowledge, and 1243 means not found for odometry and for fuel level.
    DWORD already;
    DWORD notFound;
  } rows[] = {
      {"K15", &CANModel::RegisterK15Signal, 1, 1197, 1198},
      {"date and time", &CANModel::RegisterDateTimeSignal, 10, 1200, 1201},
      {"cluster acknowledge", &CANModel::RegisterICAcknowledgeSignal, 99, 1200, 1201},
      {"odometry", &CANModel::RegisterOdometrySignal, 5, 1241, 1243},
      {"fuel level", &CANModel::RegisterFuelLevelSignal, 4, 1261, 1243},
      {"vehicle speed", &CANModel::RegisterVehicleSpeedSignal, 2, 1297, 1296},
      {"driver card", &CANModel::RegisterDriverCardSignal, 9, 1234, 1235},
      {"driver identification", &CANModel::RegisterDriverIDSignal, 101, 1204, 1203},
  };
  for (const auto& row : rows) {
    // Preset so that the code checked next must come from this call and not from the row before.
    model_.SetLastError(TM_ERR_GENERIC_ERROR);
    EXPECT_EQ((model_.*row.reg)(4711), 0u) << row.what;
    EXPECT_EQ(model_.GetLastError(), row.notFound) << row.what;
    EXPECT_EQ((model_.*row.reg)(row.number), 1u) << row.what;
    EXPECT_EQ(model_.GetLastError(), TM_SUCCESS) << row.what;
    EXPECT_EQ((model_.*row.reg)(row.number), 1u) << row.what;
    EXPECT_EQ(model_.GetLastError(), row.already) << row.what;
  }
  // The reader of each bus knows what it carries.
  EXPECT_EQ(model_.ReaderParams(CAN_BUS_HS1).k15OnBus, 1u);
  EXPECT_EQ(model_.ReaderParams(CAN_BUS_HS1).icAcknowledgeOnBus, 1u);
  EXPECT_EQ(model_.ReaderParams(CAN_BUS_HS2).vehicleSpeedOnBus, 1u);
  EXPECT_EQ(model_.ReaderParams(CAN_BUS_HS2).driverIdOnBus, 1u);
  EXPECT_EQ(model_.ReaderParams(CAN_BUS_HS1).driverIdOnBus, 0u);
  // The driver identification's named event is there for anyone to open.
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"__DRIVERIDCARDEVENT__");
  // OpenEvent finds only events that exist, and no thread runs here, so registration itself must
  // have created it.
  EXPECT_NE(event, nullptr);
  if (event) CloseHandle(event);
}

// Before a frame the getters differ: K15, driver card and driver identification answer
// TM_ERR_NO_DATA, while odometry and fuel level answer TM_ERR_CAN_NO_VALID_VALUE.
TEST_F(CanModelConfigured, GettersBeforeAnyFrameAnswerTheirNoDataCodes) {
  ASSERT_EQ(model_.RegisterK15Signal(1), 1u);
  ASSERT_EQ(model_.RegisterDriverCardSignal(9), 1u);
  ASSERT_EQ(model_.RegisterOdometrySignal(5), 1u);
  ASSERT_EQ(model_.RegisterFuelLevelSignal(4), 1u);
  ASSERT_EQ(model_.RegisterVehicleSpeedSignal(2), 1u);
  ASSERT_EQ(model_.RegisterDateTimeSignal(10), 1u);
  ASSERT_EQ(model_.RegisterDriverIDSignal(101), 1u);

  DWORD status = 7;
  double value = -1;
  EXPECT_EQ(model_.GetK15Status(&status), TM_ERR_NO_DATA);
  EXPECT_EQ(model_.GetDriverCardStatus(&status), TM_ERR_NO_DATA);
  // A refusal leaves the caller's variable alone, shown by the 7 it started with.
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(model_.GetOdometry(&value), TM_ERR_CAN_NO_VALID_VALUE);
  EXPECT_EQ(model_.GetFuelLevel(&value), TM_ERR_CAN_NO_VALID_VALUE);
  // Vehicle speed is the exception: it succeeds with 0.0, so its answer cannot tell a standing
  // vehicle from a bus that has sent nothing yet.
  EXPECT_EQ(model_.GetVehicleSpeed(&value), TM_SUCCESS);
  EXPECT_EQ(value, 0.0);
  CanOdometryFuelLevel both;
  // Filled with ones so that the two valid flags can be 0 only if the call wrote them.
  std::memset(&both, 0xFF, sizeof both);
  EXPECT_EQ(model_.GetOdometryAndFuelLevel(&both), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(both.odometryValid, 0u);
  EXPECT_EQ(both.fuelLevelValid, 0u);
  SYSTEMTIME st{};
  // This getter answers 1 or 0 instead of a TM_ code, and 0 means no date.
  EXPECT_EQ(model_.GetDateTime(&st), 0u);
  BYTE id[40];
  EXPECT_EQ(model_.GetDriverID(id, sizeof id), TM_ERR_NO_DATA);

  // A missing pointer is refused whatever the state.
  EXPECT_EQ(model_.GetK15Status(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(model_.GetOdometry(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(model_.GetVehicleSpeed(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(model_.GetOdometryAndFuelLevel(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(model_.GetDriverID(nullptr, 40), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(model_.GetDateTime(nullptr), 0u);
}

TEST_F(CanModelConfigured, TransmitDataSlotsRunOutAndAreHandedOutZeroed) {
  // Both buffers are dirtied first, so the zeros found at the end prove that handing out a slot
  // clears it.
  std::memset(model_.TransmitSlotBuffer(0), 0xFF, 8);
  std::memset(model_.TransmitSlotBuffer(32), 0xFF, 255);
  for (DWORD i = 0; i < 32; ++i) ASSERT_EQ(model_.TakeTransmitDataSlot(CAN_TX_SLOT_SMALL), i);
  // The two kinds share one index range, small slots at 0 to 31 and large ones at 32 to 34, but
  // not their stock: a small request is refused although the large slots are still free.
  EXPECT_EQ(model_.TakeTransmitDataSlot(CAN_TX_SLOT_SMALL), CAN_TX_SLOT_NONE);
  for (DWORD i = 32; i < 35; ++i) ASSERT_EQ(model_.TakeTransmitDataSlot(CAN_TX_SLOT_LARGE), i);
  EXPECT_EQ(model_.TakeTransmitDataSlot(CAN_TX_SLOT_LARGE), CAN_TX_SLOT_NONE);
  EXPECT_EQ(model_.TakeTransmitDataSlot(3), CAN_TX_SLOT_NONE);
  const std::vector<BYTE> zero(255, 0);
  EXPECT_EQ(std::memcmp(model_.TransmitSlotBuffer(0), zero.data(), 8), 0);
  EXPECT_EQ(std::memcmp(model_.TransmitSlotBuffer(32), zero.data(), 255), 0);

  // Pairs of size and kind at the edges: small holds up to 8 bytes, large up to 255; 0 and 256 fit
  // neither and give 0.
  const DWORD bySize[][2] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {255, 2}, {256, 0}};
  for (const auto& r : bySize) EXPECT_EQ(CANModel::SelectBufferTypeBySize(r[0]), r[1]) << r[0];
  const DWORD byIndex[][2] = {{0, 1}, {31, 1}, {32, 2}, {34, 2}, {35, 0}};
  for (const auto& r : byIndex) EXPECT_EQ(CANModel::SelectBufferTypeByIndex(r[0]), r[1]) << r[0];
}

TEST_F(CanModelConfigured, SignalOnTheLowSpeedBusAndHighSpeed1SelectsTheLowSpeedBus) {
  DWORD mailbox = 0;
  // The low-speed bus wins although the high-speed 1 row was declared first.
  EXPECT_EQ(model_.SelectBusOfSignal(30, &mailbox), 1u);
  EXPECT_TRUE(model_.GetBusMessageMap(CAN_BUS_LS).count(mailbox));
  BitFieldDescriptor d{};
  double factor = 0, offset = 0;
  // The bus argument counts from 0 in the order of the selection numbers: selection 1 becomes 0
  // here, and selection 3 becomes 2 for signal 10 below.
  ASSERT_TRUE(model_.GetSignalDescription(0, mailbox, 30, &d, &factor, &offset));
  // Start 0 and length 8 belong to the low-speed row; the high-speed 1 row of the same number
  // would give 4 and 4.
  EXPECT_EQ(d.startBit, 0);
  EXPECT_EQ(d.length, 8);
  EXPECT_FALSE(model_.GetSignalDescription(1, mailbox, 30, &d));  // not a high-speed 1 mailbox
  EXPECT_FALSE(model_.GetSignalDescription(0, mailbox, 31, &d));
  EXPECT_FALSE(model_.GetSignalDescription(0, mailbox, 30, nullptr));

  ASSERT_EQ(model_.SelectBusOfSignal(10, &mailbox), 3u);
  ASSERT_TRUE(model_.GetSignalDescription(2, mailbox, 10, &d, &factor));
  EXPECT_EQ(factor, 0.25);
  EXPECT_EQ(model_.SelectBusOfSignal(4711, &mailbox), 0u);
  EXPECT_EQ(model_.SelectBusOfSignal(30, nullptr), 0u);
}

TEST_F(CanModelTest, SettingWithoutOutMessagesHasTheWriterLocksAndNoTransmitEntries) {
  Setting s;
  s.Signal(1, 0x18FF0A17, kHs1, 0, 2);
  CANModel model;
  model.Configure(s.Get());
  ASSERT_EQ(model.GetLastError(), TM_SUCCESS);
  EXPECT_EQ(model.WriterBusSet(), CAN_WRITER_NONE);
  EXPECT_TRUE(model.GetTransmitMessageMap().empty());
  EXPECT_TRUE(model.WriterRequestLock().Exists());
  EXPECT_TRUE(model.WriterReportLock().Exists());
  model.WriterRequestLock().Enter();
  model.WriterRequestLock().Leave();
  // Nothing to send: refused as an unknown message, nothing queued.
  const BYTE data[8] = {};
  // A recognisable value, to show that a refused request hands out no identifier.
  DWORD id = 0xABCD;
  EXPECT_EQ(model.QueueTransmitRequest(148, data, 8, 0, &id, CAN_HS1_SEND, CAN_NO_MAILBOX, 0), CAN_QUEUE_UNKNOWN);
  EXPECT_EQ(id, 0xABCDu);
  EXPECT_EQ(model.StopCANBusThreads(), 0u);  // nothing was started
}

TEST_F(CanModelTest, UnconfiguredModelHasNothingToGive) {
  CANModel model;
  EXPECT_EQ(model.GetLastError(), TM_SUCCESS);
  EXPECT_FALSE(model.IsConfigured());
  DWORD mailbox = 0;
  EXPECT_EQ(model.SelectBusOfSignal(1, &mailbox), 0u);
  EXPECT_EQ(model.RegisterK15Signal(1), 0u);
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_K15_NOT_FOUND);
  EXPECT_EQ(model.TakeTransmitDataSlot(CAN_TX_SLOT_SMALL), CAN_TX_SLOT_NONE);
  BYTE id[8];
  // The pointer is valid here, yet the answer is TM_ERR_MISSING_ARGUMENT, so that code does not
  // always mean a null pointer.
  EXPECT_EQ(model.GetDriverID(id, 8), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(model.GetSignalValue(1, id, 8), TM_NOT_MINE_2);
  EXPECT_EQ(model.QueueTransmitRequest(148, id, 8, 0, nullptr, CAN_HS1_SEND, CAN_NO_MAILBOX, 0), CAN_QUEUE_UNKNOWN);
  EXPECT_EQ(model.GetTransmissionReport(0), CAN_TX_NO_REPORT);
  EXPECT_EQ(model.StopCANBusThreads(), 0u);
}

// The table works on a model that was not configured. It cannot be read backwards: 920 and 940
// both give 225, 925 and 945 both give 223.
TEST(CanModelTables, PopupIndicatorPairs) {
  CANModel model;
  const DWORD pairs[][2] = {{905, 219}, {910, 218}, {920, 225}, {925, 223}, {930, 222}, {935, 220}, {940, 225},
                            {945, 223}, {950, 222}, {955, 221}, {960, 226}, {985, 215}, {990, 216}, {995, 217}};
  for (const auto& p : pairs) {
    DWORD indicator = 0;
    EXPECT_TRUE(model.FindPopupIndicator(p[0], &indicator)) << p[0];
    EXPECT_EQ(indicator, p[1]) << p[0];
  }
  DWORD indicator = 0;
  EXPECT_FALSE(model.FindPopupIndicator(915, &indicator));
  EXPECT_FALSE(model.FindPopupIndicator(905, nullptr));
}

// The same number names different buses in different numberings, so a value must be converted
// before it is used as an index: 1 is high-speed 1 as a bus type but the low-speed bus as a
// selection. Selection 0 and CAN_BUS_NONE stand for no bus and convert into each other.
TEST(CanModelTables, BusNumberings) {
  using N = CanBusNumbering;
  const struct {
    DWORD value;
    N from, to;
    DWORD expected;
  } rows[] = {
      {1, N::BusType, N::BusIndex, CAN_BUS_HS1}, {2, N::BusType, N::BusIndex, CAN_BUS_HS2},
      {3, N::BusType, N::BusIndex, CAN_BUS_LS},  {4, N::BusType, N::BusIndex, CAN_BUS_NONE},
      {1, N::Selection, N::BusIndex, CAN_BUS_LS}, {2, N::Selection, N::BusIndex, CAN_BUS_HS1},
      {3, N::Selection, N::BusIndex, CAN_BUS_HS2}, {0, N::Selection, N::BusIndex, CAN_BUS_NONE},
      {1, N::Selection, N::DescriptionBus, 0},   {2, N::Selection, N::DescriptionBus, 1},
      {3, N::Selection, N::DescriptionBus, 2},   {CAN_BUS_LS, N::BusIndex, N::Selection, 1},
      {CAN_BUS_NONE, N::BusIndex, N::Selection, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(ConvertCanBus(r.value, r.from, r.to), r.expected) << r.value;
}

TEST(CanModelTables, ErrorTexts) {
  EXPECT_STREQ(CANModel::GetErrorText(1174), L"No errors condition detected");
  EXPECT_STREQ(CANModel::GetErrorText(1175), L"CAN Message containing");
  EXPECT_STREQ(CANModel::GetErrorText(1179), L"Main configuration processing failed");
  EXPECT_STREQ(CANModel::GetErrorText(1196), L"Last call to the API failed since the CAN Module is not initializedI");
  EXPECT_STREQ(CANModel::GetErrorText(1199), L"WaitForMultipleObjects failed");
  // Numbers without a text share one answer, among them 1200, which registration sets as a last
  // error.
  for (DWORD unknown : {1176u, 1177u, 1195u, 1200u}) EXPECT_STREQ(CANModel::GetErrorText(unknown), L"Unknown error code");
  CANModel model;
  model.SetLastError(1179);
  EXPECT_FALSE(model.IsNoError());
  EXPECT_EQ(model.GetLastError(), 1179u);
}

}  // namespace
