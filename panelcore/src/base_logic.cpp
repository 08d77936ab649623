/*
 * Connects a view, which shows a page, with the host that manages the applications. LoadForm
 * stores the view and runs its window on a new thread, while startUI runs it on the caller's
 * thread; both set the status once the window has closed. The view's window hook calls back into
 * notifyNewState and timerExpired, and requests in the other direction reach the host only if
 * there is one. The SendCMux helpers differ only in how they lay out their bytes and all end in
 * SendCMuxInfo.
 */
#include <panelcore/base_logic.h>

#include <panelcore/base_view.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>

#include "thread_utils.h"

namespace MMI {

BaseLogic::BaseLogic(IMMIAppNotification* notificationHost)
    : model(Model::getInstance()), host(notificationHost), protocol(CommProtocol::getInstance()) {}

// UIThreadProc works on this object until showWindow returns, so the wait comes before the members
// go away.
BaseLogic::~BaseLogic() {
  (void)waitForThreadExit(uiThread);  // the result is not reported
  if (uiThread) CloseHandle(uiThread);
  uiThread = nullptr;
}

// ---- IBaseNotification ----

void BaseLogic::initialize() {
  // Runs before the status changes, so GetStatus does not yet answer STATUS_INITIALIZED inside
  // onInitialize.
  onInitialize();
  status = STATUS_INITIALIZED;
  model->AddDebugLog(GetAppName(), L"Application loaded");
}

void BaseLogic::timerExpired() {
  ++tickCount;
  onTimerExpired();
}

void BaseLogic::notifyUpdate() { startMMIUpdate(); }

// Stop, close and start exclude each other and are tested in that order: the first one found is
// handled, onNewState gets that bit alone, and the other bits are dropped. STATE_STOP_GUI |
// STATE_SHOW therefore stops the view without showing it. The remaining bits may be combined, and
// onNewState gets them together after the view has acted.
void BaseLogic::notifyNewState(STATE bits) {
  if (!view) return;
  if (bits & STATE_STOP_GUI) {
    status = STATUS_STOPPING;
    view->StopGui();
    onNewState(STATE_STOP_GUI);
    status = STATUS_STOPPED;
    return;
  }
  if (bits & STATE_CLOSE_GUI) {
    // Set before CloseGui ends the window's loop; UIThreadProc or startUI later replaces it with
    // STATUS_WINDOW_CLOSED.
    status = STATUS_CLOSING;
    view->CloseGui();
    onNewState(STATE_CLOSE_GUI);
    return;
  }
  if (bits & STATE_START_GUI) {
    view->StartGui();
    onNewState(STATE_START_GUI);
    return;
  }
  if (bits & STATE_SHOW) view->ShowGui();
  if (bits & STATE_HIDE) view->HideGui();
  if (bits & STATE_TRANSLATE) view->translate();
  if (bits & STATE_REFRESH_TOPBAR) {
    view->updateTopbar();
    view->updateNavigationIconVisibility();
  }
  onNewState(bits);
}

// The home screen's logic has no host: what would go to it is dropped.
void BaseLogic::notifyAppChange(ModuleID module) {
  if (host) host->notifyAppChange(module, 0);
}

void BaseLogic::startMMIUpdate() {
  if (host) host->startMMIUpdate();
}

void BaseLogic::startSKXUpdate() {
  if (host) host->startSKXUpdate();
}

bool BaseLogic::IsAppEnabled(ModuleID module) { return host && host->IsAppEnabled(module); }
bool BaseLogic::IsMMIUpdateAvailable() { return host && host->IsMMIUpdateAvailable(); }
bool BaseLogic::IsSKXUpdateAvailable() { return host && host->IsSKXUpdateAvailable(); }

std::wstring BaseLogic::getTranslatedAppName(ModuleID module) {
  return host ? host->getTranslatedAppName(module) : std::wstring();
}

std::wstring BaseLogic::getTranslatedAppName() { return view ? view->getTranslatedAppName() : std::wstring(); }

LONG BaseLogic::ReadInfo(const TAVRIS::CMuxInfo&) { return 0; }

LONG BaseLogic::translateView(const LanguageResourceLoader&) { return 0; }

void BaseLogic::exit() {
  if (host) host->exit();
}

// ---- the UI thread ----

LONG BaseLogic::LoadForm(BaseView* newView, int newPeriod) {
  if (!newView) return E_FAIL;
  // Both fields must be set before the thread is created, because UIThreadProc reads them at once.
  // GetAppName, which names the thread, needs the view too.
  view = newView;
  period = newPeriod;
  uiThread = createNamedThread(&BaseLogic::UIThreadProc, this, GetAppName().c_str(), 0);
  if (!uiThread) status = STATUS_NO_UI_THREAD;
  return 0;
}

DWORD WINAPI BaseLogic::UIThreadProc(LPVOID parameter) {
  auto* logic = static_cast<BaseLogic*>(parameter);
  logic->view->showWindow(logic->period);
  logic->status = STATUS_WINDOW_CLOSED;
  return 1;
}

// A null newView keeps the stored view and period, so an earlier view can be shown again. With no
// view at all the result is E_FAIL.
LONG BaseLogic::startUI(BaseView* newView, int newPeriod) {
  if (newView) {
    view = newView;
    period = newPeriod;
  }
  const LONG result = view ? view->showWindow(period) : E_FAIL;
  status = STATUS_WINDOW_CLOSED;
  return result;
}

void BaseLogic::HandleState(STATE bits) {
  // The message comes back through the view's hook to notifyNewState, and this call returns only
  // after that.
  if (view) SendMessage(view->getHWND(), MMI_MSG_NEW_STATE, bits, 0);
}

// ---- what the logic answers ----

STATUS BaseLogic::GetStatus() const { return status; }

ModuleID BaseLogic::GetModuleID() { return view ? view->getModuleId() : NOMODULEID; }

HINSTANCE BaseLogic::getInstance() { return view ? view->getInstance() : nullptr; }

std::wstring BaseLogic::GetName() { return view ? view->getName() : std::wstring(); }

std::wstring BaseLogic::GetAppName() { return view ? view->getAppName() : std::wstring(); }

bool BaseLogic::isModuleActive() { return view && model->GetActiveModuleID() == view->getModuleId(); }

LONG BaseLogic::ShowPopup(std::wstring text, int countdown, WarningMsgCategory category, warningPriority priority,
                          PostbagButtons buttons, DWORD value1, DWORD value2, DWORD value3, PostbagUrgent urgent) {
  if (!host || !view) return 0;
  host->showPopup(view->getModuleId(), category, priority, view->getHWND(), L"\\popup" + GetAppName() + L".png",
                  view->getName(), text, buttons, value1, value2, value3, countdown, urgent);
  return 0;
}

// ---- sending ----

int BaseLogic::SendCMuxInfo(TAVRIS::CMuxChannel channel, unsigned short id, const char* data, int length) {
  TAVRIS::CMuxInfo info{};
  info.ch = channel;
  info.cmd = id;
  info.length = static_cast<uint16_t>(length);
  // Points at the caller's bytes without copying them, so they must stay valid until SendCMux
  // returns. A length of 0 sends no pointer at all.
  info.pData = length > 0 ? reinterpret_cast<uint8_t*>(const_cast<char*>(data)) : nullptr;
  return protocol->SendCMux(info);
}

int BaseLogic::SendCMuxByte(TAVRIS::CMuxChannel channel, unsigned short id, char value) {
  return SendCMuxInfo(channel, id, &value, 1);
}

int BaseLogic::SendCMuxShort(TAVRIS::CMuxChannel channel, unsigned short id, short value) {
  const auto bits = static_cast<uint16_t>(value);
  // Low byte first, whatever the machine's own order: 0x1234 goes out as 0x34, 0x12, and -2 as
  // 0xFE, 0xFF.
  const char bytes[2] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  return SendCMuxInfo(channel, id, bytes, sizeof bytes);
}

int BaseLogic::SendCMuxInt(TAVRIS::CMuxChannel channel, unsigned short id, int value) {
  const auto bits = static_cast<uint32_t>(value);
  // Same order as for a short: 0x12345678 becomes 0x78, 0x56, 0x34, 0x12. Shifting the unsigned
  // copy brings in no sign bits.
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                         static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
  return SendCMuxInfo(channel, id, bytes, sizeof bytes);
}

int BaseLogic::SendCMuxCommand(TAVRIS::CMuxChannel channel, unsigned short id) {
  return SendCMuxInfo(channel, id, nullptr, 0);
}

int BaseLogic::SendCMuxBuffer(TAVRIS::CMuxChannel channel, unsigned short id, const std::vector<unsigned char>& data) {
  return SendCMuxInfo(channel, id, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
}

int BaseLogic::SendCMuxString(TAVRIS::CMuxChannel channel, unsigned short id, const std::string& text) {
  return SendCMuxInfo(channel, id, text.data(), static_cast<int>(text.size()));
}

}  // namespace MMI
