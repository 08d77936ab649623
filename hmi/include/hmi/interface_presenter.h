// C_InterfacePresenter: the program's side of the head unit. It owns the
// head-unit client, registers the program's screen (video item 81) when
// the modules are configured, turns the head unit's notices (0x5401 to
// 0x5418) into actions and module messages, decides the shut-down when the
// head unit switches off, and serves the HMI functions that talk to the
// head unit (227, 232, 233, 234, 252, 253, 256, 260).
//
// Threads: notices run on the main thread, the set-up (1648) on the thread
// that configures the modules, functions on their callers' threads. It
// takes no lock: its two format words and the foreground flags are single
// 32-bit words.
#pragma once

#include <hmi/trucomm_client.h>
#include <tqv/framework.h>
#include <trumosyspop/trumosyspop.h>

#include <atomic>

// Video items of the head unit's arbitration.
inline constexpr DWORD kPelmarisVideoItem = 81;
inline constexpr DWORD kNavigationVideoItem = 80;

class C_InterfacePresenter : public CBasePresenter {
 public:
  C_InterfacePresenter();
  ~C_InterfacePresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override { return TM_SUCCESS; }
  void Deinit() override;

  // The first foreground notice has been seen (the remote-calibration check ran).
  static bool FirstForegroundSeen();

 private:
  DWORD Call(DWORD functionId, void* parameter) const;
  void SetUpHeadUnit();
  void SendTopBar(bool withBottomBar);
  void OnForeground();
  void RemoteCalibrationCheck();
  void ShowSystemPopup(DWORD popup);
  void HideSystemPopup(DWORD popup);
  void DecideShutdown();
  void OnUnitsChanged();
  void OnFormatChanged();
  void OnLocalTimeChanged();
  void RecordVersion();

  DWORD m_timeFormat = 0;
  DWORD m_dateFormat = 0;
  TruCommClient m_client;
  bool m_registered = false;
};

CBasePresenter* NewInterfacePresenter();
