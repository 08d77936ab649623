// MissionFragmentInfoPresenter: the presenter of the mission-fragment
// information. It creates the module (which computes the device
// identifier), configures its fragment part from the data logger's
// instance list and its tracking part from the configured period, starts
// and stops the module's threads, passes the mission start and end on to
// the tracking part and serves functions 70 to 76 and 85 to 88.
//
// Threads: module messages on the main thread; functions on the callers'
// threads (the data logger, the mission summary, the HMI, the transmission).
#pragma once

#include "mission_fragment_info_module.h"

#include <tqv/framework.h>

#include <memory>

class MissionFragmentInfoPresenter : public CBasePresenter {
 public:
  ~MissionFragmentInfoPresenter() override;
  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  // The module (tests); null before Init and after Deinit.
  MissionFragmentInfoModule* Module() const { return m_module.get(); }

 private:
  DWORD Start();
  DWORD Stop();
  DWORD Call(DWORD functionId, void* parameter) const;

  std::unique_ptr<MissionFragmentInfoModule> m_module;
  bool m_fragmentsConfigured = false;
  bool m_updatersRunning = false;
  DWORD m_trackingPeriod = 0;  // seconds; 0 = no tracking
  bool m_trackingRunning = false;
  bool m_verdimarkRunning = false;
  bool m_subscribed = false;
};
