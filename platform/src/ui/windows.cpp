// Window classes and windows: a process-local table of window records.
// Nothing is drawn; visibility, position, z-order, text and paint state
// are recorded for the code and tests that read them back.
#include "winuser_internal.h"

#include <platform/root.h>
#include <platform/sim.h>
#include <platform/text.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <unordered_map>

#include <unistd.h>

namespace hu::win {
namespace {

// Keeps windows as records in one locked table and implements the window calls as reads and
// changes of those records. CreateWindowEx adds a record and sends WM_CREATE; Destroy sends the
// farewell messages and removes it. Window procedures run without the table lock, because they
// call back into these functions and the mutex is not recursive. Message loops take the table lock
// while holding their queue lock, so code here must release the table before it touches a queue.
// Calls that show, move or activate windows mostly pair a worker that changes the table with a
// wrapper that writes the journal line.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;

// Shared by the class table and each window of the class, so unregistering a class leaves existing
// windows intact.
struct WindowClass {
  WNDCLASSW wc{};
  std::wstring name;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  // Copied from the class at creation; SetWindowLong with GWL_WNDPROC replaces it for this window
  // alone.
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  // Kept without WS_VISIBLE, which lives in visible; GetWindowLong puts the two together again.
  DWORD style = 0;
  DWORD exStyle = 0;
  // Also holds the owner of a popup such as a dialog, so an owned window is destroyed with its
  // owner and is positioned relative to it.
  HWND parent = nullptr;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::wstring text;
  RECT rect{};  // relative to the parent's client area
  bool visible = false;
  bool needsPaint = false;
  LONG_PTR userData = 0;
  // The class's extra bytes, stored as whole LONG_PTR slots.
  std::vector<LONG_PTR> extra;
  std::unique_ptr<ControlData> control;
  // Set when destruction begins. The record can still be found while WM_DESTROY and WM_NCDESTROY
  // run, but it is no longer painted or listed by Children.
  bool destroying = false;
};

// Used as the key for class names, so "Button" and "BUTTON" name the same class.
std::wstring Fold(const std::wstring& s) {
  std::wstring r = s;
  for (auto& c : r) c = static_cast<wchar_t>(std::towupper(c));
  return r;
}

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // folded name
  std::vector<HWND> zorder;  // top-level windows, topmost first
  // Handles grow by 4 and are not handed out again, so a lower handle means an older window.
  // Children, GetWindow and KeyboardTarget rely on that order.
  uintptr_t next = 0x20000;
  HWND foreground = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;
};

Table& T() {
  static Table* t = new Table;  // outlives static destructors
  return *t;
}

// Caller holds the table lock.
Window* Find(HWND hwnd) {
  auto it = T().windows.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == T().windows.end() || !it->second) return nullptr;
  return it->second.get();
}

