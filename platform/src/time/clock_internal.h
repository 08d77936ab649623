// Manual time inside the layer: the hooks every layer wait goes through so
// that a process on manual time wakes its sleepers, waiters and timers only
// when the clock is advanced, and so that Advance knows which threads are
// blocked in a layer wait and which still run. Private to the layer.
//
// A thread counts from its first manual wait (threads of CreateThread from
// their start) until it ends. It is blocked from Block until whoever makes
// its wait return calls Release with the wait's token (or Advance finds its
// deadline due); then it runs until its next Block.
// Lock order: a waiter calls Block and a waker calls Release while holding
// the lock of what they wait on (table, queue); the manual clock's own lock
// is taken last and never held while a wake function runs.
#pragma once

#include <platform/clock.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace hu::manual {

using steady = Clock::steady;

// True while this process runs on manual time.
bool Active();
// Manual layer time; the tick (without HEADUNIT_TICK_OFFSET) and UTC.
steady::time_point Now();
DWORD Tick();
uint64_t UtcFileTime();
void SetUtcFileTime(uint64_t ft);

// Registers the calling thread as blocked on `token` until `deadline`.
// `wake` makes the wait return; Advance calls it without any lock held.
// False, registering nothing, when manual time is off or the deadline has
// come: the caller checks again instead of sleeping.
bool Block(const void* token, steady::time_point deadline, std::function<void()> wake);
// The calling thread left its wait and runs.
void Resume();
// A waker made the waits on `token` return: their threads run.
void Release(const void* token);
// A thread of the layer starts running, or ends.
void ThreadStarts(uint32_t tid);
void ThreadEnds(uint32_t tid);

// Sleeps the calling thread until `deadline` of layer time.
void SleepUntil(steady::time_point deadline);

// Waits on `cv` (its lock held) until notified, until `deadline` of layer
// time, or until `hostLimit` of host time; notifiers call Release(&cv).
// `owner` keeps cv and its mutex alive for a late wake. Answers timeout
// only when the host limit passed.
std::cv_status WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      steady::time_point deadline, std::shared_ptr<void> owner,
                      steady::time_point hostLimit = steady::time_point::max());

// Moves manual time (Advance of ManualClock and the "clock advance" verb).
bool Advance(DWORD ms);

}  // namespace hu::manual

namespace hu::clock_settings {
// HEADUNIT_TICK_OFFSET in milliseconds.
int64_t TickOffsetMs();
// The real (or scaled) tick and UTC, whatever the mode.
DWORD RealTick();
uint64_t RealUtcFileTime();
}  // namespace hu::clock_settings

namespace hu {

// Deadline of a layer time-out (as Clock::Deadline) from a host time the
// caller has just read and reuses: a clock read is a system call on some
// machines.
Clock::steady::time_point DeadlineFrom(DWORD ms, Clock::steady::time_point hostNow);

}  // namespace hu
