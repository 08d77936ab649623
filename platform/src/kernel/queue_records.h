// The records the layer itself writes into message queues (power
// transitions, device arrivals and removals), byte-exact little-endian,
// and the queue access the notifiers use. Private to the kernel sources.
#pragma once

#include "kernel_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hu::kernel {

// Both records share one layout:
// {u32 first, u32 second, u32 name bytes with the terminating 0, UTF-16LE name, 0}
// power: first = PBT_TRANSITION, second = the state's flags;
// device: first = the record's size, second = attached.
constexpr size_t kNoticeFirstOffset = 0;
constexpr size_t kNoticeSecondOffset = 4;
constexpr size_t kNoticeNameBytesOffset = 8;
constexpr size_t kNoticeNameOffset = 12;
static_assert(kNoticeSecondOffset == offsetof(POWER_BROADCAST, Flags));
static_assert(kNoticeNameBytesOffset == offsetof(POWER_BROADCAST, Length));
static_assert(kNoticeNameOffset == offsetof(POWER_BROADCAST, SystemPowerState));
static_assert(kNoticeSecondOffset == offsetof(DEVDETAIL, fAttached));
static_assert(kNoticeNameBytesOffset == offsetof(DEVDETAIL, cbName));
static_assert(kNoticeNameOffset == offsetof(DEVDETAIL, szName));

inline void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutUtf16Le(std::vector<uint8_t>& out, size_t at, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    out[at + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    out[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

inline size_t NoticeRecordBytes(const std::u16string& name) { return kNoticeNameOffset + (name.size() + 1) * 2; }

inline std::vector<uint8_t> NoticeRecord(uint32_t first, uint32_t second, const std::u16string& name) {
  std::vector<uint8_t> out(NoticeRecordBytes(name), 0);
  PutLe32(out, kNoticeFirstOffset, first);
  PutLe32(out, kNoticeSecondOffset, second);
  PutLe32(out, kNoticeNameBytesOffset, static_cast<uint32_t>(out.size() - kNoticeNameOffset));
  PutUtf16Le(out, kNoticeNameOffset, name);
  return out;
}

// The name of a power state: its highest-ranking state flag's, or empty.
std::u16string PowerStateName(DWORD flags);

inline std::vector<uint8_t> PowerBroadcastRecord(uint32_t flags, const std::u16string& name) {
  return NoticeRecord(PBT_TRANSITION, flags, name);
}

inline std::vector<uint8_t> DeviceDetailRecord(bool attached, const std::u16string& name) {
  return NoticeRecord(static_cast<uint32_t>(NoticeRecordBytes(name)), attached ? 1 : 0, name);
}

// The queue object behind a queue handle; false (6) for another handle.
bool ResolveQueue(HANDLE queue, SegmentPtr* seg, uint32_t* index, uint32_t* generation);
// Takes the lock; false when the queue is gone or full.
bool QueuePutIfAlive(Segment& s, uint32_t index, uint32_t generation, const std::vector<uint8_t>& record);
// Under the lock: a notifier counts as a writer of the queue.
void CountQueueWriter(Segment& s, uint32_t index, uint32_t generation, int delta);

}  // namespace hu::kernel
