// The HMI's power side: the power monitor thread, which follows the
// platform's power-state transitions into the display-on and
// visualization-allowed flags, and the visualization-request thread, the
// only one that talks to the power manager device "PAM1:" to switch the
// display on and off for a mission summary. Process-wide, as the
// presenter is one per process; the flags are single words written by the
// monitor and read elsewhere without a lock.
#include <hmi/hmi_presenter.h>

#include <platform/format.h>
#include <platform/msgqueue.h>
#include <platform/win32.h>

#include <atomic>

#include "hmi_presenter_texts.h"

namespace {

namespace text = hmi_presenter_text;

// The queue holds messages of up to 144 bytes, and one read takes one message, so the 432-byte
// buffer (3 x 144) has room to spare.
constexpr DWORD kQueueMessages = 3;
constexpr DWORD kQueueMessageBytes = 144;
constexpr DWORD kReadBufferBytes = 432;
// The monitor tests its run flag only between waits, so a stop can go unnoticed for up to 3000 ms.
// kMonitorStopMs must stay longer than this, or an ordinary stop would end as a timeout.
constexpr DWORD kMonitorWaitMs = 3000;
constexpr DWORD kMonitorStopMs = 5000;
constexpr DWORD kVisualizationStopMs = 3000;
// OnPowerMessage reads the first eight bytes of a message, so this minimum also keeps both of its
// reads inside the data.
constexpr DWORD kPowerMessageMinimum = 16;
constexpr DWORD PAM_WRAP_IOCTL_VISUALISATION_ON = 0x300;
constexpr DWORD PAM_WRAP_IOCTL_VISUALISATION_OFF = 0x400;
// Both expected answers differ from the preset 8, so a call that succeeds without writing the
// output word is logged as a bad answer.
constexpr DWORD kVisualizationOnAnswer = 7;
constexpr DWORD kVisualizationOffAnswer = 9;
constexpr DWORD kPamOutputPreset = 8;

// Each thread has a started word, set by its start method, and a finished word, set by the thread
// itself just before it returns. AwaitThread clears the pair only when it has seen the thread end,
// which is what lets a later start create a new one.
struct PowerState {
  std::atomic<DWORD> displayOn{0};
  std::atomic<DWORD> visualizationAllowed{0};
  // Power monitor.
  std::atomic<DWORD> monitorStarted{0};
  std::atomic<DWORD> monitorFinished{0};
  std::atomic<DWORD> monitorRun{0};
  HANDLE monitorThread = nullptr;
  // Visualization request.
  std::atomic<DWORD> requestStarted{0};
  std::atomic<DWORD> requestFinished{0};
  HANDLE requestThread = nullptr;
  HANDLE stopEvent = nullptr;
  HANDLE switchOnEvent = nullptr;
  HANDLE switchOffEvent = nullptr;
  // Records what was last requested, not what the device answered: it changes as soon as the event
  // is set, and a failed switch only reaches the log.
  std::atomic<DWORD> visualizationActive{0};
  // The pointer is stored, not the text, so the string must stay valid until the monitor thread
  // has created its queue. Null gives an unnamed queue.
  std::atomic<const WCHAR*> queueName{nullptr};  // tests only
};

// The object is deliberately left undeleted, so a thread that outlives its stop wait can still use
// the flags while the process shuts down.
PowerState& State() {
  static PowerState* state = new PowerState;
  return *state;
}

// The arguments go to a printf-style format unchecked, so their types must match it; callers cast
// DWORD codes to int for this reason.
template <class... Args>
void Log(const WCHAR* format, Args... args) {
  OutputDebugStringW(hu::ms_wformat(format, args...).c_str());
}

// Builds the value byte by byte, so the pointer needs no alignment. The bytes 60 00 01 00 give
// 0x60 | 1 << 16 = 0x10060.
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Sets the two flags for a state of the table; true when the state is one.
// Its line, when asked for, says which row it was.
bool ClassifyPowerState(DWORD flags, bool log) {
  PowerState& s = State();
  switch (flags) {
    case 0x10030:
    case 0x10070:
    case 0x10080:
      s.displayOn = 1;
      s.visualizationAllowed = 0;
      if (log) Log(text::kDisplayOn, text::kPowerMonitorName);
      return true;
    case 0x10001:
    case 0x10020:
    case 0x10050:
    case 0x10090:
    case 0x100A0:
    case 0x100B0:
    case 0x100C0:
      s.displayOn = 0;
      s.visualizationAllowed = 0;
      if (log) Log(text::kDisplayOff, text::kPowerMonitorName);
      return true;
    // The one state in which RequestVisualization may switch the display on: the display counts as
    // off, yet visualization is allowed.
    case 0x10060:
      s.displayOn = 0;
      s.visualizationAllowed = 1;
      if (log) Log(text::kDoze, text::kPowerMonitorName);
      return true;
    // An unlisted state leaves both flags as the last known state set them.
    default:
      return false;
  }
}

DWORD PowerMonitorProc(LPVOID) {
  PowerState& s = State();
  const WCHAR* name = text::kPowerMonitorName;
  Log(text::kThreadStarting, name);
  // The final TRUE opens the reading end. MSGQUEUE_ALLOW_BROKEN lets the queue exist while no
  // writer has it open, as is the case until notifications are requested.
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN, kQueueMessages,
                          kQueueMessageBytes, TRUE};
  HANDLE queue = CreateMsgQueue(s.queueName.load(), &options);
  if (queue == nullptr) {
    Log(text::kQueueOpenFailed, name, static_cast<int>(GetLastError()));
    s.monitorFinished = 1;
    return 0;
  }
  // Notifications are requested before the current state is read, so a transition that falls
  // between the two calls waits in the queue instead of being lost.
  HANDLE notifications = RequestPowerNotifications(queue, POWER_NOTIFY_ALL);
  if (notifications == nullptr) {
    Log(text::kPowerNotificationsFailed, name, static_cast<int>(GetLastError()));
    CloseMsgQueue(queue);
    s.monitorFinished = 1;
    return 0;
  }
  WCHAR stateName[32];
  DWORD flags = 0;
  // A failure here is not fatal: the flags keep their values until the first recognised transition
  // arrives. Only this starting state is logged by name, as OnPowerMessage classifies without
  // logging.
  if (GetSystemPowerState(stateName, 32, &flags) != ERROR_SUCCESS) {
    Log(text::kPowerStateFailed, name, static_cast<int>(GetLastError()));
  } else {
    ClassifyPowerState(flags, true);
  }
  bool failed = false;
  while (s.monitorRun && !failed) {
    // The queue handle is signalled while a message is waiting. A timeout does nothing but bring
    // the loop back to its test of monitorRun.
    const DWORD wait = WaitForSingleObject(queue, kMonitorWaitMs);
    if (wait == WAIT_OBJECT_0) {
      BYTE message[kReadBufferBytes];
      DWORD read = 0;
      DWORD readFlags = 0;
      // A failed read is logged and the loop goes on; only a failed or unexpected wait ends the
      // thread.
      if (!ReadMsgQueue(queue, message, sizeof message, &read, 0, &readFlags)) {
        Log(text::kQueueReadFailed, name, static_cast<int>(GetLastError()));
      } else {
        C_HMI_Presenter::OnPowerMessage(message, read);
      }
    } else if (wait == WAIT_FAILED) {
      Log(text::kSingleWaitFailed, name, static_cast<int>(GetLastError()));
      failed = true;
    } else if (wait != WAIT_TIMEOUT) {
      Log(text::kSingleWaitDefault, name, static_cast<int>(GetLastError()));
      failed = true;
    }
  }
  // Notifications stop before the queue they write to is closed.
  StopPowerNotifications(notifications);
  CloseMsgQueue(queue);
  Log(failed ? text::kThreadClosingOnErrors : text::kThreadClosing, name);
  s.monitorFinished = 1;
  return 0;
}

