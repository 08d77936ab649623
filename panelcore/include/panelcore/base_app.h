// The module object: what a plug-in library's exported GetInstance answers
// and the host keeps. The host loads the module's logic through it
// (Load), asks for its status, names and enabling, and delivers STATE bits
// to the module's view window (NewState). Called from the host's thread;
// NewState may be sent from any thread.
#pragma once

#include <panelcore/mmi_app_notification.h>
#include <panelcore/module_ids.h>
#include <panelcore/module_state.h>
#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

#include <string>

namespace MMI {

class BaseLogic;

class PANELCORE_API BaseApp {
 public:
  // No logic, mask 0, no-driving false.
  BaseApp();
  // Destroys the logic (and with it the module's view).
  virtual ~BaseApp();
  // The object owns its logic: it is never copied.
  BaseApp(const BaseApp&) = delete;
  BaseApp& operator=(const BaseApp&) = delete;

  // The module creates its logic, which creates its view and starts it.
  virtual BaseLogic* LoadForm(IMMIAppNotification* host) = 0;
  // Whether the host lists the module in its menus.
  virtual bool Visible();

  // Keeps what LoadForm answers; true when it is a logic.
  bool Load(IMMIAppNotification* host);
  // The logic's answers, or the defaults without a logic: status 7,
  // module 18, no handle, "BaseApp".
  STATUS GetStatus();
  ModuleID GetModuleID();
  HINSTANCE GetHandle();
  std::wstring GetName();
  std::wstring GetAppName();
  std::wstring GetTranslatedAppName();

  // True for mask 0; false when every bit of the mask is set in the
  // model's applications.
  bool IsEnabled();
  void SetDisableMask(unsigned int mask);
  void SetNoDriving(bool noDriving);
  bool GetNoDriving();
  // False only for a no-driving module while the model's speed is above
  // its non-zero no-inputs speed.
  bool InputsAllowed();
  // MMI_MSG_NEW_STATE to the view window: sent and waited for when
  // synchronous, posted otherwise. Nothing without a logic.
  void NewState(STATE bits, bool synchronous);

 protected:
  BaseLogic* logic = nullptr;
  unsigned int disableMask = 0;
  bool noDriving = false;
};

}  // namespace MMI
