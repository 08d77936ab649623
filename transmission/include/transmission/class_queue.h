// The bounded queue of files that wait for transmission. The transmission
// module keeps one for the USB medium and one for GPRS and builds short
// ones to sort the files it finds at start-up; the GPRS worker pops one
// element at a time. The queue holds whole copies of QueueElement records
// in arrival order; a push into a full queue evicts the head and deletes
// that element's file and its compressed copy. Each queue has its own lock:
// every operation may be called from any thread, except SetQueueDimension,
// which the owner calls once while it sets the queue up.
#pragma once

#include <platform/kernel.h>
#include <platform/types.h>

#include <tqv/mission_summary.h>

#include <memory>

class ClassQueue {
 public:
  // Orders of Sort: by report type (newest first within a type, or the
  // reverse) or by program counter; other values sort nothing.
  enum SortMode : int {
    SortReportTypeNewestFirst = 0,  // 1 orders the same way
    SortReportTypeNewestFirstAlso = 1,
    SortReportTypeReversed = 2,
    SortProgramCounterAscending = 3,
    SortProgramCounterDescending = 4,
  };

  ClassQueue();
  ~ClassQueue();  // frees the storage only: the elements' files stay
  ClassQueue(const ClassQueue&) = delete;
  ClassQueue& operator=(const ClassQueue&) = delete;

  // Allocates room for `capacity` elements, once; false for a second call,
  // a capacity of 0 or storage that cannot be had (the queue then stays
  // without storage).
  [[nodiscard]] bool SetQueueDimension(DWORD capacity);
  // The capacity (0 before SetQueueDimension), not the number of elements.
  DWORD GetSize() const { return capacity_; }
  void GetCount(DWORD* count);
  bool IsEmpty();

  // keepSequence 0: the queue's counter numbers the element, in the
  // caller's record too; otherwise the element keeps its own number.
  [[nodiscard]] bool Push(QueueElement* element, DWORD keepSequence);
  // As Push; *evictedWasArchiveRequest is 1 when the head evicted to make
  // room was a mission-archive request.
  [[nodiscard]] bool PushAndCheckEvicted(QueueElement* element, DWORD keepSequence, DWORD* evictedWasArchiveRequest);
  // Inserts at the head; a full queue loses its head to the new element.
  [[nodiscard]] bool PushToHead(QueueElement* element, DWORD keepSequence);
  [[nodiscard]] bool Pop(QueueElement* element);
  // Exact, case-sensitive comparison with each element's fileName.
  bool ContainsFile(const wchar_t* fileName);
  void Sort(SortMode mode);

  // Deletes a plain file; a missing path or a folder is a failed deletion.
  static bool DeleteElementFile(const wchar_t* path);

 private:
  enum class EvictLine { Push, PushToHead };
  bool PushLocked(QueueElement* element, DWORD keepSequence, DWORD* evictedWasArchiveRequest);
  void AssignSequence(QueueElement* element, DWORD keepSequence);
  // Deletes the head's files; answers the evicted head's report type.
  LONG EvictHeadFiles(EvictLine line);

  using Compare = int (*)(const QueueElement& a, const QueueElement& b);
  void QuickSort(long lo, long hi, Compare compare, int direction);
  bool Before(long a, long b, Compare compare, int direction) const;
  void Exchange(long a, long b);

  CRITICAL_SECTION lock_;
  DWORD sequence_ = 0;
  bool dimensioned_ = false;
  std::unique_ptr<QueueElement[]> elements_;
  DWORD count_ = 0;
  DWORD capacity_ = 0;
};