Window* FindOrFail(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

RECT ScreenRect(const Window* w) {
  RECT r = w->rect;
  // Adds the origin of each ancestor: a child spanning 10 to 60 in a parent whose left edge is at
  // 100 spans 110 to 160 on the screen. The caller holds the table lock.
  for (HWND p = w->parent; p;) {
    const Window* pw = Find(p);
    if (!pw) break;
    r.left += pw->rect.left;
    r.right += pw->rect.left;
    r.top += pw->rect.top;
    r.bottom += pw->rect.top;
    p = pw->parent;
  }
  return r;
}

void RemoveFromZ(HWND hwnd) {
  auto& z = T().zorder;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
}

// Places a top-level window in the z-order: topmost ones stay above the rest.
void PlaceInZ(Window* w, HWND after) {
  auto& z = T().zorder;
  RemoveFromZ(w->hwnd);
  bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  // Searched only after the window's own entry was removed, since the removal would invalidate the
  // iterator.
  auto firstNormal = std::find_if(z.begin(), z.end(), [](HWND h) {
    Window* o = Find(h);
    return o && !(o->exStyle & WS_EX_TOPMOST);
  });
  // Sending a window to the bottom also takes away its topmost style. Otherwise a topmost window
  // goes to the very front and a normal one just ahead of the first normal one: with A topmost,
  // placing D into A, B, C gives A, D, B, C.
  if (after == HWND_BOTTOM) {
    if (topmost) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    z.push_back(w->hwnd);
  } else if (topmost) {
    z.insert(z.begin(), w->hwnd);
  } else {
    z.insert(firstNormal, w->hwnd);
  }
}

// Keeps the three global handles from naming a removed window. No other window is chosen in its
// place.
void ClearGlobalRefs(HWND hwnd) {
  Table& t = T();
  if (t.foreground == hwnd) t.foreground = nullptr;
  if (t.active == hwnd) t.active = nullptr;
  if (t.focus == hwnd) t.focus = nullptr;
}

// Wakes a thread's message loop; under its queue lock, so a loop between
// looking and waiting cannot miss it.
void WakeQueueOf(DWORD tid) {
  // Call this without the table lock: a loop holds its queue lock while it looks up windows, so
  // the opposite order could deadlock. A thread without a queue is skipped.
  if (std::shared_ptr<ThreadQueue> q = QueueOf(tid)) {
    std::lock_guard<std::mutex> guard(q->mutex);
    WakeQueue(*q);
  }
}

// The window journal, <root>/.sim/windows/calls.log: one line per call
// that changes a window's place or state, "<program> hwnd=<n> <fields>
// class=<name>", so a test or a person can follow what a page did.
std::string Number(HWND hwnd) { return std::to_string(reinterpret_cast<intptr_t>(hwnd)); }

std::string ClassOf(HWND hwnd) {
  // Takes the table lock itself, so callers must have released it. A window that is gone gives
  // "-".
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = Find(hwnd);
  return w && w->cls ? WideToUtf8(w->cls->name) : "-";
}

void JournalWindow(const char* call, HWND hwnd, const std::string& fields, const std::string& cls,
                   const std::string& result) {
  Journal("windows", call, ProgramName() + " hwnd=" + Number(hwnd) + fields + " class=" + cls, result);
}

std::string Geometry(int x, int y, int cx, int cy) {
  return " x=" + std::to_string(x) + " y=" + std::to_string(y) + " cx=" + std::to_string(cx) +
         " cy=" + std::to_string(cy);
}

// Caller holds the table lock.
bool MatchesFilterLocked(HWND msgHwnd, HWND filter) {
  // A null filter accepts everything. Otherwise the window itself or any descendant passes; a
  // thread message, having no window, fails a filter that names one.
  if (!filter || msgHwnd == filter) return true;
  const Window* w = Find(msgHwnd);
  while (w && w->parent) {
    if (w->parent == filter) return true;
    w = Find(w->parent);
  }
  return false;
}

}  // namespace

bool Lookup(HWND hwnd, WindowRef* out) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = Find(hwnd);
  if (!w) return false;
  // The fields are copied out so that the caller can run the procedure after the lock is released.
  out->hwnd = hwnd;
  out->tid = w->tid;
  out->proc = w->proc;
  return true;
}

HWND FirstWindowNeedingPaint(DWORD tid, HWND filter) {
  std::lock_guard<std::mutex> guard(T().mutex);
  for (auto& [value, w] : T().windows) {
    // Only the window's own visible flag counts here, not its ancestors'. With several candidates
    // the order is that of the hash table, so callers must not depend on it.
    if (w && w->tid == tid && w->needsPaint && w->visible && !w->destroying &&
        MatchesFilterLocked(w->hwnd, filter)) {
      return w->hwnd;
    }
  }
  return nullptr;
}

bool MatchesFilter(HWND msgHwnd, HWND filter) {
  std::lock_guard<std::mutex> guard(T().mutex);
  return MatchesFilterLocked(msgHwnd, filter);
}

