// The bus ring on its own: order, no history for a late reader, loss
// counted when a reader falls a ring behind, a futex wake-up from another
// thread, a writer that died holding the lock, and a ring file damaged while
// programs ran.
#include <canbus/ring.h>

#include <platform/sim.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <thread>

namespace {

using namespace hu::can;

// The id alone decides the frame format: 0x7FF is the largest 11-bit identifier, so 0x7FF stays
// standard while 0x18FEF100 becomes extended. Tests tell records apart by `first`; the second byte
// is the same in each record.
CanRecord Record(DWORD id, BYTE first) {
  CanRecord r;
  r.id = id;
  r.extended = id > 0x7FF;
  r.length = 2;
  r.data[0] = first;
  r.data[1] = 0xEE;
  return r;
}

// A record appended through `writer` is read back through `reader`.
void ExpectCarries(CanRing& writer, CanRing& reader, BYTE first) {
  // Attach has to come before Append, because a cursor starts behind whatever the ring already
  // holds. The other way round, the read below would find nothing.
  CanRing::Cursor cursor = reader.Attach();
  CanRecord sent = Record(0x200, first);
  ASSERT_TRUE(writer.Append(sent));
  CanRecord got;
  // A failed ASSERT leaves only this helper, not the test that called it. Time-out 0 means the
  // record must be there already.
  ASSERT_EQ(reader.Read(cursor, &got, 0), CanRing::ReadResult::Record);
  EXPECT_EQ(got.data[0], first);
}

// GoogleTest builds a new fixture object for each test. `folder_` is computed from `root_`, so
// `root_` must stay declared first.
class CanRingTest : public ::testing::Test {
 protected:
  hu::TempDeviceRoot root_;
  std::filesystem::path folder_ = root_ / ".sim/can";
};

TEST_F(CanRingTest, ReaderSeesOnlyWhatIsAppendedAfterItAttachedInOrder) {
  auto writer = CanRing::Open(folder_, Bus::Hs1);
  ASSERT_TRUE(writer);
  // Appended before the reader attaches. Its first byte is 1 and the later ones start at 2, so a
  // reader that was given history would fail on its very first read.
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
    // Record() leaves the sender unset, so the pid found here was filled in on the way through the
    // ring.
    EXPECT_EQ(got.senderPid, static_cast<DWORD>(getpid()));
  }
  // A fourth read finds the ring drained and returns at once. Nothing was skipped, so the loss
  // count is still zero.
  EXPECT_EQ(reader->Read(cursor, &got, 0), CanRing::ReadResult::Timeout);
  EXPECT_EQ(cursor.lost, 0u);

  // Every record is in the bus log, in candump format.
  std::ifstream log(folder_ / "hs1.log");
  std::string first;
  std::getline(log, first);
  // The first log line is the record appended before the attach: id 0x100, bytes 01 and EE. The
  // log therefore keeps what a late reader does not get.
  EXPECT_NE(first.find(") hs1 100#01EE R"), std::string::npos) << first;
}

TEST_F(CanRingTest, ReaderAFullRingBehindSkipsToTheOldestRecordAndCountsTheLoss) {
  // With room for 4 records, 10 appends leave only numbers 6 to 9 in the ring, and the cursor
  // attached at number 0 has lost 10 - 4 = 6.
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
  // The delay lets the main thread block in Read first. Should the append win the race, the test
  // still holds, since the cursor was attached before this thread started.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto other = CanRing::Open(folder_, Bus::Hs2);
    CanRecord r = Record(0x7FF, 9);
    other->Append(r);
  });
  CanRecord got;
  const auto start = std::chrono::steady_clock::now();
  // EXPECT rather than ASSERT, so that a failure still reaches join() below: destroying a joinable
  // std::thread ends the whole program.
  EXPECT_EQ(ring->Read(cursor, &got, 30000), CanRing::ReadResult::Record);
  // Woken by the append, well before its time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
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
    // MAP_SHARED puts the lock taken below into the same memory the parent's ring uses; a private
    // mapping would lock only the child's copy.
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(p) + 64));
    // _exit runs no destructors, so the child leaves the lock held and does not tear down the
    // fixture it inherited from the parent.
    _exit(0);
  }
  int status = 0;
  // Waiting for the child's end makes sure that the owner of the lock is dead before the append
  // below needs it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ExpectCarries(*ring, *ring, 5);
}

// Damage done to hs1.ring behind the programs' backs.
struct RingDamage {
  const char* name;
  // `size` is the length of the undamaged file, which lets a case damage it in proportion, such as
  // cutting it to half.
  std::function<void(const std::filesystem::path& ring, size_t size)> apply;
};

class DamagedRing : public CanRingTest, public ::testing::WithParamInterface<RingDamage> {};

TEST_P(DamagedRing, IsRecreatedAtTheNextAttachWithOneJournalLine) {
  const std::filesystem::path file = folder_ / "hs1.ring";
  // Measured while the first ring is open. That ring goes out of scope before the damage is done,
  // so the test holds no mapping of the file while its length changes.
  size_t sound = 0;
  {
    auto first = CanRing::Open(folder_, Bus::Hs1);
    ASSERT_TRUE(first);
    sound = std::filesystem::file_size(file);
  }
  GetParam().apply(file, sound);

  auto ring = CanRing::Open(folder_, Bus::Hs1);
  ASSERT_TRUE(ring);
  EXPECT_EQ(std::filesystem::file_size(file), sound);
  EXPECT_EQ(ring->capacity(), CanRing::kDefaultCapacity);
  // A second attach, as the next program's, finds the ring sound.
  auto reader = CanRing::Open(folder_, Bus::Hs1);
  ASSERT_TRUE(reader);
  ExpectCarries(*ring, *reader, 0xFD);

  std::vector<std::string> lines;
  std::ifstream in(hu::SimFolder("can") / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three opens have happened by now: on a missing file, on the damaged one and on the repaired
  // one. Only the second may leave a line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" ring hs1.ring "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("-> recreated"), std::string::npos) << lines[0];
}

void Resize(const std::filesystem::path& file, size_t size) { std::filesystem::resize_file(file, size); }

// Opening with both in and out keeps the existing content, so only the bytes at `at` change. With
// out alone the file would be emptied first.
void Overwrite(const std::filesystem::path& file, long at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores. The zero bytes are built with a count because a string
// made from a literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRing,
    ::testing::Values(
        RingDamage{"Empty", [](const std::filesystem::path& f, size_t) { Resize(f, 0); }},
        RingDamage{"ShorterThanItsHeader", [](const std::filesystem::path& f, size_t) { Resize(f, 100); }},
        RingDamage{"CutShort", [](const std::filesystem::path& f, size_t size) { Resize(f, size / 2); }},
        RingDamage{"Longer", [](const std::filesystem::path& f, size_t size) { Resize(f, size + 4096); }},
        RingDamage{"MagicOverwritten", [](const std::filesystem::path& f, size_t) { Overwrite(f, 0, "XXXX"); }},
        // Capacity 0 at offset 4.
        RingDamage{"NoCapacity",
                   [](const std::filesystem::path& f, size_t) { Overwrite(f, 4, std::string(4, '\0')); }}),
    [](const ::testing::TestParamInfo<RingDamage>& info) { return std::string(info.param.name); });

}  // namespace
