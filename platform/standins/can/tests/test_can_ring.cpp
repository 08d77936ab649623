// The bus ring on its own: order, no history for a late reader, loss
// counted when a reader falls a ring behind, a futex wake-up from another
// thread, and a writer that died holding the lock.
#include <canbus/ring.h>

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace hu::can;

CanRecord Record(DWORD id, BYTE first) {
  CanRecord r;
  r.id = id;
  r.extended = id > 0x7FF;
  r.length = 2;
  r.data[0] = first;
  r.data[1] = 0xEE;
  return r;
}

class CanRingTest : public ::testing::Test {
 protected:
  hu::TempDeviceRoot root_;
  std::filesystem::path folder_ = root_ / ".sim/can";
};

TEST_F(CanRingTest, ReaderSeesOnlyWhatIsAppendedAfterItAttachedInOrder) {
  auto writer = CanRing::Open(folder_, Bus::Hs1);
  ASSERT_TRUE(writer);
  CanRecord before = Record(0x100, 1);
  ASSERT_TRUE(writer->Append(before));

  auto reader = CanRing::Open(folder_, Bus::Hs1);  // a second mapping, as another process has
  ASSERT_TRUE(reader);
  CanRing::Cursor cursor = reader->Attach();
  for (BYTE i = 2; i <= 4; ++i) {
    CanRecord r = Record(0x18FEF100, i);
    ASSERT_TRUE(writer->Append(r));
  }
  CanRecord got;
  for (BYTE i = 2; i <= 4; ++i) {
    ASSERT_EQ(reader->Read(cursor, &got, 0), CanRing::ReadResult::Record);
    EXPECT_EQ(got.id, 0x18FEF100u);
    EXPECT_TRUE(got.extended);
    EXPECT_EQ(got.data[0], i);
    EXPECT_EQ(got.senderPid, static_cast<DWORD>(getpid()));
  }
  EXPECT_EQ(reader->Read(cursor, &got, 0), CanRing::ReadResult::Timeout);
  EXPECT_EQ(cursor.lost, 0u);

  // Every record is in the bus log, in candump format.
  std::ifstream log(folder_ / "hs1.log");
  std::string first;
  std::getline(log, first);
  EXPECT_NE(first.find(") hs1 100#01EE R"), std::string::npos) << first;
}

TEST_F(CanRingTest, ReaderAFullRingBehindSkipsToTheOldestRecordAndCountsTheLoss) {
  auto ring = CanRing::Open(folder_, Bus::Ls, 4);
  ASSERT_TRUE(ring);
  CanRing::Cursor cursor = ring->Attach();
  for (BYTE i = 0; i < 10; ++i) {
    CanRecord r = Record(0x123, i);
    ASSERT_TRUE(ring->Append(r));  // never blocks on the slow reader
  }
  CanRecord got;
  for (BYTE i = 6; i < 10; ++i) {
    ASSERT_EQ(ring->Read(cursor, &got, 0), CanRing::ReadResult::Record);
    EXPECT_EQ(got.data[0], i);
  }
  EXPECT_EQ(cursor.lost, 6u);
}

TEST_F(CanRingTest, BlockedReaderWakesWhenAnotherThreadAppends) {
  auto ring = CanRing::Open(folder_, Bus::Hs2);
  ASSERT_TRUE(ring);
  CanRing::Cursor cursor = ring->Attach();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto other = CanRing::Open(folder_, Bus::Hs2);
    CanRecord r = Record(0x7FF, 9);
    other->Append(r);
  });
  CanRecord got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ring->Read(cursor, &got, 10000), CanRing::ReadResult::Record);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(got.id, 0x7FFu);
  EXPECT_FALSE(got.extended);
  writer.join();
}

TEST_F(CanRingTest, WriterThatDiedHoldingTheLockDoesNotStopTheBus) {
  auto ring = CanRing::Open(folder_, Bus::Hs1);
  ASSERT_TRUE(ring);
  pid_t child = fork();
  if (child == 0) {
    // The lock sits at offset 64 of the ring file's header.
    int fd = open((folder_ / "hs1.ring").c_str(), O_RDWR);
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(p) + 64));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  CanRing::Cursor cursor = ring->Attach();
  CanRecord r = Record(0x200, 5);
  ASSERT_TRUE(ring->Append(r));
  CanRecord got;
  EXPECT_EQ(ring->Read(cursor, &got, 0), CanRing::ReadResult::Record);
  EXPECT_EQ(got.data[0], 5);
}

}  // namespace
