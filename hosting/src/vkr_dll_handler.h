// VKR_DLLHandler: the program's binding of the driver-attention library
// VKR_Pelmaris_DLL (linked at load time, nine exports). The driver-attention
// module creates one when it is configured: Vkr_Setup checks that the
// module's lists fit the library and initialises it; afterwards the timing
// thread steps and resets the library through it.
//
// Threads: Vkr_Setup runs on the configuring thread, Vkr_Step and
// Vkr_Reset only on the module's timing thread, so the library is never
// entered from two threads at once and the binding takes no lock.
#pragma once

#include <VKR_Pelmaris_DLL.h>
#include <platform/types.h>

class VKR_DLLHandler {
 public:
  // True when the library accepted the module's arrays (their counts must
  // be the library's) and was initialised; the arrays stay the module's.
  [[nodiscard]] bool Vkr_Setup(VarX* inputs, DWORD inputCount, VarX* outputs, DWORD outputCount);
  // One step over the module's arrays; true when the library answered 0.
  bool Vkr_Step();
  bool Vkr_Reset();

  DWORD BuildNumber() const { return m_buildNumber; }
  DWORD VersionNumber() const { return m_versionNumber; }

 private:
  DWORD m_buildNumber = 0;
  DWORD m_versionNumber = 0;
  VarX* m_inputs = nullptr;
  VarX* m_outputs = nullptr;
  DWORD m_inputCount = 0;
  DWORD m_outputCount = 0;
};

namespace hu::vkr {
// The process-wide record that receives the library's error text each time
// the binding asks for it (tests read it).
const AlgoErrorRecord& LastErrorRecord();
}  // namespace hu::vkr
