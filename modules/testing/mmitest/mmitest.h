// The test plug-in MMITest (module 14, channel 10, which the system does
// not use): a real module in every respect, whose logic counts its hooks
// and the threads they ran on. Its view answers two window messages for
// the tests: kMMITestQuery (wParam: an MMITestCounter; answers the value)
// and kMMITestRun (lParam: an MMITestTask*, run on the UI thread with the
// page's host and the XAML application). Built twice: "MMITest" with a
// 1000 ms period and "MMITestIdle" with period 0.
#pragma once

#include <xaml/xr.h>

#include <functional>

#include <platform/win32.h>

constexpr UINT kMMITestQuery = WM_APP + 0x50;
constexpr UINT kMMITestRun = WM_APP + 0x51;
constexpr int kMMITestChannel = 10;
// "?A", sent when the channel has opened.
constexpr unsigned short kMMITestRequest = 0x413F;

enum MMITestCounter : WPARAM {
  kInitializeCalls,
  kTimerCalls,
  kReadCalls,
  kStateCalls,
  kOffThreadCalls,  // hooks that ran on another thread than onInitialize's
  kOverlaps,        // onTimerExpired and ReadInfo found each other running
  kUiThread,        // the thread of onInitialize
  kLastState,       // the bits of the last onNewState
  kLastCommand,     // cmd of the last ReadInfo
  kReadsHeld,       // ReadInfo calls during which the channel layer had not settled
};

using MMITestTask = std::function<void(IXRVisualHost* host, IXRApplication* application)>;
