// The popup-message module Postbag (module 13): shows every popup of the
// MMI, one at a time. The home screen hands it the records through the
// export AddMessage; the scheduler keeps those that cannot be shown at
// once in three queues (normal, timed, urgent), counts timed popups down
// and posts the pressed button's value back to the asking window.
//
// Threads: AddMessage runs on the host's thread and hands the record over
// with a synchronous window message; every queue operation runs on the
// module's UI thread, so the scheduler needs no lock of its own.
#pragma once

#include <modules/plugin_module.h>

#include <panelcore/postbag_data.h>

#include <deque>
#include <string>

namespace postbag {

// To the popup view: wParam = the record, from then on the module's.
constexpr UINT MSG_ADDMESSAGE = 2325;
constexpr int kTickMs = 1000;
// What the host is asked for: the popup module, or the module shown before.
constexpr MMI::ModuleID kPreviousModule = static_cast<MMI::ModuleID>(17);
// Shown for a record whose icon path is shorter than 5 characters.
constexpr wchar_t kDefaultIcon[] = L"\\popupWarnings.png";

// What the view asks of the logic.
class IPostbagLogic {
 public:
  virtual ~IPostbagLogic() = default;
  virtual void button1() = 0;
  virtual void button2() = 0;
  virtual void button3() = 0;
  virtual void add(MMI::PostbagData* record) = 0;
};

class PostbagView;

class PostbagLogic : public MMI::BaseLogic, public IPostbagLogic {
 public:
  explicit PostbagLogic(MMI::IMMIAppNotification* host);
  // Records still queued or shown are destroyed unannounced.
  ~PostbagLogic() override;

  void button1() override { press(1); }
  void button2() override { press(2); }
  void button3() override { press(3); }
  void add(MMI::PostbagData* record) override;

  void onInitialize() override {}
  void onTimerExpired() override;
  void onNewState(MMI::STATE) override {}

  PostbagView* popupView() const { return ownView; }

 private:
  static bool isUrgent(const MMI::PostbagData* record) { return record->urgent >= 1; }
  void log(const wchar_t* format, const MMI::PostbagData* record);
  void press(int button);
  // The front of the urgent, else timed, else normal queue, taken out of
  // it; null when all are empty.
  MMI::PostbagData* takeNext();
  // Shows `next` (or gives the screen back) and destroys the old record
  // unless `keepOld` (it went back into a queue).
  void changeShown(MMI::PostbagData* next, bool keepOld);

  PostbagView* ownView;
  std::deque<MMI::PostbagData*> normal, timed, urgent;
  MMI::PostbagData* current = nullptr;
};

class PostbagView : public MMI::BaseView {
 public:
  explicit PostbagView(PostbagLogic* logic);

  LONG init() override { return 0; }
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // Fills the page with the record.
  void show(const MMI::PostbagData& record);

 private:
  HRESULT button1Clicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT button2Clicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT button3Clicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void scrollMessageToStart();

  IPostbagLogic* logic_;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> handlers_[3];
};

class PostbagApp : public PluginModule<PostbagApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override;
  // Never listed in the menus.
  bool Visible() override { return false; }
  // Hands the record to the view of the module object (made if need be);
  // the record is released when it cannot be delivered.
  static LRESULT NSAddMessage(MMI::PostbagData* record);
};

}  // namespace postbag
