// Queue elements built from any bytes (report types, sequence numbers and
// program counters, as the transmission module reads them from the file
// names it finds) sorted in every mode: the sort must stay inside the
// queue, keep every element, and give the program-counter orders exactly.
#include <transmission/class_queue.h>

#include <platform/root.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Key {
  LONG type;
  DWORD sequence;
  DWORD counter;
  bool operator<(const Key& o) const {
    return type != o.type ? type < o.type : sequence != o.sequence ? sequence < o.sequence : counter < o.counter;
  }
  bool operator==(const Key& o) const { return type == o.type && sequence == o.sequence && counter == o.counter; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = static_cast<int8_t>(data[0]) % 7 - 1;  // -1 to 5
  std::vector<Key> keys;
  for (size_t at = 1; at + 9 <= size && keys.size() < 64; at += 9) {
    Key key;
    key.type = static_cast<LONG>(data[at] % 9);
    std::memcpy(&key.sequence, data + at + 1, 4);
    std::memcpy(&key.counter, data + at + 5, 4);
    keys.push_back(key);
  }
  if (keys.empty()) return 0;
  ClassQueue queue;
  if (!queue.SetQueueDimension(static_cast<DWORD>(keys.size()))) std::abort();
  for (const Key& key : keys) {
    QueueElement element{};
    element.reportType = key.type;
    element.sequenceNumber = key.sequence;
    element.programCounter = key.counter;
    if (!queue.Push(&element, 1)) std::abort();
  }
  queue.Sort(static_cast<ClassQueue::SortMode>(mode));
  std::vector<Key> out;
  QueueElement element{};
  while (queue.Pop(&element)) out.push_back({element.reportType, element.sequenceNumber, element.programCounter});
  if (out.size() != keys.size()) std::abort();
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (mode == 3 && out[i].counter > out[i + 1].counter) std::abort();
    if (mode == 4 && out[i].counter < out[i + 1].counter) std::abort();
  }
  std::vector<Key> before = keys;
  std::sort(before.begin(), before.end());
  std::sort(out.begin(), out.end());
  if (!(before == out)) std::abort();
  return 0;
}
