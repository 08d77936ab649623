// The built-in child controls: "EDIT" (single and multi-line; lines end
// "\r\n"), "BUTTON" (push, check and radio), "LISTBOX", "COMBOBOX" and
// "STATIC". They keep their content and answer the messages code sends
// them; there is no user input beyond what tests inject.
#include "winuser_internal.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>

namespace hu::win {
namespace {

template <class T>
T* Data(HWND hwnd) {
  return dynamic_cast<T*>(GetControlData(hwnd));
}

int AsInt(uintptr_t v) { return static_cast<int>(static_cast<intptr_t>(v)); }

// Copies text into a caller's buffer of `size` characters, terminated.
LRESULT CopyOut(const std::wstring& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  if (!out || size == 0) return 0;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

std::wstring TextArg(LPARAM l) { return l ? std::wstring(reinterpret_cast<LPCWSTR>(l)) : std::wstring(); }

// ---- EDIT -------------------------------------------------------------------
struct EditData : ControlData {
  std::wstring text;
  size_t selStart = 0;
  size_t selEnd = 0;
};

size_t ClampPos(int pos, size_t length) {
  if (pos < 0 || static_cast<size_t>(pos) > length) return length;  // -1 = end
  return static_cast<size_t>(pos);
}

std::vector<size_t> LineStarts(const std::wstring& text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'\r' && text[i + 1] == L'\n') starts.push_back(i + 2);
  }
  return starts;
}

size_t LineOf(const std::vector<size_t>& starts, size_t pos) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
}

std::optional<LRESULT> EditMessage(EditData& e, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT:
      e.text = TextArg(lParam);
      e.selStart = e.selEnd = 0;
      return TRUE;
    case WM_GETTEXT: return CopyOut(e.text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e.text.size());
    case EM_SETSEL: {
      size_t a = ClampPos(AsInt(wParam), e.text.size());
      size_t b = ClampPos(static_cast<int>(lParam), e.text.size());
      e.selStart = std::min(a, b);
      e.selEnd = std::max(a, b);
      return 0;
    }
    case EM_GETSEL:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(e.selStart);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(e.selEnd);
      return MAKELRESULT(std::min<size_t>(e.selStart, 0xFFFF), std::min<size_t>(e.selEnd, 0xFFFF));
    case EM_REPLACESEL: {
      std::wstring insert = TextArg(lParam);
      e.text.replace(e.selStart, e.selEnd - e.selStart, insert);
      e.selStart = e.selEnd = e.selStart + insert.size();
      return 0;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(LineStarts(e.text).size());
    case EM_LINEINDEX: {
      auto starts = LineStarts(e.text);
      int line = AsInt(wParam);
      if (line < 0) return static_cast<LRESULT>(starts[LineOf(starts, e.selStart)]);
      return static_cast<size_t>(line) < starts.size() ? static_cast<LRESULT>(starts[static_cast<size_t>(line)]) : -1;
    }
    case EM_LINEFROMCHAR: {
      auto starts = LineStarts(e.text);
      int pos = AsInt(wParam);
      return static_cast<LRESULT>(LineOf(starts, pos < 0 ? e.selStart : std::min<size_t>(pos, e.text.size())));
    }
    case EM_LINELENGTH: {
      auto starts = LineStarts(e.text);
      int pos = AsInt(wParam);
      size_t line = LineOf(starts, pos < 0 ? e.selStart : std::min<size_t>(pos, e.text.size()));
      size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : e.text.size();
      return static_cast<LRESULT>(end - starts[line]);
    }
    default: return std::nullopt;  // not an edit message
  }
}

// ---- LISTBOX and COMBOBOX -----------------------------------------------------
struct ListData : ControlData {
  std::vector<std::pair<std::wstring, LPARAM>> items;
  int current = -1;
  bool sorted = false;
  std::wstring text;  // combo box edit text
};

bool LessNoCase(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
    return std::towupper(x) < std::towupper(y);
  });
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) { return !LessNoCase(a, b) && !LessNoCase(b, a); }

LRESULT AddItem(ListData& l, LPARAM text) {
  std::wstring s = TextArg(text);
  auto at = l.items.end();
  if (l.sorted) {
    at = std::upper_bound(l.items.begin(), l.items.end(), s,
                          [](const std::wstring& v, const auto& item) { return LessNoCase(v, item.first); });
  }
  auto inserted = l.items.insert(at, {s, 0});  // before begin(): the insert may reallocate
  return static_cast<LRESULT>(inserted - l.items.begin());
}

bool Valid(const ListData& l, WPARAM index) { return AsInt(index) >= 0 && static_cast<size_t>(AsInt(index)) < l.items.size(); }

