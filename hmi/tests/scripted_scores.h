// What the algorithm module's placeholder answers the HMI in the running
// shell: the outputs behind the gauges (function 173 hands out the address
// of a byte or a double, 174 copies a double, 175 a 32-bit value) and the
// driver-attention status (181), from a table the caller sets; and a way
// to run work on the thread that owns a window, as a view's button would.
// Shared by the HMI's shell tests and the page gallery.
#pragma once

#include <platform/win32.h>

#include <functional>
#include <map>

class CBaseModuleFacade;

namespace hmitest {

struct AlgorithmOutputs {
  std::map<DWORD, double> doubles;  // 173 type 4, 174
  std::map<DWORD, BYTE> bytes;      // 173 type 1
  std::map<DWORD, DWORD> uints;     // 175
};

// Installs the hooks on the placeholders (after the shell's runner reset
// their script, before the shell starts).
void AnswerAlgorithmFromTable();
// Replaces the table. Addresses handed out for identifiers kept in the
// new table stay valid: their values are updated in place.
void SetAlgorithmOutputs(const AlgorithmOutputs& outputs);
// Status and answer of function 181 (preset: status 0, 1174).
void SetVkrStatus(DWORD status, DWORD answer);

// Runs `work` on the thread of `window` (through a window timer of that
// thread) and waits for it at most `ms` of host time; false when it did
// not run. `armed` runs once the timer is set: on manual time it moves the
// clock, so the timer falls due.
bool RunOnWindowThread(HWND window, const std::function<void()>& work, DWORD ms = 20000,
                       const std::function<void()>& armed = {});

// A function of a module's facade, called on the thread of its window as a
// view's button would call it; 0 when the call did not run. `armed` as
// above.
DWORD CallOnFacadeThread(CBaseModuleFacade* facade, DWORD id, void* parameter = nullptr,
                         const std::function<void()>& armed = {});

}  // namespace hmitest
