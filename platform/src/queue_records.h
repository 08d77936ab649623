// The records the layer itself writes into message queues (power
// transitions, device arrivals and removals), byte-exact little-endian,
// and the queue access the notifiers use. Private to the kernel sources.
#pragma once

#include "kernel_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hu::kernel {

// {u32 1, u32 flags, u32 name bytes with the terminating 0, UTF-16LE name, 0}
constexpr size_t kPowerMessageOffset = 0;
constexpr size_t kPowerFlagsOffset = 4;
constexpr size_t kPowerLengthOffset = 8;
constexpr size_t kPowerNameOffset = 12;
static_assert(kPowerFlagsOffset == offsetof(POWER_BROADCAST, Flags));
static_assert(kPowerLengthOffset == offsetof(POWER_BROADCAST, Length));
static_assert(kPowerNameOffset == offsetof(POWER_BROADCAST, SystemPowerState));

// {u32 record size, u32 attached, u32 name bytes with the terminating 0,
//  UTF-16LE name, 0}
constexpr size_t kDeviceSizeOffset = 0;
constexpr size_t kDeviceAttachedOffset = 4;
constexpr size_t kDeviceNameBytesOffset = 8;
constexpr size_t kDeviceNameOffset = 12;
static_assert(kDeviceAttachedOffset == offsetof(DEVDETAIL, fAttached));
static_assert(kDeviceNameBytesOffset == offsetof(DEVDETAIL, cbName));
static_assert(kDeviceNameOffset == offsetof(DEVDETAIL, szName));

inline void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutUtf16Le(std::vector<uint8_t>& out, size_t at, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    out[at + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    out[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

inline std::vector<uint8_t> PowerBroadcastRecord(uint32_t flags, const std::u16string& name) {
  uint32_t nameBytes = static_cast<uint32_t>((name.size() + 1) * 2);
  std::vector<uint8_t> out(kPowerNameOffset + nameBytes, 0);
  PutLe32(out, kPowerMessageOffset, PBT_TRANSITION);
  PutLe32(out, kPowerFlagsOffset, flags);
  PutLe32(out, kPowerLengthOffset, nameBytes);
  PutUtf16Le(out, kPowerNameOffset, name);
  return out;
}

inline std::vector<uint8_t> DeviceDetailRecord(bool attached, const std::u16string& name) {
  uint32_t nameBytes = static_cast<uint32_t>((name.size() + 1) * 2);
  std::vector<uint8_t> out(kDeviceNameOffset + nameBytes, 0);
  PutLe32(out, kDeviceSizeOffset, static_cast<uint32_t>(out.size()));
  PutLe32(out, kDeviceAttachedOffset, attached ? 1 : 0);
  PutLe32(out, kDeviceNameBytesOffset, nameBytes);
  PutUtf16Le(out, kDeviceNameOffset, name);
  return out;
}

// The queue object behind a queue handle; false (6) for another handle.
bool ResolveQueue(HANDLE queue, SegmentPtr* seg, uint32_t* index, uint32_t* generation);
// Takes the lock; false when the queue is gone or full.
bool QueuePutIfAlive(Segment& s, uint32_t index, uint32_t generation, const std::vector<uint8_t>& record);
// Under the lock: a notifier counts as a writer of the queue.
void CountQueueWriter(Segment& s, uint32_t index, uint32_t generation, int delta);

}  // namespace hu::kernel