// The operations list and combo boxes share, in list box numbering.
std::optional<LRESULT> ListMessage(ListData& l, UINT op, WPARAM wParam, LPARAM lParam) {
  constexpr LRESULT kErr = -1;
  switch (op) {
    case LB_ADDSTRING: return AddItem(l, lParam);
    case LB_INSERTSTRING: {
      int at = AsInt(wParam);
      if (at == -1) at = static_cast<int>(l.items.size());
      if (at < 0 || static_cast<size_t>(at) > l.items.size()) return kErr;
      l.items.insert(l.items.begin() + at, {TextArg(lParam), 0});
      if (l.current >= at) ++l.current;
      return at;
    }
    case LB_DELETESTRING:
      if (!Valid(l, wParam)) return kErr;
      l.items.erase(l.items.begin() + AsInt(wParam));
      if (l.current == AsInt(wParam)) l.current = -1;
      else if (l.current > AsInt(wParam)) --l.current;
      return static_cast<LRESULT>(l.items.size());
    case LB_RESETCONTENT:
      l.items.clear();
      l.current = -1;
      return 0;
    case LB_SETCURSEL:
      if (!Valid(l, wParam)) {
        l.current = -1;
        return kErr;
      }
      l.current = AsInt(wParam);
      return l.current;
    case LB_GETCURSEL: return l.current;
    case LB_GETTEXT:
      if (!Valid(l, wParam) || !lParam) return kErr;
      {
        const std::wstring& s = l.items[static_cast<size_t>(AsInt(wParam))].first;
        std::copy(s.begin(), s.end(), reinterpret_cast<LPWSTR>(lParam));  // Win32: buffer holds the item
        reinterpret_cast<LPWSTR>(lParam)[s.size()] = 0;
        return static_cast<LRESULT>(s.size());
      }
    case LB_GETTEXTLEN:
      return Valid(l, wParam) ? static_cast<LRESULT>(l.items[static_cast<size_t>(AsInt(wParam))].first.size()) : kErr;
    case LB_GETCOUNT: return static_cast<LRESULT>(l.items.size());
    case LB_GETITEMDATA: return Valid(l, wParam) ? l.items[static_cast<size_t>(AsInt(wParam))].second : kErr;
    case LB_SETITEMDATA:
      if (!Valid(l, wParam)) return kErr;
      l.items[static_cast<size_t>(AsInt(wParam))].second = lParam;
      return 0;
    case LB_FINDSTRINGEXACT: {
      std::wstring s = TextArg(lParam);
      size_t n = l.items.size();
      size_t start = AsInt(wParam) < 0 ? 0 : static_cast<size_t>(AsInt(wParam)) + 1;
      for (size_t k = 0; k < n; ++k) {
        size_t i = (start + k) % n;
        if (EqualNoCase(l.items[i].first, s)) return static_cast<LRESULT>(i);
      }
      return kErr;
    }
    default: return std::nullopt;
  }
}

// Combo box message numbers onto the list ones they mean.
UINT ComboToList(UINT msg) {
  switch (msg) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_SETCURSEL: return LB_SETCURSEL;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    default: return 0;
  }
}

// ---- BUTTON -----------------------------------------------------------------
struct ButtonData : ControlData {
  UINT check = BST_UNCHECKED;
};

DWORD ButtonKind(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F; }

bool IsRadio(HWND hwnd) {
  DWORD kind = ButtonKind(hwnd);
  return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// Unchecks the other radio buttons of the group (WS_GROUP starts a group).
void UncheckGroup(HWND button) {
  HWND parent = GetParent(button);
  std::vector<HWND> siblings = Children(parent);
  auto self = std::find(siblings.begin(), siblings.end(), button);
  if (self == siblings.end()) return;
  auto first = self;
  while (first != siblings.begin() && !(GetWindowLong(*first, GWL_STYLE) & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    if (it != first && (GetWindowLong(*it, GWL_STYLE) & WS_GROUP)) break;
    if (*it != button && IsRadio(*it)) SendMessage(*it, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void Click(HWND hwnd, ButtonData& b) {
  DWORD kind = ButtonKind(hwnd);
  if (kind == BS_AUTOCHECKBOX) b.check = b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (kind == BS_AUTORADIOBUTTON) {
    b.check = BST_CHECKED;
    UncheckGroup(hwnd);
  }
  if (HWND parent = GetParent(hwnd)) {
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
  }
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto e = std::make_unique<EditData>();
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (cs && cs->lpszName) e->text = cs->lpszName;
    SetControlData(hwnd, std::move(e));
    return 0;
  }
  if (auto* e = Data<EditData>(hwnd)) {
    if (auto r = EditMessage(*e, msg, wParam, lParam)) return *r;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto l = std::make_unique<ListData>();
    l->sorted = (GetWindowLong(hwnd, GWL_STYLE) & LBS_SORT) != 0;
    SetControlData(hwnd, std::move(l));
    return 0;
  }
  if (auto* l = Data<ListData>(hwnd)) {
    if (auto r = ListMessage(*l, msg, wParam, lParam)) return *r;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    SetControlData(hwnd, std::make_unique<ListData>());
    return 0;
  }
  auto* l = Data<ListData>(hwnd);
  if (!l) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_SETTEXT: l->text = TextArg(lParam); return TRUE;
    case WM_GETTEXT: return CopyOut(l->text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(l->text.size());
    default: break;
  }
  UINT op = ComboToList(msg);
  if (!op) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT r = ListMessage(*l, op, wParam, lParam).value_or(0);
  if (op == LB_SETCURSEL) l->text = l->current >= 0 ? l->items[static_cast<size_t>(l->current)].first : L"";
  if (op == LB_RESETCONTENT) l->text.clear();
  return r;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    SetControlData(hwnd, std::make_unique<ButtonData>());
    return 0;
  }
  auto* b = Data<ButtonData>(hwnd);
  if (!b) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case BM_GETCHECK: return b->check;
    case BM_SETCHECK: b->check = static_cast<UINT>(wParam); return 0;
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) Click(hwnd, *b);
      return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterBuiltInClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct Entry {
      LPCWSTR name;
      WNDPROC proc;
      int extra;
    };
    const Entry entries[] = {{L"EDIT", EditProc, 0},         {L"BUTTON", ButtonProc, 0},
                             {L"LISTBOX", ListBoxProc, 0},   {L"COMBOBOX", ComboBoxProc, 0},
                             {L"STATIC", StaticProc, 0},     {L"#32770", DialogProc, DLGWINDOWEXTRA}};
    for (const Entry& e : entries) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = e.proc;
      wc.cbWndExtra = e.extra;
      wc.lpszClassName = e.name;
      (void)RegisterClassW(&wc);
    }
  });
}

}  // namespace hu::win
