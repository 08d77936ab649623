/*
 * Decides which popup request may occupy the instrument cluster and which the display, and has a
 * worker thread show the winners. Each target has one slot, and a request gets in only with a
 * higher priority than the one held there. Accept fills the slots on the caller's thread and
 * signals an event; Run wakes, ServePopup copies the slots and forwards them through the module
 * callback. Slots and target mask are shared between the threads and guarded by m_lock. Start has
 * to run before a request can wake anything.
 */
#include <hmi/popup_notification.h>

#include <platform/debug.h>
#include <platform/format.h>
#include <platform/text.h>

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr DWORD kTargetIc = 1;
constexpr DWORD kTargetDisplay = 2;
constexpr DWORD kTargetBoth = 3;
constexpr size_t kTargetsWord = HMI_POPUP_REQUEST_WORDS;  // the caller's 14th word
constexpr DWORD kGearShiftKind = 2;
constexpr DWORD kDownshiftPopup = 905;
constexpr DWORD kUpshiftPopup = 910;
constexpr DWORD kStopWaitMs = 5000;

namespace text {
constexpr WCHAR kIcLowPriority[] =
    L"(PopupNotification) INFO - Event %d discarded on Pelm Instrument Cluster due to its low priority\r\n";
constexpr WCHAR kIcNotConfigured[] =
    L"(PopupNotification) INFO - Event %d based on its configuration cannot be shown on Pelm Instrument Cluster\r\n";
constexpr WCHAR kDisplayLowPriority[] =
    L"(PopupNotification) INFO - Event %d discarded on Pelm display due to its low priority\r\n";
constexpr WCHAR kDisplayNotConfigured[] =
    L"(PopupNotification) INFO - Event %d based on its configuration cannot be shown on Pelm display\r\n";
constexpr WCHAR kIcRestored[] = L"(PopupNotification) INFO - IC popup context restored.\r\n";
constexpr WCHAR kShowOnIc[] = L"(PopupNotificationPresenter) - Show on IC for popup ID %d is required...\r\n";
constexpr WCHAR kRetrievedText[] = L"(PopupNotificationPresenter) - Retrieved text of the popup is %s\r\n";
constexpr WCHAR kIcSendFailed[] =
    L"(PopupNotificationPresenter) ERROR - An error occurred while calling FX_CAN_SEND_ICPOPUP_REQ\r\n";
constexpr WCHAR kConvertFailed[] =
    L"(PopupNotificationPresenter) ERROR - An error occurred while converting the text of the popup with ID %d\r\n";
constexpr WCHAR kTextFailed[] =
    L"(PopupNotificationPresenter) ERROR - An error occurred while trying to retrieve the text of the popup with ID "
    L"%d\r\n";
constexpr WCHAR kShowOnDisplay[] = L"(PopupNotificationPresenter) - Show on Pelm Display is required...\r\n";
constexpr WCHAR kGearShift[] = L"(PopupNotificationPresenter) - GSI Popup has been requested...\r\n";
constexpr WCHAR kBackground[] =
    L"(PopupNotifPres) - Popup has not been shown on the Pelm display as TQV is in background.\r\n";
constexpr WCHAR kDisplayOff[] =
    L"(PopupNotifPres) - Popup cannot be considered as shown on the Pelm display as the display is turned off.\r\n";
constexpr WCHAR kSystemPopup[] =
    L"(PopupNotifPres) - Popup has not been shown on the Pelm display due to S.E.M. requirements.\r\n";
constexpr WCHAR kRebootNotice[] =
    L"(PopupNotifPres) - Popup has not been shown on the Pelm display as the pending reboot popup for remote "
    L"calibration is currently displayed.\r\n";
constexpr WCHAR kShowFailed[] = L"(PopupNotifPres) - An error occurred while calling FX_HMI_SHOWPOPUP.\r\n";
constexpr WCHAR kUpshiftFailed[] =
    L"(PopupNotifPres) - An error occurred while calling FX_HMI_SHOWPOPUP_UPSHIFTGEAR.\r\n";
constexpr WCHAR kDownshiftFailed[] =
    L"(PopupNotifPres) - An error occurred while calling FX_HMI_SHOWPOPUP_DOWNSHIFTGEAR.\r\n";
constexpr WCHAR kStopTimeout[] =
    L"(PopupNotification) WARNING - Timeout occurred trying to stop the Popup Notification Thread\r\n";
constexpr WCHAR kStopFailed[] =
    L"(PopupNotification) ERROR - An error occurred trying to stop the Popup Notification Thread\r\n";
}  // namespace text

