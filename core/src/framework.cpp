// The presenter and facade framework: registry operations of a presenter
// and the facade contract shared by every facade.
#include <tqv/framework.h>

#include <algorithm>

#include "core_texts.h"

namespace {

// How long one plain wait lasts before sent messages are looked at again.
constexpr DWORD kServeSentSliceMs = 10;

}  // namespace

// Waits in slices of at most 10 ms and serves sent messages between them, so another thread
// blocked in SendMessage to this one cannot deadlock with it. A 25 ms wait on an object that stays
// unsignalled runs as slices of about 10, 10 and 5 ms.
DWORD WaitServingSentMessages(HANDLE object, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);  // runs what was sent; leaves what was posted
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    const DWORD elapsed = GetTickCount() - start;
    // Serving a sent message can take longer than the whole timeout. The minimum then makes `left`
    // 0 instead of wrapping to a huge value, and the object is still tested once.
    const DWORD left = milliseconds == INFINITE ? INFINITE : milliseconds - std::min(elapsed, milliseconds);
    const DWORD waited = WaitForSingleObject(object, std::min(left, kServeSentSliceMs));
    // Anything but a timeout, a failed wait included, ends the loop at once. A timeout is reported
    // only when the slice just waited covered all that was left.
    if (waited != WAIT_TIMEOUT || left <= kServeSentSliceMs) return waited;
  }
}

// ---- CBasePresenter ----------------------------------------------------------

DWORD CBasePresenter::Subscribe(UINT messageId) {
  // Sent, not posted, so the caller blocks until the registry window has answered and gets that
  // answer back.
  return static_cast<DWORD>(SendMessage(m_hRegistryWindow, TM_INT_SUBSCRIBE,
                                        reinterpret_cast<WPARAM>(this), static_cast<LPARAM>(messageId)));
}

BOOL CBasePresenter::Unsubscribe(UINT messageId) {
  // Posted, so TRUE means only that the request was queued. Messages of this kind can still arrive
  // until the registry window has handled it.
  return PostMessage(m_hRegistryWindow, TM_INT_UNSUBSCRIBE, reinterpret_cast<WPARAM>(this),
                     static_cast<LPARAM>(messageId));
}

DWORD CBasePresenter::RegisterAsPublisher(UINT messageId) {
  return static_cast<DWORD>(SendMessage(m_hRegistryWindow, TM_INT_REGISTERPUBLISHER,
                                        reinterpret_cast<WPARAM>(this), static_cast<LPARAM>(messageId)));
}

// A posted message is handled after this returns, so whatever `data` points to must outlive the
// call. A sent one has been handled by the registry window on return. Any other mode is ignored.
void CBasePresenter::Publish(UINT messageId, LPARAM data, DWORD mode) {
  if (mode == TM_PUBLISH_POST) {
    PostMessage(m_hRegistryWindow, TM_INT_PUBLISH_POST, messageId, data);
  } else if (mode == TM_PUBLISH_SEND) {
    SendMessage(m_hRegistryWindow, TM_INT_PUBLISH_SEND, messageId, data);
  }
}

void CBasePresenter::GetFacadeWindowHandle(HWND* facadeWindow) const {
  if (facadeWindow == nullptr) {
    OutputDebugStringW(tqv_text::kNullFacadeWindowArgument);
    return;
  }
  *facadeWindow = m_hFacadeWindow;
}

// ---- CModuleFacade -------------------------------------------------------------

CModuleFacade::CModuleFacade(LPCWSTR className, LPCWSTR windowName, WNDPROC windowProcedure,
                             std::vector<CBasePresenter*> presenters)
    : m_className(className),
      m_windowName(windowName),
      m_windowProcedure(windowProcedure),
      m_presenters(std::move(presenters)) {}

CModuleFacade::~CModuleFacade() {
  // Detaches the window before the presenters go: a message arriving later finds no facade and
  // gets the "no facade" answer instead of reaching a deleted object.
  if (m_hFacadeWindow != nullptr) SetWindowLong(m_hFacadeWindow, GWL_USERDATA, 0);
  DestroyPresenters();
  // The facade thread only ran an empty loop for this facade.
  if (m_threadId != 0) PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
}

