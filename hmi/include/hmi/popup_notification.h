// The popup-notification module: decides per target (the instrument
// cluster, the head unit's display) which popup is shown. Its presenter
// keeps the request shown on each target, accepts a new one only with a
// higher priority (functions 197, 198), and hands accepted requests to its
// popup thread, which sends the cluster its text (functions 251, 122) and
// asks the HMI presenter to show the display popup (236 to 238).
//
// Threads: 197 to 202 on their callers' threads, under the module lock;
// the popup thread copies the slots under the lock and calls out without
// it, so the HMI presenter may call back into 199 to 201 meanwhile.
#pragma once

#include <tqv/framework.h>
#include <tqv/shared_types.h>

class PopupNotificationPresenter : public CBasePresenter {
 public:
  PopupNotificationPresenter();
  ~PopupNotificationPresenter() override;
  PopupNotificationPresenter(const PopupNotificationPresenter&) = delete;
  PopupNotificationPresenter& operator=(const PopupNotificationPresenter&) = delete;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override { return TM_SUCCESS; }
  void Deinit() override { m_hFacadeWindow = nullptr; }

  // The slots as they stand (tests).
  HmiPopupRequest IcSlot() const;
  HmiPopupRequest DisplaySlot() const;

 private:
  DWORD Accept(DWORD* record);
  DWORD CloseDisplay(DWORD value);
  DWORD RestoreIcContext();
  DWORD Start();
  DWORD Stop();
  void ForgetEvents();
  static DWORD WINAPI ThreadProc(LPVOID self);
  DWORD Run();
  void ServePopup();
  void ShowOnIc(const HmiPopupRequest& request);
  void ShowOnDisplay(const HmiPopupRequest& request, DWORD gearCode);
  DWORD Call(DWORD functionId, void* parameter) const;

  DWORD m_running = 0;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_popupEvent = nullptr;
  HmiPopupRequest m_icSlot{};
  DWORD m_targets = 0;
  HmiPopupRequest m_displaySlot{};
  mutable CRITICAL_SECTION m_lock;
  FxCallback m_threadCallback = nullptr;
};

class CPopupNotificationModuleFacade : public CModuleFacade {
 public:
  CPopupNotificationModuleFacade();
  DWORD Command(DWORD id, void* parameter) override { return CommandSolePresenter(id, parameter); }
  void SetOutputWindow(HWND outputWindow);
  PopupNotificationPresenter* Presenter() const;

 protected:
  LRESULT OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) override {
    return presenter->HandleMessage(message, data);
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