void Log(const WCHAR* line) { OutputDebugStringW(line); }
void Log(const std::wstring& line) { OutputDebugStringW(line.c_str()); }

// A suggestion's popup by its direction: 905 down, 910 up (0: not a suggestion).
DWORD GearPopup(HmiPopupRequest& copy) {
  // Writes the chosen popup into the caller's copy, so the text lookup that follows asks for 905
  // or 910 and not the ID first sent. With kind 2 and direction 1 it sets and returns 910; with
  // direction 3 it returns 0 and leaves popupId alone.
  if (copy.kind != kGearShiftKind) return 0;
  if (copy.gearDirection == 2) copy.popupId = kDownshiftPopup;
  if (copy.gearDirection == 1) copy.popupId = kUpshiftPopup;
  return copy.gearDirection == 1 || copy.gearDirection == 2 ? copy.popupId : 0;
}

// The gear-shift code of the copies served: display alone 3 (905) or 4
// (910); cluster alone 1 (905) or 2 (910); both 5 (905, 905), 6 (910, 910),
// 2 (display 905, cluster 910), 1 (display 910, cluster 905); 0 none.
DWORD GearCode(DWORD targets, DWORD displayGear, DWORD icGear) {
  // A target counts only when its bit is set and its copy held a suggestion. Targets 3 with
  // displayGear 905 and icGear 0 therefore gives 3, the same as the display alone.
  const bool display = (targets & kTargetDisplay) != 0 && displayGear != 0;
  const bool ic = (targets & kTargetIc) != 0 && icGear != 0;
  if (display && ic) {
    if (displayGear == icGear) return displayGear == kDownshiftPopup ? 5 : 6;
    return displayGear == kDownshiftPopup ? 2 : 1;
  }
  if (display) return displayGear == kDownshiftPopup ? 3 : 4;
  if (ic) return icGear == kDownshiftPopup ? 1 : 2;
  return 0;
}

}  // namespace

PopupNotificationPresenter::PopupNotificationPresenter() { InitializeCriticalSection(&m_lock); }

PopupNotificationPresenter::~PopupNotificationPresenter() {
  // Has to come first because the thread enters m_lock while it serves a popup.
  Stop();
  DeleteCriticalSection(&m_lock);
}

DWORD PopupNotificationPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  return TM_SUCCESS;
}

// Start copies m_pfnCallback into m_threadCallback, and that copy then serves the thread as well
// as Accept and CloseDisplay. Once Start has taken a non-null callback, a later change of
// m_pfnCallback is seen only after the next Start. With neither pointer set the answer is
// TM_ERR_GENERIC_ERROR, which callers handle like a refusal.
DWORD PopupNotificationPresenter::Call(DWORD functionId, void* parameter) const {
  FxCallback callback = m_threadCallback != nullptr ? m_threadCallback : m_pfnCallback;
  return callback != nullptr ? callback(functionId, parameter) : TM_ERR_GENERIC_ERROR;
}

DWORD PopupNotificationPresenter::HandleMessage(UINT messageId, LPARAM) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: return TM_SUCCESS;
    case TM_INT_STARTMODULE: return Start();
    case TM_INT_STOPMODULE: return Stop();
    default: return TM_ERR_GENERIC_ERROR;
  }
}

DWORD PopupNotificationPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_POPUP_SHOW_EVENT:
    case FX_POPUP_SHOW_EVENT_2:
      return Accept(static_cast<DWORD*>(parameter));
    case FX_POPUP_CLOSE:
    case FX_POPUP_CLOSE_2:
    case FX_POPUP_CLOSE_3:
      return CloseDisplay(1);
    case FX_POPUP_IC_CONTEXT_RESTORE:
      return RestoreIcContext();
    default:
      return TM_NOT_MINE;
  }
}

HmiPopupRequest PopupNotificationPresenter::IcSlot() const {
  EnterCriticalSection(&m_lock);
  const HmiPopupRequest slot = m_icSlot;
  LeaveCriticalSection(&m_lock);
  return slot;
}

HmiPopupRequest PopupNotificationPresenter::DisplaySlot() const {
  EnterCriticalSection(&m_lock);
  const HmiPopupRequest slot = m_displaySlot;
  LeaveCriticalSection(&m_lock);
  return slot;
}