void ForgetThreadWindows(DWORD tid) {
  // Declared outside the locked block, so the records and their control data are destroyed after
  // the lock is released. No WM_DESTROY is sent, as the thread is ending.
  std::vector<std::unique_ptr<Window>> gone;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    for (auto it = T().windows.begin(); it != T().windows.end();) {
      if (it->second && it->second->tid == tid) {
        RemoveFromZ(it->second->hwnd);
        ClearGlobalRefs(it->second->hwnd);
        gone.push_back(std::move(it->second));
        it = T().windows.erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  std::lock_guard<std::mutex> guard(T().mutex);
  for (auto& [value, w] : T().windows) {
    if (w && w->parent == parent && !w->destroying) out.push_back(w->hwnd);
  }
  std::sort(out.begin(), out.end());  // creation order
  return out;
}

ControlData* GetControlData(HWND hwnd) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = Find(hwnd);
  // The window keeps ownership: the pointer is good only until the window is destroyed or its data
  // is replaced.
  return w ? w->control.get() : nullptr;
}

void SetControlData(HWND hwnd, std::unique_ptr<ControlData> data) {
  // Declared before the guard, so it is destroyed after the guard; the old data's destructor thus
  // runs without the table lock.
  std::unique_ptr<ControlData> old;
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = Find(hwnd);
  if (!w) return;
  old = std::move(w->control);
  w->control = std::move(data);
}

// Runs the procedure on the calling thread, whichever thread owns the window; SendMessage is the
// call that crosses threads.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowRef ref;
  if (!Lookup(hwnd, &ref) || !ref.proc) return 0;
  return ref.proc(hwnd, msg, wParam, lParam);
}

}  // namespace hu::win

using namespace hu::win;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->wc = *wc;
  cls->name = wc->lpszClassName;
  cls->wc.lpszClassName = nullptr;  // the caller's text need not outlive the call
  cls->wc.lpszMenuName = nullptr;
  std::lock_guard<std::mutex> guard(T().mutex);
  static ATOM nextAtom = 0xC000;
  // An existing class of the same folded name is kept as it is, and an atom number is used up only
  // on success.
  if (!T().classes.emplace(Fold(cls->name), cls).second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return nextAtom++;
}

ATOM RegisterClass(const WNDCLASS* wc) { return RegisterClassW(wc); }

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
  if (!className) return FALSE;
  std::lock_guard<std::mutex> guard(T().mutex);
  return T().classes.erase(Fold(className)) ? TRUE : FALSE;
}

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  RegisterBuiltInClasses();
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND hwnd;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    auto it = T().classes.find(Fold(className));
    if (it == T().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent && !Find(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    hwnd = reinterpret_cast<HWND>(T().next);
    T().next += 4;
    w->hwnd = hwnd;
    w->cls = it->second;
    w->proc = it->second->wc.lpfnWndProc;
    w->tid = CurrentTid();
    // WS_VISIBLE is left out until WM_CREATE has succeeded; ShowWindow at the end then makes the
    // window visible and marks it for painting.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = exStyle;
    w->parent = parent;
    w->id = reinterpret_cast<LONG_PTR>(menuOrId);
    w->instance = instance;
    w->text = windowName ? windowName : L"";
    // A default x replaces y as well, and a default width replaces the height, whatever the caller
    // passed for them.
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) width = kScreenWidth, height = kScreenHeight;
    w->rect = RECT{x, y, x + width, y + height};
    // Rounds the byte count up to whole slots. With 8-byte slots, 0 bytes need none, 4 bytes need
    // one and 17 bytes need three; a negative count is treated as 0.
    size_t extraSlots = static_cast<size_t>(std::max(0, it->second->wc.cbWndExtra) + sizeof(LONG_PTR) - 1) /
                        sizeof(LONG_PTR);
    w->extra.assign(extraSlots, 0);
    Window* raw = w.get();
    T().windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(w));
    // The style decides, not the parent, so a popup with an owner enters the z-order too.
    if (!(style & WS_CHILD)) PlaceInZ(raw, HWND_TOP);
  }
  CurrentQueue();  // the creating thread owns the window and needs a queue
  // The structure lists height before width and y before x, so the order of these values matters.
  CREATESTRUCTW cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // An answer of -1 from the procedure refuses the window, and the finished record has to be taken
  // down again.
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed itself during WM_CREATE
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

