// CTQVPresenter: the driving-style presenter of the algorithm module. It
// owns the driving-style module (TQVModel), reads the module's
// configuration (functions 17, 24 and 25) and the registry switches of
// "SOFTWARE\Ostravelt\TRUMO\TQV", starts the real-time events notifier
// with the module, runs the sampler from each mission's start to its end
// (messages 1671 and 1672), and answers the functions with which other
// modules read the library's lists, outputs, scores, versions and mission
// identifier, resume the events and reset or step the library.
//
// Threads: HandleMessage runs on the main thread (module messages), also
// for the configuration the shell sends through the facade on its
// configuring thread; HandleFunction runs on each caller's thread.
#pragma once

#include "tqv_model.h"

#include <tqv/framework.h>

#include <atomic>
#include <memory>

class CTQVPresenter : public CBasePresenter {
 public:
  CTQVPresenter() = default;
  ~CTQVPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  // Tests: the module (null before Init).
  TQVModel* Model() const { return m_model.get(); }
  bool CsvEnabled() const { return m_csvEnabled; }
  bool EventsConfigured() const { return m_eventsConfigured; }

 private:
  void ReadRegistrySwitches(DWORD* parameterDump, DWORD* endMissionDump);
  DWORD WriteListSize(TqvList list, void* parameter) const;
  DWORD GetScoreList(AlgoScoreListRequest* request) const;
  DWORD GetNumber(void* parameter, bool build) const;
  void ConfigureEvents(bool* subscribe);
  DWORD StartMission(LPARAM data);
  DWORD EndMission();

  std::unique_ptr<TQVModel> m_model;
  std::atomic<bool> m_scoreListAvailable{false};
  std::atomic<DWORD> m_scoreCount{0};
  bool m_csvEnabled = false;
  bool m_eventsConfigured = false;
  bool m_subscribedToMissions = false;
};