// record: the 13 words of the request and the caller's 14th, the targets.
DWORD PopupNotificationPresenter::Accept(DWORD* record) {
  if (record == nullptr) return TM_ERR_MISSING_ARGUMENT;
  HmiPopupRequest request{};
  std::memcpy(&request, record, sizeof request);
  const LONG priority = static_cast<LONG>(request.priority);
  DWORD targets = 0;
  bool icDiscarded = false, displayDiscarded = false;
  DWORD frozenToken = 0;
  bool replacedFrozen = false;

  // Both slots and m_targets change in one locked section, so ServePopup can't pair a new mask
  // with old slots.
  EnterCriticalSection(&m_lock);
  if (request.showOnIc != 0) {
    // Only a strictly higher priority replaces the holder: against a slot of priority 5, a request
    // of 5 is discarded and one of 6 gets in.
    if (request.priority <= m_icSlot.priority) {
      Log(hu::ms_wformat(text::kIcLowPriority, priority));
      icDiscarded = true;
    } else {
      targets = kTargetIc;
      // The token has to be saved before the slot is overwritten, as it is needed for the call
      // after the lock is released.
      if (m_icSlot.frozenInfo != 0) {
        replacedFrozen = true;
        frozenToken = m_icSlot.token;
      }
      m_icSlot = request;
    }
  } else {
    Log(hu::ms_wformat(text::kIcNotConfigured, priority));
  }
  if (request.showOnDisplay != 0) {
    if (request.priority <= m_displaySlot.priority) {
      Log(hu::ms_wformat(text::kDisplayLowPriority, priority));
      displayDiscarded = true;
    } else {
      targets = targets == kTargetIc ? kTargetBoth : kTargetDisplay;
      m_displaySlot = request;
    }
  } else {
    Log(hu::ms_wformat(text::kDisplayNotConfigured, priority));
  }
  // A request that won nothing leaves the mask alone, so a wake-up still pending serves the
  // earlier winner.
  if (targets != 0) m_targets = targets;
  LeaveCriticalSection(&m_lock);

  // The replaced request's frozen event information is let go (outside the lock).
  if (replacedFrozen) Call(FX_MISSIONSUMMARY_CLEAR_EVT_INFO, &frozenToken);
  if (targets != 0) {
    // The test and SetEvent share one locked section because Run clears m_popupEvent under the
    // same lock before closing the handle; otherwise a closed handle could be signalled. Without a
    // running thread the event is null and the request just stays in its slot.
    EnterCriticalSection(&m_lock);
    if (m_popupEvent != nullptr) SetEvent(m_popupEvent);
    LeaveCriticalSection(&m_lock);
    record[kTargetsWord] = targets;
    return TM_SUCCESS;
  }
  // Reached only when no slot was won. A request accepted by one target and discarded by the other
  // has already returned TM_SUCCESS, and the caller can tell that from the target word alone.
  if (icDiscarded && displayDiscarded) return TM_ERR_POPUP_DISCARDED_BOTH;
  if (icDiscarded) return TM_ERR_POPUP_DISCARDED_IC;
  if (displayDiscarded) return TM_ERR_POPUP_DISCARDED_DISPLAY;
  return TM_ERR_POPUP_NO_TARGET;
}

// value 1: a caller closes the popup; 0: the thread gives up one not shown.
DWORD PopupNotificationPresenter::CloseDisplay(DWORD value) {
  // The hide call is made without holding the lock and its answer is ignored, so the slot is
  // emptied even if the hiding fails.
  Call(FX_HMI_HIDEPOPUP, &value);
  EnterCriticalSection(&m_lock);
  m_displaySlot = {};
  LeaveCriticalSection(&m_lock);
  return TM_SUCCESS;
}

DWORD PopupNotificationPresenter::RestoreIcContext() {
  EnterCriticalSection(&m_lock);
  m_icSlot = {};
  LeaveCriticalSection(&m_lock);
  Log(text::kIcRestored);
  return TM_SUCCESS;
}

