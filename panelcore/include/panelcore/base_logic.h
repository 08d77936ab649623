// The module logic: the part of every MMI module that owns its behaviour.
// A module's logic derives from BaseLogic, creates its view (BaseView) and
// hands it to LoadForm, which starts the module's UI thread; from then on
// the view brings everything to the logic on that thread through
// IBaseNotification: page loaded (initialize), timer ticks, STATE bits,
// received channel messages. The logic reaches its host through
// IMMIAppNotification and sends channel messages through CommProtocol.
//
// Threads: the hooks (onInitialize, onTimerExpired, onNewState) and
// ReadInfo run on the module's UI thread; GetStatus and the send helpers
// may be called from any thread; LoadForm and the destructor from the
// host's thread.
#pragma once

#include <framelink/cmux.h>
#include <panelcore/mmi_app_notification.h>
#include <panelcore/module_ids.h>
#include <panelcore/module_state.h>
#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace MMI {

class BaseApp;
class BaseView;
class CommProtocol;
class LanguageResourceLoader;
class Model;

// The logic as its view sees it.
class IBaseNotification {
 public:
  virtual void initialize() = 0;
  virtual void timerExpired() = 0;
  virtual void notifyUpdate() = 0;
  virtual void notifyNewState(STATE bits) = 0;
  virtual void notifyAppChange(ModuleID module) = 0;
  virtual void startMMIUpdate() = 0;
  virtual void startSKXUpdate() = 0;
  virtual bool IsAppEnabled(ModuleID module) = 0;
  virtual bool IsMMIUpdateAvailable() = 0;
  virtual bool IsSKXUpdateAvailable() = 0;
  virtual std::wstring getTranslatedAppName(ModuleID module) = 0;
  virtual std::wstring getTranslatedAppName() = 0;
  virtual LONG ReadInfo(const TAVRIS::CMuxInfo& info) = 0;
  virtual LONG translateView(const LanguageResourceLoader& resources) = 0;
  virtual void exit() = 0;

 protected:
  ~IBaseNotification() = default;
};

class PANELCORE_API BaseLogic : public IBaseNotification {
 public:
  // Status 1; the host may be null (the home screen has none).
  explicit BaseLogic(IMMIAppNotification* host);
  // Waits up to 1000 ms for the UI thread and closes its handle. A module
  // stops its view (STATE_CLOSE_GUI) before destroying its logic.
  virtual ~BaseLogic();
  // One logic owns one UI thread: it is never copied.
  BaseLogic(const BaseLogic&) = delete;
  BaseLogic& operator=(const BaseLogic&) = delete;

  // onInitialize, then status 0 and "Application loaded".
  void initialize() override;
  // Counts the tick, then onTimerExpired.
  void timerExpired() override;
  void notifyUpdate() override;
  // The exclusive bits in the order STOP_GUI, CLOSE_GUI, START_GUI, each
  // handled alone; otherwise SHOW, HIDE, TRANSLATE and REFRESH_TOPBAR, then
  // onNewState with the whole set.
  void notifyNewState(STATE bits) override;
  void notifyAppChange(ModuleID module) override;
  void startMMIUpdate() override;
  void startSKXUpdate() override;
  bool IsAppEnabled(ModuleID module) override;
  bool IsMMIUpdateAvailable() override;
  bool IsSKXUpdateAvailable() override;
  std::wstring getTranslatedAppName(ModuleID module) override;
  std::wstring getTranslatedAppName() override;
  // 0; a module that serves channels overrides it.
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;
  // 0; a negative answer stops the view's translation.
  LONG translateView(const LanguageResourceLoader& resources) override;
  void exit() override;

  // ---- the module's hooks, on its UI thread ----
  virtual void onTimerExpired() = 0;
  virtual void onNewState(STATE bits) = 0;
  virtual void onInitialize() = 0;

  // Keeps view and period and starts the UI thread named after the module
  // (status 6 when it cannot be created). E_FAIL for a null view, else 0.
  LONG LoadForm(BaseView* view, int period);
  // The UI thread: runs the view's window, then status 5; exit code 1.
  static DWORD WINAPI UIThreadProc(LPVOID logic);
  // Runs the view's window on the calling thread (the home screen's way);
  // a null view keeps the stored one. Status 5 afterwards; answers
  // showWindow's result.
  LONG startUI(BaseView* view, int period);
  // Sends the bits to the own view window and waits.
  void HandleState(STATE bits);

  STATUS GetStatus() const;
  ModuleID GetModuleID();
  HINSTANCE getInstance();
  // The display name and the module name of the view.
  std::wstring GetName();
  std::wstring GetAppName();

  // Hands the request to the host with the module's id, window, display
  // name and the icon "\popup<module name>.png". Answers 0.
  LONG ShowPopup(std::wstring text, int countdown, WarningMsgCategory category, warningPriority priority,
                 PostbagButtons buttons, DWORD value1, DWORD value2, DWORD value3, PostbagUrgent urgent);

 protected:
  // Whether the model's foreground module is this one.
  bool isModuleActive();

  // One message each through CommProtocol::SendCMux; answer its result.
  int SendCMuxByte(TAVRIS::CMuxChannel channel, unsigned short id, char value);
  int SendCMuxShort(TAVRIS::CMuxChannel channel, unsigned short id, short value);  // least significant first
  int SendCMuxInt(TAVRIS::CMuxChannel channel, unsigned short id, int value);      // least significant first
  int SendCMuxCommand(TAVRIS::CMuxChannel channel, unsigned short id);             // no payload
  int SendCMuxBuffer(TAVRIS::CMuxChannel channel, unsigned short id, const std::vector<unsigned char>& data);
  int SendCMuxString(TAVRIS::CMuxChannel channel, unsigned short id, const std::string& text);  // no terminator

  BaseView* view = nullptr;
  Model* model;
  IMMIAppNotification* host;
  CommProtocol* protocol;
  HANDLE uiThread = nullptr;
  std::atomic<STATUS> status{STATUS_CONSTRUCTED};
  int period = 0;
  std::atomic<uint32_t> tickCount{0};

 private:
  friend class BaseApp;
  int SendCMuxInfo(TAVRIS::CMuxChannel channel, unsigned short id, const char* data, int length);
};

}  // namespace MMI
