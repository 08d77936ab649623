// MissionFragmentInfoPresenter as a stand-in until the mission fragments are
// built: the module messages answer 1174 and function 88 (telematic-services
// flag, asked by the configuration's start-up) writes 1 and answers 1174;
// no other function is served. A test's script wins.
#pragma once

#include <placeholders.h>

class MissionFragmentInfoPresenter : public CPlaceholderFragmentPresenter {};
