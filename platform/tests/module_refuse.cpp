// A plug-in whose HuDllMain refuses the attach; logs each call to
// <root>/dllmain.log.
#include <platform/modules.h>
#include <platform/root.h>

#include <fstream>

HU_EXPORT int RefuseAnswer() { return 1; }

HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  std::ofstream(hu::DeviceRoot() / "dllmain.log", std::ios::app)
      << (reason == DLL_PROCESS_ATTACH ? "refuse attach" : "detach") << "\n";
  return reason != DLL_PROCESS_ATTACH;
}
