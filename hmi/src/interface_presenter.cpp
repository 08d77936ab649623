/*
 * Connects the head unit's client with the rest of the HMI. Messages enter through HandleMessage,
 * and their handlers query the client and pass results on as published values, as commands to the
 * bars and the popup container, or as requests to the callback behind Call. HandleFunction works
 * the other way and turns function ids into client calls, callback requests or answers from cached
 * formats. Init has to run before the configure message, because that message hands the stored
 * facade window to the client and registers the video item. Deinit takes back only that
 * registration.
 */
#include <hmi/interface_presenter.h>

#include <hmi/hmi_manager.h>
#include <hmi/hmi_presenter.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/format.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tqv/shared_types.h>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "hmi_presenter_texts.h"

namespace {

constexpr int kNoticeMode = 3;
constexpr UINT kCmdTopBar = 52;
constexpr UINT kCmdNavigationFlag = 40;
// For this code and the next one, the button handler gives up the Pelmaris video token before it
// forwards the click.
constexpr DWORD kButtonReleasesScreen1 = 12292;
constexpr DWORD kButtonReleasesScreen2 = 12298;
// The calibration record is handled as raw bytes, so the size and both offsets have to change
// together with its layout. The later word ends at byte 92, well inside the 172.
constexpr size_t kRemoteCalibrationBytes = 172;
constexpr size_t kCalibrationAppliedOffset = 84;
constexpr size_t kRealDataOffset = 88;
// Versions are compared over this many leading characters. Two versions that differ only from the
// 21st character on count as the same and cause no write.
constexpr size_t kVersionChars = 20;

// Holds 1 until the first foreground message and 0 afterwards. It lives outside the object, so it
// is shared by all instances of the presenter.
std::atomic<DWORD> g_firstForeground{1};

void Log(const WCHAR* text) { OutputDebugStringW(text); }

// Without a main page (no language document) there is no popup container.
bool ShellBuilt() { return C_UiUtility::Instance().Manager().GetRoot() != nullptr; }

// Copies the bytes because a BYTE buffer need not be aligned for a DWORD. There is no bounds
// check: the caller must keep offset + 4 within the record.
DWORD WordAt(const BYTE* record, size_t offset) {
  DWORD word = 0;
  std::memcpy(&word, record + offset, sizeof(word));
  return word;
}

// Fields start as zero and the date and temperature as two dashes, so whatever GetTopBar leaves
// untouched is shown as missing and not as a value.
TopBarInfo StartTopBar() {
  TopBarInfo info{};
  info.dateTime[0] = info.dateTime[1] = u'-';
  info.temperature[0] = info.temperature[1] = u'-';
  return info;
}

}  // namespace

// The stored flag is inverted, 0 meaning seen. Constructing another presenter turns this answer
// back to false.
bool C_InterfacePresenter::FirstForegroundSeen() { return g_firstForeground.load() == 0; }

// Rearms the flag, so the calibration check runs again on the first foreground message after
// construction.
C_InterfacePresenter::C_InterfacePresenter() { g_firstForeground = 1; }

// The UI utility was given a plain pointer to this object in Init, so it is cleared here before
// the object goes away.
C_InterfacePresenter::~C_InterfacePresenter() {
  Deinit();
  C_UiUtility::Instance().SetInterfacePresenter(nullptr);
}

// A missing callback looks like a failed request, so callers need only one error path.
// DecideShutdown, for instance, then takes its unreadable-signal branch.
DWORD C_InterfacePresenter::Call(DWORD functionId, void* parameter) const {
  return m_pfnCallback != nullptr ? m_pfnCallback(functionId, parameter) : TM_ERR_GENERIC_ERROR;
}

DWORD C_InterfacePresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  C_UiUtility& ui = C_UiUtility::Instance();
  ui.SetInterfacePresenter(this);
  // The system popup layer may have no control yet. In that case the step is skipped and Init
  // still reports success.
  if (ITqvControl* container = ui.Control(kPopupLayerSystem)) container->SetPresenter(this);
  return TM_SUCCESS;
}

void C_InterfacePresenter::Deinit() {
  if (!m_registered) return;
  // Cleared before the client call, so the destructor's Deinit does nothing after an explicit one.
  m_registered = false;
  m_client.ClientArbVideoDeregisterItem(kPelmarisVideoItem);
}

