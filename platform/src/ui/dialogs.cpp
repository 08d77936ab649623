// Dialogs built from templates defined in code: modal DialogBox with its
// own message loop, modeless CreateDialog, the dialog window procedure and
// the dialog item helpers.
#include "winuser_internal.h"

#include <climits>
#include <cwctype>
#include <map>
#include <string>

namespace hu::win {
namespace {

// Turns templates held in a registry into windows and runs them as modeless or modal dialogs.
// RegisterDialogTemplate fills the registry; the create and box functions copy a template out,
// build the frame and its controls, then send WM_INITDIALOG. Messages to a dialog pass through
// DialogProc to the program's own procedure and, when that declines them, to DefDlgProc. EndDialog
// only records a result in the window's DialogData, which the modal loop notices before it
// destroys the window. The item helpers find a control by id and talk to it through messages.
struct DialogData : ControlData {
  std::atomic<bool> ended{false};
  std::atomic<INT_PTR> result{0};
};

struct TemplateKey {
  HINSTANCE instance;
  ULONG_PTR id;       // MAKEINTRESOURCE value, or 0 for a named template
  std::wstring name;  // upper-cased
  bool operator<(const TemplateKey& o) const {
    return std::tie(instance, id, name) < std::tie(o.instance, o.id, o.name);
  }
};

struct Templates {
  std::mutex mutex;
  std::map<TemplateKey, hu::DialogTemplate> byKey;
};

Templates& Tpl() {
  static Templates* t = new Templates;  // outlives static destructors
  return *t;
}

TemplateKey KeyOf(HINSTANCE instance, LPCWSTR name) {
  TemplateKey k{instance, 0, {}};
  // The id case also takes a null name. MAKEINTRESOURCE(101) gives {instance, 101, no name}, while
  // L"About" gives {instance, 0, "ABOUT"}, so named lookups ignore case.
  if (IS_INTRESOURCE(name)) {
    k.id = reinterpret_cast<ULONG_PTR>(name);
  } else {
    for (const wchar_t* p = name; *p; ++p) k.name.push_back(static_cast<wchar_t>(std::towupper(*p)));
  }
  return k;
}

// A null name is template 0: a program with one dialog looks it up so.
bool FindTemplate(HINSTANCE instance, LPCWSTR name, hu::DialogTemplate* out) {
  std::lock_guard<std::mutex> guard(Tpl().mutex);
  // The caller's own module is tried first, then templates registered with a null instance, which
  // therefore serve as a fallback for every module. The template is copied out under the lock, so
  // registering it again cannot disturb a dialog being built.
  for (HINSTANCE inst : {instance, static_cast<HINSTANCE>(nullptr)}) {
    auto it = Tpl().byKey.find(KeyOf(inst, name));
    if (it != Tpl().byKey.end()) {
      *out = it->second;
      return true;
    }
  }
  return false;
}

// The cast gives null for a window without control data or with another kind of it, which is how
// EndDialog refuses windows that are not dialogs.
DialogData* DataOf(HWND dialog) { return dynamic_cast<DialogData*>(GetControlData(dialog)); }

}  // namespace

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    SetControlData(hwnd, std::make_unique<DialogData>());
    return 0;
  }
  // The procedure is stored only after CreateWindowEx returns, so messages that arrive during
  // creation find null here and go to DefDlgProc.
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLong(hwnd, DWL_DLGPROC));
  if (proc) {
    INT_PTR handled = proc(hwnd, msg, wParam, lParam);
    // A nonzero answer means only "handled"; the real message result is read from DWL_MSGRESULT.
    // WM_INITDIALOG is the exception: its answer is passed back directly, because the creator uses
    // it to decide about the focus.
    if (handled) return msg == WM_INITDIALOG ? handled : GetWindowLong(hwnd, DWL_MSGRESULT);
    if (msg == WM_INITDIALOG) return 0;
  }
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

}  // namespace hu::win

using namespace hu::win;

void hu::RegisterDialogTemplate(HINSTANCE instance, LPCWSTR name, const DialogTemplate& dialog) {
  std::lock_guard<std::mutex> guard(Tpl().mutex);
  Tpl().byKey[KeyOf(instance, name)] = dialog;
}

LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // DefWindowProc destroys a window on WM_CLOSE, so this case must not fall through to the
    // default.
    case WM_CLOSE:
      // A dialog closes through its Cancel command, never by itself.
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_INITDIALOG:
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProc(dialog, msg, wParam, lParam);
  }
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const hu::DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM initParam) {
  if (!dialog) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RegisterBuiltInClasses();
  // WS_VISIBLE is held back so that the dialog stays hidden until its controls exist and
  // WM_INITDIALOG has run.
  DWORD style = dialog->style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD);
  HWND hwnd = CreateWindowEx(0, L"#32770", dialog->title.c_str(), style | WS_POPUP, dialog->x, dialog->y, dialog->cx,
                             dialog->cy, owner, nullptr, instance, nullptr);
  if (!hwnd) return nullptr;
  SetWindowLong(hwnd, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  HWND firstControl = nullptr;
  for (const hu::DialogItem& item : dialog->items) {
    HWND child = CreateWindowEx(0, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD | WS_VISIBLE,
                                item.x, item.y, item.cx, item.cy, hwnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
    if (!child) {
      // The error is saved because destroying the half-built dialog runs window procedures that
      // may overwrite it.
      DWORD error = GetLastError();
      DestroyWindow(hwnd);
      SetLastError(error);
      return nullptr;
    }
    if (!firstControl) firstControl = child;
  }
  LRESULT focus = SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), initParam);
  // The dialog procedure may have destroyed the window while handling WM_INITDIALOG.
  if (!IsWindow(hwnd)) return nullptr;
  if (focus && firstControl) SetFocus(firstControl);
  if (dialog->style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

HWND CreateDialogParam(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  hu::DialogTemplate dialog;
  if (!FindTemplate(instance, templateName, &dialog)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogIndirectParam(instance, &dialog, owner, proc, initParam);
}

HWND CreateDialog(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, templateName, owner, proc, 0);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const hu::DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM initParam) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  HWND hwnd = CreateDialogIndirectParam(instance, dialog, owner, proc, initParam);
  if (!hwnd) return -1;
  DialogData* data = DataOf(hwnd);
  if (!data) return -1;
  // An owner that was already disabled, for instance by an outer modal dialog, is left alone here
  // and stays disabled afterwards.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  // If EndDialog was called during WM_INITDIALOG, the dialog is not shown here and the loop below
  // ends before its first message.
  if (!data->ended) ShowWindow(hwnd, SW_SHOW);
  // The loop ends with EndDialog, the dialog's destruction or WM_QUIT
  // (which stays queued for the caller's own loop).
  bool quit = false;
  while (IsWindow(hwnd) && !data->ended && !quit) quit = !PumpOne();
  // IsWindow is tested before data is touched, since the window owns data and frees it when
  // destroyed. EndDialog(5) gives 5, WM_QUIT gives 0, and a dialog destroyed without EndDialog
  // gives -1. The result must be read before DestroyWindow below.
  INT_PTR result = IsWindow(hwnd) && data->ended ? data->result.load() : (quit ? 0 : -1);
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  hu::DialogTemplate dialog;
  if (!FindTemplate(instance, templateName, &dialog)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  return DialogBoxIndirectParam(instance, &dialog, owner, proc, initParam);
}

INT_PTR DialogBox(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, templateName, owner, proc, 0);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogData* data = DataOf(dialog);
  if (!data) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The result is stored before the flag, so a loop that sees ended also sees the final value. The
  // window is only hidden: a modal loop destroys it, a modeless dialog's owner must do so itself.
  data->result = result;
  data->ended = true;
  ShowWindow(dialog, SW_HIDE);
  PostMessage(dialog, WM_NULL, 0, 0);  // wakes a modal loop waiting for messages
  return TRUE;
}

BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  // Thread messages have no window and are refused here. TRUE means the message is used up and the
  // caller must not dispatch it again.
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
    int command = msg->wParam == VK_ESCAPE ? IDCANCEL : IDOK;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    return TRUE;
  }
  DispatchMessage(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  // Only direct children are searched, in creation order, so with duplicate ids the control
  // created first wins.
  for (HWND child : Children(dialog)) {
    if (GetWindowLong(child, GWL_ID) == id) return child;
  }
  SetLastError(IsWindow(dialog) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLong(hwnd, GWL_ID)); }

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount) {
  if (buffer && maxCount > 0) buffer[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowText(item, buffer, maxCount)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The value 0xFFFFFFFF becomes "-1" when signed and "4294967295" when unsigned.
  std::wstring text = isSigned ? std::to_wstring(static_cast<INT>(value)) : std::to_wstring(value);
  return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  wchar_t buffer[64];
  if (!GetDlgItemText(dialog, id, buffer, 64)) return 0;
  const wchar_t* p = buffer;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (isSigned && (*p == L'-' || *p == L'+')) negative = *p++ == L'-';
  if (*p < L'0' || *p > L'9') return 0;
  uint64_t value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    // The value is at most 0xFFFFFFFF before each step, so multiplying by ten cannot overflow 64
    // bits before the check below.
    value = value * 10 + static_cast<uint64_t>(*p - L'0');
    if (value > 0xFFFFFFFFull) return 0;  // overflow: not translated
  }
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p) return 0;
  // Negative numbers reach one further than positive ones: "-2147483648" is accepted, "2147483648"
  // is not.
  if (isSigned && value > (negative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX))) return 0;
  if (translated) *translated = TRUE;
  // Negative results come back as their two's complement bits, so "-5" returns 0xFFFFFFFB.
  return negative ? static_cast<UINT>(-static_cast<int64_t>(value)) : static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessage(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  BOOL found = FALSE;
  for (int id = firstId; id <= lastId; ++id) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) continue;
    // Each button in the range is set or cleared, and ids without a control are skipped. If
    // checkId lies outside the range, all are cleared and the result is FALSE.
    SendMessage(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    if (id == checkId) found = TRUE;
  }
  return found;
}
