// The warnings module Warnings (module 5): collects the warnings that
// other modules' popups with a priority raise, newest first, and lets the
// driver read them, step through them, jump to the raising module and
// delete them. The number of unread warnings is kept in the shared model.
//
// Threads: AddWarning runs on the host's thread and hands the warning over
// with a synchronous window message; all list work runs on the module's UI
// thread.
#pragma once

#include <modules/plugin_module.h>

#include <panelcore/message_list.h>
#include <panelcore/postbag_data.h>

#include <set>
#include <string>

namespace warnings {

// To the view: wParam = the raising module, lParam = the characters,
// valid during the call. Also the delete question's first button value.
constexpr UINT MSG_ADDWARNING = 2125;
constexpr DWORD kDeleteAnswer = 2125;
constexpr int kTickMs = 1000;

// What the view asks of the logic.
class IWarningsLogic {
 public:
  virtual ~IWarningsLogic() = default;
  virtual void gotoModule() = 0;
  virtual void show() = 0;
  virtual void askDelete() = 0;
  virtual void deleteWarning() = 0;
  virtual void changeUnread(int n) = 0;
  virtual void add(MMI::ModuleID module, const wchar_t* text) = 0;
};

class WarningsView;

class WarningsLogic : public MMI::BaseLogic, public IWarningsLogic {
 public:
  explicit WarningsLogic(MMI::IMMIAppNotification* host);
  // Frees the module references of the rows still listed.
  ~WarningsLogic() override;

  void gotoModule() override;
  void show() override;
  void askDelete() override;
  void deleteWarning() override;
  void changeUnread(int n) override;
  void add(MMI::ModuleID module, const wchar_t* text) override;

  void onInitialize() override {}
  void onTimerExpired() override {}
  void onNewState(MMI::STATE) override {}
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;

  WarningsView* warningsView() const { return ownView; }

 private:
  WarningsView* ownView;
  std::wstring msgDelete = L"Delete warning message?";
  int unread = 0;
  // The module references the rows hold (each row's tag points to one).
  std::set<MMI::ModuleID*> references;
};

class WarningsView : public MMI::BaseView {
 public:
  explicit WarningsView(WarningsLogic* logic);
  ~WarningsView() override;

  LONG init() override;
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // Null until the page has its list.
  MMI::IMessageList* list() const { return list_; }
  // As the first row; the first row of an empty list brings the list mode.
  void insertWarning(const MMI::MessageListItem& item);
  // The detail panel with the selected row.
  void showWarning(const MMI::MessageListItem& item, const std::wstring& time);
  void listMode();
  void detailMode();

 private:
  HRESULT detailsClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT prevClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT nextClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT gotoClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT deleteClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT cancelClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void showRowButtons();

  IWarningsLogic* logic_;
  MMI::IMessageList* list_ = nullptr;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> handlers_[6];
};

class WarningsApp : public PluginModule<WarningsApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override;
  // Hands the warning to the view of the module object (made if need be);
  // dropped when the module's logic is not loaded.
  static void NSAddWarning(MMI::ModuleID module, std::wstring text);
};

}  // namespace warnings
