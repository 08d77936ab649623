// A plug-in for the module-loading tests: exports by name and by ordinal,
// and writes each HuDllMain call to <root>/dllmain.log so a test sees
// attach and detach even after the module is gone.
#include <platform/modules.h>
#include <platform/root.h>

#include <fstream>

HU_EXPORT int AlphaAnswer() { return 42; }
HU_EXPORT int AlphaTwice(int n) { return 2 * n; }

// Ordinal 9 names an entry the module does not define.
HU_ORDINALS({1, "AlphaAnswer"}, {7, "AlphaTwice"}, {9, "AlphaMissing"});

HU_EXPORT BOOL HuDllMain(HINSTANCE instance, DWORD reason) {
  std::ofstream log(hu::DeviceRoot() / "dllmain.log", std::ios::app);
  log << (reason == DLL_PROCESS_ATTACH ? "attach" : "detach")
      << (instance == hu::ModuleOfAddress(reinterpret_cast<const void*>(&AlphaAnswer)) ? " self" : " other") << "\n";
  return TRUE;
}
