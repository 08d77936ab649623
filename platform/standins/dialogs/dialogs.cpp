// The dialog framework: templates, control wrappers, the modal dialog and
// the control target "dialog".
#include <dialogs/dialogs.h>

#include <platform/sim.h>
#include <platform/text.h>

#include <functional>
#include <mutex>

namespace hu::dialogs {
namespace {

// Runs a std::function<void()> (lParam) on the dialog's thread.
constexpr UINT kRunOnDialogThread = WM_APP + 0x3E0;

// Guards g_active and g_targetRegistered. DialogCommand reads the pointer on the caller's thread
// while Handle sets and clears it on the dialog's thread. Release it before sending a message to
// the dialog: that thread takes the same lock in WM_INITDIALOG and WM_DESTROY.
std::mutex g_lock;
Dialog* g_active = nullptr;  // the dialog running modally, served by "dialog"
// Never reset: the target stays registered after the dialog ends, and its commands then answer
// "ERROR no dialog".
bool g_targetRegistered = false;

DialogItem Item(const wchar_t* className, int id, const std::wstring& text, DWORD style, int x, int y, int cx,
                int cy) {
  DialogItem item;
  item.className = className;
  item.text = text;
  item.id = id;
  item.style = style;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  return item;
}

// Asks for the length first, then copies into a buffer one character longer for the terminator.
// For "abc" the length is 3, the buffer 4, and the final resize to the 3 characters copied drops
// the terminator again.
std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLength(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), length + 1)));
  return text;
}

// Serves list boxes and drop-down lists alike, because their count, length and text messages take
// the same arguments. A failed count is negative, so the loop does not run and the result is
// empty.
std::vector<std::wstring> ItemTexts(HWND hwnd, UINT countMsg, UINT lengthMsg, UINT textMsg) {
  std::vector<std::wstring> lines;
  const LRESULT count = SendMessage(hwnd, countMsg, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessage(hwnd, lengthMsg, static_cast<WPARAM>(i), 0);
    // The extra character is for the terminator the control writes. A failed (negative) length
    // counts as 0, which leaves an empty line in its place, so positions here still match the
    // control's indices; Selection depends on that.
    std::wstring line(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    SendMessage(hwnd, textMsg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(length > 0 ? length : 0));
    lines.push_back(std::move(line));
  }
  return lines;
}

// Newlines go between lines only: "a" and "b" give "a\nb", and no lines give an empty answer.
std::string Join(const std::vector<std::wstring>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += hu::WideToUtf8(lines[i]);
  }
  return out;
}

bool IsKind(const DialogItem& item, const wchar_t* className) { return item.className == className; }

// One verb against a control of the running dialog, on its thread.
std::string RunVerb(Dialog& dialog, const std::string& verb, const std::string& args) {
  // Handled before the id is parsed, because this verb takes none. Handle has no case for WM_CLOSE
  // and answers FALSE, which leaves the message to the dialog manager.
  if (verb == "close") {
    SendMessage(dialog.Window(), WM_CLOSE, 0, 0);
    return "OK";
  }
  size_t end = 0;
  int id = 0;
  try {
    // std::stoi leaves in `end` the offset just after the number. For "12 hello" the id is 12,
    // `end` is 2 and the rest is " hello". Text without a number, or one too large for an int,
    // throws and gives the usage line.
    id = std::stoi(args, &end);
  } catch (...) {
    return "ERROR usage: dialog " + verb + " <id>";
  }
  const DialogItem* item = dialog.ItemOf(id);
  HWND hwnd = dialog.Item(id);
  // Both are needed: the template item tells the control's kind and style, the window receives the
  // messages.
  if (!item || !hwnd) return "ERROR no control " + std::to_string(id);
  std::string rest = args.substr(end);
  // Only the one separating space goes; further spaces belong to the text. With nothing after the
  // id the text is empty, which empties an edit.
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  const bool combo = IsKind(*item, L"COMBOBOX");
  const bool button = IsKind(*item, L"BUTTON");
  // The low four bits hold the button's type. WS_GROUP and WS_TABSTOP lie above them, so the mask
  // keeps a radio button that starts a group recognisable.
  const bool radio = button && (item->style & 0x0F) == BS_AUTORADIOBUTTON;
  if (verb == "set") {
    if (combo) {
      return DropDownListControl(hwnd).SelectText(hu::Utf8ToWide(rest)) ? "OK" : "ERROR no entry " + rest;
    }
    EditBox(hwnd).SetText(hu::Utf8ToWide(rest));
    return "OK";
  }
  if (verb == "get") {
    if (combo) return hu::WideToUtf8(DropDownListControl(hwnd).Selection());
    // Must come before the general case: a radio button also has a caption, which would be
    // answered instead of its check.
    if (radio) return RadioButton(hwnd).IsChecked() ? "1" : "0";
    return hu::WideToUtf8(WindowText(hwnd));
  }
  if (verb == "click") {
    if (!button) return "ERROR not a button " + std::to_string(id);
    // BM_CLICK acts like a user's click, so WM_COMMAND reaches Handle, where IDOK and IDCANCEL
    // lead to OnOK and OnCancel and other ids to OnCommand.
    SendMessage(hwnd, BM_CLICK, 0, 0);
    return "OK";
  }
  if (verb == "list") {
    if (combo) return Join(DropDownListControl(hwnd).Entries());
    if (IsKind(*item, L"LISTBOX")) return Join(ListBoxControl(hwnd).Lines());
    return "ERROR not a list " + std::to_string(id);
  }
  return "ERROR unknown verb " + verb;
}

}  // namespace