// One switch of the display through the device: the output word preset to
// 8, the expected answer, the two error lines.
void SwitchDisplay(HANDLE device, DWORD code, DWORD expected, const WCHAR* callFailed, const WCHAR* badAnswer) {
  DWORD output = kPamOutputPreset;
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, nullptr, 0, &output, sizeof output, &returned, nullptr)) {
    Log(callFailed, text::kVisualizationName, static_cast<int>(GetLastError()));
  } else if (output != expected) {
    Log(badAnswer, text::kVisualizationName, static_cast<int>(output));
  }
}

// The result becomes the thread's exit code, which AwaitThread does not read. As
// StartVisualizationThread does not wait for the device to open, a failure there shows only in the
// log.
DWORD VisualizationRequestProc(LPVOID) {
  PowerState& s = State();
  const WCHAR* name = text::kVisualizationName;
  HANDLE device = CreateFileW(L"PAM1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    Log(text::kPamOpenFailed, name, static_cast<int>(GetLastError()));
    s.requestFinished = 1;
    return TM_ERR_GENERIC_ERROR;
  }
  // The handles are copied once, so the events must exist before the thread runs. When several are
  // signalled the lowest index wins, so a stop is taken ahead of a switch request still pending.
  const HANDLE events[] = {s.stopEvent, s.switchOnEvent, s.switchOffEvent};
  DWORD result = TM_SUCCESS;
  for (bool running = true; running;) {
    const DWORD wait = WaitForMultipleObjects(3, events, FALSE, INFINITE);
    switch (wait) {
      case WAIT_OBJECT_0:
        running = false;
        break;
      case WAIT_OBJECT_0 + 1:
        SwitchDisplay(device, PAM_WRAP_IOCTL_VISUALISATION_ON, kVisualizationOnAnswer, text::kVizOnCallFailed,
                      text::kVizOnAnswer);
        break;
      case WAIT_OBJECT_0 + 2:
        SwitchDisplay(device, PAM_WRAP_IOCTL_VISUALISATION_OFF, kVisualizationOffAnswer, text::kVizOffCallFailed,
                      text::kVizOffAnswer);
        break;
      case WAIT_TIMEOUT:
        Log(text::kMultipleWaitTimeout, name);
        result = TM_ERR_GENERIC_ERROR;
        running = false;
        break;
      case WAIT_FAILED:
        Log(text::kMultipleWaitFailed, name, static_cast<int>(GetLastError()));
        result = TM_ERR_WAIT_MULTIPLE_FAILED;
        running = false;
        break;
      default:
        Log(text::kMultipleWaitDefault, name, static_cast<int>(GetLastError()));
        result = TM_ERR_GENERIC_ERROR;
        running = false;
        break;
    }
  }
  CloseHandle(device);
  s.requestFinished = 1;
  return result;
}

