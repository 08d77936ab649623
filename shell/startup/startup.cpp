// Startup: the MMI's program. It brings up the XAML runtime and the shared
// model, hands control to the home screen until the MMI closes, and tears
// the runtime down again.
#include <landing/landing_app.h>
#include <panelcore/model.h>

#include <platform/modules.h>
#include <platform/win32.h>
#include <platform/xamlruntime.h>

#include <xaml/xr.h>

#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  if (!XamlRuntimeInitialize()) return 0;
  MMI::Model* model = MMI::Model::getInstance();
  IXRApplication* application = nullptr;
  const HRESULT got = GetXRApplicationInstance(&application);
  if (FAILED(got)) {
    if (application) application->Release();
    return got;
  }
  MMI::LandingApp& landing = MMI::LandingApp::getInstance();

  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(instance, path, MAX_PATH);
  std::wstring codeBase = path;
  codeBase.erase(codeBase.find_last_of(L'\\') + 1);  // keeps the backslash; nothing without one
  model->SetCodeBase(codeBase);

  if (landing.Initialize(application, instance) < 0) {
    model->AddLog(std::wstring(L"Startup"), L"Landing initiliaze failed");
  } else {
    model->AddLog(std::wstring(L"HarbiNet"), L"Starting MMI...");
    const long result = landing.Run();
    model->AddLog(std::wstring(L"Startup"), result >= 0 ? L"Landing exited normally" : L"Landing startup failed");
  }
  application->Release();
  XamlRuntimeUninitialize();
  return 0;
}

int main() { return WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW); }
