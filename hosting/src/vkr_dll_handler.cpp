// The driver-attention library binding.
#include "vkr_dll_handler.h"

#include "vkr_texts.h"

#include <platform/debug.h>
#include <platform/format.h>

#include <vector>

using namespace vkr_text;

namespace {

// Ties the driver-attention library to arrays that the caller owns. Set-up compares both counts,
// keeps the pointers, lets the library fill the input list and checks each item before
// initialising; each step then passes the same arrays again, so set-up comes first and the arrays
// must stay in place. A failed list read or step, or an initialise answer of 1, refreshes this one
// process-wide error record.
AlgoErrorRecord g_lastError{};

void CollectLastError() { (void)VKR_GetLastError(&g_lastError); }

void Log(LPCWSTR format, int a, int b = 0) { OutputDebugStringW(hu::ms_wformat(format, a, b).c_str()); }

}  // namespace

namespace hu::vkr {
const AlgoErrorRecord& LastErrorRecord() { return g_lastError; }
}  // namespace hu::vkr

bool VKR_DLLHandler::Vkr_Setup(VarX* inputs, DWORD inputCount, VarX* outputs, DWORD outputCount) {
  m_buildNumber = static_cast<DWORD>(VKR_GetBuildNumber());
  m_versionNumber = static_cast<DWORD>(VKR_GetVersionNumber());

  // Both counts are compared before the library is given an array, so a mismatch returns with the
  // arrays untouched and the binding's pointers unchanged.
  const int inputsFound = VKR_GetSizeListVarX_In();
  if (inputsFound != static_cast<int>(inputCount)) {
    Log(kSizeInMismatch, inputsFound, static_cast<int>(inputCount));
    return false;
  }
  const int outputsFound = VKR_GetSizeListVarX_Out();
  if (outputsFound != static_cast<int>(outputCount)) {
    Log(kSizeOutMismatch, outputsFound, static_cast<int>(outputCount));
    return false;
  }
  m_inputs = inputs;
  m_outputs = outputs;
  m_inputCount = inputCount;
  m_outputCount = outputCount;

  // The types the module derived from the configuration, to compare with
  // the library's own once it has written them.
  const std::vector<VarX> configured(inputs, inputs + inputCount);
  if (VKR_GetListVarX_In(static_cast<int>(inputCount), inputs) != 0) {
    CollectLastError();
    Log(kGetListInFailed, static_cast<int>(g_lastError.code));
    return false;
  }
  // The first bad item ends set-up; its zero-based index is logged.
  for (DWORD i = 0; i < inputCount; ++i) {
    if (inputs[i].valid != 1) {
      Log(kItemNotValid, static_cast<int>(i));
      return false;
    }
    if (inputs[i].typeCode != configured[i].typeCode) {
      Log(kItemTypeMismatch, static_cast<int>(i));
      return false;
    }
  }
  // Initialize answers 1 (informational); set-up succeeds whatever it says.
  if (VKR_Initialize() == 1) CollectLastError();
  return true;
}

bool VKR_DLLHandler::Vkr_Step() {
  if (VKR_Step(static_cast<int>(m_inputCount), m_inputs, static_cast<int>(m_outputCount), m_outputs) == 0) {
    return true;
  }
  CollectLastError();
  return false;
}

// A failed reset only answers false; the error record keeps its earlier content.
bool VKR_DLLHandler::Vkr_Reset() { return VKR_Reset(0) == 0; }
