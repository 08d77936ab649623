// The input builders: lists built from configuration items, the fetch and
// conversion of acquired values (GetSigValue), the refill before a step,
// and the configurations the driving-style module refuses.
#include "hosting_fixture.h"
#include "input_builders.h"
#include "tqv_model.h"

#include <platform/clock.h>

#include <cstring>
#include <functional>

namespace hostingtest {
namespace {

// An input item of a configuration.
AlgoInputSlot Input(LONG id, LONG dataType, LONG bits = 0, double factor = 1.0, double offset = 0.0) {
  AlgoInputSlot slot{};
  slot.id = id;
  slot.dataType = dataType;
  slot.length = bits;
  slot.factor = factor;
  slot.offset = offset;
  return slot;
}

// Links the items and builds the input list from them.
void Build(std::vector<AlgoInputSlot>& items, std::vector<VarX>* list, std::vector<AlgoSignalRequest>* requests) {
  // The links point into the vector's own storage, so the items must not be added to or moved once
  // linked. The last item keeps the null next that Input gave it, which ends the chain, and i + 1
  // keeps the bound right for an empty vector.
  for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
  ASSERT_TRUE(AllocateVarXList(CountInputItems(items.data()), list));
  // The requests point into the list's elements, so the list must keep its storage as long as they
  // are used. A failed assertion here leaves only this helper; the calling test runs on.
  ASSERT_TRUE(BuildInputList(items.data(), list, requests));
}

std::vector<BYTE> BytesOf(double value) {
  std::vector<BYTE> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Reads the element as raw bytes, so a test also sees bytes of the slot that a typed member would
// hide.
std::vector<BYTE> SlotBytes(const VarX& element, size_t offset, size_t size) {
  const auto* bytes = reinterpret_cast<const BYTE*>(&element);
  return std::vector<BYTE>(bytes + offset, bytes + offset + size);
}

// ---- GetSigValue ----------------------------------------------------------------------------------

struct SignalCase {
  const char* name;
  AlgoInputSlot item;
  DWORD answer;            // of function 0
  std::vector<BYTE> raw;   // written by function 0
  DWORD result;            // of GetSigValue
  std::vector<BYTE> slot;  // the slot afterwards (its 4 or 8 bytes); empty: untouched
  // Tells "no data yet" from other failures: only TM_ERR_NO_DATA is expected to set it, a buffer
  // that is too small leaves it 0.
  DWORD noDataFlag;
};

class GetSigValueTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  // The recorder's script is shared by all tests, so one row's answer must not reach the next.
  void TearDown() override { FxRecorder::Reset(); }
};

// Acquisition writes the raw value straight into the list element and GetSigValue replaces it
// there with the scaled one. The test first pins down where the request points, then compares the
// slot bytewise after the call.
TEST_P(GetSigValueTest, ConvertsInPlaceInTheSlotWhereAcquisitionWrote) {
  const SignalCase& row = GetParam();
  std::vector<AlgoInputSlot> items{row.item};
  std::vector<VarX> list;
  std::vector<AlgoSignalRequest> requests;
  Build(items, &list, &requests);
  ASSERT_EQ(requests.size(), 1u);
  AlgoSignalRequest& request = requests[0];
  DataTypeMapping mapping;
  ASSERT_TRUE(MapDataType(row.item.dataType, &mapping));
  // Signal ids are the item's id plus 1200, so item 16 is asked for as 1216.
  ASSERT_EQ(request.request.id, 1200u + row.item.id);
  ASSERT_EQ(request.request.buffer, reinterpret_cast<BYTE*>(&list[0]) + mapping.slotOffset);
  ASSERT_EQ(request.request.size, mapping.requestSize);

  // Some rows deliver fewer bytes than the slot holds. The 0xAB left in the others must not enter
  // the result, and on a failed fetch it must still be there.
  std::memset(request.request.buffer, 0xAB, mapping.requestSize);  // what the slot held before
  FxRecorder::Script(FX_DACQ_GET_SIGNALVALUE, SignalAnswer(row.answer, row.raw));
  DWORD noData = 0;
  EXPECT_EQ(GetSigValue(&request, &noData, FxRecorder::Callback), row.result);
  const std::vector<BYTE> expected = row.slot.empty() ? std::vector<BYTE>(mapping.requestSize, 0xAB) : row.slot;
  EXPECT_EQ(SlotBytes(list[0], mapping.slotOffset, mapping.requestSize), expected);
  EXPECT_EQ(noData, row.noDataFlag);
}

// The value is raw * factor + offset. IntScaledTruncated: the low 12 bits of FF 0F are 4095, 4095
// * 0.5 - 100 = 1947.5, cut to 1947 = 0x079B. IntNegativeIsAWholeWord: 0 - 1000 is 0xFFFFFC18, so
// all four bytes are written though two were delivered. IntRawIsZeroExtended: 0x8000 stays 32768
// and does not turn negative. DoubleFromRawBytes: 0x2710 is 10000, times 0.125 gives 1250.
// DoubleOfAcquisitionIsScaled reads the bytes as a double: 12.5 * 2 + 1 = 26.
INSTANTIATE_TEST_SUITE_P(
    Table, GetSigValueTest,
    ::testing::Values(
        SignalCase{"IntScaledTruncated", Input(16, kDataTypeInt, 12, 0.5, -100.0), TM_SUCCESS, {0xFF, 0x0F, 0x33, 0x44},
                   1, {0x9B, 0x07, 0x00, 0x00}, 0},
        SignalCase{"IntNegativeIsAWholeWord", Input(16, kDataTypeInt, 16, 1.0, -1000.0), TM_SUCCESS, {0x00, 0x00},
                   1, {0x18, 0xFC, 0xFF, 0xFF}, 0},
        SignalCase{"IntRawIsZeroExtended", Input(16, kDataTypeInt, 16), TM_SUCCESS, {0x00, 0x80, 0xFF, 0xFF}, 1,
                   {0x00, 0x80, 0x00, 0x00}, 0},
        SignalCase{"UintHighBit", Input(5, kDataTypeUint, 32), TM_SUCCESS, {0xFF, 0xFF, 0xFF, 0xFF}, 1,
                   {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        SignalCase{"DoubleOfAcquisitionIsScaled", Input(160, kDataTypeDouble, 8, 2.0, 1.0), TM_SUCCESS,
                   BytesOf(12.5), 1, BytesOf(26.0), 0},
        SignalCase{"DoubleFromRawBytes", Input(5, kDataTypeDouble, 16, 0.125), TM_SUCCESS,
                   {0x10, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, BytesOf(1250.0), 0},
        SignalCase{"BoolTakesTheFirstByte", Input(8, kDataTypeBool, 2), TM_SUCCESS, {0x01, 0xFF, 0xFF, 0xFF}, 1,
                   {0x01, 0x00, 0x00, 0x00}, 0},
        SignalCase{"BitLengthZeroKeepsTheBytes", Input(120, kDataTypeDouble, 0, 3.0, 7.0), TM_SUCCESS,
                   {1, 2, 3, 4, 5, 6, 7, 8}, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        SignalCase{"NoDataYetRaisesTheFlag", Input(3, kDataTypeDouble, 16), TM_ERR_NO_DATA, {}, 0, {}, 1},
        SignalCase{"BufferTooSmallIsNoValue", Input(3, kDataTypeDouble, 16), TM_ERR_BUFFER_TOO_SMALL, {}, 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refill -----------------------------------------------------------------------------------------

class Refill : public ::testing::Test {
 protected:
  // SYSTEMTIME lists the weekday between month and day, so 3, 0, 14 is 14 March.
  static SYSTEMTIME At(WORD hour, WORD minute) { return SYSTEMTIME{2024, 3, 0, 14, hour, minute, 0, 0}; }

  void SetUp() override {
    // The tests address these by index: 0 is an ordinary signal, 1, 2 and 4 are values the host
    // can supply itself, 3 is a dummy that is not fetched.
    items_ = {Input(3, kDataTypeDouble, 16), Input(10100, kDataTypeDouble), Input(10101, kDataTypeDouble),
              Input(10003, kDataTypeBool), Input(10103, kDataTypeUint)};
    Build(items_, &list_, &requests_);
    for (VarX& element : list_) element.valid = 1;  // as the library's type check leaves them
    // By default no fetch is answered, so each test scripts only the signals it needs.
    FxRecorder::Answer(FX_DACQ_GET_SIGNALVALUE, TM_ERR_GENERIC_ERROR);
  }
  void TearDown() override { FxRecorder::Reset(); }

  // The clock state and the flag are members, so successive calls act as successive steps of one
  // run; the hour test depends on that.
  void RefillOnce() { RefillInputs(requests_, FxRecorder::Callback, kTqvHourOfDayLimit, &clock_, &noData_); }

  // Starts at 10:59, so the first hour read is 10.
  hu::ManualClock manual_{123456, At(10, 59)};
  std::vector<AlgoInputSlot> items_;
  std::vector<VarX> list_;
  // Holds pointers into list_, which must therefore not be resized after SetUp.
  std::vector<AlgoSignalRequest> requests_;
  HourOfDayClock clock_;
  DWORD noData_ = 0;
};

TEST_F(Refill, UnansweredInputsGoInvalidOrTakeTheHostsValue) {
  // A value from an earlier step, to show that a failed fetch clears only the valid mark and not
  // the number.
  list_[0].valDouble = 7.5;
  RefillOnce();
  EXPECT_EQ(list_[0].valid, 0u);  // an ordinary input keeps its old value, invalid
  EXPECT_EQ(list_[0].valDouble, 7.5);
  EXPECT_EQ(list_[1].valid, 1u);  // "TimeMission": the tick
  EXPECT_EQ(list_[1].valDouble, static_cast<double>(GetTickCount()));
  EXPECT_EQ(list_[2].valid, 1u);  // "TimeTrip": nothing set, as the setup left it
  EXPECT_EQ(list_[2].valDouble, 0.0);
  EXPECT_EQ(list_[4].valid, 1u);  // "Hours of Day"
  EXPECT_EQ(list_[4].valU32, 10u);
  // The scripted error is a general one, not TM_ERR_NO_DATA, so the flag stays down.
  EXPECT_EQ(noData_, 0u);
}

// Input 10003 would be signal 11203, and that id must be missing from every step. The other four
// are asked for in list order, even those the host can fill in itself, because acquisition's
// answer comes first.
TEST_F(Refill, DummyInputsAreNeverRequested) {
  std::vector<DWORD> requested;
  FxRecorder::Script(FX_DACQ_GET_SIGNALVALUE, [&requested](void* p) {
    requested.push_back(static_cast<SignalValueRequest*>(p)->id);
    return TM_ERR_GENERIC_ERROR;
  });
  for (int step = 0; step < 3; ++step) RefillOnce();
  const std::vector<DWORD> each = {1203, 11300, 11301, 11303};
  std::vector<DWORD> expected;
  for (int step = 0; step < 3; ++step) expected.insert(expected.end(), each.begin(), each.end());
  EXPECT_EQ(requested, expected);
  // The dummy still has its element: a BOOL is typed as UINT8, holds 0 and stays valid, since the
  // refill only touches inputs that have a request.
  EXPECT_EQ(list_[3].typeCode, static_cast<uint32_t>(TYPE_VAL_UINT8));
  EXPECT_EQ(list_[3].valU8, 0u);
  EXPECT_EQ(list_[3].valid, 1u);
}

TEST_F(Refill, AnAnsweredHostValueIsTakenAsAcquisitionGaveIt) {
  FxRecorder::Script(FX_DACQ_GET_SIGNALVALUE, [](void* p) {
    auto* request = static_cast<SignalValueRequest*>(p);
    // Only "TimeTrip" gets an answer, so the delivered number can be told from the 0 that the
    // host's value would give.
    if (request->id != 1200 + 10101) return TM_ERR_GENERIC_ERROR;
    const double trip = 4321.0;
    std::memcpy(request->buffer, &trip, sizeof trip);
    return TM_SUCCESS;
  });
  RefillOnce();
  EXPECT_EQ(list_[2].valDouble, 4321.0);  // bit length 0: the bytes stay as delivered
  EXPECT_EQ(list_[2].valid, 1u);
}

// The hour is read at samples 1, 62 and 123 and held in between. The system time moves to 11:00
// just before sample 2 and to 12:00 just before sample 63, right after a read, so each change must
// wait the longest: samples 1 to 61 give 10, 62 to 122 give 11, and from 123 on it is 12.
TEST_F(Refill, TheHourIsReadAtTheFirstSampleAndEverySixtyFirstAfterIt) {
  std::vector<DWORD> hours;
  for (int sample = 1; sample <= 124; ++sample) {
    const SYSTEMTIME nextHour = At(sample == 2 ? 11 : 12, 0);
    if (sample == 2 || sample == 63) {
      ASSERT_TRUE(SetSystemTime(&nextHour));
    }
    RefillOnce();
    hours.push_back(list_[4].valU32);
  }
  for (int sample = 1; sample <= 124; ++sample) {
    const DWORD expected = sample < 62 ? 10 : sample < 123 ? 11 : 12;
    EXPECT_EQ(hours[sample - 1], expected) << "sample " << sample;
  }
}

// ---- builders --------------------------------------------------------------------------------------

struct ParameterCase {
  LONG dataType;
  float value;
  uint32_t word;      // the 32-bit word at the slot, for BOOL, INT and UINT
  double doubleSlot;  // for DOUBLE
};

// Each type has its own rule: BOOL is 1 for anything but zero, so 0.5 does not truncate to 0; INT
// cuts toward zero, -1.5 to -1; UINT turns a negative value into 0 and cuts 3.7 to 3; DOUBLE
// widens the float, so the result equals double(0.3206f) and not the literal 0.3206.
TEST(Builders, ParametersAreConvertedFromTheirFloat) {
  const ParameterCase rows[] = {
      {kDataTypeBool, 0.0f, 0, 0}, {kDataTypeBool, 0.5f, 1, 0},   {kDataTypeInt, -1.5f, 0xFFFFFFFF, 0},
      {kDataTypeUint, -1.5f, 0, 0}, {kDataTypeUint, 3.7f, 3, 0},  {kDataTypeDouble, 0.3206f, 0, double(0.3206f)},
  };
  for (const ParameterCase& row : rows) {
    AlgoParameterNode node{};
    node.id = 9020;
    node.dataType = row.dataType;
    node.value = row.value;
    std::vector<VarX> list;
    ASSERT_TRUE(AllocateVarXList(CountParameterItems(&node), &list));
    ASSERT_TRUE(BuildParameterList(&node, &list));
    DataTypeMapping mapping;
    ASSERT_TRUE(MapDataType(row.dataType, &mapping));
    EXPECT_EQ(list[0].typeCode, mapping.typeCode);
    EXPECT_EQ(list[0].signalId, 9020u);
    // The builder leaves the element invalid; it is the library's type check that marks it valid
    // later.
    EXPECT_EQ(list[0].valid, 0u);
    if (row.dataType == kDataTypeDouble) {
      EXPECT_EQ(list[0].valDouble, row.doubleSlot);
    } else {
      // The whole word is compared, so the bytes above a BOOL's single byte must be zero too.
      uint32_t word;
      std::memcpy(&word, reinterpret_cast<const BYTE*>(&list[0]) + mapping.slotOffset, sizeof word);
      EXPECT_EQ(word, row.word) << row.dataType << " " << row.value;
    }
  }
}

// The 49 elements are one gear count, 24 ratios and 24 reliabilities, in that order. The ids mark
// the block and not the element: index 0 has 9032, 1 to 24 share 9001, 25 to 48 share 9031. Index
// 36 is thus the twelfth reliability.
TEST(Builders, TheTauListHoldsTheGearCountRatiosAndReliabilities) {
  ShippedSet set;
  OwnedSettings owned{set.Settings()};
  std::vector<VarX> list;
  ASSERT_TRUE(AllocateVarXList(CountTauValues(owned.settings.tau), &list));
  ASSERT_TRUE(BuildTauList(owned.settings.tau, &list));
  ASSERT_EQ(list.size(), 49u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].signalId, i == 0 ? 9032u : i <= 24 ? 9001u : 9031u) << i;
    EXPECT_EQ(list[i].typeCode, static_cast<uint32_t>(TYPE_VAL_DOUBLE)) << i;
  }
  EXPECT_EQ(list[0].valDouble, 12.0);
  EXPECT_EQ(list[1].valDouble, 86.06199);
  EXPECT_EQ(list[24].valDouble, 0.261643);
  EXPECT_EQ(list[36].valDouble, 2854.0);
}

struct RefusedCase {
  const char* name;
  // Edits the shipped settings before they reach the model; each row starts from a fresh copy, so
  // changes do not add up.
  std::function<void(TqvModuleSettings&)> change;
  bool configured;
};

class ModuleConfiguration : public ::testing::TestWithParam<RefusedCase> {};

// The returned result and IsConfigured must agree, so a refused configuration cannot look usable
// afterwards. The model is declared after the settings and is therefore destroyed before them.
TEST_P(ModuleConfiguration, BuildsEveryListOrStaysUnconfigured) {
  ShippedSet set;
  OwnedSettings owned{set.Settings()};
  GetParam().change(owned.settings);
  TQVModel model;
  EXPECT_EQ(model.Configure(false, false, owned.settings), GetParam().configured);
  EXPECT_EQ(model.IsConfigured(), GetParam().configured);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleConfiguration,
    ::testing::Values(
        RefusedCase{"ShippedSet", [](TqvModuleSettings&) {}, true},
        RefusedCase{"TauTableOfTwelveValues", [](TqvModuleSettings& s) { s.tau[1].count = 12; }, false},
        RefusedCase{"UnknownInputDataType", [](TqvModuleSettings& s) { s.inputs->firstInput->next->dataType = 5; },
                    false},
        RefusedCase{"IntInputOf33Bits",
                    [](TqvModuleSettings& s) {
                      // The walk has no end check: it relies on the shipped set having an INT
                      // input.
                      AlgoInputSlot* input = s.inputs->firstInput;
                      while (input->dataType != kDataTypeInt) input = input->next;
                      input->id = 16;  // a signal: dummy values carry no bits
                      // One bit more than the 32-bit slot can take.
                      input->length = 33;
                    },
                    false},
        RefusedCase{"EmptyConsumptionMap", [](TqvModuleSettings& s) { s.pqmMap->rows.clear(); }, false},
        RefusedCase{"EmptyEndOfMissionListIsAccepted",
                    [](TqvModuleSettings& s) {
                      while (AlgoOutputNode* node = s.outputs9513->firstOutput) {
                        // The head is unlinked before it is deleted, so the list does not lead to
                        // a freed node and ends up null, which the module accepts as empty.
                        s.outputs9513->firstOutput = node->next;
                        delete node;
                      }
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostingtest
