// The bounded file queue: see class_queue.h.
#include <transmission/class_queue.h>

#include "transmission_log.h"

#include <platform/files.h>
#include <tqv/section_lock.h>

#include <cstring>
#include <new>

namespace {

// EvictHeadFiles chooses between these two formats, so the log shows whether Push or PushToHead
// caused the eviction.
constexpr wchar_t kDeleteFailed[] = L"(ClassQueue) ERROR - An error occurred trying to delete the file <%s>\r\n";
constexpr wchar_t kDeleteFailedToHead[] =
    L"(ClassQueue) ERROR PTH - An error occurred trying to delete the file <%s>\r\n";

// Comparison results: a goes before b when the result equals the sort's
// direction value; 3 (equal keys) goes with the pivot's left side; 0 never
// matches a direction.
constexpr int kSequence = -1;  // table cell: decided by the sequence numbers

// Never yields 3: equal numbers give 2. With direction 2 the higher number goes first: comparing 9
// with 7 gives 2, so 9 precedes 7, while direction 1 puts 7 first.
int BySequence(const QueueElement& a, const QueueElement& b) { return a.sequenceNumber < b.sequenceNumber ? 1 : 2; }

// Gives the index for both rows and columns of the table in CompareReportType, so the order here
// and there must match.
int TypeColumn(LONG type) {
  switch (type) {
    case REPORT_TYPE_HISTORY: return 0;
    case REPORT_TYPE_SUMMARY: return 1;
    case REPORT_TYPE_EVENT: return 2;
    case REPORT_TYPE_USB_HISTORY: return 3;
    case REPORT_TYPE_ARCHIVE_REQUEST: return 4;
    default: return 5;
  }
}

// With direction 2 the table puts archive requests first, then both history types mixed by
// sequence number, then summaries, then events. For example, summary against event gives 2, so the
// summary leads. Direction 1 reverses this.
int CompareReportType(const QueueElement& a, const QueueElement& b) {
  if (a.reportType == b.reportType) return BySequence(a, b);
  // Rows: a's type, columns: b's type, in the order 1, 2, 3, 4, 7, other.
  static constexpr int kTable[6][6] = {
      {kSequence, 2, 2, kSequence, 1, 0},
      {1, kSequence, 2, 1, 1, 0},
      {1, 1, kSequence, 1, 1, 1},
      {kSequence, 2, 2, kSequence, 1, 0},
      {2, 2, 2, 2, kSequence, 2},
      {0, 0, 0, 0, 0, 0},
  };
  const int cell = kTable[TypeColumn(a.reportType)][TypeColumn(b.reportType)];
  return cell == kSequence ? BySequence(a, b) : cell;
}

// The larger counter gives 1, so direction 1 sorts descending and direction 2 ascending.
int CompareProgramCounter(const QueueElement& a, const QueueElement& b) {
  if (a.programCounter > b.programCounter) return 1;
  if (a.programCounter < b.programCounter) return 2;
  return 3;
}

}  // namespace

ClassQueue::ClassQueue() { InitializeCriticalSection(&lock_); }

ClassQueue::~ClassQueue() { DeleteCriticalSection(&lock_); }

// Works once: a second call or a capacity of 0 returns false and leaves the queue as it is. The
// nothrow form turns lack of memory into false instead of an exception.
bool ClassQueue::SetQueueDimension(DWORD capacity) {
  if (dimensioned_ || capacity == 0) return false;
  elements_.reset(new (std::nothrow) QueueElement[capacity]());
  if (!elements_) return false;
  capacity_ = capacity;
  dimensioned_ = true;
  return true;
}

void ClassQueue::GetCount(DWORD* count) {
  if (!count) return;
  SectionLock hold(&lock_);
  *count = count_;
}

bool ClassQueue::IsEmpty() {
  SectionLock hold(&lock_);
  return count_ == 0;
}

bool ClassQueue::DeleteElementFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || attributes == FILE_ATTRIBUTE_DIRECTORY) return false;
  return DeleteFileW(path) != FALSE;
}

// The number is written into the caller's element, so the caller sees it too. A nonzero
// keepSequence preserves the number the element already carries. Runs under the queue's lock,
// which guards the counter.
void ClassQueue::AssignSequence(QueueElement* element, DWORD keepSequence) {
  if (keepSequence != 0) return;
  element->sequenceNumber = sequence_++;
}

// Deletes the head's files but leaves its slot in place for the caller to overwrite. It needs a
// non-empty queue, which holds because it is called only when the queue is full. A failed deletion
// is logged and does not stop the eviction.
LONG ClassQueue::EvictHeadFiles(EvictLine line) {
  const QueueElement& head = elements_[0];
  const wchar_t* format = line == EvictLine::Push ? kDeleteFailed : kDeleteFailedToHead;
  if (!DeleteElementFile(head.filePath)) {
    transmission::Log(format, head.filePath);
  } else if (head.hasZipFile != 0 && !DeleteElementFile(head.zipFilePath)) {
    transmission::Log(format, head.zipFilePath);
  }
  return head.reportType;
}

// The caller holds the lock and has checked the arguments. In a full queue the head gives way:
// with capacity 3, pushing D onto A, B, C leaves B, C, D and deletes A's files, while the count
// stays at 3.
bool ClassQueue::PushLocked(QueueElement* element, DWORD keepSequence, DWORD* evictedWasArchiveRequest) {
  AssignSequence(element, keepSequence);
  if (count_ < capacity_) {
    elements_[count_++] = *element;
    return true;
  }
  const LONG evicted = EvictHeadFiles(EvictLine::Push);
  if (evictedWasArchiveRequest && evicted == REPORT_TYPE_ARCHIVE_REQUEST) *evictedWasArchiveRequest = 1;
  // The ranges overlap, hence memmove. Moving raw bytes requires that QueueElement stays trivially
  // copyable.
  std::memmove(&elements_[0], &elements_[1], sizeof(QueueElement) * (capacity_ - 1));
  elements_[capacity_ - 1] = *element;
  return true;
}

bool ClassQueue::Push(QueueElement* element, DWORD keepSequence) {
  SectionLock hold(&lock_);
  if (!dimensioned_ || !element) return false;
  return PushLocked(element, keepSequence, nullptr);
}

bool ClassQueue::PushAndCheckEvicted(QueueElement* element, DWORD keepSequence, DWORD* evictedWasArchiveRequest) {
  SectionLock hold(&lock_);
  // Once this test has passed, the output is set to 0 before the element is checked, so it is
  // defined even when a null element is refused.
  if (!dimensioned_ || !evictedWasArchiveRequest) return false;
  *evictedWasArchiveRequest = 0;
  if (!element) return false;
  return PushLocked(element, keepSequence, evictedWasArchiveRequest);
}

// In a full queue only the head is replaced: pushing D onto A, B, C with capacity 3 gives D, B, C.
// Otherwise everything moves up one slot.
bool ClassQueue::PushToHead(QueueElement* element, DWORD keepSequence) {
  SectionLock hold(&lock_);
  if (!dimensioned_ || !element) return false;
  AssignSequence(element, keepSequence);
  if (count_ == capacity_) {
    EvictHeadFiles(EvictLine::PushToHead);
  } else {
    std::memmove(&elements_[1], &elements_[0], sizeof(QueueElement) * count_);
    ++count_;
  }
  elements_[0] = *element;
  return true;
}

bool ClassQueue::Pop(QueueElement* element) {
  SectionLock hold(&lock_);
  if (!dimensioned_ || !element || count_ == 0) return false;
  *element = elements_[0];
  // Reduced first, so it is both the number of elements to move and the index of the freed slot:
  // from 3 elements, 2 move down and slot 2 is zeroed.
  --count_;
  std::memmove(&elements_[0], &elements_[1], sizeof(QueueElement) * count_);
  std::memset(static_cast<void*>(&elements_[count_]), 0, sizeof(QueueElement));
  return true;
}

bool ClassQueue::ContainsFile(const wchar_t* fileName) {
  if (!fileName) return false;
  SectionLock hold(&lock_);
  for (DWORD i = 0; i < count_; ++i) {
    // Compares the file name alone, not the path, and is case-sensitive.
    if (std::wcsncmp(elements_[i].fileName, fileName, kQueuePathChars) == 0) return true;
  }
  return false;
}

void ClassQueue::Sort(SortMode mode) {
  SectionLock hold(&lock_);
  if (count_ < 2) return;
  switch (mode) {
    case SortReportTypeNewestFirst:
    case SortReportTypeNewestFirstAlso: QuickSort(0, static_cast<long>(count_) - 1, &CompareReportType, 2); break;
    case SortReportTypeReversed: QuickSort(0, static_cast<long>(count_) - 1, &CompareReportType, 1); break;
    case SortProgramCounterAscending: QuickSort(0, static_cast<long>(count_) - 1, &CompareProgramCounter, 2); break;
    case SortProgramCounterDescending: QuickSort(0, static_cast<long>(count_) - 1, &CompareProgramCounter, 1); break;
    default: break;
  }
}

// Requires an exact match with the direction, so results 0 and 3 never count as before.
bool ClassQueue::Before(long a, long b, Compare compare, int direction) const {
  return compare(elements_[a], elements_[b]) == direction;
}

void ClassQueue::Exchange(long a, long b) {
  const QueueElement held = elements_[a];
  elements_[a] = elements_[b];
  elements_[b] = held;
}

// Median-of-three quicksort; the results for report types outside the
// comparison table depend on exactly these steps.
void ClassQueue::QuickSort(long lo, long hi, Compare compare, int direction) {
  if (hi <= lo) return;
  const long mid = (lo + hi) / 2;
  if (Before(mid, lo, compare, direction)) Exchange(mid, lo);
  if (Before(hi, lo, compare, direction)) Exchange(hi, lo);
  if (Before(hi, mid, compare, direction)) Exchange(hi, mid);
  // A copy is needed, because the exchanges below move elements between slots.
  const QueueElement pivot = elements_[mid];
  Exchange(mid, hi);
  long store = lo;
  for (long i = lo; i < hi; ++i) {
    const int result = compare(elements_[i], pivot);
    if (result == direction || result == 3) {
      Exchange(i, store);
      ++store;
    }
  }
  // Puts the pivot between the two sides. It is left out of both recursive calls, so the ranges
  // shrink each time and the sort ends even when the comparison gives no consistent order.
  Exchange(store, hi);
  QuickSort(lo, store - 1, compare, direction);
  QuickSort(store + 1, hi, compare, direction);
}
