// A scripted configuration facade for the shell's own tests: the real
// facade's rules over scripted presenters, whose parser presenter's start
// runs one parser thread that asks for the telematic-services flag
// (function 88) and reports function 8, as the real module does, without
// parsing anything. The journal names it "CConfigurationModuleFacade".
#pragma once

#include <tqv/framework.h>

namespace hu::placeholder {

// Parser threads of the scripted facade that have not yet returned from
// function 8, and how many were ever started.
int ParserThreadsRunning();
int ParserThreadsStarted();

}  // namespace hu::placeholder

namespace tqvtest {

// Makes the scripted facade; a presenter scripted as missing is left out.
CBaseModuleFacade* NewScriptedConfigurationFacade();

}  // namespace tqvtest
