// CTQVPresenter: the driving-style presenter of the algorithm module. It
// owns the driving-style module (TQVModel), reads the module's
// configuration (function 17) and the registry switches of
// "SOFTWARE\Ostravelt\TRUMO\TQV", and answers the functions with which
// other modules read the library's lists, outputs, scores and versions and
// reset or step it.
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

 private:
  void ReadRegistrySwitches(DWORD* parameterDump, DWORD* endMissionDump);
  DWORD WriteListSize(TqvList list, void* parameter) const;
  DWORD GetScoreList(AlgoScoreListRequest* request) const;
  DWORD GetNumber(void* parameter, bool build) const;

  std::unique_ptr<TQVModel> m_model;
  std::atomic<bool> m_scoreListAvailable{false};
  std::atomic<DWORD> m_scoreCount{0};
  bool m_csvEnabled = false;
  bool m_subscribedToMissions = false;
};
