// Test support of the data-acquisition module in the real shell: the real
// configuration module on a device root laid out by scripts/install-config
// (its signal table editable before the start), the real data-acquisition
// facade behind a probe that keeps its command answers and can hide a
// failed start from the shell, the other modules placeholders, frames put
// on the buses from this process, and function calls through the router.
// The test program runs on a clock ten times faster than the host's (its
// main), so the bus readers' 5000 ms waits and the stops take a tenth.
#pragma once

#include <acquisition/data_acquisition_facade.h>

#include "shell_fixture.h"

#include <canbus/canbus.h>
#include <platform/debug.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace dacq_test {

using tqvtest::CountDebugText;
using tqvtest::WaitFor;

inline constexpr char kInputDataConfig[] = "user/TQV_Pelmaris/Config/InputDataConfig.xml";

// What the probe saw and does around the real facade's commands.
struct Probe {
  std::atomic<DWORD> configureAnswer{0};
  std::atomic<DWORD> startAnswer{0};
  // A start answered after a failed configuration, as the shell never asks.
  bool startAfterFailedConfigure = false;
  std::atomic<DWORD> startAfterConfigureAnswer{0};
  // The shell goes on although the start failed.
  bool hideStartFailure = false;
  std::function<void(CDataAcquisitionFacade&)> afterInit;
  std::function<void(CDataAcquisitionFacade&)> afterConfigure;
  std::function<void()> beforeStart;
};

inline Probe& TheProbe() {
  static Probe probe;
  return probe;
}

class ProbeFacade : public CDataAcquisitionFacade {
 public:
  DWORD Init(HWND mainWindow) override {
    const DWORD answer = CDataAcquisitionFacade::Init(mainWindow);
    if (TheProbe().afterInit) TheProbe().afterInit(*this);
    return answer;
  }
  DWORD Command(DWORD id, void* parameter) override {
    Probe& probe = TheProbe();
    if (id == FX_INT_STARTPRESENTER && probe.beforeStart) probe.beforeStart();
    const DWORD answer = CDataAcquisitionFacade::Command(id, parameter);
    if (id == FX_INT_CONFIGUREPRESENTER) {
      probe.configureAnswer = answer;
      if (probe.afterConfigure) probe.afterConfigure(*this);
      if (answer != TM_SUCCESS && probe.startAfterFailedConfigure)
        probe.startAfterConfigureAnswer = CDataAcquisitionFacade::Command(FX_INT_STARTPRESENTER, nullptr);
    }
    if (id == FX_INT_STARTPRESENTER) {
      probe.startAnswer = answer;
      if (probe.hideStartFailure) return TM_SUCCESS;
    }
    return answer;
  }
};

// The shell with the real configuration and data-acquisition modules.
class DacqShell : public tqvtest::ShellRunner {
 public:
  DacqShell() : ShellRunner(tqvtest::Configuration::Real) {
    hu::SetFacadeFactory(FACADE_DATAACQUISITION, [] { return static_cast<CBaseModuleFacade*>(new ProbeFacade()); });
  }

  std::filesystem::path Path(const std::string& relative) const { return Root() / relative; }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Replaces `from` by `to` in the installed signal table.
  void EditTable(const std::string& from, const std::string& to) const {
    std::string text = Read(kInputDataConfig);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(Path(kInputDataConfig), std::ios::binary | std::ios::trunc) << text;
  }
  // The GPS receiver: an NMEA file under the root.
  void UseNmea(const std::string& text) const {
    std::ofstream(Path("gps.nmea"), std::ios::binary) << text;
    setenv("HEADUNIT_NMEA", Path("gps.nmea").c_str(), 1);
  }

  CDataAcquisitionFacade* Facade() const {
    return App() != nullptr ? dynamic_cast<CDataAcquisitionFacade*>(App()->Facade(FACADE_DATAACQUISITION)) : nullptr;
  }
  CANModel* Model() const { return Facade() != nullptr ? Facade()->CanPresenter()->Model() : nullptr; }
};

class DacqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Probe& p = TheProbe();
    p.configureAnswer = p.startAnswer = p.startAfterConfigureAnswer = 0;
    p.startAfterFailedConfigure = p.hideStartFailure = false;
    p.afterInit = nullptr;
    p.afterConfigure = nullptr;
    p.beforeStart = nullptr;
  }
  void TearDown() override {
    shell_.reset();
    unsetenv("HEADUNIT_NMEA");
  }
  void Start() {
    shell_->Start();
    ASSERT_FALSE(shell_->LoopEnded());
  }

  std::unique_ptr<DacqShell> shell_ = std::make_unique<DacqShell>();
};

// A presenter of the placeholder mission module, subscribed (from any
// thread) to the messages the CAN presenter posts.
inline CScriptedPresenter* SubscribedDriverPresenter(std::initializer_list<UINT> messages) {
  auto* missions = dynamic_cast<CPlaceholderFacade*>(CMainApplication::Instance()->Facade(FACADE_MISSIONDRIVER));
  CScriptedPresenter* presenter = missions != nullptr ? missions->Scripted("DriverIDPresenter") : nullptr;
  for (UINT message : messages) {
    if (presenter != nullptr) {
      EXPECT_EQ(presenter->Subscribe(message), TM_SUCCESS);
    }
  }
  return presenter;
}

// Messages the placeholder presenter handled, in order.
inline std::vector<hu::placeholder::JournalEntry> MessagesOf(const std::string& presenter, UINT message) {
  std::vector<hu::placeholder::JournalEntry> out;
  for (const auto& e : hu::placeholder::Journal()) {
    if (e.name == presenter && e.call == hu::placeholder::Call::Message && e.id == message) out.push_back(e);
  }
  return out;
}

// A function call through the router with a request.
inline DWORD Fx(DWORD function, DWORD signalNumber, void* buffer, DWORD size, DWORD third = 0) {
  SignalValueRequest request{SIGNAL_ID_BASE + signalNumber, buffer, third, size};
  return CMainApplication::CallFunction(function, &request);
}

// Puts a frame on a bus from this process.
inline bool Inject(hu::can::Bus bus, const std::string& frame) {
  hu::can::FrameText text;
  std::string reason;
  return hu::can::ParseFrameText(frame, &text, &reason) && hu::can::Inject(bus, text);
}

}  // namespace dacq_test
