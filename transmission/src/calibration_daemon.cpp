// The remote-calibration daemon: hands the stored calibration data to the
// telematics platform at start, then checks the platform for new data on
// its change event "HNIF_CalibrationChange" and, while the ignition is on,
// every 60 s; new data are stored through function 51 (which then asks
// for the program's proper shutdown). One daemon per process.
#include "transmission_log.h"

#include <transmission/txrx_model.h>

#include <tqv/ids.h>
#include <tqv/record_files.h>

#include <platform/kernel.h>

#include <atomic>
#include <cstring>

namespace {

// Longest time StopCalibrationDaemon blocks its caller, in milliseconds: 5 s.
constexpr DWORD kStopWaitMs = 5000;
// Used as the wait's timeout between a K15-on and a K15-off signal; at other times the daemon
// waits without limit.
constexpr DWORD kPollMs = 60000;
constexpr wchar_t kChangeEvent[] = L"HNIF_CalibrationChange";

// Wait order of the daemon's events.
enum DaemonEvent : DWORD { kStop, kK15On, kK15Off, kChange, kEventCount };

// State shared by the TXRXModel methods and the worker thread. The model, callback and event
// handles are written before the thread is created and stay unchanged while it runs, so the thread
// reads them without a lock.
struct Daemon {
  TXRXModel* model = nullptr;
  std::atomic<bool> started{false};  // read by the K15 signals on the main thread
  std::atomic<bool> running{false};
  HANDLE thread = nullptr;
  HANDLE events[kEventCount] = {};
  FxCallback callback = nullptr;
};

// The local static is built on first use, and C++ makes that construction thread-safe. Having one
// instance per process is what lets SignalK15 work without a model object.
Daemon& TheDaemon() {
  static Daemon daemon;
  return daemon;
}

// Skips empty slots and clears the ones it closes, so it also suits a set that was only partly
// created.
void CloseEvents(Daemon& daemon) {
  for (HANDLE& event : daemon.events) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
}

// Asks the platform for new data and stores them through function 51.
void Check(Daemon& daemon, RemoteCalibrationRecord* record) {
  CalibrationBlock block = {};
  const DWORD answer = daemon.model->GetCalibration(&block);
  if (answer == TM_SUCCESS) {
    transmission::Log(L"(Remote Calibration Daemon) INFO - Updated Remote Calibration Data retrieved using Modem "
                      L"API...\r\n");
    // Only the block is replaced, and only after a successful query, so a failed one leaves the
    // record as it was. The whole record is then handed to function 51.
    record->block = block;
    if (daemon.callback != nullptr && daemon.callback(FX_REMOTECALIB_SET, record) == TM_SUCCESS) {
      transmission::Log(L"(Remote Calibration Daemon) INFO - Updated Remote Calibration Data flushed and saved.\r\n");
    } else {
      transmission::Log(
          L"(Remote Calibration Daemon) ERROR - An error occurred trying to save Updated Remote Calibration Data.\r\n");
    }
  } else if (answer == TM_ERR_MODEMAPI_NO_CALIBRATION) {
    transmission::Log(
        L"(Remote Calibration Daemon) WARNING - Modem API failed trying to get the Remote Calibration Data...\r\n");
  } else {
    transmission::Log(L"(Remote Calibration Daemon) INFO - No changes detected on Remote Calibration Data...\r\n");
  }
}

// Hands the stored data (or the all-zero default) to the platform and
// enables its change signalling; true when both were accepted.
bool Initialise(Daemon& daemon, RemoteCalibrationRecord* record) {
  // Stays all zero unless a stored record with a nonzero received value replaces it; this is the
  // default handed to the platform.
  CalibrationBlock block = {};
  if (daemon.callback != nullptr && daemon.callback(FX_REMOTECALIB_GET, record) == TM_SUCCESS) {
    // A received value of 0 marks a record that never got real data, so its block is ignored
    // although the read succeeded.
    if (record->received.Get() != 0) {
      block = record->block;
      transmission::Log(L"(Remote Calibration Daemon) INFO - Remote Calibration Data successfully retrieved. Real "
                        L"data retrieved.\r\n");
    } else {
      transmission::Log(L"(Remote Calibration Daemon) INFO - No real Remote Calibration Data, using default "
                        L"values.\r\n");
    }
  } else {
    transmission::Log(L"(Remote Calibration Daemon) WARNING - Remote Calibration Daemon thread failed to retrieve the "
                      L"remote calibration data. Using default values.\r\n");
  }
  constexpr wchar_t kInitFailed[] =
      L"(Remote Calibration Daemon) ERROR - An error occurred trying to initialize Remote Calibration Data via "
      L"ModemAPI.\r\n";
  if (daemon.model->InitializeCalibration(block) == TM_SUCCESS) {
    transmission::Log(L"(Remote Calibration Daemonn) INFO - Remote Calibration Data successfully initialized.\r\n");
  } else {
    transmission::Log(kInitFailed);
  }
  // Tried even when handing over the block failed. This call alone decides the return value, which
  // tells DaemonThread whether there is signalling to switch off at the end.
  if (daemon.model->SetCalibrationState(1) != TM_SUCCESS) {
    transmission::Log(kInitFailed);
    return false;
  }
  transmission::Log(
      L"(Remote Calibration Daemon) INFO - Remote Calibration Data interrupt mechanism successfully enabled.\r\n");
  return true;
}

DWORD WINAPI DaemonThread(LPVOID) {
  Daemon& daemon = TheDaemon();
  daemon.running = true;
  RemoteCalibrationRecord record = {};
  // No polling until the first K15-on signal; before that only events wake the thread.
  DWORD timeout = INFINITE;
  // A failure here does not end the thread: it still serves the events, and the result matters
  // only for the clean-up after the loop.
  const bool initialised = Initialise(daemon, &record);
  transmission::Log(L"(Remote Calibration Daemon) INFO - Worker thread running and ready to process incoming "
                    L"requests...\r\n");
  for (bool done = false; !done;) {
    // Waits for any one event. When several are signalled the lowest index is returned, so the
    // stop event, first in the enum, wins over the others.
    const DWORD wait = WaitForMultipleObjects(kEventCount, daemon.events, FALSE, timeout);
    switch (wait) {
      case WAIT_OBJECT_0 + kStop:
        transmission::Log(L"(Remote Calibration Daemon) INFO - Received shutdown command...\r\n");
        done = true;
        break;
      case WAIT_OBJECT_0 + kK15On:
        transmission::Log(L"(Remote Calibration Daemon) INFO - K15 ON detected. Enabling polling mechanism for remote "
                          L"calibration...\r\n");
        // The period restarts with each wait. If a change event arrives after 40 s, the next
        // periodic check comes 60 s after that event has been handled, not 20 s.
        timeout = kPollMs;
        break;
      case WAIT_OBJECT_0 + kK15Off:
        transmission::Log(L"(Remote Calibration Daemon) INFO - K15 OFF detected. Disabling polling mechanism for "
                          L"remote calibration...\r\n");
        timeout = INFINITE;
        break;
      case WAIT_OBJECT_0 + kChange:
        transmission::Log(L"(Remote Calibration Daemon) INFO - Received 'Remote Calibration Data Changed' event from "
                          L"VRQ...\r\n");
        Check(daemon, &record);
        break;
      // Reached only while the timeout is kPollMs, as an infinite wait cannot time out.
      case WAIT_TIMEOUT:
        transmission::Log(L"(Remote Calibration Daemon) INFO - Periodic check on Remote Calibration Data...\r\n");
        Check(daemon, &record);
        break;
      // A wait that fails would most likely fail again at once, so the loop ends here instead of
      // spinning.
      default:
        transmission::Log(L"(Remote Calibration Daemon) ERROR - Remote Calibration Daemon thread encountered an error "
                          L"while waiting. GLE Code is %d. Shutting down due to previous errors.\r\n",
                          static_cast<int>(GetLastError()));
        done = true;
    }
  }
  transmission::Log(L"(Remote Calibration Daemon) INFO - Worker thread is shutting down...\r\n");
  // Change signalling is switched off only if Initialise managed to switch it on.
  if (initialised) {
    transmission::Log(L"(Remote Calibration Daemon) INFO - Trying to disable automatic polling mechanism...\r\n");
    if (daemon.model->SetCalibrationState(0) == TM_SUCCESS) {
      transmission::Log(L"(Remote Calibration Daemon) INFO - Remote Calibration Data interrupt mechanism successfully "
                        L"disabled...\r\n");
    } else {
      transmission::Log(L"(Remote Calibration Daemon) ERROR - Failed to disable the Remote Calibration Data interrupt "
                        L"mechanism...\r\n");
    }
  }
  daemon.running = false;
  return TM_SUCCESS;
}

}  // namespace

