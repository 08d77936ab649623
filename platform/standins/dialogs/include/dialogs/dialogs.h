// A small dialog framework for single-dialog test programs, over the
// layer's in-code dialog templates: an application object whose start hook
// runs one modal dialog, a dialog class with virtual handlers (initialise,
// OK, cancel, commands, timer ticks, user messages) and wrappers for edit
// boxes, push and radio buttons, list boxes and drop-down lists.
//
// While a dialog runs modally it serves the control target "dialog"
// (`simctl <program> dialog ...`, or hu::RunControlCommand in-process):
//   set <id> <text>   an edit's text; a drop-down list selects that entry
//   get <id>          an edit's text, a button's caption, a drop-down
//                     list's selection, a radio button's check ("1"/"0")
//   click <id>        a push button's handler; a radio button is checked,
//                     the others of its group unchecked
//   list <id>         the lines of a list box or drop-down list
//   close             as the user closing the dialog
// Each verb runs on the dialog's thread and answers after its handlers
// have returned. Everything else runs on the dialog's thread.
#pragma once

#include <platform/win32.h>

#include <string>
#include <vector>

namespace hu::dialogs {

// Template items, in pixels.
DialogItem Label(const std::wstring& text, int x, int y, int cx, int cy);
DialogItem Edit(int id, const std::wstring& text, int x, int y, int cx, int cy);
DialogItem Button(int id, const std::wstring& caption, int x, int y, int cx, int cy);
// firstOfGroup starts a new group of radio buttons.
DialogItem Radio(int id, const std::wstring& caption, bool firstOfGroup, int x, int y, int cx, int cy);
DialogItem ListBox(int id, int x, int y, int cx, int cy);
DialogItem DropDownList(int id, int x, int y, int cx, int cy);

class EditBox {
 public:
  explicit EditBox(HWND hwnd) : m_hwnd(hwnd) {}
  std::wstring GetText() const;
  void SetText(const std::wstring& text) const;

 private:
  HWND m_hwnd;
};

class PushButton {
 public:
  explicit PushButton(HWND hwnd) : m_hwnd(hwnd) {}
  std::wstring GetCaption() const;
  void SetCaption(const std::wstring& caption) const;

 private:
  HWND m_hwnd;
};

class RadioButton {
 public:
  explicit RadioButton(HWND hwnd) : m_hwnd(hwnd) {}
  bool IsChecked() const;
  // Checks this one and unchecks the others of its group.
  void Check() const;

 private:
  HWND m_hwnd;
};

class ListBoxControl {
 public:
  explicit ListBoxControl(HWND hwnd) : m_hwnd(hwnd) {}
  void AddLine(const std::wstring& line) const;
  void Clear() const;
  std::vector<std::wstring> Lines() const;

 private:
  HWND m_hwnd;
};

class DropDownListControl {
 public:
  explicit DropDownListControl(HWND hwnd) : m_hwnd(hwnd) {}
  void AddEntry(const std::wstring& entry) const;
  void SelectIndex(int index) const;
  // False when no entry has that text.
  bool SelectText(const std::wstring& entry) const;
  // The selected entry's text; empty without a selection.
  std::wstring Selection() const;
  std::vector<std::wstring> Entries() const;

 private:
  HWND m_hwnd;
};

class Dialog {
 public:
  explicit Dialog(DialogTemplate dialogTemplate);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog on the calling thread until it ends; answers the
  // result given to EndModal, -1 when it could not start.
  INT_PTR RunModal();
  void EndModal(INT_PTR result);
  HWND Window() const { return m_hwnd; }
  HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }
  // The kind of a template item ("EDIT", "BUTTON" ...) and its style.
  const DialogItem* ItemOf(int id) const;

 protected:
  // Handlers, on the dialog's thread.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndModal(IDOK); }
  virtual void OnCancel() { EndModal(IDCANCEL); }
  virtual void OnCommand(int /*id*/, int /*notification*/) {}
  virtual void OnTimer(UINT_PTR /*id*/) {}
  // Messages from WM_USER on.
  virtual LRESULT OnUserMessage(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }
  // The window is going away.
  virtual void OnDestroy() {}

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  DialogTemplate m_template;
  HWND m_hwnd = nullptr;
};

// The application object: its start hook runs the program's modal dialog;
// the program ends when the hook returns.
class DialogApp {
 public:
  // The registry key name of the application's settings (none is written).
  static constexpr const wchar_t* kRegistryKey = L"Local AppWizard-Generated Applications";

  DialogApp() = default;
  virtual ~DialogApp() = default;
  // Runs the start hook; answers the program's exit code.
  int Run();

 protected:
  virtual void OnStart() = 0;
};

// One command of the target "dialog" (verb and arguments), as the control
// socket runs it; answers "OK", the value, or "ERROR ...".
std::string DialogCommand(const std::string& verb, const std::string& args);

}  // namespace hu::dialogs