HWND CreateWindow(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menuOrId, instance, param);
}

namespace {

BOOL Destroy(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // Only the creating thread may destroy a window, so its procedure gets the farewell messages
    // on its own thread.
    if (w->tid != CurrentTid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A second call, for example from the WM_DESTROY handler, succeeds at once instead of sending
    // the messages again.
    if (w->destroying) return TRUE;
    w->destroying = true;
    w->visible = false;
    // The handles are collected first because destroying a child changes the table and needs the
    // lock.
    for (auto& [value, c] : T().windows) {
      if (c && c->parent == hwnd) children.push_back(c->hwnd);
    }
  }
  // The parent hears WM_DESTROY before its children are destroyed and WM_NCDESTROY after them, so
  // its handler can still reach the controls in the first and not in the second.
  CallProc(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) Destroy(c);
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  DWORD tid;
  std::unique_ptr<Window> gone;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    auto it = T().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == T().windows.end()) return TRUE;
    tid = it->second->tid;
    // Moved out so that the control data is destroyed after the lock is released.
    gone = std::move(it->second);
    T().windows.erase(it);
    RemoveFromZ(hwnd);
    ClearGlobalRefs(hwnd);
  }
  // Answers waiting senders with 0 and drops posted messages and timers. It takes queue locks, so
  // it must stay outside the table lock.
  ForgetWindowMessages(hwnd, tid);
  return TRUE;
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  // Read beforehand, since the class can no longer be looked up once the window is gone.
  const std::string cls = ClassOf(hwnd);
  BOOL done = Destroy(hwnd);
  JournalWindow("DestroyWindow", hwnd, "", cls, std::to_string(done));
  return done;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> guard(T().mutex);
      Window* w = Find(hwnd);
      if (!w) return FALSE;
      w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> guard(T().mutex);
      Window* w = Find(hwnd);
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buffer || wParam == 0) return 0;
      // One place is kept for the terminator: for "Hello" and a size of 4, "Hel" is copied and 3
      // returned.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> guard(T().mutex);
      Window* w = Find(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint clears the paint mark; without that, the message loop would find the same
      // WM_PAINT again on every read.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return 0;
  }
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> guard(T().mutex);
  return Find(hwnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->parent : nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  // Matches descendants at any depth, not just direct children, but not the window itself.
  return parent && hwnd && hwnd != parent && MatchesFilter(hwnd, parent) ? TRUE : FALSE;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) {
    HWND first = nullptr;
    for (auto& [value, c] : T().windows) {
      // The lowest handle is the child created first.
      if (c && c->parent == hwnd && (!first || c->hwnd < first)) first = c->hwnd;
    }
    return first;
  }
  if (relation == GW_OWNER) return nullptr;
  if (w->parent) return nullptr;  // children keep no z-order of their own here
  auto& z = T().zorder;
  auto it = std::find(z.begin(), z.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return z.empty() ? nullptr : z.front();
    case GW_HWNDLAST: return z.empty() ? nullptr : z.back();
    // A window missing from the list, such as a WS_CHILD window created without a parent, has no
    // neighbours.
    case GW_HWNDNEXT: return (it == z.end() || it + 1 == z.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == z.end() || it == z.begin()) ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  WindowRef ref;
  if (!Lookup(hwnd, &ref)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = static_cast<DWORD>(getpid());
  return ref.tid;
}

LONG_PTR GetWindowLong(HWND hwnd, int index) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_USERDATA: return w->userData;
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    default:
      // The index is a byte offset and must fall on a slot boundary: with 8-byte slots, 8 reads
      // the second slot and 4 fails.
      if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
          static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
        return w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  // The previous value is returned, so a 0 may mean either failure or a stored 0.
  LONG_PTR old = 0;
  switch (index) {
    case GWL_USERDATA: old = w->userData; w->userData = value; return old;
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
      // The visible bit is split off into its own field. Unlike ShowWindow, this path neither
      // marks the window for painting nor wakes its loop.
      w->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE);
      w->visible = (value & WS_VISIBLE) != 0;
      return old;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->exStyle); w->exStyle = static_cast<DWORD>(value); return old;
    case GWL_ID: old = w->id; w->id = value; return old;
    default:
      if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
          static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
        LONG_PTR& slot = w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
        old = slot;
        slot = value;
        return old;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) { return GetWindowLong(hwnd, index); }
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) { return SetWindowLong(hwnd, index, value); }

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Goes through a message, so the window's own procedure can react to the text and a window of
  // another thread is changed on that thread.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // Cleared first, so the caller has an empty string even when the window is gone or does not
  // answer.
  buffer[0] = 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