DialogItem Label(const std::wstring& text, int x, int y, int cx, int cy) {
  // Labels share the id -1, so a lookup by id cannot tell them apart.
  return Item(L"STATIC", -1, text, SS_LEFT, x, y, cx, cy);
}
DialogItem Edit(int id, const std::wstring& text, int x, int y, int cx, int cy) {
  return Item(L"EDIT", id, text, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, x, y, cx, cy);
}
DialogItem Button(int id, const std::wstring& caption, int x, int y, int cx, int cy) {
  return Item(L"BUTTON", id, caption, BS_PUSHBUTTON | WS_TABSTOP, x, y, cx, cy);
}
DialogItem Radio(int id, const std::wstring& caption, bool firstOfGroup, int x, int y, int cx, int cy) {
  // WS_GROUP marks where a group begins, and RadioButton::Check looks for it. If the first and
  // fourth of five radio buttons pass true, the groups are 1 to 3 and 4 to 5.
  return Item(L"BUTTON", id, caption, BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP : 0), x, y, cx, cy);
}
DialogItem ListBox(int id, int x, int y, int cx, int cy) {
  return Item(L"LISTBOX", id, L"", LBS_NOTIFY | WS_VSCROLL, x, y, cx, cy);
}
DialogItem DropDownList(int id, int x, int y, int cx, int cy) {
  // Without CBS_SORT the entries keep the order they were added in, so callers can use that order
  // as the index for SelectIndex.
  return Item(L"COMBOBOX", id, L"", CBS_DROPDOWNLIST | WS_TABSTOP, x, y, cx, cy);
}

std::wstring EditBox::GetText() const { return WindowText(m_hwnd); }
void EditBox::SetText(const std::wstring& text) const { SetWindowText(m_hwnd, text.c_str()); }

std::wstring PushButton::GetCaption() const { return WindowText(m_hwnd); }
void PushButton::SetCaption(const std::wstring& caption) const { SetWindowText(m_hwnd, caption.c_str()); }