// Waits for a thread told to end; the answer and line by how the wait ended.
DWORD AwaitThread(HANDLE thread, DWORD ms, std::atomic<DWORD>& started, std::atomic<DWORD>& finished,
                  const WCHAR* closed, const WCHAR* timedOut, const WCHAR* failed) {
  // After a timeout or failed wait, started stays set, so a later start creates no second thread
  // beside one that may still be running.
  const DWORD wait = WaitForSingleObject(thread, ms);
  DWORD answer = TM_SUCCESS;
  if (wait == WAIT_OBJECT_0) {
    OutputDebugStringW(closed);
    if (finished) {
      started = 0;
      finished = 0;
    }
  } else if (wait == WAIT_TIMEOUT) {
    OutputDebugStringW(timedOut);
    answer = TM_ERR_THREAD_WAIT_TIMEOUT;
  } else {
    OutputDebugStringW(failed);
    answer = TM_ERR_THREAD_WAIT_FAILED;
  }
  // Closing the handle does not end the thread. The handle is used up here on every path, which is
  // why callers clear their own field first.
  CloseHandle(thread);
  return answer;
}

// Takes the handle by reference to null it, so a second call on the same event does nothing.
void CloseEvent(HANDLE& event) {
  if (event != nullptr) CloseHandle(event);
  event = nullptr;
}

}  // namespace

DWORD HmiDisplayOn() { return State().displayOn; }
DWORD HmiVisualizationAllowed() { return State().visualizationAllowed; }
// Overwrites both flags directly; the next recognised transition replaces them if the monitor is
// running.
void SetHmiDisplayState(DWORD displayOn, DWORD visualizationAllowed) {
  State().displayOn = displayOn;
  State().visualizationAllowed = visualizationAllowed;
}
void SetPowerMonitorQueueName(const WCHAR* name) { State().queueName = name; }
DWORD C_HMI_Presenter::VisualizationActive() { return State().visualizationActive; }

