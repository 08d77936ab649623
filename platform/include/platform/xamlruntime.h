// Entry points of the XAML runtime (library XamlRuntime, <xaml/xr.h>) that
// a program calls before and after using it; they are also the runtime's
// ordinals 1, 2 and 3. Initialisation is counted per process; thread-safe.
#pragma once

#include <platform/types.h>

struct IXRApplication;

extern "C" {
// Answers TRUE; a second call counts and answers TRUE again.
BOOL XamlRuntimeInitialize();
// Undoes one initialisation; FALSE when none is left. The last one
// releases the runtime's application object.
BOOL XamlRuntimeUninitialize();
// The application object with a reference added; E_FAIL and null before
// initialisation, E_POINTER for a null out pointer.
HRESULT GetXRApplicationInstance(IXRApplication** application);
}

namespace hu {
// How many initialisations are in force.
int XamlRuntimeInitCount();
}  // namespace hu
