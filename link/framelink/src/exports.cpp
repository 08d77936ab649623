// The ten exported functions: thin wrappers over the process-wide
// multiplexer, plus the start and stop of the driver's threads. No
// exception leaves them.
#include "cmux_manager.h"
#include "runtime.h"

#include <framelink/cmux.h>

namespace framelink {
namespace {

// The caller's callback as the all-channel callback, and the listener that
// writes the driver's log file.
class InitCallback : public ChannelCallback, public ReportListener {
 public:
  explicit InitCallback(CMuxCallback callback) : callback_(callback) {}
  void Invoke(TAVRIS::CMuxInfo* info) override {
    // Init may be given no callback; the driver then still runs and writes its log.
    if (callback_) callback_(info);
  }
  void OnReport(const ReportRecord& record) override { AppendLogLine(record); }

 private:
  CMuxCallback callback_;
};

// One per process. initialised becomes true as Init's last step and decides whether Send and
// Control reach the multiplexer and whether Exit has a thread to stop.
struct ModuleState {
  HANDLE mainThread = nullptr;
  InitCallback* callback = nullptr;
  bool initialised = false;
  int port = 0;
};

ModuleState& Module() {
  static ModuleState* state = new ModuleState;
  return *state;
}

DWORD MainLoop(LPVOID) {
  TaskManager::Instance().RunMainLoop();
  return 0;
}

constexpr int kMuxContext = 1;
constexpr int kInitMainThreadFailed = 1;
constexpr int kInitOpenFailed = 2;

// Runs f and turns whatever it throws into the given result, so each export picks its own failure
// value: -9 for Send, 0 for Status.
template <class F>
int Guarded(F f, int onException) noexcept {
  try {
    return f();
  } catch (...) {
    return onException;
  }
}

}  // namespace
}  // namespace framelink

using framelink::CMuxManager;
using framelink::Guarded;
using framelink::Module;

// Returns 0, or 1 when the main thread cannot be created and 2 when the port does not open or
// something throws. The clock starts first because reports and handshake deadlines take their time
// from it.
FRAMELINK_API int Init(int port, int baud, CMuxCallback callback) {
  return Guarded(
      [&] {
        auto& m = Module();
        m.port = port;
        delete m.callback;
        m.callback = new framelink::InitCallback(callback);
        framelink::DriverClock::Start();
        CMuxManager& mux = CMuxManager::Instance();
        // A port outside 0 to 255 becomes 255 rather than wrapping, as 256 would to 0. On success
        // Open returns the baud rate, not 0.
        if (mux.Open(framelink::kMuxContext, static_cast<uint8_t>(port >= 0 && port < 256 ? port : 255), baud, 0) <
            0) {
          return framelink::kInitOpenFailed;
        }
        mux.AddCallback(-1, m.callback);
        framelink::RprtDat::Instance().AddListener(m.callback);
        // This thread serves context 0; the multiplexer's context 1 gets its own thread from
        // AddTask.
        m.mainThread = CreateThread(nullptr, 0, framelink::MainLoop, nullptr, 0, nullptr);
        if (!m.mainThread) return framelink::kInitMainThreadFailed;
        m.initialised = true;
        return 0;
      },
      framelink::kInitOpenFailed);
}

FRAMELINK_API int Exit() {
  return Guarded(
      [] {
        auto& m = Module();
        if (m.initialised) {
          framelink::TaskManager::Instance().Stop(0);
          WaitForSingleObject(m.mainThread, INFINITE);
          CloseHandle(m.mainThread);
          m.mainThread = nullptr;
          m.initialised = false;
          if (m.callback) {
            // Both removals come before the delete below. Each takes the lock that is held while
            // listeners or callbacks run, so neither side is still using the object afterwards.
            framelink::RprtDat::Instance().RemoveListener(m.callback);
            CMuxManager::Instance().RemoveCallback(-1, m.callback);
          }
          CMuxManager::Instance().Close();
        }
        framelink::DriverClock::Stop();
        delete m.callback;
        m.callback = nullptr;
        return 0;
      },
      0);
}

FRAMELINK_API int Send(TAVRIS::CMuxInfo* info) {
  // Before Init and after Exit the answer is 0.
  return Guarded([&] { return Module().initialised ? CMuxManager::Instance().Send(info) : 0; }, -9);
}

FRAMELINK_API int Control(int channel, int on) {
  return Guarded([&] { return Module().initialised ? CMuxManager::Instance().Control(channel, on != 0) : 0; }, -9);
}

FRAMELINK_API int Status() {
  return Guarded([] { return CMuxManager::Instance().Status(); }, 0);
}

FRAMELINK_API int Counts(int type) {
  return Guarded([&] { return CMuxManager::Instance().Counts(type); }, -1);
}

FRAMELINK_API int Clear(int channel) {
  // Needs no initialised test: Clear itself answers -5 while the multiplexer is closed.
  return Guarded([&] { return CMuxManager::Instance().Clear(channel); }, -5);
}

FRAMELINK_API int ErrorLog(unsigned char* buffer) {
  return Guarded([&] { return CMuxManager::Instance().ErrorLog(buffer); }, 0);
}

FRAMELINK_API int GetModem() {
  return Guarded([] { return CMuxManager::Instance().GetModem(); }, -4);
}

FRAMELINK_API int SetModem(int lines) {
  return Guarded([&] { return CMuxManager::Instance().SetModem(lines, 0); }, -4);
}
