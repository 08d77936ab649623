/*
 * Passes popup calls on to functions looked up by name in TrumoSysPop.dll at run time; a call
 * whose export was not found does nothing. SetTruCommClient and AttachPopUpContainer load the
 * library on demand. Showing, hiding and setting the opacity do not, so they have no effect until
 * one of those two, or Load itself, has succeeded.
 */
#include <assistance/sys_popup_client.h>

#include <platform/modules.h>
#include <trumosyspop/trumosyspop.h>

SysPopupClient::~SysPopupClient() {
  if (m_hLibrary != nullptr) FreeLibrary(m_hLibrary);
}

void SysPopupClient::Load() {
  // A failed load leaves the handle null, so the next Load tries again; after a success the
  // lookups are not repeated.
  if (m_hLibrary != nullptr) return;
  m_hLibrary = LoadLibrary(L"TrumoSysPop.dll");
  if (m_hLibrary == nullptr) return;
  m_pfnShowPopUpManaged = GetProcAddress(m_hLibrary, L"ShowPopUpManaged");
  m_pfnHidePopUpManaged = GetProcAddress(m_hLibrary, L"HidePopUpManaged");
  m_pfnSetTruCommClient = GetProcAddress(m_hLibrary, L"SetTruCommClient");
  m_pfnAttachPopUpContainer = GetProcAddress(m_hLibrary, L"AttachPopUpContainer");
  m_pfnSetOpacity = GetProcAddress(m_hLibrary, L"SetOpacity");
}

void SysPopupClient::ShowPopUpManaged(WPARAM popup) {
  if (m_pfnShowPopUpManaged != nullptr) reinterpret_cast<PFN_ShowPopUpManaged>(m_pfnShowPopUpManaged)(popup);
}

void SysPopupClient::HidePopUpManaged(WPARAM popup) {
  if (m_pfnHidePopUpManaged != nullptr) reinterpret_cast<PFN_HidePopUpManaged>(m_pfnHidePopUpManaged)(popup);
}

void SysPopupClient::SetTruCommClient(TruCommClient* client, DWORD item) {
  Load();
  if (m_pfnSetTruCommClient != nullptr) reinterpret_cast<PFN_SetTruCommClient>(m_pfnSetTruCommClient)(client, item);
}

void SysPopupClient::AttachPopUpContainer(IXRUIElement* container) {
  Load();
  if (m_pfnAttachPopUpContainer != nullptr) {
    reinterpret_cast<PFN_AttachPopUpContainer>(m_pfnAttachPopUpContainer)(container);
  }
}

void SysPopupClient::SetOpacity(DWORD opacity) {
  if (m_pfnSetOpacity != nullptr) reinterpret_cast<PFN_SetOpacity>(m_pfnSetOpacity)(opacity);
}
