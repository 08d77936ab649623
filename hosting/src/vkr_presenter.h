// CVKRPresenter: the driver-attention presenter of the algorithm module,
// first in the facade. It reads the module's configuration (function 18,
// the score list of function 24 and the real-time events of function 25)
// and the registry switch "VKRCsvEnabled", owns the driver-attention module,
// maps the mission, K15 and driver-login messages onto it, starts and stops
// its two threads, and answers the functions with which the HMI, the
// printout and the mission summary read the library's lists, outputs,
// scores, status and versions. Every other function answers 1173 so that
// the facade asks the driving-style presenter.
//
// Threads: HandleMessage runs on the main thread (module messages) and on
// the shell's configuring thread; HandleFunction on each caller's thread.
// The presenter keeps no lock of its own.
#pragma once

#include "vkr_module.h"

#include <tqv/framework.h>

#include <atomic>
#include <memory>

class CVKRPresenter : public CBasePresenter {
 public:
  CVKRPresenter() = default;
  ~CVKRPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  // Tests: the module (null before Init) and the switches.
  VKRModule* Module() const { return m_module.get(); }
  bool CsvEnabled() const { return m_csvEnabled; }
  bool Disabled() const { return m_disabled != 0; }

 private:
  void ReadCsvSwitch();
  void ConfigureScoreList();
  // 1174, or 1294 when events were found but their table was not built.
  DWORD ConfigureEvents();
  DWORD Start();
  DWORD Stop();
  DWORD OnStartMission(LPARAM data);
  DWORD GetOutputReference(AlgoOutputRequest* request);
  DWORD GetSnapshotValue(AlgoOutputRequest* request, DWORD selector);
  DWORD GetStatus(AlgoListRequest* request);
  DWORD GetScoreList(AlgoScoreListRequest* request);
  DWORD GetNumber(void* parameter, DWORD number) const;

  std::unique_ptr<VKRModule> m_module;
  DWORD m_disabled = 0;  // its address goes with function 207
  bool m_csvEnabled = false;
  std::atomic<bool> m_scoreListAvailable{false};
  std::atomic<DWORD> m_scoreCount{0};
  bool m_eventsConfigured = false;
  std::atomic<bool> m_configured{false};
  bool m_timingStarted = false;
  bool m_notifierStarted = false;
  bool m_subscribed = false;
};