DWORD C_InterfacePresenter::HandleMessage(UINT messageId, LPARAM data) {
  // Despite its name this comes from the LPARAM argument, cut to 32 bits. The two popup messages
  // use it as the popup number.
  const DWORD wParam = static_cast<DWORD>(data);
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      Configure();
      SetUpHeadUnit();
      return TM_SUCCESS;
    // These messages need no work here but are still answered with success, which keeps them apart
    // from unknown ones that get an error.
    case TM_INT_STARTMODULE:
    case TM_INT_STOPMODULE:
    case WM_TIMER:
    case TM_WM_EXT_APP_ARB_ALLOWED:
    case TM_WM_EXT_APP_ARB_RELEASED:
    case 0x540B:
      return TM_SUCCESS;
    case TM_WM_EXT_APP_ISFOREGROUND:
      OnForeground();
      return TM_SUCCESS;
    case TM_WM_EXT_APP_ISBACKGROUND:
      // This flag follows the foreground and background messages. The K15 signal that
      // DecideShutdown reads does not change it here.
      C_UiUtility::Instance().m_k15On = 0;
      Log(hmi_presenter_text::kBackground);
      return TM_SUCCESS;
    case TM_WM_EXT_APP_SYSPOPUP_SHOW:
      ShowSystemPopup(wParam);
      return TM_SUCCESS;
    case TM_WM_EXT_APP_SYSPOPUP_HIDE:
      HideSystemPopup(wParam);
      return TM_SUCCESS;
    case TM_WM_EXT_APP_SYSTEM_SHUTDOWN:
      DecideShutdown();
      return TM_SUCCESS;
    case TM_WM_EXT_APP_TOPBAR_CHANGED:
      SendTopBar(true);
      return TM_SUCCESS;
    case TM_WM_EXT_APP_UNITS_CHANGED:
      OnUnitsChanged();
      return TM_SUCCESS;
    case TM_WM_EXT_APP_TIMEFORMAT_CHANGED:
      OnFormatChanged();
      return TM_SUCCESS;
    case TM_WM_EXT_APP_LOCALTIME_CHANGED:
      OnLocalTimeChanged();
      return TM_SUCCESS;
    default:
      return TM_ERR_GENERIC_ERROR;
  }
}

void C_InterfacePresenter::SetUpHeadUnit() {
  const HWND host = C_HMIManager::HostWindow();
  // The connection is initialised first, since the registration and the queries below go through
  // the same client.
  m_client.ClientInitIPC(host, m_hFacadeWindow, kNoticeMode);
  if (host != nullptr) C_HMIManager::PlaceHostWindow(host);
  m_client.ClientArbVideoRegisterItem(kPelmarisVideoItem, 1000, 1, TruCommClient::PelmarisRegistration());
  m_registered = true;
  m_client.WaitMeForShutdown();
  DWORD distance = 0, temperature = 0, contents = 0;
  m_client.GetUnits(&distance, &temperature, &contents);
  Publish(TM_INT_HU_UNITSYSTEM, distance, TM_PUBLISH_POST);
  m_client.GetTimeDateFormat(&m_timeFormat, &m_dateFormat);
  // Packs both formats into one word, time in the second byte and date in the lowest: 1 and 2 give
  // 0x0102, or 258. The masks keep a larger value from spilling into the other half.
  Publish(TM_INT_HU_TIMEDATEFORMAT, ((m_timeFormat & 0xFF) << 8) | (m_dateFormat & 0xFF), TM_PUBLISH_POST);
  SendTopBar(false);
}

void C_InterfacePresenter::SendTopBar(bool withBottomBar) {
  TopBarInfo info = StartTopBar();
  m_client.GetTopBar(&info);
  C_UiUtility& ui = C_UiUtility::Instance();
  if (ITqvControl* top = ui.TopBar()) top->DoCommand(kCmdTopBar, &info);
  // At setup only the top bar is filled. A later change message also passes the navigation field
  // of the same record to the bottom bar. The record is local, so the pointers are good only
  // during DoCommand.
  if (!withBottomBar) return;
  if (ITqvControl* bottom = ui.BottomBar()) bottom->DoCommand(kCmdNavigationFlag, &info.navigation);
}

void C_InterfacePresenter::OnForeground() {
  C_UiUtility::Instance().m_k15On = 1;
  Log(hmi_presenter_text::kForeground);
  // Exchange reads the old value and stores 0 in one atomic step, so only one caller can see the 1
  // and start the check.
  if (g_firstForeground.exchange(0) == 1) RemoteCalibrationCheck();
}