namespace {

BOOL Show(HWND hwnd, int cmdShow) {
  bool wasVisible;
  DWORD tid = 0;
  // Minimizing counts as hiding, as no separate minimized state is kept.
  bool show = cmdShow != SW_HIDE && cmdShow != SW_MINIMIZE && cmdShow != SW_SHOWMINNOACTIVE &&
              cmdShow != SW_SHOWMINIMIZED;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    wasVisible = w->visible;
    tid = w->tid;
    w->visible = show;
    // Only the step from hidden to visible asks for a paint; showing a visible window again does
    // not.
    if (show && !wasVisible) w->needsPaint = true;
    // Windows with a parent, including owned popups, do not become active by being shown.
    bool activates = show && cmdShow != SW_SHOWNA && cmdShow != SW_SHOWNOACTIVATE && !w->parent;
    if (activates) T().active = hwnd;
    if (!show && T().active == hwnd) T().active = nullptr;
  }
  if (show && !wasVisible) {
    WakeQueueOf(tid);  // a waiting loop finds the paint
  }
  return wasVisible ? TRUE : FALSE;
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  // The worker is kept apart from the journal so that SetWindowPos can show or hide a window and
  // still write a single line.
  BOOL wasVisible = Show(hwnd, cmdShow);
  JournalWindow("ShowWindow", hwnd, " cmd=" + std::to_string(cmdShow), ClassOf(hwnd), std::to_string(wasVisible));
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> guard(T().mutex);
  // The window and all its ancestors must be visible; a parent that is no longer in the table
  // makes the answer FALSE.
  for (Window* w = Find(hwnd); w; w = w->parent ? Find(w->parent) : nullptr) {
    if (!w->visible) return FALSE;
    if (!w->parent) return TRUE;
  }
  return FALSE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  DWORD tid;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // The rectangle is ignored: the whole window is marked. A hidden window keeps the mark until
    // it is shown.
    w->needsPaint = true;
    tid = w->tid;
  }
  WakeQueueOf(tid);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  w->needsPaint = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool found, paint = false;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    Window* w = FindOrFail(hwnd);
    found = w != nullptr;
    if (w) paint = w->needsPaint && w->visible;
  }
  // Sent directly instead of waiting for the queue to run empty, and outside the lock, because the
  // handler calls BeginPaint, which takes it.
  if (paint) SendMessage(hwnd, WM_PAINT, 0, 0);
  JournalWindow("UpdateWindow", hwnd, "", ClassOf(hwnd), found ? "1" : "0");
  return found ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !ps) return nullptr;
  w->needsPaint = false;
  *ps = PAINTSTRUCT{};
  ps->hdc = reinterpret_cast<HDC>(w->hwnd);  // a token: nothing draws on it
  // The whole window is reported as the area to paint, with its origin at 0,0.
  ps->rcPaint = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ScreenRect(w);
  return TRUE;
}

