// The payload logger: its double buffer, the flasher's payload files and
// fragments, and the events it raises, through real threads and files
// under a temporary device root.
#include "resampler_fixture.h"

#include <transmission/tqv_logger.h>

#include <platform/clock.h>
#include <platform/debug.h>
#include <platform/paths.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace resamplertest {
namespace {

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

class PayloadLogger : public ::testing::Test {
 protected:
  void SetUp() override { hu::DebugCapture::Start(); }
  void TearDown() override { hu::DebugCapture::Stop(); }

  std::unique_ptr<TQVLogger> MakeLogger(DWORD fragmentSize, DWORD capacity, DWORD instance = 0) {
    auto logger = std::make_unique<TQVLogger>(&events_, instance, fragmentSize, capacity, 100, 5);
    logger->SetCallback(EventRecorder::Callback);
    return logger;
  }
  bool WaitForEvents(size_t count) {
    return hu::WaitUntil([&] { return events_.Events().size() >= count; });
  }
  void Add(TQVLogger* logger, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(logger->AddData(bytes.data(), static_cast<DWORD>(bytes.size())), 1174u);
    given_.insert(given_.end(), bytes.begin(), bytes.end());
  }

  hu::TempDeviceRoot root_;
  EventRecorder events_;
  std::vector<uint8_t> given_;
};

TEST_F(PayloadLogger, CutsTheStreamIntoReportedFragmentsAndLosesNothing) {
  hu::ManualClock clock(1000, Utc(14, 5));
  constexpr DWORD kFragment = 1024, kCapacity = 120;
  auto logger = MakeLogger(kFragment, kCapacity);
  EXPECT_EQ(logger->SetMissionId(12), 1174u);
  for (size_t tick = 0; tick < 300; ++tick) Add(logger.get(), Bytes(5 + tick % 17, static_cast<uint8_t>(tick)));
  ASSERT_EQ(logger->CloseFragment(), 1174u);

  // 5 for fragment 1, then 4, 6, 5 per full fragment, then 4, 6 for the last.
  ASSERT_TRUE(hu::WaitUntil([&] {
    const auto events = events_.Events();
    return !events.empty() && events.back().code == 6 && events.back().detail.lastFragment == 1;
  }));
  const std::vector<LoggerEvent> events = events_.Events();
  ASSERT_EQ(events.size() % 3, 0u);
  const DWORD fragments = static_cast<DWORD>(events.size() / 3);
  ASSERT_GE(fragments, 3u);
  EXPECT_EQ(events[0].code, 5u);
  EXPECT_EQ(events[0].fragment.mission, 12u);
  EXPECT_EQ(events[0].fragment.fragment, 1u);
  EXPECT_EQ(events[0].fragment.instance, 0u);
  for (DWORD k = 1; k <= fragments; ++k) {
    SCOPED_TRACE(k);
    const LoggerEvent& ended = events[3 * k - 2];
    const LoggerEvent& finished = events[3 * k - 1];
    EXPECT_EQ(ended.code, 4u);
    EXPECT_EQ(ended.fragment.fragment, k);
    EXPECT_EQ(ended.fragment.mission, 12u);
    EXPECT_EQ(finished.code, 6u);
    EXPECT_EQ(finished.detail.fragment, k);
    EXPECT_EQ(finished.detail.mission, 12u);
    EXPECT_EQ(finished.detail.instance, 0u);
    EXPECT_EQ(std::wstring(finished.detail.payloadPath),
              L"\\tmp\\PAYLOAD\\TQV_PAYLOAD_0_12_" + std::to_wstring(k) + L"_845.dat");
    const auto size = std::filesystem::file_size(hu::MapDevicePath(finished.detail.payloadPath));
    EXPECT_LE(size, kFragment + kCapacity);
    const bool last = k == fragments;
    EXPECT_EQ(finished.detail.lastFragment, last ? 1u : 0u);
    if (!last) {
      EXPECT_GE(size, kFragment);
      EXPECT_EQ(events[3 * k].code, 5u);
      EXPECT_EQ(events[3 * k].fragment.fragment, k + 1);
    }
    EXPECT_NE(ended.threadId, GetCurrentThreadId());  // the flasher's
  }
  const std::vector<PayloadFile> files = PayloadFiles(root_.path());
  ASSERT_EQ(files.size(), fragments);
  EXPECT_EQ(Concatenated(files), given_);

  // The next mission starts again at fragment 1.
  EXPECT_EQ(logger->SetMissionId(13), 1174u);
  ASSERT_EQ(events_.Events().size(), events.size() + 1);
  EXPECT_EQ(events_.Events().back().code, 5u);
  EXPECT_EQ(events_.Events().back().fragment.mission, 13u);
  EXPECT_EQ(events_.Events().back().fragment.fragment, 1u);
  Add(logger.get(), Bytes(9, 1));
  ASSERT_EQ(logger->CloseFragment(), 1174u);
  ASSERT_TRUE(WaitForEvents(events.size() + 3));
  EXPECT_EQ(std::wstring(events_.Events().back().detail.payloadPath), L"\\tmp\\PAYLOAD\\TQV_PAYLOAD_0_13_1_845.dat");
  EXPECT_EQ(logger->Stop(), 1174u);
  EXPECT_EQ(CountDebug(L"(TQVLogger) - INFO: StopEvent received, exiting ThFlasherProc\r\n"), 1u);
}

TEST_F(PayloadLogger, ATickLargerThanABufferIsRefused) {
  auto logger = MakeLogger(1024, 16);
  const std::vector<uint8_t> tick(17, 1);
  SetLastError(0);
  EXPECT_EQ(logger->AddData(tick.data(), 17), 1177u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(CountDebug(L"ERROR-AddData() cbCount = 17 | m_dwBUF_SIZE = 16 bytes => ERROR_INSUFFICIENT_BUFFER. "
                       L"Returning TM_ERR_GENERIC_ERROR\r\n"),
            1u);
}

TEST_F(PayloadLogger, ATickThatExactlyFillsTheBufferIsKeptAndTheNextOneSwaps) {
  // A stop lets the flasher finish every flush it took: what is on disk
  // then is exactly what was handed over.
  auto exact = MakeLogger(1024, 10);
  Add(exact.get(), Bytes(10, 3));
  ASSERT_EQ(exact->Stop(), 1174u);
  EXPECT_TRUE(PayloadFiles(root_.path()).empty());

  auto swapped = MakeLogger(1024, 10, 1);
  given_.clear();
  Add(swapped.get(), Bytes(10, 3));
  Add(swapped.get(), Bytes(1, 9));
  ASSERT_EQ(swapped->Stop(), 1174u);
  const auto files = PayloadFiles(root_.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].bytes, Bytes(10, 3));
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(PayloadLogger, WithTheFlasherEndedASwapGivesUpAfterTenSeconds) {
  hu::ManualClock clock(1000, Utc(8, 0));
  auto logger = MakeLogger(1024, 8);
  ASSERT_EQ(logger->Stop(), 1174u);
  Add(logger.get(), Bytes(8, 1));

  std::atomic<int> stage{0};
  DWORD added = 1174, closed = 1174;
  std::thread producer([&] {
    const uint8_t one = 1;
    added = logger->AddData(&one, 1);
    stage = 1;
    closed = logger->CloseFragment();
  });
  ASSERT_TRUE(clock.WaitBlocked(1));  // AddData waits for the flush
  ASSERT_TRUE(clock.Advance(9999));
  EXPECT_EQ(stage.load(), 0);
  ASSERT_TRUE(clock.Advance(1));  // settles with CloseFragment waiting likewise
  EXPECT_EQ(stage.load(), 1);
  ASSERT_TRUE(clock.Advance(10000));
  producer.join();
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(closed, 1177u);
  EXPECT_EQ(CountDebug(L"(TQVLogger) - ERROR: in AddData() WFSO(10secTimeout) returned 258\r\n"), 2u);
  EXPECT_TRUE(PayloadFiles(root_.path()).empty());
}

TEST_F(PayloadLogger, AnEventCallbackThatHoldsTheFlasherOnlyDelaysTheNextSwap) {
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> held{false};
  events_.hook = [&](DWORD code) {
    if (code == 4 && !held.exchange(true)) WaitForSingleObject(release, INFINITE);
  };
  auto logger = MakeLogger(0, 8);  // every flush closes a fragment
  logger->SetMissionId(1);
  std::atomic<size_t> calls{0};
  std::vector<DWORD> answers;
  std::thread producer([&] {
    for (uint8_t tick = 0; tick < 40; ++tick) {
      ++calls;
      answers.push_back(logger->AddData(Bytes(4, tick).data(), 4));
    }
  });
  ASSERT_TRUE(hu::WaitUntil([&] { return held.load(); }));
  // Held in the first fragment's event: the producer fills the other
  // buffer and then waits for the lock at its next swap.
  ASSERT_TRUE(hu::WaitUntil([&] { return calls.load() >= 5; }));
  SetEvent(release);
  producer.join();
  ASSERT_EQ(logger->CloseFragment(), 1174u);
  ASSERT_EQ(logger->Stop(), 1174u);
  CloseHandle(release);

  EXPECT_EQ(answers, std::vector<DWORD>(40, 1174u));
  std::vector<uint8_t> expected;
  for (uint8_t tick = 0; tick < 40; ++tick) {
    const auto bytes = Bytes(4, tick);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(Concatenated(PayloadFiles(root_.path())), expected);
}

TEST_F(PayloadLogger, AFragmentSizeOfZeroClosesAFragmentAtEveryFlush) {
  hu::ManualClock clock(1000, Utc(0, 7));
  auto logger = MakeLogger(0, 8);
  logger->SetMissionId(4);
  for (uint8_t tick = 0; tick < 5; ++tick) Add(logger.get(), Bytes(8, tick));
  ASSERT_EQ(logger->CloseFragment(), 1174u);
  ASSERT_TRUE(WaitForEvents(1 + 5 * 3 - 1));
  ASSERT_EQ(logger->Stop(), 1174u);

  const auto files = PayloadFiles(root_.path());
  ASSERT_EQ(files.size(), 5u);
  for (DWORD k = 0; k < 5; ++k) {
    EXPECT_EQ(files[k].name, "TQV_PAYLOAD_0_4_" + std::to_string(k + 1) + "_7.dat");
    EXPECT_EQ(files[k].bytes, Bytes(8, static_cast<uint8_t>(k)));
  }
  EXPECT_EQ(events_.Codes(), (std::vector<DWORD>{5, 4, 6, 5, 4, 6, 5, 4, 6, 5, 4, 6, 5, 4, 6}));
}

TEST_F(PayloadLogger, AFileIsNamedByTheMinuteOfItsFirstFlush) {
  hu::ManualClock clock(1000, Utc(0, 7));
  auto logger = MakeLogger(16, 8);
  logger->SetMissionId(5);
  Add(logger.get(), Bytes(8, 0));
  Add(logger.get(), Bytes(8, 1));  // fragment 1's file is created at 00:07
  ASSERT_TRUE(hu::WaitUntil([&] {
    const auto files = PayloadFiles(root_.path());
    return files.size() == 1 && files[0].bytes.size() == 8;
  }));
  ASSERT_TRUE(clock.Advance(60000));
  Add(logger.get(), Bytes(8, 2));  // it reaches 16 bytes and closes at 00:08
  Add(logger.get(), Bytes(8, 3));  // fragment 2's file, created at 00:08
  ASSERT_EQ(logger->CloseFragment(), 1174u);
  ASSERT_TRUE(WaitForEvents(6));
  ASSERT_EQ(logger->Stop(), 1174u);

  const auto files = PayloadFiles(root_.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "TQV_PAYLOAD_0_5_1_7.dat");
  EXPECT_EQ(files[1].name, "TQV_PAYLOAD_0_5_2_8.dat");
  EXPECT_EQ(Concatenated(files), given_);
}

TEST_F(PayloadLogger, AMissionEndRightAfterAFragmentClosedReportsASmallLastFragment) {
  auto logger = MakeLogger(8, 8);
  logger->SetMissionId(2);
  Add(logger.get(), Bytes(8, 0));
  Add(logger.get(), Bytes(3, 5));  // the swap closes fragment 1
  ASSERT_EQ(logger->CloseFragment(), 1174u);
  ASSERT_TRUE(WaitForEvents(6));
  ASSERT_EQ(logger->Stop(), 1174u);

  EXPECT_EQ(events_.Codes(), (std::vector<DWORD>{5, 4, 6, 5, 4, 6}));
  const LoggerEvent last = events_.Events().back();
  EXPECT_EQ(last.detail.fragment, 2u);
  EXPECT_EQ(last.detail.lastFragment, 1u);
  EXPECT_EQ(ReadBytes(hu::MapDevicePath(last.detail.payloadPath)), Bytes(3, 5));
}

TEST_F(PayloadLogger, AStopWhileTheFlasherIsHeldGivesUpAfterThirtySeconds) {
  hu::ManualClock clock(1000, Utc(8, 0));
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  events_.hook = [&](DWORD code) {
    if (code == 4) WaitForSingleObject(release, INFINITE);
  };
  auto logger = MakeLogger(0, 4);
  Add(logger.get(), Bytes(4, 0));
  Add(logger.get(), Bytes(4, 1));  // the flasher closes fragment 1 and is held
  DWORD stopped = 0;
  std::thread stopper([&] { stopped = logger->Stop(); });
  ASSERT_TRUE(clock.WaitBlocked(2));  // the flasher in its event, the stop in its wait
  ASSERT_TRUE(clock.Advance(30000));
  stopper.join();
  EXPECT_EQ(stopped, 1190u);
  SetEvent(release);
  logger.reset();  // the flasher ends once released
  CloseHandle(release);
}

}  // namespace
}  // namespace resamplertest