void C_InterfacePresenter::RemoteCalibrationCheck() {
  BYTE record[kRemoteCalibrationBytes] = {};
  if (Call(FX_REMOTECALIB_GET, record) != TM_SUCCESS) {
    Log(hmi_presenter_text::kRemoteCalibGetFailed);
    return;
  }
  // Both words have to be non-zero. If either is zero, the check ends quietly and leaves the
  // calibration flag as it is.
  if (WordAt(record, kRealDataOffset) == 0 || WordAt(record, kCalibrationAppliedOffset) == 0) return;
  Log(hmi_presenter_text::kRebootedForCalibration);
  // The reset comes before the notification, and a failed reset suppresses the notification.
  if (Call(FX_REMOTECALIB_RESET, nullptr) != TM_SUCCESS) {
    Log(hmi_presenter_text::kCalibResetFailed);
    return;
  }
  Log(hmi_presenter_text::kCalibResetDone);
  Call(FX_HMI_REMOTECALIB_REBOOT_NOTIFY, nullptr);
}

void C_InterfacePresenter::ShowSystemPopup(DWORD popup) {
  SystemPopupRecord record{};
  record.popup = popup;
  WCHAR text[64] = {};
  DWORD value = 0;
  m_client.ClientArbVideoGetPopUpInfo(popup, text, &value);
  record.value = value;
  // The head unit may fill all 64 characters without a terminator: the
  // container gets at most 63 and always its terminator.
  const std::u16string wide = hu::ToUtf16LE(std::wstring_view(text, wcsnlen(text, std::size(text))));
  // copy writes no terminator. A shorter text ends at the zeros that record{} put there, and the
  // next line covers a text that fills the field.
  wide.copy(record.text, std::size(record.text) - 1);
  record.text[std::size(record.text) - 1] = u'\0';
  C_UiUtility& ui = C_UiUtility::Instance();
  if (!ShellBuilt()) return;
  // The layer is opened before its container is looked up and given the record, so keep these two
  // steps in this order.
  ui.OpenPopUp(kPopupLayerSystem, reinterpret_cast<void*>(-1));
  if (ITqvControl* container = ui.Control(kPopupLayerSystem)) container->DoCommand(VIEW_CMD_POPUP_OPEN, &record);
}

void C_InterfacePresenter::HideSystemPopup(DWORD popup) {
  // Only the popup number is filled in. Text and value stay zero, since the close command is sent
  // without asking the client for them.
  SystemPopupRecord record{};
  record.popup = popup;
  C_UiUtility& ui = C_UiUtility::Instance();
  if (!ShellBuilt()) return;
  ui.ClosePopUp(kPopupLayerSystem, reinterpret_cast<void*>(-1));
  if (ITqvControl* container = ui.Control(kPopupLayerSystem)) container->DoCommand(VIEW_CMD_POPUP_CLOSE, &record);
}

// Reads K15 through a request that points at a local variable, then picks one of three branches.
// Only a value of exactly 1 counts as on: 0 and 2 both lead to the exit request, while 1 or a
// failed read forces the key-off.
void C_InterfacePresenter::DecideShutdown() {
  DWORD k15 = 0;
  SignalValueRequest request{};
  request.buffer = &k15;
  if (Call(FX_CAN_GET_K15STATUS, &request) != TM_SUCCESS) {
    Call(FX_HMI_FORCE_KEYOFF, nullptr);
    Log(hmi_presenter_text::kK15Unreadable);
  } else if (k15 != 1) {
    Call(FX_HMI_EXIT_APPLICATION, nullptr);
    Log(hmi_presenter_text::kK15OffExit);
  } else {
    Call(FX_HMI_FORCE_KEYOFF, nullptr);
    Log(hmi_presenter_text::kK15OnForce);
  }
}

void C_InterfacePresenter::OnUnitsChanged() {
  DWORD distance = 0, temperature = 0, contents = 0;
  m_client.GetUnits(&distance, &temperature, &contents);
  Log(hu::ms_wformat(hmi_presenter_text::kUnitsChanged, distance, temperature, contents).c_str());
  // Three separate messages go out, one per unit. SetUpHeadUnit publishes only the distance unit
  // at start.
  Publish(TM_INT_HU_UNITSYSTEM, distance, TM_PUBLISH_POST);
  Publish(TM_INT_HU_TEMPERATUREUNIT, temperature, TM_PUBLISH_POST);
  Publish(TM_INT_HU_CONSUMPTIONUNIT, contents, TM_PUBLISH_POST);
}