// Presenters get the registry window before their own Init, so they can already subscribe there. A
// failure returns the system's error code, and success returns TM_SUCCESS.
DWORD CModuleFacade::Init(HWND mainWindow) {
  m_hMainWindow = mainWindow;
  for (CBasePresenter* presenter : m_presenters) {
    if (presenter != nullptr) presenter->SetRegistryWindow(mainWindow);
  }

  WNDCLASS windowClass = {};
  windowClass.lpfnWndProc = m_windowProcedure;
  windowClass.hInstance = GetModuleHandle(static_cast<LPCWSTR>(nullptr));
  windowClass.lpszClassName = m_className;
  // Fails when a class of this name is already registered in the process, so each facade needs its
  // own class name.
  if (RegisterClass(&windowClass) == 0) return GetLastError();

  HWND window = CreateWindow(m_className, m_windowName, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return GetLastError();
  m_hFacadeWindow = window;

  // Set only after CreateWindow has returned, so messages sent during creation find no facade. It
  // has to precede the presenters' Init, so that messages arriving during it can be delivered.
  SetWindowLong(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  for (CBasePresenter* presenter : m_presenters) {
    // The presenters' answers are not looked at, so Init succeeds even if one of them fails.
    if (presenter != nullptr) presenter->Init(window);
  }

  // Only the identifier is kept, since the destructor needs it to post WM_QUIT. A thread that
  // cannot be created does not change the answer.
  HANDLE thread = CreateThread(nullptr, 0, FacadeThreadProc, nullptr, 0, &m_threadId);
  if (thread != nullptr) CloseHandle(thread);
  return TM_SUCCESS;
}

// No window belongs to this thread: it only runs an empty loop until the
// process ends.
DWORD WINAPI CModuleFacade::FacadeThreadProc(LPVOID) {
  MSG message;
  // The destructor's WM_QUIT makes GetMessage return 0, which ends the loop and the thread.
  while (GetMessage(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  return static_cast<DWORD>(message.wParam);
}

void CModuleFacade::SetCallback(FxCallback callback) {
  for (CBasePresenter* presenter : m_presenters) {
    if (presenter != nullptr) presenter->SetCallback(callback);
  }
}

// Runs from the window procedure and from the destructor. Entries are set to null but stay in the
// list, so a second run deletes nothing, and the other loops skip them.
void CModuleFacade::DestroyPresenters() {
  for (CBasePresenter*& presenter : m_presenters) {
    delete presenter;
    presenter = nullptr;
  }
}

// Asks the presenters in order and stops at the first that takes the function, even if its answer
// is an error. If the first answers 1173 and the second 1175, the result is 1175 and a third is
// not asked.
DWORD CModuleFacade::OfferFunction(DWORD id, void* parameter, bool passOn2) const {
  DWORD answer = TM_NOT_MINE;
  for (CBasePresenter* presenter : m_presenters) {
    if (presenter == nullptr) continue;
    answer = presenter->HandleFunction(id, parameter);
    // With `passOn2` a TM_NOT_MINE_2 also moves on to the next presenter. If all decline, the last
    // one's refusal is returned, which may be either value.
    const bool notMine = answer == TM_NOT_MINE || (passOn2 && answer == TM_NOT_MINE_2);
    if (!notMine) break;
  }
  return answer;
}

// Start, stop and configure go to every presenter, even after one fails, and a single success is
// enough: success, failure, failure gives TM_SUCCESS. `parameter` is not passed on with these
// commands. Other identifiers are offered in turn.
DWORD CModuleFacade::CommandEveryPresenter(DWORD id, void* parameter) const {
  const UINT message = PresenterMessageOf(id);
  if (message == 0) return OfferFunction(id, parameter, true);
  bool anySucceeded = false;
  for (CBasePresenter* presenter : m_presenters) {
    if (presenter != nullptr && presenter->HandleMessage(message, 0) == TM_SUCCESS) anySucceeded = true;
  }
  return anySucceeded ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// Deals with the first presenter only. If it is gone, commands answer TM_ERR_GENERIC_ERROR and
// other functions TM_NOT_MINE.
DWORD CModuleFacade::CommandSolePresenter(DWORD id, void* parameter) const {
  CBasePresenter* presenter = Presenter(0);
  if (const UINT message = PresenterMessageOf(id)) {
    return presenter != nullptr && presenter->HandleMessage(message, 0) == TM_SUCCESS ? TM_SUCCESS
                                                                                       : TM_ERR_GENERIC_ERROR;
  }
  return presenter != nullptr ? presenter->HandleFunction(id, parameter) : TM_NOT_MINE;
}

LRESULT CModuleFacade::OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) {
  // The presenter's answer is dropped: a sender learns that the message was delivered, not how it
  // went.
  presenter->HandleMessage(message, data);
  return TM_SUCCESS;
}

LRESULT CModuleFacade::OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CModuleFacade::FacadeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT noFacadeAnswer, LRESULT unknownPresenterAnswer) {
  auto* facade = reinterpret_cast<CModuleFacade*>(GetWindowLong(window, GWL_USERDATA));
  if (message == WM_CLOSE || message == WM_DESTROY) {
    // Handled before the null check, so the quit message is posted even without a facade. WM_CLOSE
    // does not reach DefWindowProc, which would destroy the window; the facade object lives on
    // with its presenters deleted.
    PostQuitMessage(0);
    if (facade != nullptr) facade->DestroyPresenters();
    return TM_SUCCESS;
  }
  if (facade == nullptr) return noFacadeAnswer;
  if (IsModuleMessage(message)) {
    // Deliver only to a presenter this facade still owns: a message posted
    // before its presenter was destroyed must not reach the deleted object.
    auto* presenter = reinterpret_cast<CBasePresenter*>(wParam);
    const auto& owned = facade->m_presenters;
    // The pointer is only compared, not followed, until it is found. Null needs its own test
    // because destroyed presenters leave null entries, which the search would match.
    if (presenter == nullptr || std::find(owned.begin(), owned.end(), presenter) == owned.end()) {
      return unknownPresenterAnswer;
    }
    return facade->OnModuleMessage(presenter, message, lParam);
  }
  return facade->OnOtherMessage(window, message, wParam, lParam);
}

// Returns 0 for anything that is not a presenter command; the two Command functions rely on this
// to tell commands from ordinary functions.
UINT PresenterMessageOf(DWORD command) {
  switch (command) {
    case FX_INT_STARTPRESENTER: return TM_INT_STARTMODULE;
    case FX_INT_STOPPRESENTER: return TM_INT_STOPMODULE;
    case FX_INT_CONFIGUREPRESENTER: return TM_INT_CONFIGUREMODULE;
    default: return 0;
  }
}

// ---- handles -------------------------------------------------------------------

bool IsValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
