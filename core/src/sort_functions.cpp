// One quicksort for the three sorted kinds: median-of-three pivot and a
// single-store partition, with records exchanged whole. The exact steps
// matter: callers pick entries by position after sorting records with
// equal keys.
#include <tqv/sort_functions.h>

#include <tqv/config_records.h>

#include <atomic>
#include <utility>

namespace {

// Answers of a comparison of a with b.
constexpr DWORD kGreater = 1;
constexpr DWORD kLess = 2;
constexpr DWORD kEqual = 3;

// A record goes before another when comparing it with the other gives this:
// kLess ascending, kGreater descending.
std::atomic<DWORD> g_direction{kLess};

// Sets the direction of a mode; false for a mode that sorts nothing.
bool SetDirection(DWORD mode) {
  switch (mode) {
    case 0:
    case 1: g_direction = kLess; return true;
    case 2: g_direction = kGreater; return true;
  }
  return false;
}

template <class Record, class Key>
class QuickSort {
 public:
  QuickSort(Record* records, Key key) : r_(records), key_(key), d_(g_direction.load()) {}

  void Sort(long lo, long hi) {
    if (hi <= lo) return;
    const long p = Partition(lo, hi, ChoosePivot(lo, hi));
    Sort(lo, p - 1);
    Sort(p + 1, hi);
  }

 private:
  DWORD Compare(const Record& a, const Record& b) const {
    const DWORD ka = key_(a), kb = key_(b);
    return ka > kb ? kGreater : ka < kb ? kLess : kEqual;
  }
  void Exchange(long i, long j) {
    if (i != j) std::swap(r_[i], r_[j]);
  }

  long ChoosePivot(long lo, long hi) {
    const long mid = (lo + hi) / 2;
    if (Compare(r_[mid], r_[lo]) == d_) Exchange(lo, mid);
    if (Compare(r_[hi], r_[lo]) == d_) Exchange(lo, hi);
    if (Compare(r_[hi], r_[mid]) == d_) Exchange(mid, hi);
    Exchange(mid, hi - 1);
    return mid;
  }

  long Partition(long lo, long hi, long p) {
    const Record pivot = r_[p];
    Exchange(p, hi);
    long store = lo;
    for (long i = lo; i < hi; ++i) {
      const DWORD c = Compare(r_[i], pivot);
      if (c == d_ || c == kEqual) Exchange(i, store++);
    }
    Exchange(store, hi);
    return store;
  }

  Record* r_;
  Key key_;
  DWORD d_;
};

template <class Record, class Key>
void Sort(Record* records, size_t count, DWORD mode, Key key) {
  if (!records || count < 2 || !SetDirection(mode)) return;
  QuickSort<Record, Key>(records, key).Sort(0, static_cast<long>(count) - 1);
}

}  // namespace

void SortEventArray(EventTableEntry* entries, DWORD count, DWORD mode) {
  Sort(entries, count, mode, [](const EventTableEntry& e) { return e.item ? static_cast<DWORD>(e.item->id) : 0u; });
}

void SortEventVector(std::vector<_tagRealTimeEventInfo>* events, DWORD mode) {
  if (!events) return;
  Sort(events->data(), events->size(), mode, [](const _tagRealTimeEventInfo& e) { return e.eventId; });
}

void SortPopupVector(std::vector<_tagICPopupInfoStruct>* popups, DWORD mode) {
  if (!popups) return;
  Sort(popups->data(), popups->size(), mode, [](const _tagICPopupInfoStruct& p) { return p.repetitionCount; });
}
