// The placeholder of the mission and driver facade for tests of other
// modules: the facade's three presenter orders over five scripted
// presenters ("MissionIDPresenter", "DriverIDPresenter",
// "SystemTimePresenter", "MissionFragmentInfoPresenter" answering function
// 88, "MissionSummaryEventPresenter"), journalled as
// "CMissionDriverModuleFacade". tqvtest::ShellRunner installs it in place
// of the real module unless a test asks for the real one.
#pragma once

#include <tqv/framework.h>

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderMissionDriverFacade();

}  // namespace hu::placeholder
