// A plug-in module for the framework's tests, built twice (libTestMod.so,
// libTestTwo.so) from test_module.cpp: a module object, a logic with a
// chosen period and a view of page resource 101, all reporting to a probe
// the test reads and steers. The test program includes this header too,
// so it can reach the logic's and view's protected parts through the
// public members below.
#pragma once

#include <panelcore/base_app.h>
#include <panelcore/base_logic.h>
#include <panelcore/base_view.h>
#include <panelcore/language_resources.h>
#include <panelcore/topbar.h>

#include <platform/win32.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testmodule {

// A message of the view window whose lParam is a std::function<void()>*
// the view runs on its UI thread.
constexpr UINT kRunOnUiThread = WM_APP + 1;

class Logic;
class View;

struct Probe {
  // ---- set before BaseApp::Load ----
  int period = 1000;
  bool noLogic = false;           // LoadForm answers null
  std::wstring viewName;          // the module name given to the view; empty: the library's
  LONG loadBitmapsResult = 0;
  MMI::ModuleID moduleId = MMI::MMITESTID;

  // ---- what happened ----
  std::atomic<DWORD> initializeThread{0};
  std::atomic<int> ticks{0};
  std::atomic<int> reads{0};
  std::atomic<int> inside{0};      // inside onTimerExpired or ReadInfo
  std::atomic<int> overlaps{0};    // entered while the other was running
  std::atomic<int> unlockedCalls{0};  // ran without the view lock held
  std::atomic<int> statusDuringHook{-1};     // the logic's status inside onNewState
  std::atomic<int> statusAtInitialize{-1};   // inside onInitialize
  // Hooks the test sets; they run on the module's UI thread.
  std::function<void()> onTick;
  std::function<void(const TAVRIS::CMuxInfo&)> onRead;
  std::function<void(MMI::STATE)> onState;
  std::function<int(UINT, WPARAM, LPARAM)> onMessage;
  // onTimerExpired and ReadInfo take the view lock again, and every 25th
  // asks another thread whether it is held.
  bool checkLock = false;

  MMI::BaseApp* app = nullptr;
  Logic* logic = nullptr;
  View* view = nullptr;

  void Record(const std::wstring& call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
  std::vector<std::wstring> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
  }

 private:
  std::mutex lock;
  std::vector<std::wstring> calls;  // "init", "onInitialize", "onNewState 0x1002", ...
};

class View : public MMI::BaseView {
 public:
  View(Probe* p, MMI::IBaseNotification* logic, const std::wstring& name)
      : BaseView(p->moduleId, 101, name, logic), probe(p) {}

  LONG init() override {
    probe->Record(L"init");
    return 0;
  }
  LONG loadBitmaps() override {
    probe->Record(L"loadBitmaps");
    return probe->loadBitmapsResult;
  }
  LONG attachDelegates() override {
    probe->Record(L"attachDelegates");
    return 0;
  }
  LONG translateView(const MMI::LanguageResourceLoader&) override {
    probe->Record(L"view translateView");
    return 0;
  }
  int handleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT*) override {
    if (message == kRunOnUiThread) {
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 1;
    }
    return probe->onMessage ? probe->onMessage(message, wParam, lParam) : 0;
  }

  // Whether another thread finds the view lock taken.
  bool LockHeldElsewhere() {
    bool taken = false;
    std::thread([&] {
      if (TryEnterCriticalSection(&viewLock)) {
        LeaveCriticalSection(&viewLock);
      } else {
        taken = true;
      }
    }).join();
    return taken;
  }
  // Takes the view lock again on this thread.
  void ReenterLock() {
    EnterCriticalSection(&viewLock);
    LeaveCriticalSection(&viewLock);
  }
  // The page's Topbar, kept as the view's top bar.
  void KeepPageTopbar() {
    if (topbar || !root) return;
    root->FindName(L"topbar", &topbar);
  }
  UINT_PTR TimerId() const { return timerId; }
  IXRVisualHost* Host() const { return host.Get(); }
  IXRApplication* Application() const { return xrApplication.Get(); }

 private:
  Probe* probe;
};

class Logic : public MMI::BaseLogic {
 public:
  Logic(MMI::IMMIAppNotification* host, Probe* p, const std::wstring& name) : BaseLogic(host), probe(p) {
    probe->logic = this;
    ownView = new View(p, this, name);
    probe->view = ownView;
    LoadForm(ownView, p->period);
  }
  // The module closes its view before it is destroyed; the view goes with
  // the logic.
  ~Logic() override { delete ownView; }

  void onTimerExpired() override {
    Enter();
    ++probe->ticks;
    if (probe->onTick) probe->onTick();
    Leave();
  }
  void onNewState(MMI::STATE bits) override {
    probe->statusDuringHook = GetStatus();
    wchar_t text[32];
    hu::ms_snwprintf(text, 32, L"onNewState 0x%x", bits);
    probe->Record(text);
    if (probe->onState) probe->onState(bits);
  }
  void onInitialize() override {
    probe->initializeThread = GetCurrentThreadId();
    probe->statusAtInitialize = GetStatus();
    probe->Record(L"onInitialize");
  }
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override {
    Enter();
    ++probe->reads;
    if (probe->onRead) probe->onRead(info);
    Leave();
    return 0;
  }
  LONG translateView(const MMI::LanguageResourceLoader&) override {
    probe->Record(L"logic translateView");
    return 0;
  }

  uint32_t TickCount() const { return tickCount; }
  MMI::IMMIAppNotification* Host() const { return host; }
  using BaseLogic::isModuleActive;
  using BaseLogic::SendCMuxBuffer;
  using BaseLogic::SendCMuxByte;
  using BaseLogic::SendCMuxCommand;
  using BaseLogic::SendCMuxInt;
  using BaseLogic::SendCMuxShort;
  using BaseLogic::SendCMuxString;

 private:
  void Enter() {
    if (probe->inside++ != 0) ++probe->overlaps;
    if (probe->checkLock) {
      if (checks++ % 25 == 0 && !ownView->LockHeldElsewhere()) ++probe->unlockedCalls;
      ownView->ReenterLock();
    }
  }
  void Leave() { --probe->inside; }

  Probe* probe;
  View* ownView;
  int checks = 0;  // UI thread only
};

class App : public MMI::BaseApp {
 public:
  App(Probe* p, std::wstring library) : probe(p), name(std::move(library)) { probe->app = this; }
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override {
    if (probe->noLogic) return nullptr;
    return new Logic(host, probe, probe->viewName.empty() ? name : probe->viewName);
  }

 private:
  Probe* probe;
  std::wstring name;
};

// Exports of the test modules.
typedef MMI::BaseApp* (*PFN_GetInstance)();
typedef void (*PFN_DeInstance)();
typedef Probe* (*PFN_GetProbe)();

}  // namespace testmodule