// The queue is subscribed to all power notifications, so other kinds are dropped here. The state
// flags sit at offset 4: a transition carrying 0x10030 sets display on to 1 and visualization
// allowed to 0.
void C_HMI_Presenter::OnPowerMessage(const BYTE* message, DWORD size) {
  if (message == nullptr || size < kPowerMessageMinimum || Le32(message) != PBT_TRANSITION) return;
  ClassifyPowerState(Le32(message + 4), false);
}

DWORD C_HMI_Presenter::StartPowerMonitor() {
  PowerState& s = State();
  if (s.monitorStarted) return TM_SUCCESS;
  // Created suspended so that the handle and run flag are in place first. Running at once, the
  // thread could find monitorRun still 0 and leave its loop immediately.
  HANDLE thread = CreateThread(nullptr, 0, PowerMonitorProc, nullptr, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) return TM_ERR_GENERIC_ERROR;
  s.monitorThread = thread;
  s.monitorRun = 1;
  s.monitorStarted = 1;
  ResumeThread(thread);
  return TM_SUCCESS;
}

DWORD C_HMI_Presenter::StopPowerMonitor() {
  PowerState& s = State();
  if (!s.monitorStarted || s.monitorThread == nullptr) return TM_SUCCESS;
  s.monitorRun = 0;
  HANDLE thread = s.monitorThread;
  s.monitorThread = nullptr;
  return AwaitThread(thread, kMonitorStopMs, s.monitorStarted, s.monitorFinished, text::kPowerMonitorClosed,
                     text::kPowerMonitorTimedOut, text::kPowerMonitorCloseFailed);
}

DWORD C_HMI_Presenter::StartVisualizationThread() {
  PowerState& s = State();
  if (s.requestStarted) return TM_SUCCESS;
  // The events reset themselves and start unsignalled: one set releases one wait, and two sets
  // before the thread wakes count as one.
  s.stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  s.switchOnEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  s.switchOffEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, VisualizationRequestProc, nullptr, CREATE_SUSPENDED, nullptr);
  // All four objects are checked together, so one failure path releases whatever was made and
  // leaves the event fields null for another attempt.
  if (s.stopEvent == nullptr || s.switchOnEvent == nullptr || s.switchOffEvent == nullptr || thread == nullptr) {
    // A thread made without its events never runs.
    if (thread != nullptr) {
      TerminateThread(thread, 0);
      CloseHandle(thread);
    }
    CloseEvent(s.stopEvent);
    CloseEvent(s.switchOnEvent);
    CloseEvent(s.switchOffEvent);
    return TM_ERR_GENERIC_ERROR;
  }
  s.requestThread = thread;
  s.requestStarted = 1;
  ResumeThread(thread);
  return TM_SUCCESS;
}

DWORD C_HMI_Presenter::StopVisualizationThread() {
  PowerState& s = State();
  if (!s.requestStarted || s.requestThread == nullptr) return TM_SUCCESS;
  SetEvent(s.stopEvent);
  HANDLE thread = s.requestThread;
  s.requestThread = nullptr;
  const DWORD answer = AwaitThread(thread, kVisualizationStopMs, s.requestStarted, s.requestFinished,
                                   text::kVisualizationClosed, text::kVisualizationTimedOut,
                                   text::kVisualizationCloseFailed);
  CloseEvent(s.stopEvent);
  CloseEvent(s.switchOnEvent);
  CloseEvent(s.switchOffEvent);
  return answer;
}

void C_HMI_Presenter::RequestVisualization() {
  PowerState& s = State();
  if (s.visualizationActive) {
    OutputDebugStringW(text::kVisualizationAlreadyActive);
  } else if (s.visualizationAllowed) {
    // The switch itself happens later on the request thread; this call does not wait for the
    // device.
    SetEvent(s.switchOnEvent);
    s.visualizationActive = 1;
  } else {
    OutputDebugStringW(text::kVisualizationNotAllowed);
  }
}

void C_HMI_Presenter::ReleaseVisualization() {
  PowerState& s = State();
  // Only the active flag is tested, so a visualization can still be released after the platform
  // has left the state that allowed it.
  if (s.visualizationActive) {
    SetEvent(s.switchOffEvent);
    s.visualizationActive = 0;
  } else {
    OutputDebugStringW(text::kVisualizationNotActive);
  }
}
