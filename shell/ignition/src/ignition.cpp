// Ignition: installs a received MMI package after the MMI has closed,
// showing its progress in a full-screen window. Started without arguments
// from "\user\DUNVEL\Launcher\". The main thread runs the window; the
// work thread (the installer) ends it when it is done.
#include "installer.h"
#include "texts.h"

#include <platform/kernel.h>
#include <platform/modules.h>
#include <platform/winuser.h>
#include <platform/xamlruntime.h>

namespace {

constexpr UINT kXamlPage = 1;

DWORD WINAPI WorkThread(LPVOID) {
  Ignition::Installer::Instance().Run();
  return 0;
}

}  // namespace

int main() {
  if (!XamlRuntimeInitialize()) return 0;
  Ignition::Installer& installer = Ignition::Installer::Instance();
  XRPtr<IXRApplication> application;
  if (FAILED(GetXRApplicationInstance(&application))) return 0;
  const HINSTANCE self = GetModuleHandleW(nullptr);
  application->AddResourceModule(self);

  XRXamlSource source;
  source.SetResource(self, L"XAML", kXamlPage);
  XRWindowCreateParams params;
  params.Style = WS_POPUP;
  params.ExStyle = 0;
  params.pTitle = Ignition::texts::kTitle;
  params.AllowsMultipleThreadAccess = true;
  XRPtr<IXRVisualHost> host;
  HRESULT hr = application->CreateHostFromXaml(&source, &params, &host);
  if (FAILED(hr)) return hr;
  XRPtr<IXRFrameworkElement> root;
  hr = host->GetRootElement(&root);
  if (FAILED(hr)) return hr;
  installer.SetRoot(root);
  IXRVisualHost* window = host;
  installer.SetOnFinished([window] { window->EndDialog(0); });

  HANDLE work = CreateThread(nullptr, 0, WorkThread, nullptr, 0, nullptr);
  HWND container = nullptr;
  host->GetContainerHWND(&container);
  SetWindowPos(container, HWND_TOPMOST, 0, 0, 800, 480, SWP_NOMOVE);
  ShowWindow(container, SW_SHOW);
  UINT code = 0;
  host->StartDialog(&code);
  if (work) {
    WaitForSingleObject(work, INFINITE);
    CloseHandle(work);
  }
  installer.SetRoot(nullptr);
  return 0;
}
