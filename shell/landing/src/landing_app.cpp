/*
 * Owns the start and end of the home screen within the process. Initialize has to come before Run,
 * which needs the logic object; Run then hands logic and view to startUI and turns to the launcher
 * after that call returns.
 */
#include <landing/landing_app.h>

#include "landing_logic.h"
#include "landing_texts.h"
#include "landing_view.h"

#include <panelcore/model.h>

#include <platform/files.h>
#include <platform/kernel.h>

namespace MMI {

using namespace landing;

namespace {
// The home view lives as long as the process: module threads that were
// forced to close may still ask the host for its texts.
LandingView* g_view = nullptr;
}  // namespace

LandingApp::LandingApp() = default;

LandingApp::~LandingApp() { delete logic; }

LandingApp::LandingApp(const LandingApp& other) : logic(other.logic) {}

LandingApp& LandingApp::operator=(const LandingApp& other) {
  logic = other.logic;
  return *this;
}

LandingApp& LandingApp::getInstance() {
  static LandingApp instance;
  return instance;
}

long LandingApp::Initialize(IXRApplication*, HINSTANCE) {
  logic = new LandingLogic();
  return 0;
}

long LandingApp::Run() {
  long result = E_FAIL;
  if (logic) {
    if (!g_view) g_view = new LandingView(static_cast<LandingLogic*>(logic));
    result = logic->startUI(g_view, 1000);
  }
  Model* model = Model::getInstance();
  // This part runs whatever the result above: without Initialize the answer stays E_FAIL, yet the
  // launcher is still started unless the bypass is enabled.
  const bool launch = !model->bypassLauncherEnabled();
  model->AddLog(kCategory, kStartLauncher, launch ? 1 : 0);
  if (launch) {
    if (GetFileAttributesW(kLauncher) != INVALID_FILE_ATTRIBUTES) {
      PROCESS_INFORMATION process{};
      STARTUPINFOW startup{};
      if (CreateProcess(kLauncher, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        // Closing both handles does not end the launcher; it only gives up this process's
        // references to it.
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
      }
    }
    model->AddLog(kCategory, kStartedLauncher);
  }
  return result;
}

}  // namespace MMI