bool RadioButton::IsChecked() const { return SendMessage(m_hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }
// BM_SETCHECK changes one button only, so the others are cleared by hand. With A (WS_GROUP), B, C,
// D (WS_GROUP), checking C walks back to A, then forward clearing A and B, and stops at D.
void RadioButton::Check() const {
  // The group runs from the previous WS_GROUP control to before the next.
  HWND first = m_hwnd;
  while (!(GetWindowLong(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    // Without a WS_GROUP control before it, the group starts at the first sibling.
    if (!prev) break;
    first = prev;
  }
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    // The first control usually carries WS_GROUP itself; without the exemption the walk would end
    // before clearing anything.
    if (h != first && (GetWindowLong(h, GWL_STYLE) & WS_GROUP)) break;
    if (h != m_hwnd && (GetWindowLong(h, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON) {
      SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  SendMessage(m_hwnd, BM_SETCHECK, BST_CHECKED, 0);
}

void ListBoxControl::AddLine(const std::wstring& line) const {
  SendMessage(m_hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}
void ListBoxControl::Clear() const { SendMessage(m_hwnd, LB_RESETCONTENT, 0, 0); }
std::vector<std::wstring> ListBoxControl::Lines() const {
  return ItemTexts(m_hwnd, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

void DropDownListControl::AddEntry(const std::wstring& entry) const {
  SendMessage(m_hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}
// An index of -1 removes the selection, after which Selection answers empty text.
void DropDownListControl::SelectIndex(int index) const { SendMessage(m_hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
bool DropDownListControl::SelectText(const std::wstring& entry) const {
  // Starting at -1 searches from the first entry, and the whole text has to match, not just its
  // beginning.
  const LRESULT index = SendMessage(m_hwnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(entry.c_str()));
  if (index == CB_ERR) return false;
  SelectIndex(static_cast<int>(index));
  return true;
}
std::wstring DropDownListControl::Selection() const {
  const LRESULT index = SendMessage(m_hwnd, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return L"";
  const std::vector<std::wstring> entries = Entries();
  return index < static_cast<LRESULT>(entries.size()) ? entries[static_cast<size_t>(index)] : L"";
}
std::vector<std::wstring> DropDownListControl::Entries() const {
  return ItemTexts(m_hwnd, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

// ---- Dialog ---------------------------------------------------------------

Dialog::Dialog(DialogTemplate dialogTemplate) : m_template(std::move(dialogTemplate)) {}

Dialog::~Dialog() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_active == this) g_active = nullptr;
}

// Answers the first match, or null. The pointer leads into m_template, so it is valid only as long
// as the dialog object.
const DialogItem* Dialog::ItemOf(int id) const {
  for (const DialogItem& item : m_template.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

INT_PTR Dialog::RunModal() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_targetRegistered) {
      g_targetRegistered = true;
      hu::RegisterControlTarget("dialog", DialogCommand);
    }
  }
  // The lock has to be free by now: WM_INITDIALOG arrives on this same thread and takes it, and
  // std::mutex is not recursive. `this` travels as the init parameter, which Proc receives in
  // lParam.
  return DialogBoxIndirectParam(GetModuleHandleW(nullptr), &m_template, nullptr, Proc, reinterpret_cast<LPARAM>(this));
}

void Dialog::EndModal(INT_PTR result) { EndDialog(m_hwnd, result); }

INT_PTR CALLBACK Dialog::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Empty until WM_INITDIALOG has stored the object, so messages that arrive earlier are answered
  // FALSE.
  auto* self = reinterpret_cast<Dialog*>(GetWindowLong(hwnd, DWL_USER));
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLong(hwnd, DWL_USER, lParam);
    // Set before Handle runs, because OnInitDialog reaches its controls through Item, which needs
    // the window.
    self->m_hwnd = hwnd;
  }
  return self ? self->Handle(msg, wParam, lParam) : FALSE;
}

INT_PTR Dialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Runs before g_active is set, so no command can reach controls that are still being filled;
      // until then commands answer "ERROR no dialog".
      const bool focus = OnInitDialog();
      std::lock_guard<std::mutex> guard(g_lock);
      g_active = this;
      // TRUE lets the dialog manager set the initial focus; a handler that has set the focus
      // itself returns false.
      return focus ? TRUE : FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK) {
        OnOK();
      } else if (id == IDCANCEL) {
        OnCancel();
      } else {
        OnCommand(id, HIWORD(wParam));
      }
      return TRUE;
    }
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    case WM_DESTROY: {
      {
        std::lock_guard<std::mutex> guard(g_lock);
        // Compares first, so a dialog does not clear the pointer once another dialog has taken it
        // over.
        if (g_active == this) g_active = nullptr;
      }
      OnDestroy();
      return TRUE;
    }
    case kRunOnDialogThread:
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return TRUE;
    default:
      // WM_USER is 0x0400 and kRunOnDialogThread is 0x83E0, so WM_APP + 1 (0x8001) goes to
      // OnUserMessage, while higher numbers are left unhandled.
      if (msg >= WM_USER && msg < kRunOnDialogThread) {
        // A dialog procedure's return value only says whether the message was handled; the result
        // meant for the sender goes through DWL_MSGRESULT.
        SetWindowLong(m_hwnd, DWL_MSGRESULT, OnUserMessage(msg, wParam, lParam));
        return TRUE;
      }
      return FALSE;
  }
}

// ---- DialogApp --------------------------------------------------------------

int DialogApp::Run() {
  OnStart();
  // The exit code is 0 whatever result the dialog ended with.
  return 0;
}

std::string DialogCommand(const std::string& verb, const std::string& args) {
  HWND window = nullptr;
  Dialog* dialog = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    dialog = g_active;
    if (dialog) window = dialog->Window();
  }
  if (!window) return "ERROR no dialog";
  // Stays the answer if the window goes away before it handles the message.
  std::string answer = "ERROR no dialog";
  std::function<void()> run = [&] { answer = RunVerb(*dialog, verb, args); };
  // SendMessage returns only after the dialog's thread has run the function, so the lambda may
  // refer to this call's locals. PostMessage would leave them dangling.
  SendMessage(window, kRunOnDialogThread, 0, reinterpret_cast<LPARAM>(&run));
  return answer;
}

}  // namespace hu::dialogs