namespace {

BOOL Place(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
      LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
      // Keeps the size while moving: {10, 10, 60, 40} moved to 100, 0 becomes {100, 0, 150, 30}.
      // The resize below then works from the new corner.
      w->rect = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      w->rect.right = w->rect.left + cx;
      w->rect.bottom = w->rect.top + cy;
    }
    if (!(flags & SWP_NOZORDER) && !w->parent) {
      // The style is changed before PlaceInZ, which reads it to choose the group.
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
      // Apart from HWND_BOTTOM, every value puts the window at the front of its group, even when
      // insertAfter names another window.
      PlaceInZ(w, insertAfter == HWND_BOTTOM ? HWND_BOTTOM : HWND_TOP);
    }
    if (!(flags & SWP_NOACTIVATE) && !w->parent && w->visible) T().active = hwnd;
  }
  // Show takes the table lock itself, so it can run only after the block above has released it.
  if (flags & SWP_SHOWWINDOW) Show(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) Show(hwnd, SW_HIDE);
  return TRUE;
}

BOOL BringToForeground(HWND hwnd) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  T().foreground = hwnd;
  T().active = hwnd;
  if (!w->parent) PlaceInZ(w, HWND_TOP);
  return TRUE;
}

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  BOOL done = Place(hwnd, insertAfter, x, y, cx, cy, flags);
  JournalWindow("SetWindowPos", hwnd,
                " after=" + Number(insertAfter) + Geometry(x, y, cx, cy) + " flags=" + hu::JournalHex(flags),
                ClassOf(hwnd), std::to_string(done));
  return done;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  // The null handle is not used, because SWP_NOZORDER skips the reordering.
  BOOL done = Place(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  JournalWindow("MoveWindow", hwnd, Geometry(x, y, width, height), ClassOf(hwnd), std::to_string(done));
  return done;
}

// Position and size are kept by the flags, so the zeros do not matter. A visible window without a
// parent also becomes active.
BOOL BringWindowToTop(HWND hwnd) { return Place(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL SetForegroundWindow(HWND hwnd) {
  BOOL done = BringToForeground(hwnd);
  JournalWindow("SetForegroundWindow", hwnd, "", ClassOf(hwnd), std::to_string(done));
  return done;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> guard(T().mutex);
  return T().foreground;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(T().mutex);
    // Null clears the active window. An unknown handle changes nothing and gives null.
    if (!hwnd || FindOrFail(hwnd)) {
      previous = T().active;
      T().active = hwnd;
    }
  }
  JournalWindow("SetActiveWindow", hwnd, "", ClassOf(hwnd), Number(previous));
  return previous;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> guard(T().mutex);
  return T().active;
}

HWND SetFocus(HWND hwnd) {
  std::lock_guard<std::mutex> guard(T().mutex);
  // No focus messages are sent; only the recorded handle changes, and null clears it.
  if (hwnd && !FindOrFail(hwnd)) return nullptr;
  HWND previous = T().focus;
  T().focus = hwnd;
  return previous;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> guard(T().mutex);
  return T().focus;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
  }
  // Reports the state before the call: TRUE means the window was disabled until now.
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> guard(T().mutex);
  Window* w = FindOrFail(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    default: return 0;
  }
}

namespace hu::win {

// The window key presses go to: focus, active, foreground, else the
// top-level window created first.
HWND KeyboardTarget() {
  std::lock_guard<std::mutex> guard(T().mutex);
  // Each handle is checked against the table, so a stale one falls through to the next choice.
  for (HWND h : {T().focus, T().active, T().foreground}) {
    if (h && Find(h)) return h;
  }
  HWND first = nullptr;
  for (auto& [value, w] : T().windows) {
    // The lowest handle belongs to the oldest window; windows with a parent or owner are passed
    // over.
    if (w && !w->parent && (!first || w->hwnd < first)) first = w->hwnd;
  }
  return first;
}

}  // namespace hu::win
