// The placeholder of the data-logger facade for the shell's tests: the real
// facade's command rule and stealth mode over three scripted presenters
// "ResamplerPresenter", "TxRxPresenter" and "HistoryPresenter", journalled
// as "CDataLoggerModuleFacade". tqvtest::ShellRunner installs it unless a
// test asks for the real module. Defined beside the algorithm placeholder,
// so every test program of the shell links it.
#pragma once

#include <tqv/framework.h>

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderDataLoggerFacade();

}  // namespace hu::placeholder
