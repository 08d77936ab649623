/*
 * Obtains the XAML runtime application, loads its resources and creates the host window that the
 * pages live in. Initialize has to succeed first, since LoadResourcesFromFile and CreateHost give
 * E_FAIL without the application; ShowHost in turn needs the host. The window handle is kept
 * outside the object in an atomic, so another thread can read it.
 */
#include <hmi/hmi_manager.h>

#include <atomic>

#include "hmi_texts.h"

namespace {

std::atomic<HWND> g_hostWindow{nullptr};

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;

}  // namespace

HWND C_HMIManager::HostWindow() { return g_hostWindow; }

HRESULT C_HMIManager::Initialize() {
  HRESULT hr = GetXRApplicationInstance(&m_application);
  if (FAILED(hr)) return hr;
  return m_application->AddResourceModule(GetModuleHandle(static_cast<LPCWSTR>(nullptr)));
}

HRESULT C_HMIManager::LoadResourcesFromFile(const WCHAR* path) {
  if (!m_application) return E_FAIL;
  XRXamlSource source;
  source.SetFile(path);
  // The result of this load is what the caller gets, not that of fetching the dictionary.
  const HRESULT hr = m_application->LoadResourceDictionary(&source);
  m_application->GetResourceDictionary(&m_resources);
  return hr;
}

HRESULT C_HMIManager::CreateHost(UINT resource) {
  if (!m_application) return E_FAIL;
  XRXamlSource source;
  if (resource != 0) source.SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), hmi_text::kShellResourceType, resource);
  XRWindowCreateParams params;
  params.Style = WS_POPUP;
  params.pTitle = hmi_text::kHostTitle;
  HRESULT hr = m_application->CreateHostFromXaml(&source, &params, &m_host);
  if (FAILED(hr)) return hr;
  // This result is returned at the end; the window is stored and placed whatever it is.
  hr = m_host->GetRootElement(&m_root);

  HWND window = nullptr;
  m_host->GetContainerHWND(&window);
  g_hostWindow = window;
  PlaceHostWindow(window);
  return hr;
}

void C_HMIManager::PlaceHostWindow(HWND window) {
  // Behind everything at first, then the screen's own size, shown but not
  // topmost: the head unit's arbitration brings it forward.
  SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, kScreenWidth, kScreenHeight, SWP_SHOWWINDOW);
}

HRESULT C_HMIManager::ShowHost() {
  if (!m_host) return E_FAIL;
  return m_host->ShowWindow();
}
