// A scripted data-acquisition facade for the shell's own tests: the real
// facade's command rule (CAN first, GPS not asked after a CAN failure;
// functions to the GPS presenter on 1173 or 1223) over the scripted
// presenters "CGPSPresenter" and "CCANPresenter". The journal names it
// "CDataAcquisitionFacade"; its C++ class has a name of its own beside the
// real facade the program links.
#pragma once

#include <tqv/framework.h>

namespace tqvtest {

CBaseModuleFacade* NewScriptedDataAcquisitionFacade();

}  // namespace tqvtest
