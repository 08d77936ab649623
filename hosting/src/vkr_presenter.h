// CVKRPresenter: the driver-attention presenter's place in the algorithm
// module until the driver-attention function arrives. It holds the first
// slot of the facade, answers the module commands with success, every other
// message with 1177 and every function with 1173, so each function falls
// through to the driving-style presenter. Its answers can be scripted and
// its calls are journalled as those of any placeholder presenter.
#pragma once

#include <placeholders.h>

class CVKRPresenter : public CScriptedPresenter {
 public:
  CVKRPresenter() : CScriptedPresenter("CVKRPresenter") {}

  DWORD HandleMessage(UINT messageId, LPARAM data) override;
};
