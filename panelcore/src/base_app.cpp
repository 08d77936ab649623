/*
 * Holds the logic object that LoadForm returns, deletes it on destruction, and answers questions
 * about the application by forwarding them to it. Before a logic exists, each forwarded getter
 * gives a fixed fallback. State changes travel as a window message to the view's window.
 */
#include <panelcore/base_app.h>

#include <panelcore/base_logic.h>
#include <panelcore/base_view.h>
#include <panelcore/model.h>

namespace MMI {

namespace {
constexpr wchar_t kNoLogicName[] = L"BaseApp";
}  // namespace

BaseApp::BaseApp() = default;

BaseApp::~BaseApp() {
  delete logic;
  logic = nullptr;
}

bool BaseApp::Visible() { return true; }

bool BaseApp::Load(IMMIAppNotification* host) {
  logic = LoadForm(host);
  return logic != nullptr;
}

STATUS BaseApp::GetStatus() { return logic ? logic->GetStatus() : STATUS_NO_LOGIC; }

ModuleID BaseApp::GetModuleID() { return logic ? logic->GetModuleID() : NOMODULEID; }

HINSTANCE BaseApp::GetHandle() { return logic ? logic->getInstance() : nullptr; }

std::wstring BaseApp::GetName() { return logic ? logic->GetName() : kNoLogicName; }

std::wstring BaseApp::GetAppName() { return logic ? logic->GetAppName() : kNoLogicName; }

std::wstring BaseApp::GetTranslatedAppName() { return logic ? logic->getTranslatedAppName() : kNoLogicName; }

bool BaseApp::IsEnabled() {
  if (disableMask == 0) return true;
  // Disabled only when every masked bit is set: with mask 0x6, applications 0x2 leaves it enabled,
  // while 0x7 disables it.
  return (Model::getInstance()->GetApplications() & disableMask) != disableMask;
}

void BaseApp::SetDisableMask(unsigned int mask) { disableMask = mask; }

void BaseApp::SetNoDriving(bool flag) { noDriving = flag; }

bool BaseApp::GetNoDriving() { return noDriving; }

bool BaseApp::InputsAllowed() {
  Model* model = Model::getInstance();
  const int limit = model->GetNoInputs();
  // A limit of 0 never blocks input, and a speed equal to the limit still allows it.
  return !(noDriving && limit != 0 && model->GetSpeed() > limit);
}

void BaseApp::NewState(STATE bits, bool synchronous) {
  if (!logic || !logic->view) return;
  const HWND window = logic->view->getHWND();
  // SendMessage returns after the window has handled the state; PostMessage only queues it.
  if (synchronous) {
    SendMessage(window, MMI_MSG_NEW_STATE, bits, 0);
  } else {
    PostMessage(window, MMI_MSG_NEW_STATE, bits, 0);
  }
}

}  // namespace MMI
