// The binding of the head unit's system-popup library "TrumoSysPop.dll".
// The library is loaded on the first SetTruCommClient or
// AttachPopUpContainer; every call does nothing when the library or its
// entry is missing.
#pragma once

#include <platform/win32.h>

class TruCommClient;
struct IXRUIElement;

class SysPopupClient {
 public:
  SysPopupClient() = default;
  ~SysPopupClient();
  SysPopupClient(const SysPopupClient&) = delete;
  SysPopupClient& operator=(const SysPopupClient&) = delete;

  void ShowPopUpManaged(WPARAM popup);
  void HidePopUpManaged(WPARAM popup);
  void SetTruCommClient(TruCommClient* client, DWORD item);
  void AttachPopUpContainer(IXRUIElement* container);
  void SetOpacity(DWORD opacity);  // 0 to 100; bound, never called by the program

  bool Loaded() const { return m_hLibrary != nullptr; }

 private:
  void Load();

  HMODULE m_hLibrary = nullptr;
  FARPROC m_pfnShowPopUpManaged = nullptr;
  FARPROC m_pfnHidePopUpManaged = nullptr;
  FARPROC m_pfnSetTruCommClient = nullptr;
  FARPROC m_pfnAttachPopUpContainer = nullptr;
  FARPROC m_pfnSetOpacity = nullptr;
};
