// Export marker of the MMI core library. Panelcore is built with hidden
// visibility: only the MMI classes marked here form the library's
// interface to the shell and the plug-in modules.
#pragma once

#if defined(PANELCORE_BUILD)
#define PANELCORE_API __attribute__((visibility("default")))
#else
#define PANELCORE_API
#endif
