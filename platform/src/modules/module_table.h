// Inside the layer: module handles and the load addresses behind them,
// shared by the loader and the resource registry.
#pragma once

#include <platform/modules.h>

namespace hu {

// The module handle of a load address, made on first use.
HMODULE ModuleHandleOfBase(void* base);
// The load address behind a module handle; null when unknown or unloaded.
void* ModuleBase(HMODULE module);
// Drops the handle of an unloaded module (a later load gets a new one).
void ForgetModuleHandle(void* base);

}  // namespace hu
