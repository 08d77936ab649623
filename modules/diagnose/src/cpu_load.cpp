// The CPU load sampler and the free memory; see cpu_load.h.
#include "cpu_load.h"

#include <platform/kernel.h>
#include <platform/sysinfo.h>

#include <atomic>
#include <mutex>

namespace {

struct CpuLoadSampler {
  HANDLE thread = nullptr;
  DWORD lastIdle = 0;
  DWORD lastTick = 0;
  std::atomic<int> load{0};
  std::atomic<bool> stop{false};
  HANDLE wake = nullptr;  // set with the stop flag, so the pause ends at once
};

std::mutex g_samplerLock;
CpuLoadSampler* g_sampler = nullptr;

DWORD WINAPI SamplerThread(LPVOID parameter) {
  auto* sampler = static_cast<CpuLoadSampler*>(parameter);
  while (!sampler->stop) {
    const DWORD now = GetTickCount();
    const DWORD idle = GetIdleTime();
    sampler->load = CpuLoadOf(sampler->lastIdle, sampler->lastTick, idle, now);
    sampler->lastTick = now;
    sampler->lastIdle = idle;
    WaitForSingleObject(sampler->wake, 1000);
  }
  return 0;
}

}  // namespace

int CpuLoadOf(DWORD lastIdle, DWORD lastTick, DWORD idle, DWORD now) {
  const unsigned idlePercent = now != lastTick ? (idle - lastIdle) * 100u / (now - lastTick) : 0u;
  return static_cast<int>(100u - idlePercent);
}

int GetCpuLoad() {
  std::lock_guard<std::mutex> guard(g_samplerLock);
  if (g_sampler == nullptr) {
    g_sampler = new CpuLoadSampler;
    g_sampler->lastIdle = GetIdleTime();
    g_sampler->lastTick = GetTickCount();
    g_sampler->wake = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (g_sampler->wake != nullptr) {
      g_sampler->thread = CreateThread(nullptr, 0, SamplerThread, g_sampler, 0, nullptr);
    }
    if (g_sampler->thread != nullptr) SetThreadPriority(g_sampler->thread, THREAD_PRIORITY_NORMAL);
    return 0;  // the thread may have sampled already; the first answer is the stored load
  }
  return g_sampler->load;
}

void StopCpuLoadSampler() {
  std::lock_guard<std::mutex> guard(g_samplerLock);
  if (g_sampler == nullptr || g_sampler->thread == nullptr) return;
  g_sampler->stop = true;
  SetEvent(g_sampler->wake);
  // The thread runs this library's code, which goes after this: it must
  // have ended, however long a loaded machine takes to run it to its end
  // (it only waits on `wake` between samples).
  WaitForSingleObject(g_sampler->thread, INFINITE);
  CloseHandle(g_sampler->thread);
  CloseHandle(g_sampler->wake);
  delete g_sampler;
  g_sampler = nullptr;
}

unsigned int GetFreeMemoryKb() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwAvailPhys >> 10;
}
