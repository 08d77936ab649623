// The file queue: eviction with real files under a temporary device root,
// sequence numbers, the sorts and concurrent use.
#include <transmission/class_queue.h>

#include <platform/debug.h>
#include <platform/paths.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kFolder[] = L"\\tmp\\GPRS_QUEUE\\";

// Fills in a record only and creates no file. An empty name leaves both paths empty.
QueueElement Element(const std::wstring& name, LONG type = REPORT_TYPE_SUMMARY) {
  QueueElement element{};
  element.reportType = type;
  if (name.empty()) return element;  // an archive request: no file
  std::swprintf(element.filePath, kQueuePathChars, L"%ls%ls", kFolder, name.c_str());
  std::swprintf(element.fileName, kQueuePathChars, L"%ls", name.c_str());
  element.reportType = type;
  return element;
}

// Empties the queue as it reads, so anything about its contents has to be checked before this
// call.
std::vector<std::wstring> Names(ClassQueue& queue) {
  std::vector<std::wstring> names;
  QueueElement element{};
  while (queue.Pop(&element)) names.push_back(element.fileName);
  return names;
}

std::vector<std::wstring> DebugTexts() {
  std::vector<std::wstring> texts;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) texts.push_back(line.text);
  return texts;
}

class FileQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    // Touch opens files without creating folders, so both the queue folder and its Zip folder must
    // exist first.
    fs::create_directories(root_ / "tmp/GPRS_QUEUE/Zip");
    hu::DebugCapture::Start();
  }
  void TearDown() override { hu::DebugCapture::Stop(); }

  // An element whose file exists; with a compressed copy when asked.
  QueueElement FileElement(const std::wstring& name, bool zip = false, LONG type = REPORT_TYPE_SUMMARY) {
    QueueElement element = Element(name, type);
    Touch(element.filePath);
    if (zip) {
      element.hasZipFile = 1;
      // For the name A this gives \tmp\GPRS_QUEUE\Zip\A.txt.gz.
      std::swprintf(element.zipFilePath, kQueuePathChars, L"%lsZip\\%ls.txt.gz", kFolder, name.c_str());
      Touch(element.zipFilePath);
    }
    return element;
  }
  // The temporary stream closes at the end of the statement, so the file is on the disk when Touch
  // returns.
  void Touch(const wchar_t* devicePath) { std::ofstream(Host(devicePath)) << "report"; }
  fs::path Host(const wchar_t* devicePath) const { return hu::MapDevicePath(std::wstring_view(devicePath)); }

  hu::TempDeviceRoot root_;
};

