// Entry points of the headless XAML runtime that a program calls before and
// after using it (the runtime's ordinals 1 and 2, called directly).
// Initialisation is counted per process; thread-safe.
#pragma once

#include <platform/types.h>

// Answers TRUE; a second call counts and answers TRUE again.
BOOL XamlRuntimeInitialize();
// Undoes one initialisation; FALSE when none is left.
BOOL XamlRuntimeUninitialize();

namespace hu {
// How many initialisations are in force.
int XamlRuntimeInitCount();
}  // namespace hu
