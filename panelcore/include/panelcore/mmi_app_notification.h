// The MMI's host as a module logic sees it: the home screen implements it
// and hands it to every module's BaseApp::Load. A module calls it on its
// own UI thread; an implementation must accept calls from every module's
// thread (the home screen queues what it does later on its own).
#pragma once

#include <panelcore/module_ids.h>
#include <panelcore/module_state.h>
#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

#include <string>

namespace MMI {

class IMMIAppNotification {
 public:
  // Brings another module (or a request value of ModuleID) to the front;
  // the core always passes 0 as the second argument.
  virtual void notifyAppChange(ModuleID module, int parameter) = 0;
  // The host applies the bits to itself and to every loaded module.
  virtual void notifyNewState(STATE bits) = 0;
  virtual bool IsAppEnabled(ModuleID module) = 0;
  virtual bool IsMMIUpdateAvailable() = 0;
  virtual bool IsSKXUpdateAvailable() = 0;
  // Translated display name of a module (menu texts).
  virtual std::wstring getTranslatedAppName(ModuleID module) = 0;
  // Untranslated name of a loaded module.
  virtual std::wstring getAppName(ModuleID module) = 0;
  virtual void startMMIUpdate() = 0;
  virtual void startSKXUpdate() = 0;
  // Queues a popup; the strings belong to the host.
  virtual void showPopup(ModuleID module, WarningMsgCategory category, warningPriority priority, HWND window,
                         std::wstring icon, std::wstring moduleName, std::wstring text, PostbagButtons buttons,
                         DWORD value1, DWORD value2, DWORD value3, int countdown, PostbagUrgent urgent) = 0;
  // The module asks the host to close the MMI.
  virtual void exit() = 0;
  virtual void exitMMI() = 0;
  // The host's module switch.
  virtual void switchToModule(int request, int argument) = 0;

 protected:
  ~IMMIAppNotification() = default;
};

}  // namespace MMI