TEST_F(FileQueue, PushIntoAFullQueueEvictsTheHeadWithItsFileAndCompressedCopy) {
  ClassQueue queue;
  ASSERT_TRUE(queue.SetQueueDimension(3));
  QueueElement a = FileElement(L"A", true), b = FileElement(L"B"), c = FileElement(L"C"), d = FileElement(L"D");
  // The capacity is 3, so the fourth push, D, evicts A and still returns true.
  for (QueueElement* e : {&a, &b, &c, &d}) ASSERT_TRUE(queue.Push(e, 0));

  EXPECT_FALSE(fs::exists(Host(a.filePath)));
  EXPECT_FALSE(fs::exists(Host(a.zipFilePath)));
  EXPECT_TRUE(fs::exists(Host(b.filePath)));
  DWORD count = 0;
  queue.GetCount(&count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(queue.GetSize(), 3u);
  // An eviction that could delete its files logs nothing.
  EXPECT_TRUE(DebugTexts().empty());
  EXPECT_EQ(Names(queue), (std::vector<std::wstring>{L"B", L"C", L"D"}));
  // Popping deletes nothing.
  EXPECT_TRUE(fs::exists(Host(d.filePath)));
}

TEST_F(FileQueue, AHeadWhoseFileCannotBeDeletedIsEvictedAnywayWithItsLine) {
  struct Case {
    const char* name;
    bool toHead;
    bool folder;  // the head's path names a folder instead of a vanished file
    std::vector<std::wstring> order;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"push, file gone", false, false, {L"B", L"C", L"D"},
       L"(ClassQueue) ERROR - An error occurred trying to delete the file <\\tmp\\GPRS_QUEUE\\A>\r\n"},
      {"push, a folder", false, true, {L"B", L"C", L"D"},
       L"(ClassQueue) ERROR - An error occurred trying to delete the file <\\tmp\\GPRS_QUEUE\\A>\r\n"},
      {"push to head, file gone", true, false, {L"D", L"B", L"C"},
       L"(ClassQueue) ERROR PTH - An error occurred trying to delete the file <\\tmp\\GPRS_QUEUE\\A>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects exactly one captured line, so those of the case before must go.
    hu::DebugCapture::Clear();
    ClassQueue queue;
    ASSERT_TRUE(queue.SetQueueDimension(3));
    QueueElement a = FileElement(L"A", true), b = FileElement(L"B"), cc = FileElement(L"C"), d = FileElement(L"D");
    for (QueueElement* e : {&a, &b, &cc}) ASSERT_TRUE(queue.Push(e, 0));
    // Removed after the pushes, so the queue still holds A and only the deletion during the
    // eviction fails.
    fs::remove(Host(a.filePath));
    if (c.folder) fs::create_directory(Host(a.filePath));
    // Both ways in evict the head A. Push then puts D last, giving B, C, D; PushToHead puts it
    // first, giving D, B, C.
    ASSERT_TRUE(c.toHead ? queue.PushToHead(&d, 0) : queue.Push(&d, 0));
    EXPECT_EQ(DebugTexts(), std::vector<std::wstring>{c.line});
    EXPECT_TRUE(fs::exists(Host(a.zipFilePath))) << "the copy stays when the file could not be deleted";
    EXPECT_EQ(Names(queue), c.order);
    // The next case creates A again, which would fail with a folder of that name in the way.
    // remove_all copes with both the folder and the missing path.
    fs::remove_all(Host(a.filePath));
    fs::remove(Host(a.zipFilePath));
  }
}

TEST_F(FileQueue, DeletionRefusesFoldersMissingAndEmptyPaths) {
  fs::create_directories(root_ / "tmp/folder");
  Touch(L"\\tmp\\file");
  // The folder is empty, so it is refused for being a folder and not for its contents.
  EXPECT_FALSE(ClassQueue::DeleteElementFile(L"\\tmp\\folder"));
  EXPECT_TRUE(fs::exists(root_ / "tmp/folder"));
  EXPECT_FALSE(ClassQueue::DeleteElementFile(L"\\tmp\\missing"));
  EXPECT_FALSE(ClassQueue::DeleteElementFile(L""));
  EXPECT_TRUE(ClassQueue::DeleteElementFile(L"\\tmp\\file"));
  EXPECT_FALSE(fs::exists(root_ / "tmp/file"));
}

TEST_F(FileQueue, PushToHeadOfAQueueWithRoomKeepsTheOthersBehind) {
  ClassQueue queue;
  ASSERT_TRUE(queue.SetQueueDimension(3));
  // Plain records without files are enough, since three elements fit and nothing is evicted.
  QueueElement a = Element(L"A"), b = Element(L"B"), d = Element(L"D");
  ASSERT_TRUE(queue.Push(&a, 0));
  ASSERT_TRUE(queue.Push(&b, 0));
  ASSERT_TRUE(queue.PushToHead(&d, 0));
  EXPECT_EQ(Names(queue), (std::vector<std::wstring>{L"D", L"A", L"B"}));
}

TEST_F(FileQueue, PushAndCheckEvictedTellsWhetherAnArchiveRequestWasEvicted) {
  struct Case {
    LONG headType;
    int pushes;  // into a queue of capacity 2
    DWORD flag;
  };
  // With a capacity of 2 the third push evicts the head, and the flag is 1 only if that was an
  // archive request. Two pushes evict nothing, so the flag is 0 even with an archive request at
  // the head.
  const Case cases[] = {{REPORT_TYPE_ARCHIVE_REQUEST, 3, 1}, {REPORT_TYPE_SUMMARY, 3, 0}, {REPORT_TYPE_ARCHIVE_REQUEST, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "head type " << c.headType << ", pushes " << c.pushes);
    ClassQueue queue;
    ASSERT_TRUE(queue.SetQueueDimension(2));
    QueueElement head = Element(L"", c.headType);  // an archive request has no file
    // Neither 0 nor 1, so a flag that was not written would fail the check for 0 as well.
    DWORD flag = 99;
    ASSERT_TRUE(queue.PushAndCheckEvicted(&head, 0, &flag));
    for (int i = 1; i < c.pushes; ++i) {
      QueueElement next = Element(L"N" + std::to_wstring(i));
      ASSERT_TRUE(queue.PushAndCheckEvicted(&next, 0, &flag));
    }
    // Every push writes the flag anew, so this is the answer of the last one.
    EXPECT_EQ(flag, c.flag);
  }
  ClassQueue queue;
  ASSERT_TRUE(queue.SetQueueDimension(2));
  QueueElement element = Element(L"X");
  // Without a place for the flag the push is refused before anything is stored, as the empty queue
  // shows.
  EXPECT_FALSE(queue.PushAndCheckEvicted(&element, 0, nullptr));
  EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(FileQueue, SequenceNumbersGoIntoTheCallersRecordAndContinueAfterPops) {
  ClassQueue queue;
  ASSERT_TRUE(queue.SetQueueDimension(4));
  std::vector<DWORD> given;
  for (int i = 0; i < 3; ++i) {
    QueueElement element = Element(L"E" + std::to_wstring(i));
    // Must be overwritten: with 0 as the second argument the queue numbers the element and writes
    // the number back into this record.
    element.sequenceNumber = 77;
    ASSERT_TRUE(queue.Push(&element, 0));
    given.push_back(element.sequenceNumber);
  }
  EXPECT_EQ(given, (std::vector<DWORD>{0, 1, 2}));
  QueueElement out{};
  ASSERT_TRUE(queue.Pop(&out));
  EXPECT_EQ(out.sequenceNumber, 0u);
  QueueElement kept = Element(L"K");
  kept.sequenceNumber = 500;
  // With 1 as the second argument the element keeps its own number, 500, and the queue's counter
  // does not move.
  ASSERT_TRUE(queue.PushToHead(&kept, 1));
  EXPECT_EQ(kept.sequenceNumber, 500u);
  QueueElement next = Element(L"N");
  ASSERT_TRUE(queue.Push(&next, 0));
  // The numbers 0 to 2 are used up, so 3 follows, although one element was popped and 500 was
  // pushed in between.
  EXPECT_EQ(next.sequenceNumber, 3u);
  ASSERT_TRUE(queue.Pop(&out));
  EXPECT_EQ(out.sequenceNumber, 500u);
}

TEST_F(FileQueue, DimensionIsSetOnceAndWithoutItNothingIsStored) {
  ClassQueue queue;
  QueueElement element = Element(L"A");
  QueueElement out{};
  EXPECT_EQ(queue.GetSize(), 0u);
  EXPECT_FALSE(queue.Push(&element, 0));
  EXPECT_FALSE(queue.PushToHead(&element, 0));
  EXPECT_FALSE(queue.Pop(&out));
  // A refused 0 does not count as the one setting, so the 5 below is still accepted; the 9 after
  // it is not, and the capacity stays 5.
  EXPECT_FALSE(queue.SetQueueDimension(0));
  ASSERT_TRUE(queue.SetQueueDimension(5));
  EXPECT_FALSE(queue.SetQueueDimension(9));
  EXPECT_EQ(queue.GetSize(), 5u);
  EXPECT_FALSE(queue.Push(nullptr, 0));
  ASSERT_TRUE(queue.Push(&element, 0));
  EXPECT_EQ(queue.GetSize(), 5u) << "the capacity, not the number of elements";
  EXPECT_TRUE(queue.ContainsFile(L"A"));
  // Names are compared with regard to case.
  EXPECT_FALSE(queue.ContainsFile(L"a"));
  EXPECT_FALSE(queue.ContainsFile(nullptr));
  EXPECT_TRUE(queue.Pop(&out));
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.Pop(&out));
  EXPECT_FALSE(queue.ContainsFile(L"A"));
}

// ---- sorting -----------------------------------------------------------------------

struct Item {
  LONG type;
  DWORD sequence;
  DWORD counter;
};

std::vector<Item> Sorted(const std::vector<Item>& items, int mode) {
  ClassQueue queue;
  // Room for exactly these items, so none is evicted. The list must not be empty, because a
  // dimension of 0 is refused.
  EXPECT_TRUE(queue.SetQueueDimension(static_cast<DWORD>(items.size())));
  for (const Item& item : items) {
    QueueElement element = Element(L"X", item.type);
    element.sequenceNumber = item.sequence;
    element.programCounter = item.counter;
    // The 1 keeps the sequence numbers given here; with 0 the queue would replace them and the
    // sorts by sequence could not be checked.
    EXPECT_TRUE(queue.Push(&element, 1));
  }
  // The cast lets the tests pass modes outside the enumeration, such as 5 and -1.
  queue.Sort(static_cast<ClassQueue::SortMode>(mode));
  std::vector<Item> out;
  QueueElement element{};
  while (queue.Pop(&element)) out.push_back({element.reportType, element.sequenceNumber, element.programCounter});
  return out;
}

std::vector<DWORD> Counters(const std::vector<Item>& items) {
  std::vector<DWORD> values;
  for (const Item& item : items) values.push_back(item.counter);
  return values;
}

std::vector<LONG> Types(const std::vector<Item>& items) {
  std::vector<LONG> values;
  for (const Item& item : items) values.push_back(item.type);
  return values;
}

std::vector<DWORD> Sequences(const std::vector<Item>& items) {
  std::vector<DWORD> values;
  for (const Item& item : items) values.push_back(item.sequence);
  return values;
}

TEST(FileQueueSort, OrdersOfTheModes) {
  const std::vector<Item> counters = {{1, 0, 7}, {1, 1, 3}, {1, 2, 9}, {1, 3, 3}};
  // Mode 3 sorts by rising program counter and mode 4 by falling. The counter 3 occurs twice to
  // show that equal values both survive.
  EXPECT_EQ(Counters(Sorted(counters, 3)), (std::vector<DWORD>{3, 3, 7, 9}));
  EXPECT_EQ(Counters(Sorted(counters, 4)), (std::vector<DWORD>{9, 7, 3, 3}));

  const std::vector<Item> types = {{3, 0, 0}, {1, 1, 0}, {7, 2, 0}, {2, 3, 0}};
  // Type 7 comes first, then 1, 2 and 3. Modes 0 and 1 agree on this; mode 2 gives the reverse.
  EXPECT_EQ(Types(Sorted(types, 0)), (std::vector<LONG>{7, 1, 2, 3}));
  EXPECT_EQ(Types(Sorted(types, 1)), (std::vector<LONG>{7, 1, 2, 3}));
  EXPECT_EQ(Types(Sorted(types, 2)), (std::vector<LONG>{3, 2, 1, 7}));

  const std::vector<Item> sameType = {{1, 4, 0}, {1, 9, 0}};
  // Within one type the sequence number decides: mode 0 puts the higher one first, 9 before 4, and
  // mode 2 the lower one.
  EXPECT_EQ(Sequences(Sorted(sameType, 0)), (std::vector<DWORD>{9, 4}));
  EXPECT_EQ(Sequences(Sorted(sameType, 2)), (std::vector<DWORD>{4, 9}));

  // One element, or a mode outside 0 to 4: nothing moves.
  const std::vector<Item> unsorted = {{3, 5, 2}, {7, 1, 9}, {2, 8, 1}};
  for (int mode : {5, -1}) EXPECT_EQ(Counters(Sorted(unsorted, mode)), (std::vector<DWORD>{2, 9, 1}));
  EXPECT_EQ(Counters(Sorted({{3, 5, 2}}, 0)), (std::vector<DWORD>{2}));
}

// The test's own statement of the type order, lower rank first in mode 0. Types 1 and 4 share a
// rank, so between them only the sequence number decides. Type 3 falls under the default and comes
// last.
int Rank(LONG type) {
  switch (type) {
    case 7: return 0;
    case 1: case 4: return 1;
    case 2: return 2;
    default: return 3;
  }
}

TEST(FileQueueSort, RandomQueuesComeOutInTheModesOrder) {
  // A fixed seed gives the same queues in every run, so a failing round can be repeated.
  std::mt19937 random(42);
  const LONG kinds[] = {1, 2, 3, 4, 7};
  for (int round = 0; round < 200; ++round) {
    const size_t size = 2 + random() % 40;
    std::vector<Item> items;
    std::vector<DWORD> sequences(size);
    // Keeps the numbers distinct: i = 1 gives 3 to 5 and i = 2 gives 6 to 8, so the ranges do not
    // overlap. The strict comparisons below need this, since two equal numbers within a rank would
    // fail them.
    for (size_t i = 0; i < size; ++i) sequences[i] = static_cast<DWORD>(i * 3 + random() % 3);
    std::shuffle(sequences.begin(), sequences.end(), random);
    // Only eight counter values for up to 41 items, so ties are common and the checks on counters
    // below allow equality.
    for (size_t i = 0; i < size; ++i) items.push_back({kinds[random() % 5], sequences[i], static_cast<DWORD>(random() % 8)});

    const std::vector<Item> newest = Sorted(items, 0);
    const std::vector<Item> oldest = Sorted(items, 2);
    const std::vector<Item> up = Sorted(items, 3);
    const std::vector<Item> down = Sorted(items, 4);
    // Comparing neighbours is enough, because an order that holds for each adjacent pair holds for
    // the whole list.
    for (size_t i = 0; i + 1 < size; ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << " position " << i);
      const Item& a = newest[i];
      const Item& b = newest[i + 1];
      EXPECT_TRUE(Rank(a.type) < Rank(b.type) || (Rank(a.type) == Rank(b.type) && a.sequence > b.sequence));
      const Item& c = oldest[i];
      const Item& d = oldest[i + 1];
      // The exact reverse of the check above: higher ranks first and, within a rank, the lower
      // sequence number first.
      EXPECT_TRUE(Rank(c.type) > Rank(d.type) || (Rank(c.type) == Rank(d.type) && c.sequence < d.sequence));
      EXPECT_LE(up[i].counter, up[i + 1].counter);
      EXPECT_GE(down[i].counter, down[i + 1].counter);
    }
  }
}

