// A test plug-in: GetInstance and DeInstance as every module library
// exports them, and GetProbe for the test. Built as TestMod and TestTwo
// (TEST_MODULE_NAME).
#include "test_module.h"

#include <platform/modules.h>

namespace {
testmodule::Probe* g_probe = nullptr;
testmodule::App* g_instance = nullptr;
}  // namespace

HU_EXPORT testmodule::Probe* GetProbe() {
  if (!g_probe) g_probe = new testmodule::Probe();
  return g_probe;
}

HU_EXPORT MMI::BaseApp* GetInstance() {
  if (!g_instance) g_instance = new testmodule::App(GetProbe(), TEST_MODULE_NAME);
  return g_instance;
}

HU_EXPORT void DeInstance() {
  delete g_instance;
  g_instance = nullptr;
  delete g_probe;
  g_probe = nullptr;
}