DWORD PopupNotificationPresenter::Start() {
  if (m_running != 0) return TM_ERR_GENERIC_ERROR;
  m_threadCallback = m_pfnCallback;
  // Both events reset themselves when a wait takes them. Several requests accepted while the
  // thread is busy therefore lead to one further ServePopup, which reads the slots as they are by
  // then.
  HANDLE stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE popupEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EnterCriticalSection(&m_lock);
  m_stopEvent = stopEvent;
  m_popupEvent = popupEvent;
  LeaveCriticalSection(&m_lock);
  if (stopEvent != nullptr && popupEvent != nullptr) {
    // Created suspended so that m_thread and m_running are set before any of Run executes.
    m_thread = CreateThread(nullptr, 0, &PopupNotificationPresenter::ThreadProc, this, CREATE_SUSPENDED, &m_threadId);
  }
  // The locals still hold whichever events were created. The members are cleared first, so Accept
  // can't signal a handle that is about to be closed.
  if (stopEvent == nullptr || popupEvent == nullptr || m_thread == nullptr) {
    ForgetEvents();
    if (stopEvent != nullptr) CloseHandle(stopEvent);
    if (popupEvent != nullptr) CloseHandle(popupEvent);
    return TM_ERR_GENERIC_ERROR;
  }
  m_running = 1;
  ResumeThread(m_thread);
  return TM_SUCCESS;
}

DWORD PopupNotificationPresenter::Stop() {
  if (m_running == 0 || m_thread == nullptr) return TM_ERR_GENERIC_ERROR;
  SetEvent(m_stopEvent);
  const DWORD waited = WaitForSingleObject(m_thread, kStopWaitMs);
  DWORD answer = TM_SUCCESS;
  if (waited == WAIT_TIMEOUT) {
    Log(text::kStopTimeout);
    answer = TM_ERR_GENERIC_ERROR;
  } else if (waited != WAIT_OBJECT_0) {
    Log(text::kStopFailed);
    answer = TM_ERR_GENERIC_ERROR;
  }
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_running = 0;
  ForgetEvents();
  return answer;
}

// The thread closes its events as it ends; the presenter forgets them.
void PopupNotificationPresenter::ForgetEvents() {
  // Only the members are cleared, no handle is closed: closing belongs to Run, or to Start when
  // the thread could not be created.
  EnterCriticalSection(&m_lock);
  m_stopEvent = m_popupEvent = nullptr;
  LeaveCriticalSection(&m_lock);
}

DWORD WINAPI PopupNotificationPresenter::ThreadProc(LPVOID self) {
  return static_cast<PopupNotificationPresenter*>(self)->Run();
}

DWORD PopupNotificationPresenter::Run() {
  EnterCriticalSection(&m_lock);
  // Local copies keep the handles usable after Stop has cleared the members. The order matters:
  // when both are signalled, the wait reports the lowest index, so a stop goes before a waiting
  // popup.
  const HANDLE events[] = {m_stopEvent, m_popupEvent};
  LeaveCriticalSection(&m_lock);
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    // Index 1 is the popup event. Every other result ends the loop, a failed wait included, so an
    // error can't turn into a busy loop.
    if (woken != WAIT_OBJECT_0 + 1) break;
    ServePopup();
  }
  // Accept no longer signals the popup event once Stop has forgotten it.
  EnterCriticalSection(&m_lock);
  m_popupEvent = nullptr;
  LeaveCriticalSection(&m_lock);
  const bool closed = CloseHandle(events[0]) && CloseHandle(events[1]);
  return closed ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

void PopupNotificationPresenter::ServePopup() {
  // Works on copies so that the lock is not held during the calls below, and Accept can take new
  // requests meanwhile.
  EnterCriticalSection(&m_lock);
  const DWORD targets = m_targets;
  HmiPopupRequest ic = m_icSlot;
  HmiPopupRequest display = m_displaySlot;
  LeaveCriticalSection(&m_lock);

  // Has to come before ShowOnIc and ShowOnDisplay, because GearPopup may rewrite popupId in the
  // copies; the slots keep the ID the caller sent.
  const DWORD icGear = (targets & kTargetIc) != 0 ? GearPopup(ic) : 0;
  const DWORD displayGear = (targets & kTargetDisplay) != 0 ? GearPopup(display) : 0;
  const DWORD code = GearCode(targets, displayGear, icGear);
  if ((targets & kTargetIc) != 0) ShowOnIc(ic);
  if ((targets & kTargetDisplay) != 0) {
    ShowOnDisplay(display, code);
  } else if (targets == kTargetIc) {
    CloseDisplay(0);
  }
}

