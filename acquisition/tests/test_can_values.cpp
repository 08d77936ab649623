// The signal value service (the CAN half of function 0) over frames the
// bus readers stored: answers and bytes, bus selection, whole IN messages,
// and no value cut from a half-written frame under load.
#include "can_threads_fixture.h"

#include <atomic>

namespace {

using namespace can_threads_test;

class CanValues : public CanThreadsTest {
 protected:
  void SetUp() override {
    CanThreadsTest::SetUp();
    Configure(VehicleSetting());
    for (DWORD bus : {CAN_BUS_HS1, CAN_BUS_HS2, CAN_BUS_LS}) ASSERT_EQ(model_->StartReaderThread(bus), 1u);
  }
};

TEST_F(CanValues, AnswersAndBytesOfTheValueService) {
  std::vector<BYTE> bytes;
  EXPECT_EQ(Value(kSpeed, &bytes, 2), TM_ERR_NO_DATA);  // before the first frame
  EXPECT_EQ(Value(kDriverId, &bytes, 16), TM_ERR_NO_DATA);

  Deliver("hs2", "18FEF100#FF3412FFFFFFFFFF");
  Deliver("hs2", "18FE6BEE#000102030405060708090A0B0C0D0E0F");
  Deliver("hs1", "18FF0A17#F1");            // K15 1, the two-bus signal's high-speed bits 0xF
  Deliver("ls", "321#A5");                  // ... and its low-speed byte
  Deliver("hs1", "18FF5117#00CDAB");        // 12-bit field at bit 8
  Deliver("hs1", "18FF5217#0102030405060708");  // stored as its 4 bytes

  const std::vector<BYTE> untouched(8, 0xEE);
  const struct {
    const char* what;
    DWORD signal;
    DWORD size;
    DWORD answer;
    std::vector<BYTE> bytes;
  } rows[] = {
      {"raw field, least significant byte first, no factor", kSpeed, 2, TM_SUCCESS, {0x34, 0x12}},
      {"the rest of a larger buffer cleared", kSpeed, 4, TM_SUCCESS, {0x34, 0x12, 0, 0}},
      {"size 0, buffer untouched", kSpeed, 0, TM_ERR_GENERIC_ERROR, {}},
      {"12-bit field into one byte, untouched", kTwelveBit, 1, TM_ERR_BUFFER_TOO_SMALL, {0xEE}},
      {"12-bit field", kTwelveBit, 2, TM_SUCCESS, {0xCD, 0x0B}},
      {"no CAN signal: the GPS presenter's turn", 4711, 8, TM_NOT_MINE_2, untouched},
      {"whole IN message", kDriverId, 16, TM_SUCCESS, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"whole IN message, one byte short", kDriverId, 15, TM_ERR_BUFFER_TOO_SMALL, std::vector<BYTE>(15, 0xEE)},
      {"low-speed bus wins over high-speed 1", kTwoBus, 1, TM_SUCCESS, {0xA5}},
      {"field behind the stored message", kBeyondMessage, 1, TM_ERR_COPY_FAILED, {0xEE}},
  };
  for (const auto& row : rows) {
    std::vector<BYTE> got;
    EXPECT_EQ(Value(row.signal, &got, row.size), row.answer) << row.what;
    if (row.size) {
      EXPECT_EQ(got, row.bytes) << row.what;
    }
  }
  EXPECT_EQ(model_->GetSignalValue(kSpeed, nullptr, 2), TM_ERR_GENERIC_ERROR);

  // A second frame replaces the first.
  Deliver("hs2", "18FEF100#007856");
  EXPECT_EQ(Value(kSpeed, &bytes, 2), TM_SUCCESS);
  EXPECT_EQ(bytes, (std::vector<BYTE>{0x78, 0x56}));
}

TEST_F(CanValues, NoValueIsCutFromAHalfWrittenFrame) {
  // Frames whose eight bytes are all equal, changing with every frame, as
  // fast as the bus takes them, while four callers read the 64-bit field.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, answered{0};
  std::atomic<unsigned> distinct{0};
  std::thread sender([&] {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 1; !done; ++i) {
      std::string frame = "18FF5017#";
      for (int b = 0; b < 8; ++b) frame += {kHex[(i >> 4) & 0xF], kHex[i & 0xF]};
      InjectHere(hu::can::Bus::Hs1, frame);
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      BYTE last = 0;
      while (!done) {
        BYTE v[8];
        if (model_->GetSignalValue(kWide, v, sizeof v) != TM_SUCCESS) continue;
        ++answered;
        for (BYTE b : v) torn += b != v[0];
        if (v[0] != last) ++distinct;
        last = v[0];
      }
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return distinct > 50; }));
  done = true;
  sender.join();
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(answered.load(), 50);
}

}  // namespace
