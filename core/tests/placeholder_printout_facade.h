// The placeholder of the printout facade for the shell's tests: the real
// facade's command rule over one scripted presenter "PrintoutPresenter",
// which keeps the debug output window, journalled as
// "CPrintoutModuleFacade". tqvtest::ShellRunner installs it in place of the
// real module. Defined beside the algorithm placeholder, so every test
// program of the shell links both.
#pragma once

#include <tqv/framework.h>

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderPrintoutFacade();

}  // namespace hu::placeholder
