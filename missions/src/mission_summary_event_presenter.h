// MissionSummaryEventPresenter as a stand-in until the mission summary is
// built: it answers the module messages 1648, 1649 and 1657 with 1174 and
// serves no function. A test's script wins.
#pragma once

#include <placeholders.h>

class MissionSummaryEventPresenter : public CScriptedPresenter {
 public:
  MissionSummaryEventPresenter() : CScriptedPresenter("MissionSummaryEventPresenter") {}
};
