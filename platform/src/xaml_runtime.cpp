// Initialisation count of the headless XAML runtime: see xamlruntime.h.
#include <platform/xamlruntime.h>

#include <atomic>

namespace {
std::atomic<int> g_initCount{0};
}

BOOL XamlRuntimeInitialize() {
  ++g_initCount;
  return TRUE;
}

BOOL XamlRuntimeUninitialize() {
  int count = g_initCount.load();
  while (count > 0) {
    if (g_initCount.compare_exchange_weak(count, count - 1)) return TRUE;
  }
  return FALSE;
}

namespace hu {
int XamlRuntimeInitCount() { return g_initCount.load(); }
}  // namespace hu