void C_InterfacePresenter::OnFormatChanged() {
  // Refreshes the cached pair as well, which FX_HMI_GET_TIMEDATE_FORMAT later returns without
  // asking the client again.
  m_client.GetTimeDateFormat(&m_timeFormat, &m_dateFormat);
  const DWORD composed = ((m_timeFormat & 0xFF) << 8) | (m_dateFormat & 0xFF);
  Log(hu::ms_wformat(hmi_presenter_text::kFormatChanged, m_timeFormat, m_dateFormat, composed).c_str());
  Publish(TM_INT_HU_TIMEDATEFORMAT, composed, TM_PUBLISH_POST);
}

void C_InterfacePresenter::OnLocalTimeChanged() {
  SYSTEMTIME local{};
  LONG hours = 0, minutes = 0;
  // The time and offset are fetched only for the log line. Nothing is published from here.
  m_client.GetPelmarisTime(&local, &hours, &minutes);
  Log(hu::ms_wformat(hmi_presenter_text::kLocalTimeChanged, local.wHour, local.wMinute, hours, minutes).c_str());
}

DWORD C_InterfacePresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_HMI_EXIT_APPLICATION:
      Call(FX_INT_REQUEST_SHUTDOWN, nullptr);
      return TM_SUCCESS;
    case FX_HMI_READY_FOR_SHUTDOWN:
      m_client.ReadyForShutdown();
      Log(hmi_presenter_text::kReadyForShutdown);
      return TM_SUCCESS;
    case FX_HMI_GET_TIMEDATE_FORMAT: {
      if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
      // The caller must provide room for two DWORDs; the time format goes first and the date
      // format second.
      DWORD* formats = static_cast<DWORD*>(parameter);
      formats[0] = m_timeFormat;
      formats[1] = m_dateFormat;
      return TM_SUCCESS;
    }
    case FX_HMI_SHOW_WINDOW:
      Call(FX_INT_SHOW_MAINWINDOW, nullptr);
      return TM_SUCCESS;
    case FX_HMI_RELEASE_VIDEO:
      m_client.ClientArbVideoReleaseToken(kPelmarisVideoItem);
      return TM_SUCCESS;
    case FX_HMI_REQUEST_NAVIGATION:
      m_client.ClientArbVideoRequestToken(kNavigationVideoItem);
      return TM_SUCCESS;
    case FX_HMI_SYSPOPUP_BUTTON: {
      // A missing code is ignored and still answered with success, unlike the format query above,
      // which reports a missing argument.
      if (parameter == nullptr) return TM_SUCCESS;
      const DWORD code = *static_cast<const DWORD*>(parameter);
      if (code == kButtonReleasesScreen1 || code == kButtonReleasesScreen2) {
        m_client.ClientArbVideoReleaseToken(kPelmarisVideoItem);
      }
      m_client.ClientArbVideoPopUpButtonClick(code, 0, 0);
      return TM_SUCCESS;
    }
    case FX_HMI_INIT_COMPLETED:
      // RecordVersion only logs its failures and returns nothing, so a registry problem does not
      // keep AppIsReady from being called.
      RecordVersion();
      Log(hu::ms_wformat(hmi_presenter_text::kInitCompleted, kApplicationVersion).c_str());
      m_client.AppIsReady();
      return TM_SUCCESS;
    default:
      return TM_NOT_MINE;
  }
}

void C_InterfacePresenter::RecordVersion() {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, hmi_presenter_text::kVersionKey, 0, 0, &key);
  if (opened != ERROR_SUCCESS) {
    Log(hu::ms_wformat(hmi_presenter_text::kRegistryOpenFailed, opened).c_str());
    return;
  }
  std::wstring stored;
  const LONG read = hu::RegReadString(HKEY_LOCAL_MACHINE, hmi_presenter_text::kVersionKey,
                                      hmi_presenter_text::kVersionValue, stored);
  // Writing is the default. A failed read and a differing version both lead to it, and only a
  // match turns it off.
  bool write = true;
  if (read != ERROR_SUCCESS) {
    Log(hmi_presenter_text::kVersionFirstTime);
  } else if (stored.substr(0, kVersionChars) == std::wstring(kApplicationVersion).substr(0, kVersionChars)) {
    Log(hmi_presenter_text::kVersionSame);
    write = false;
  }
  if (write) {
    // RegSetValueExW expects the size in bytes, not in characters.
    const LONG written = RegSetValueExW(key, hmi_presenter_text::kVersionValue, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(kApplicationVersion), HU_REG_CB(kApplicationVersion));
    if (written != ERROR_SUCCESS) Log(hu::ms_wformat(hmi_presenter_text::kVersionWriteFailed, written).c_str());
  }
  RegCloseKey(key);
}

// The object comes from a plain new, so the caller takes over its ownership.
CBasePresenter* NewInterfacePresenter() { return new C_InterfacePresenter(); }