void PopupNotificationPresenter::ShowOnIc(const HmiPopupRequest& request) {
  Log(hu::ms_wformat(text::kShowOnIc, static_cast<LONG>(request.popupId)));
  HmiPopupTextRequest textRequest{};
  textRequest.popup = request.popupId;
  if (Call(FX_HMI_GET_POPUP_TEXT, &textRequest) != TM_SUCCESS) {
    Log(hu::ms_wformat(text::kTextFailed, static_cast<LONG>(request.popupId)));
    return;
  }
  const std::wstring wide = hu::FromUtf16LE(textRequest.text, HMI_POPUP_TEXT_CHARS);
  Log(hu::ms_wformat(text::kRetrievedText, wide.c_str()));
  _tagICPopupInfoStruct info{};
  std::memcpy(info.popupRecord, &request, sizeof info.popupRecord);
  // The cluster's texts are single-byte (Windows-1252), cut to the field.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), info.text,
                                        static_cast<int>(sizeof info.text - 1), nullptr, nullptr);
  // A result of 0 means failure unless there was nothing to convert, so the empty text is told
  // apart here and goes on to the cluster as an empty string.
  if (bytes == 0 && !wide.empty()) {
    Log(hu::ms_wformat(text::kConvertFailed, static_cast<LONG>(request.popupId)));
    return;
  }
  // The length was passed explicitly, so WideCharToMultiByte writes no terminator; the byte held
  // back in the size above leaves room for it. A text of 20 bytes gets its zero at index 20.
  info.text[bytes] = '\0';
  info.requestFlag = 1;
  if (Call(FX_CAN_SEND_ICPOPUP_REQ, &info) != TM_SUCCESS) Log(text::kIcSendFailed);
}

void PopupNotificationPresenter::ShowOnDisplay(const HmiPopupRequest& request, DWORD gearCode) {
  Log(text::kShowOnDisplay);
  HmiPopupRequest copy = request;
  DWORD function = FX_HMI_SHOWPOPUP;
  if (gearCode != 0) {
    Log(text::kGearShift);
    if (gearCode == 1 || gearCode == 2) return;  // the suggestion is the cluster's only
    // Codes 1 and 2 have returned, so what is not 3 or 5 is 4 or 6, an upshift.
    function = gearCode == 3 || gearCode == 5 ? FX_HMI_SHOWPOPUP_DOWNSHIFTGEAR : FX_HMI_SHOWPOPUP_UPSHIFTGEAR;
  }
  const DWORD answer = Call(function, &copy);
  // A shown popup keeps its slot, so requests of equal or lower priority are discarded until
  // CloseDisplay runs.
  if (answer == TM_SUCCESS) return;
  switch (answer) {
    case TM_ERR_POPUP_K15_OFF: Log(text::kBackground); break;
    case TM_ERR_POPUP_DISPLAY_OFF: Log(text::kDisplayOff); break;
    case TM_ERR_SYSPOPUP_IN_FRONT: Log(text::kSystemPopup); break;
    case TM_ERR_POPUP_REBOOT_NOTICE_UP: Log(text::kRebootNotice); break;
    default:
      Log(function == FX_HMI_SHOWPOPUP                ? text::kShowFailed
          : function == FX_HMI_SHOWPOPUP_UPSHIFTGEAR ? text::kUpshiftFailed
                                                      : text::kDownshiftFailed);
      break;
  }
  // A refused popup leaves the display to the next one, of any priority.
  CloseDisplay(0);
}

// ---- facade ---------------------------------------------------------------------------

CPopupNotificationModuleFacade::CPopupNotificationModuleFacade()
    : CModuleFacade(L"__POPUPNOTIFICATIONFACADEAPPLICATION_WINDOW_CLASS__", L"POPUPNOTIFICATIONFACADEAPPLICATIONINIT",
                    WndProc, {new (std::nothrow) PopupNotificationPresenter()}) {}

void CPopupNotificationModuleFacade::SetOutputWindow(HWND outputWindow) {
  if (CBasePresenter* presenter = CModuleFacade::Presenter(0)) presenter->SetOutputWindow(outputWindow);
}

PopupNotificationPresenter* CPopupNotificationModuleFacade::Presenter() const {
  // The cast holds because the constructor registers a single presenter, of this type, at index 0.
  return static_cast<PopupNotificationPresenter*>(CModuleFacade::Presenter(0));
}

LRESULT CALLBACK CPopupNotificationModuleFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FacadeWindowProc(window, message, wParam, lParam, TM_ERR_GENERIC_ERROR);
}