// Needs a loaded modem library and refuses a second start. All of the daemon's shared fields are
// filled in before its thread exists, and a failure on the way closes the events again.
DWORD TXRXModel::StartCalibrationDaemon() {
  Daemon& daemon = TheDaemon();
  if (daemon.started) {
    transmission::Log(L"(TxRxModule) WARNING - Remote Calibration Daemon Thread has already been started.\r\n");
    return TM_ERR_GENERIC_ERROR;
  }
  if (!IsModemLoaded()) {
    transmission::Log(
        L"(TxRxModule) ERROR - Cannot start the Remote Calibration Daemon Thread due to previous errors\r\n");
    return TM_ERR_GENERIC_ERROR;
  }
  daemon.model = this;
  daemon.callback = callback_;
  // These are auto-reset events, initially unsignalled: each wakes one wait and then clears
  // itself. A signal set while the thread is busy is kept for its next wait, but several of the
  // same kind merge into one.
  daemon.events[kStop] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  daemon.events[kK15On] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  daemon.events[kK15Off] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Created, or opened when the platform made it first.
  daemon.events[kChange] = CreateEvent(nullptr, FALSE, FALSE, kChangeEvent);
  for (HANDLE event : daemon.events) {
    if (event == nullptr || event == INVALID_HANDLE_VALUE) {
      CloseEvents(daemon);
      return TM_ERR_GENERIC_ERROR;
    }
  }
  // Created suspended, so the thread runs no code until its handle has been stored and checked.
  daemon.thread = CreateThread(nullptr, 0, DaemonThread, nullptr, CREATE_SUSPENDED, nullptr);
  if (daemon.thread == nullptr || daemon.thread == INVALID_HANDLE_VALUE) {
    daemon.thread = nullptr;
    CloseEvents(daemon);
    return TM_ERR_GENERIC_ERROR;
  }
  ResumeThread(daemon.thread);
  daemon.started = true;
  return TM_SUCCESS;
}

