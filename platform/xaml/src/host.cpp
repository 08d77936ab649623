// Visual hosts: a page in a layer window on the thread that created it.
// The window's hook sees every window message first; mouse buttons go to
// the page; the runtime's own messages (queued events, Loaded, jobs of
// other threads, the end of a dialog) are not shown to the hook.
#include "runtime.h"

#include <platform/clock.h>
#include <platform/kernel.h>
#include <platform/winuser.h>

#include <condition_variable>
#include <thread>

namespace xrt {
namespace {

constexpr wchar_t kWindowClass[] = L"XRVisualHostWindow";
// These three messages are private to the host window and HostProc answers them before it reaches
// the hook.
constexpr UINT kMsgDrain = 0xC7F0;  // run the host's queued jobs
constexpr UINT kMsgWake = 0xC7F1;   // a dialog loop looks at its end flag
constexpr UINT kMsgRun = 0xC7F2;    // a job sent by another thread (lParam: Job*)

// Shared by the waiting caller and the helper thread through a shared_ptr, so whichever finishes
// last frees it. The lock guards done.
struct Job {
  std::function<void()> fn;
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  // Tells a job that ran from a send that returned without reaching HostProc, for example because
  // the window was gone; done is set in both cases.
  bool ran = false;
};

Host* HostOfWindow(HWND hwnd) { return reinterpret_cast<Host*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

// Detaches the page from its host and drops queued work. It runs from WM_DESTROY and again from
// the destructor; the second call finds root empty and only clears lists that are already empty.
void ReleaseTree(Host* h) {
  h->destroyed = true;
  h->pending.clear();
  h->loadQueue.clear();
  h->pressed.Reset();
  h->focused = nullptr;
  if (h->root) {
    // This local reference keeps the tree alive for the walk below, because resetting h->root may
    // drop the last other one.
    NodeRef root = h->root;
    h->root.Reset();
    root->host = nullptr;
    std::vector<Node*> stack{root.get()};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      // Nodes may outlive the host through references held elsewhere, so they must not go on
      // counting as loaded.
      n->loaded = false;
      n->loadQueued = false;
      for (Node* c : LogicalChildren(n)) stack.push_back(c);
    }
    Touch();
  }
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return 0;
  }
  Host* h = HostOfWindow(hwnd);
  // The slot is empty until WM_CREATE fills it, and again once the destructor has cleared it.
  // Messages in those spans get the default handling.
  if (h == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case kMsgDrain:
      h->Drain();
      return 0;
    case kMsgWake:
      // Nothing to do: the message's arrival makes GetMessage return, and StartDialog then tests
      // its end flag again.
      return 0;
    case WM_TIMER:
      // Timers with another id belong to the application and go on to the hook.
      if (wParam != kRepeatTimer) break;
      {
        Locked guard;
        RepeatTick(h);
      }
      return 0;
    case kMsgRun: {
      // Events queued before the job come first, as they would before a
      // person's next action.
      h->Drain();
      // The pointer stays valid even if the caller has given up waiting, since the sending thread
      // holds the job until SendMessage returns.
      auto* job = reinterpret_cast<Job*>(lParam);
      job->fn();
      return 1;
    }
    default:
      break;
  }
  if (h->hook != nullptr) {
    LRESULT result = 0;
    // A nonzero return means the hook has dealt with the message: its result is the answer, and
    // neither the page nor DefWindowProc sees it.
    if (h->hook(h->user, hwnd, msg, wParam, lParam, &result)) return result;
  }
  // The SHORT casts keep the sign: a low word of 0xFFFF is x = -1, not 65535, as happens left of
  // the window's origin.
  double x = static_cast<SHORT>(LOWORD(lParam));
  double y = static_cast<SHORT>(HIWORD(lParam));
  switch (msg) {
    case WM_LBUTTONDOWN: {
      Locked guard;
      MouseDown(h, x, y);
      return 0;
    }
    case WM_LBUTTONUP: {
      Locked guard;
      MouseUp(h, x, y);
      return 0;
    }
    case WM_MOUSEMOVE: {
      Locked guard;
      MouseMove(h, x, y);
      return 0;
    }
    case WM_DESTROY: {
      Locked guard;
      ReleaseTree(h);
      // Lets a running StartDialog loop finish when its window goes away without EndDialog.
      h->ending = true;
      break;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterWindowClass() {
  static std::once_flag once;
  // A class name can be registered once per module, while hosts may be created repeatedly and from
  // several threads.
  std::call_once(once, [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = kWindowClass;
    (void)RegisterClass(&wc);
  });
}

}  // namespace

// The creating thread becomes the owner; StartDialog, DestroyWindow and RunOnHostThread compare
// against this id.
Host::Host() { threadId = GetCurrentThreadId(); }

Host::~Host() {
  Locked guard;
  std::erase(R().hosts, this);
  ReleaseTree(this);
  if (hwnd != nullptr && IsWindow(hwnd)) {
    // Cleared before the window is destroyed, so the WM_DESTROY that follows finds no host and
    // cannot reach an object that is being deleted.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    // A window can be destroyed only by the thread that created it. From another thread WM_CLOSE
    // is posted instead, and its default handling destroys the window over there.
    if (GetCurrentThreadId() == threadId) ::DestroyWindow(hwnd);
    else PostMessage(hwnd, WM_CLOSE, 0, 0);
  }
}

HRESULT Host::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(riid == IID_IUnknown) && !(riid == IID_IXRVisualHost)) return E_NOINTERFACE;
  *out = static_cast<IXRVisualHost*>(this);
  AddRef();
  return S_OK;
}

ULONG Host::AddRef() { return ++refs; }

ULONG Host::Release() {
  ULONG left = --refs;
  if (left == 0) delete this;
  return left;
}

HRESULT Host::GetRootElement(IXRFrameworkElement** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Locked guard;
  // The root is gone once the window has been destroyed, though the host object may still be
  // referenced.
  if (!root) return E_FAIL;
  return root->Hand(IID_IXRFrameworkElement, reinterpret_cast<void**>(out));
}

HRESULT Host::GetContainerHWND(HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = hwnd;
  return hwnd != nullptr ? S_OK : E_FAIL;
}

HRESULT Host::ShowWindow() {
  if (destroyed) return XR_E_INVALID_STATE;
  ::ShowWindow(hwnd, SW_SHOW);
  return S_OK;
}

HRESULT Host::HideWindow() {
  if (destroyed) return XR_E_INVALID_STATE;
  ::ShowWindow(hwnd, SW_HIDE);
  return S_OK;
}

// Runs a nested message loop until EndDialog, the window's destruction, WM_QUIT or a GetMessage
// error. If EndDialog came first, the loop is skipped and its code is returned at once.
HRESULT Host::StartDialog(UINT* exitCode) {
  // GetMessage fetches messages of the calling thread alone, so a loop elsewhere would not serve
  // this window.
  if (GetCurrentThreadId() != threadId) return XR_E_INVALID_THREAD_ACCESS;
  if (destroyed) return XR_E_INVALID_STATE;
  MSG msg;
  while (!ending) {
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT was meant for the whole thread; posting it again lets the outer loop end too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  Locked guard;
  if (exitCode != nullptr) *exitCode = endCode;
  // Resets the flag so that the dialog can be started again. A destroyed host keeps it set.
  if (!destroyed) ending = false;
  return S_OK;
}

HRESULT Host::EndDialog(UINT exitCode) {
  {
    Locked guard;
    if (destroyed) return XR_E_INVALID_STATE;
    endCode = exitCode;
    ending = true;
  }
  // The loop may be blocked in GetMessage and would not notice the flag without a message.
  PostMessage(hwnd, kMsgWake, 0, 0);
  return S_OK;
}

// The tree is released by the WM_DESTROY this causes; the Host object itself lives on until its
// last Release.
HRESULT Host::DestroyWindow() {
  if (destroyed) return XR_E_INVALID_STATE;
  if (GetCurrentThreadId() != threadId) return XR_E_INVALID_THREAD_ACCESS;
  ::DestroyWindow(hwnd);
  return S_OK;
}

// Takes no lock itself, while Drain reads the queue under it. One message is posted per job, but a
// single Drain may run several; the later messages then find the queue empty.
void Host::Post(std::function<void()> fn) {
  pending.push_back(std::move(fn));
  PostMessage(hwnd, kMsgDrain, 0, 0);
}

// Takes one job at a time under the lock and runs it outside this guard. Nothing is held across
// fn, so a job may post more, which this loop also runs, or open a dialog whose own loop drains
// the rest.
void Host::Drain() {
  for (;;) {
    std::function<void()> fn;
    {
      Locked guard;
      if (pending.empty()) return;
      fn = std::move(pending.front());
      pending.pop_front();
    }
    fn();
  }
}

// Returns true if fn ran. False means the host was destroyed, the send failed or ms ran out; after
// a timeout fn may still run later, so what it captured must outlive this call.
bool RunOnHostThread(Host* host, const std::function<void()>& fn, DWORD ms) {
  HWND hwnd = nullptr;
  {
    Locked guard;
    if (host->destroyed) return false;
    hwnd = host->hwnd;
    if (GetCurrentThreadId() == host->threadId) {
      // On the host's own thread a send is not needed. The lock is given up for the call, and ms
      // does not apply.
      Unlocked open;
      fn();
      return true;
    }
  }
  auto job = std::make_shared<Job>();
  // A helper thread sends the job, so a host that never answers costs the
  // caller `ms` and leaves only that thread waiting.
  auto fnCopy = std::make_shared<std::function<void()>>(fn);
  // The raw pointer is deliberate: a shared_ptr to the job inside the job's own function would be
  // a cycle and keep it from being freed.
  job->fn = [j = job.get(), fnCopy]() {
    (*fnCopy)();
    j->ran = true;
  };
  std::thread sender([job, hwnd]() {
    SendMessage(hwnd, kMsgRun, 0, reinterpret_cast<LPARAM>(job.get()));
    std::lock_guard<std::mutex> g(job->lock);
    job->done = true;
    job->cv.notify_all();
  });
  std::unique_lock<std::mutex> wait(job->lock);
  // The predicate catches a job that finished before the wait began, as well as spurious wakeups.
  bool finished = job->cv.wait_for(wait, std::chrono::milliseconds(ms), [&] { return job->done; });
  wait.unlock();
  if (finished) {
    sender.join();
    return job->ran;
  }
  // The thread owns its share of the job, so it can stay blocked after this function has returned.
  sender.detach();
  return false;
}

HRESULT CreateHost(const XRXamlSource* source, const XRWindowCreateParams* params, IXRVisualHost** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (source == nullptr || params == nullptr) return E_INVALIDARG;
  Locked guard;
  NodeRef root;
  HRESULT hr = ParseDocument(source, nullptr, &root);
  if (FAILED(hr)) return hr;
  // Parsing accepts other objects as a root, but a window can show only an element.
  if (!root->Is(ClassId::UIElement)) {
    std::wstring line = L"XAML error " + SourceName(source) + L":1:1: a page needs an element at its root\r\n";
    OutputDebugStringW(line.c_str());
    return E_FAIL;
  }
  RegisterWindowClass();
  Host* h = new Host();
  // Title, hook and user value are set before CreateWindowEx, because messages sent during
  // creation already reach the hook.
  h->title = params->pTitle != nullptr ? params->pTitle : L"";
  h->hook = params->pHookProc;
  h->user = params->pvUserParam;
  // A width or height of zero or less takes the screen's size.
  int width = params->Width > 0 ? params->Width : static_cast<int>(kScreenW);
  int height = params->Height > 0 ? params->Height : static_cast<int>(kScreenH);
  // The last argument arrives in WM_CREATE as lpCreateParams, which is how HostProc learns its
  // host.
  h->hwnd = CreateWindowEx(params->ExStyle, kWindowClass, h->title.c_str(), params->Style, params->Left, params->Top,
                           width, height, params->ParentWindow, nullptr, nullptr, h);
  if (h->hwnd == nullptr) {
    h->Release();
    return E_FAIL;
  }
  // The tree is attached only once the window exists, so a failed creation leaves the parsed root
  // without a host pointer.
  h->root = root;
  root->host = h;
  R().hosts.push_back(h);
  Touch();
  QueueLoaded(root.get());
  *out = h;
  return S_OK;
}

}  // namespace xrt