TEST(FileQueueThreads, ConcurrentPushersAndPoppersLoseNothing) {
  hu::TempDeviceRoot root;
  ClassQueue queue;
  // More than the 600 elements pushed in all, so nothing is evicted even if the popper does not
  // get to run until the end.
  ASSERT_TRUE(queue.SetQueueDimension(1000));
  constexpr int kPerThread = 200;
  // Needs no lock: only the popper writes it, and the main thread reads it after joining the
  // popper.
  std::vector<DWORD> sequences;
  std::atomic<bool> pushing{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        QueueElement element = Element(L"F");
        EXPECT_TRUE(queue.Push(&element, 0));
        // Sorts at i = 0, 50, 100 and 150 in each thread, so the elements are rearranged while
        // others push and pop.
        if (i % 50 == 0) queue.Sort(ClassQueue::SortReportTypeNewestFirst);
      }
    });
  }
  std::thread popper([&] {
    QueueElement element{};
    // The order of the two tests matters. Once pushing reads false all pushers are done, so an
    // empty queue then stays empty. Asked the other way round, a last element could arrive between
    // the two tests and be left behind.
    while (pushing || !queue.IsEmpty()) {
      if (queue.Pop(&element)) sequences.push_back(element.sequenceNumber);
    }
  });
  for (std::thread& thread : threads) thread.join();
  // Cleared only after the pushers are joined; earlier, the popper could stop at a queue that was
  // empty for a moment.
  pushing = false;
  popper.join();
  // Every element came out once, numbered once.
  std::sort(sequences.begin(), sequences.end());
  ASSERT_EQ(sequences.size(), 3u * kPerThread);
  // After sorting, position i must hold number i, from 0 to 599. A number given twice or left out
  // would shift the rest and fail.
  for (size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i);
}

}  // namespace