// Succeeds at once when nothing was started. After a timeout, started stays true: a new start is
// refused, and another call signals and waits again. It must not run on the daemon's own thread,
// which would be waiting for itself to end.
DWORD TXRXModel::StopCalibrationDaemon() {
  Daemon& daemon = TheDaemon();
  if (!daemon.started) return TM_SUCCESS;
  SetEvent(daemon.events[kStop]);
  const DWORD wait = WaitForSingleObject(daemon.thread, kStopWaitMs);
  const bool ended = wait == WAIT_OBJECT_0;
  if (ended) {
    // Cleared before the events are closed, so later SignalK15 calls are turned away instead of
    // using closed handles.
    daemon.started = false;
  } else if (wait == WAIT_TIMEOUT) {
    transmission::Log(L"(TxRxModule) WARNING - Timeout occurred trying to stop the Remote Calibration Daemon "
                      L"Thread\r\n");
  } else {
    transmission::Log(
        L"(TxRxModule) ERROR - An error occurred trying to stop the Remote Calibration Daemon Thread\r\n");
  }
  // A daemon that did not end keeps its events: closing them under it
  // would make its next wait fail on handles another object may reuse.
  if (ended) {
    CloseEvents(daemon);
    CloseHandle(daemon.thread);
    daemon.thread = nullptr;
  }
  return ended ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// Only sets an event; the daemon changes its timeout when it next waits, so the caller is not held
// up.
DWORD TXRXModel::SignalK15(bool on) {
  Daemon& daemon = TheDaemon();
  if (!daemon.started) return TM_ERR_REMOTECALIB_NOT_RUNNING;
  SetEvent(daemon.events[on ? kK15On : kK15Off]);
  return TM_SUCCESS;
}

bool TXRXModel::CalibrationDaemonStarted() { return TheDaemon().started; }

// ---- the platform's calibration, as functions 128 to 130 -------------------------------------

DWORD TXRXModel::InitializeCalibration(const CalibrationBlock& block) {
  if (!IsModemLoaded()) return TM_ERR_MODEMAPI_NOT_LOADED;
  return modem_->InitializeCalibration(&block) == 0 ? TM_SUCCESS : TM_ERR_MODEMAPI_CALL_FAILED;
}

DWORD TXRXModel::GetCalibration(CalibrationBlock* block) {
  if (!IsModemLoaded()) return TM_ERR_MODEMAPI_NOT_LOADED;
  // The modem's result and the filled flag are separate: a result of 0 with filled at 0 means a
  // working call without data.
  DWORD filled = 0;
  if (modem_->GetCalibration(block, &filled) != 0) return TM_ERR_MODEMAPI_CALL_FAILED;
  return filled != 0 ? TM_SUCCESS : TM_ERR_MODEMAPI_NO_CALIBRATION;
}

// The daemon passes 1 to enable the change signalling and 0 to disable it.
DWORD TXRXModel::SetCalibrationState(DWORD state) {
  if (!IsModemLoaded()) return TM_ERR_MODEMAPI_NOT_LOADED;
  return modem_->SetCalibrationState(state) == 0 ? TM_SUCCESS : TM_ERR_MODEMAPI_CALL_FAILED;
}
