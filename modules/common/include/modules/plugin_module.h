// What every plug-in module library is built from: the module class
// template with its single instance, the exports the home screen looks up
// (GetInstance, DeInstance) with the library's entry function, and the
// steps with which a module logic opens and closes its channels.
//
// A module class derives from PluginModule<ItsClass> and implements
// LoadForm; its source then says HU_PLUGIN_MODULE(ItsClass). Everything
// here is compiled into each plug-in with hidden visibility and bound
// inside the library (-Wl,-Bsymbolic), so each module's s_instance and its
// own calls to GetInstance stay its own.
//
// Threads: getInstance and deInstantiate are called by the host's thread;
// the channel steps on the module's UI thread (its hooks).
#pragma once

#include <panelcore/base_app.h>
#include <panelcore/base_logic.h>
#include <panelcore/base_view.h>
#include <platform/modules.h>

#include <new>
#include <string>

template <class App>
class PluginModule : public MMI::BaseApp {
 public:
  // The module object, made on the first call; null (and s_instance still
  // null) when it cannot be allocated.
  static MMI::BaseApp* getInstance() {
    if (s_instance == nullptr) s_instance = new (std::nothrow) App();
    return s_instance;
  }
  // Destroys the object (its logic and with it the view) and clears
  // s_instance; nothing when there is none.
  static void deInstantiate() {
    if (s_instance == nullptr) return;
    delete s_instance;
    s_instance = nullptr;
  }

 protected:
  PluginModule() = default;

 private:
  static inline App* s_instance = nullptr;
};

// The two exports of a module library.
#define HU_PLUGIN_EXPORTS(App)                                    \
  HU_EXPORT MMI::BaseApp* GetInstance() { return App::getInstance(); } \
  HU_EXPORT void DeInstance() { App::deInstantiate(); }

// The exports and an entry function that does nothing and agrees.
#define HU_PLUGIN_MODULE(App) \
  HU_PLUGIN_EXPORTS(App)      \
  HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD) { return TRUE; }

// ---- a module's channels, one step at a time ----
// Modules order these differently (one subscribes all its channels before
// opening any), so each step stands alone.

// The view's channel reader starts receiving the channel.
void SubscribeChannel(TAVRIS::CMuxChannel channel, MMI::BaseView* view);
// The view's channel reader stops receiving it.
void UnsubscribeChannel(TAVRIS::CMuxChannel channel, MMI::BaseView* view);
// Asks the multiplexer to open (true) or close the channel.
void OpenChannel(TAVRIS::CMuxChannel channel);
void CloseChannel(TAVRIS::CMuxChannel channel);
// "<name> is subscribed to CMUX" / "<name> is unsubscribed from CMUX" in
// the MMI log under the module name.
void LogChannelSubscribed(const std::wstring& moduleName);
void LogChannelUnsubscribed(const std::wstring& moduleName);
