// The module framework through a real plug-in: loading by a host, the
// module's UI thread and page, STATE bits sent from the host's thread, the
// stopped view, the popup request and the send helpers, the module
// object's answers, and the exception trace of the view's hook.
#include "module_fixture.h"

#include <future>

namespace panelcoretest {
namespace {

using MMI::STATE;

// Most tests here follow one pattern: bring a plug-in up, send it STATE bits, then compare the
// calls its probe recorded and what the page shows. Start hands back a running module, while Open
// leaves Load to the test, so the tests that need a failing step or another view name can set the
// probe first.
class ModuleFramework : public ModuleTest {
 protected:
  // The source path of an image of the module's page ("" without a bitmap).
  static std::wstring ImageSource(const Module& module, const wchar_t* name) {
    // Each step runs only if the one before gave an object, so an unknown name, an image without a
    // source and a source that is no bitmap all end as the empty string.
    XRPtr<IXRImage> image;
    XRPtr<IXRImageSource> source;
    XRPtr<IXRBitmapImage> bitmap;
    BSTR uri = nullptr;
    if (SUCCEEDED(module.view()->GetRoot()->FindName(name, &image))) image->GetSource(&source);
    // GetSource yields the general image source; the URI can only be read through the bitmap
    // interface, hence the query.
    if (source) source->QueryInterface(IXRBitmapImage::Iid(), reinterpret_cast<void**>(&bitmap));
    if (bitmap) bitmap->GetUriSource(&uri);
    // A BSTR carries its own length, so the copy does not depend on a terminator.
    std::wstring text = uri ? std::wstring(uri, SysStringLen(uri)) : L"";
    // The string belongs to the caller once GetUriSource has returned it. SysFreeString accepts
    // null, so the paths without a URI need no check.
    SysFreeString(uri);
    return text;
  }

  // Thread 0x1A4 of TestMod gives "HN MMI: Thread ID: 0x000001A4 = TestMod" and a line break, the
  // id padded to eight digits.
  static std::wstring ThreadLine(DWORD thread, const wchar_t* name) {
    return hu::ms_wformat(L"HN MMI: Thread ID: 0x%08X = %s\r\n", thread, name);
  }

  static bool Topmost(HWND window) { return (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

  // Must match the probe's text for the state hook character for character: bits 0x4000 become
  // "onNewState 0x4000".
  static std::wstring Hex(STATE bits) { return hu::ms_wformat(L"onNewState 0x%x", bits); }


  // Call this before the state that translates the page. The single lblTitle entry is expected in
  // both lblTitle and lblTitleShadow, and the Name entry is what GetName returns after
  // translation.
  void WriteModuleTexts() const {
    WriteBytes("user/DUNVEL/Apps/MMI/Resources/TestMod.en.resx",
               "<root><data name=\"TestMod.Name\"><value>Test module</value></data>"
               "<data name=\"TestMod.lblTitle\"><value>Hello</value></data></root>");
  }
};

// ---- loading ----

TEST_F(ModuleFramework, LoadRunsThePageOnTheModulesOwnThreadAndInitialisesItThere) {
  // A period other than zero is needed for the last checks: with zero the timer would stay off for
  // another reason.
  Module& module = Start(L"TestMod", [](testmodule::Probe& probe) { probe.period = 10; });
  const DWORD ui = module.probe->initializeThread;
  EXPECT_EQ(CountDebugLines(ThreadLine(ui, L"TestMod")), 1u);
  EXPECT_NE(ui, GetCurrentThreadId());
  EXPECT_NE(ui, host_->ThreadId());
  // The status is still CONSTRUCTED while the initialise hook runs, so a hook must not expect to
  // see INITIALIZED.
  EXPECT_EQ(module.probe->statusAtInitialize, MMI::STATUS_CONSTRUCTED);
  EXPECT_EQ(module.probe->Calls(),
            (std::vector<std::wstring>{L"loadBitmaps", L"attachDelegates", L"init", L"onInitialize"}));

  const std::wstring images = model_->GetImageFolderPath();
  EXPECT_EQ(ImageSource(module, L"pbApp"), images + L"\\iconTestMod.png");
  EXPECT_EQ(ImageSource(module, L"btnGlobal"), images + L"\\btnNavigation.png");
  EXPECT_EQ(ImageSource(module, L"background_Application"), images + L"\\background_Application.png");
  // This icon comes from the OV image folder, unlike the three above it.
  EXPECT_EQ(ImageSource(module, L"iconExtMail"), model_->GetOVImageFolderPath() + L"\\sms.png");
  EXPECT_EQ(Get("lblTemperature", "Text"), "20.0");
  EXPECT_TRUE(LogOf("TestMod").empty());

  // The plug-in's timer waits for STATE_START_GUI.
  Pass(100);
  EXPECT_EQ(module.probe->ticks, 0);
  EXPECT_EQ(module.view()->TimerId(), 0u);
}

TEST_F(ModuleFramework, AModuleWithoutLogicAnswersTheDefaults) {
  Module& module = Open(L"TestMod");
  // Set between Open and Load, because Load is where the missing logic is noticed.
  module.probe->noLogic = true;
  EXPECT_FALSE(module.app->Load(host_.get()));
  EXPECT_EQ(module.app->GetStatus(), MMI::STATUS_NO_LOGIC);
  EXPECT_EQ(module.app->GetModuleID(), MMI::NOMODULEID);
  EXPECT_EQ(module.app->GetHandle(), nullptr);
  EXPECT_EQ(module.app->GetName(), L"BaseApp");
  EXPECT_EQ(module.app->GetAppName(), L"BaseApp");
  EXPECT_EQ(module.app->GetTranslatedAppName(), L"BaseApp");
  // Without logic the state must be dropped quietly: no hook runs and the host hears nothing.
  module.app->NewState(MMI::STATE_SHOW, true);
  EXPECT_TRUE(module.probe->Calls().empty());
  EXPECT_TRUE(host_->Calls().empty());
}

TEST_F(ModuleFramework, AViewNamedAfterNoLoadedLibraryEndsItsThreadAtOnce) {
  Module& module = Open(L"TestMod");
  module.probe->viewName = L"Nowhere";
  // Load still reports success, since the library lookup fails later on the module's own thread;
  // the failure shows only in the status and the log.
  EXPECT_TRUE(module.app->Load(host_.get()));
  EXPECT_TRUE(Eventually([&] { return module.app->GetStatus() == MMI::STATUS_WINDOW_CLOSED; }));
  EXPECT_EQ(LogOf("Nowhere"), (std::vector<std::string>{"Cannot get dll instance"}));
  EXPECT_EQ(module.window(), nullptr);
  EXPECT_TRUE(module.probe->Calls().empty());
}

TEST_F(ModuleFramework, AFailingLoadingStepStopsThePageBeforeInitialisation) {
  Module& module = Open(L"TestMod");
  module.probe->period = 10;
  // Fails the first of the loading steps, so attachDelegates, init and onInitialize must all be
  // absent from the recorded calls.
  module.probe->loadBitmapsResult = -1;
  EXPECT_TRUE(module.app->Load(host_.get()));
  // Load has returned by now, possibly before the page reached the failing step, so the log is
  // waited for.
  EXPECT_TRUE(Eventually([&] { return !LogOf("TestMod").empty(); }));
  EXPECT_EQ(LogOf("TestMod"), (std::vector<std::string>{"Cannot load all bitmaps"}));
  EXPECT_EQ(module.probe->Calls(), (std::vector<std::wstring>{L"loadBitmaps"}));
  EXPECT_EQ(module.app->GetStatus(), MMI::STATUS_CONSTRUCTED);
  Pass(100);
  EXPECT_EQ(module.probe->ticks, 0);
  EXPECT_EQ(module.view()->TimerId(), 0u);
}

TEST_F(ModuleFramework, APeriodOfZeroNeverStartsTheTimer) {
  Module& module = Start(L"TestMod", [](testmodule::Probe& probe) { probe.period = 0; });
  // Sends the very state that starts a timer when the period is above zero, so the missing timer
  // id is due to the period alone.
  SendState(module, MMI::STATE_START_GUI);
  Pass(100);
  EXPECT_EQ(module.view()->TimerId(), 0u);
  EXPECT_EQ(module.probe->ticks, 0);
}

TEST_F(ModuleFramework, LoadFormWithoutViewFailsAndChangesNothing) {
  Module& module = Start(L"TestMod");
  // The null view must be refused before anything is stored: status, id and library handle are
  // compared with those of the running module.
  EXPECT_EQ(module.logic()->LoadForm(nullptr, 100), E_FAIL);
  EXPECT_EQ(module.app->GetStatus(), MMI::STATUS_INITIALIZED);
  EXPECT_EQ(module.app->GetModuleID(), MMI::MMITESTID);
  EXPECT_EQ(module.app->GetHandle(), GetModuleHandleW(L"TestMod"));
}

// ---- STATE bits ----

TEST_F(ModuleFramework, StoppingIgnoresTheOtherBitsAndPassesTheStateDuringTheHook) {
  WriteModuleTexts();
  Module& module = Start(L"TestMod");
  module.probe->ClearCalls();
  // A stop is handled alone. The TRANSLATE bit is stripped before the hook sees the state, so
  // although the texts exist, the title stays empty and the name stays "Uninitialized".
  SendState(module, MMI::STATE_STOP_GUI | MMI::STATE_TRANSLATE);
  // The hook runs between two statuses: STOPPING while it is busy, STOPPED once the sent state has
  // returned.
  EXPECT_EQ(module.probe->statusDuringHook, MMI::STATUS_STOPPING);
  EXPECT_EQ(module.app->GetStatus(), MMI::STATUS_STOPPED);
  EXPECT_EQ(module.probe->Calls(), (std::vector<std::wstring>{Hex(MMI::STATE_STOP_GUI)}));
  EXPECT_EQ(Get("lblTitle", "Text"), "");
  EXPECT_EQ(module.app->GetName(), L"Uninitialized");
}

TEST_F(ModuleFramework, StartingTheGuiTicksEveryPeriod) {
  Module& module = Start(L"TestMod", [](testmodule::Probe& probe) { probe.period = 5; });
  SendState(module, MMI::STATE_START_GUI);
  EXPECT_EQ(module.probe->Calls().back(), Hex(MMI::STATE_START_GUI));
  EXPECT_NE(module.view()->TimerId(), 0u);
  EXPECT_TRUE(Eventually([&] { return module.probe->ticks >= 5; }));
  int ticks = 0;
  uint32_t counted = 0;
  // Both counters are read on the UI thread, where no tick can come between the two reads. Read
  // from the test's thread, they could differ by one, say 5 and 6.
  OnUiThread(module, [&] {
    ticks = module.probe->ticks;
    counted = module.logic()->TickCount();
  });
  EXPECT_EQ(counted, static_cast<uint32_t>(ticks));
}

TEST_F(ModuleFramework, ShowingBringsTheWindowToTheFrontThenTranslatesThePage) {
  WriteModuleTexts();
  Module& module = Start(L"TestMod");
  module.probe->ClearCalls();
  // Discards the calls recorded during start-up, so the next read holds only what the state
  // caused.
  NewTrumoCalls();
  SendState(module, MMI::STATE_SHOW | MMI::STATE_TRANSLATE);

  EXPECT_EQ(model_->GetActiveModuleID(), MMI::MMITESTID);
  const std::vector<std::string> trumo = NewTrumoCalls();
  // Searched for rather than compared as a whole list, so other calls made while showing do not
  // matter.
  EXPECT_NE(std::find(trumo.begin(), trumo.end(), "SetCurrentForegroundWnd " + Number(module.window()) + " -> 0"),
            trumo.end());
  EXPECT_TRUE(Topmost(module.window()));
  RECT rect{};
  GetWindowRect(module.window(), &rect);
  // The right and bottom edges of a RECT lie just outside the window, so the plain differences are
  // its size, 800 by 480.
  EXPECT_EQ(rect.right - rect.left, 800);
  EXPECT_EQ(rect.bottom - rect.top, 480);
  EXPECT_EQ(module.app->GetName(), L"Test module");
  EXPECT_EQ(Get("lblTitle", "Text"), "Hello");
  EXPECT_EQ(Get("lblTitleShadow", "Text"), "Hello");
  // The logic translates before the view, and the hook comes last, once, with both bits together.
  // A module's hook can therefore rely on translated texts.
  EXPECT_EQ(module.probe->Calls(), (std::vector<std::wstring>{L"logic translateView", L"view translateView",
                                                               Hex(MMI::STATE_SHOW | MMI::STATE_TRANSLATE)}));
  EXPECT_TRUE(module.logic()->isModuleActive());
}

TEST_F(ModuleFramework, HidingLowersTheWindowAndClosesTheMenu) {
  Module& module = Start(L"TestMod");
  SendState(module, MMI::STATE_SHOW);
  // The driver's answer may carry more than "OK", so only its first two characters are compared.
  ASSERT_EQ(Driver("click pbApp").substr(0, 2), "OK");
  ASSERT_EQ(Get("menuPopup", "IsOpen"), "True");
  SendState(module, MMI::STATE_HIDE);
  EXPECT_FALSE(Topmost(module.window()));
  // After hiding, the popup can no longer be found at all, so asking for its IsOpen would not do
  // here.
  EXPECT_NE(Driver("find menuPopup").substr(0, 2), "OK");
  EXPECT_EQ(module.probe->Calls().back(), Hex(MMI::STATE_HIDE));
}

TEST_F(ModuleFramework, RefreshingTheTopBarFollowsTheNavigationAvailability) {
  LoadStandIn();
  Module& module = Start(L"TestMod");
  // Plants a wrong value. The page already shows 20.0 after start, so without this a refresh that
  // did nothing would pass.
  ASSERT_EQ(Driver("set lblTemperature Text 99.9"), "OK");
  SendState(module, MMI::STATE_REFRESH_TOPBAR);
  EXPECT_EQ(Get("lblTemperature", "Text"), "20.0");
  EXPECT_EQ(Get("btnGlobal", "Visibility"), "Collapsed");

  WriteState("navigation=1\n");
  // Writing the state is not enough: updateValues takes the new navigation value in, and only the
  // following refresh carries it to the button.
  MMI::ApplicationStatus::updateValues();
  SendState(module, MMI::STATE_REFRESH_TOPBAR);
  EXPECT_EQ(Get("btnGlobal", "Visibility"), "Visible");
  EXPECT_EQ(module.probe->Calls().back(), Hex(MMI::STATE_REFRESH_TOPBAR));
}

TEST_F(ModuleFramework, ClosingEndsTheWindowLoopAndCleansUp) {
  Module& module = Start(L"TestMod");
  // Kept because module.window() turns null on closing, and the old handle is needed to see that
  // the window is gone.
  const HWND window = module.window();
  SendState(module, MMI::STATE_CLOSE_GUI);
  EXPECT_EQ(module.probe->statusDuringHook, MMI::STATUS_CLOSING);
  // The sent state returns after the hook, while the window loop may still be ending, so the final
  // status is waited for.
  EXPECT_TRUE(Eventually([&] { return module.app->GetStatus() == MMI::STATUS_WINDOW_CLOSED; }));
  EXPECT_EQ(LogOf("TestMod"), (std::vector<std::string>{"Cleanup", "IXRVisualHost::DestroyWindow: OK"}));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(module.window(), nullptr);
  // With the window gone both helpers must answer E_FAIL.
  EXPECT_EQ(module.view()->sendAMessage(WM_USER, 0, 0), E_FAIL);
  EXPECT_EQ(module.view()->postAMessage(WM_USER, 0, 0), E_FAIL);
}

TEST_F(ModuleFramework, ASentStateReturnsAfterTheHookAPostedOneBefore) {
  // A bit of the test's own, so that the hook can ignore the framework's states and count just
  // these two calls.
  constexpr STATE kOwnBit = 0x4000;
  Module& module = Start(L"TestMod");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished{0};
  module.probe->onState = [&](STATE bits) {
    if (bits != kOwnBit) return;
    if (finished == 0) released.wait();  // the first, posted one waits for the test
    ++finished;
  };
  // Posted, so NewState returns while the hook is still held. Had it waited for the hook, the test
  // would hang, as the release comes only afterwards.
  host_->Run([&] { module.app->NewState(kOwnBit, false); });
  EXPECT_EQ(finished, 0);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return finished == 1; }));

  // The count is read without waiting: a sent state may return only after its hook has finished.
  // The hook does not block this time because finished is already 1.
  SendState(module, kOwnBit);
  EXPECT_EQ(finished, 2);
}

TEST_F(ModuleFramework, AStoppedViewHearsOnlyStateBits) {
  Module& module = Start(L"TestMod", [](testmodule::Probe& probe) { probe.period = 5; });
  std::atomic<int> messages{0};
  module.probe->onMessage = [&](UINT, WPARAM, LPARAM) {
    ++messages;
    return 0;
  };
  SendState(module, MMI::STATE_STOP_GUI);
  const HWND window = module.window();
  uint8_t byte = 1;
  // The message carries only a pointer to this local. That works because SendMessage returns after
  // the window has handled it; a posted message could outlive the structure.
  TAVRIS::CMuxInfo info{5, 0x4124, 1, &byte};
  EXPECT_EQ(SendMessage(window, WM_TIMER, MMI::MMI_TIMER_VIEW, 0), 0);
  EXPECT_EQ(SendMessage(window, MMI::MMI_MSG_READ_INFO, reinterpret_cast<WPARAM>(&info), 0), 0);
  SendMessage(window, WM_LBUTTONDOWN, 1, MAKELPARAM(400, 440));
  SendMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(400, 440));
  SendState(module, MMI::STATE_TRANSLATE);  // also serves anything posted before it
  EXPECT_EQ(module.probe->ticks, 0);
  EXPECT_EQ(module.probe->reads, 0);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(module.probe->Calls().back(), Hex(MMI::STATE_TRANSLATE));

  // Starting the GUI after a stop does create the timer, yet the view still drops its ticks: a
  // timer id alone does not mean that the module is running again.
  SendState(module, MMI::STATE_START_GUI);
  EXPECT_NE(module.view()->TimerId(), 0u);
  Pass(100);
  EXPECT_EQ(module.probe->ticks, 0);
}

// ---- popups and the send helpers ----

TEST_F(ModuleFramework, APopupRequestReachesTheHostWithTheModulesIdentity) {
  Module& settings = Open(L"TestTwo");
  // The view name and the module id differ from the library's name, so the request shows which one
  // is used: the icon is "popup" plus the view name, giving popupSettings.png and not
  // popupTestTwo.png.
  settings.probe->viewName = L"Settings";
  settings.probe->moduleId = MMI::SETTINGSID;
  ASSERT_TRUE(settings.app->Load(host_.get()));
  Module& test = Start(L"TestMod");
  // The numbers are all different, so two swapped arguments would show up in the recorded request.
  EXPECT_EQ(settings.logic()->ShowPopup(L"Pause now", 30, MMI::WarningMsgCategory(6), MMI::warningPriority(2),
                                        MMI::PostbagButtons(3), 11, 22, 33, MMI::PostbagUrgent(1)),
            0);
  EXPECT_EQ(test.logic()->ShowPopup(L"Hi", 0, MMI::WarningMsgCategory(1), MMI::warningPriority(0),
                                    MMI::PostbagButtons(1), 1, 0, 0, MMI::PostbagUrgent(0)),
            0);
  const std::vector<PopupRequest> popups = host_->Popups();
  ASSERT_EQ(popups.size(), 2u);
  const PopupRequest& first = popups[0];
  EXPECT_EQ(first.module, MMI::SETTINGSID);
  EXPECT_EQ(first.category, 6);
  EXPECT_EQ(first.priority, 2);
  EXPECT_EQ(first.window, settings.window());
  EXPECT_EQ(first.icon, L"\\popupSettings.png");
  // No texts were written for this module, so its name is still the untranslated default.
  EXPECT_EQ(first.moduleName, L"Uninitialized");
  EXPECT_EQ(first.text, L"Pause now");
  EXPECT_EQ(first.buttons, 3);
  EXPECT_EQ((std::vector<DWORD>{first.value1, first.value2, first.value3}), (std::vector<DWORD>{11, 22, 33}));
  EXPECT_EQ(first.countdown, 30);
  EXPECT_EQ(first.urgent, 1);
  EXPECT_EQ(popups[1].window, test.window());
  // Rules out that the comparison above held only because both windows were null.
  EXPECT_NE(popups[1].window, nullptr);
  EXPECT_EQ(popups[1].icon, L"\\popupTestMod.png");
}

TEST_F(ModuleFramework, EachSendHelperQueuesOneMessageWithItsPayload) {
  Module& module = Start(L"TestMod");
  testmodule::Logic* logic = module.logic();
  const auto ch = TAVRIS::CMuxChannel(5);
  // Integers travel low byte first: 0x1234 becomes 34 12, and -2, which is 0xFFFFFFFE, becomes FE
  // FF FF FF. A string goes without its terminator, a command has an empty payload, and zero bytes
  // inside a buffer are kept.
  struct Row {
    const char* helper;
    // Wrapped in a function so that each send happens inside the loop, one at a time, and not
    // while the table is built.
    std::function<int()> send;
    std::vector<uint8_t> payload;
  } rows[] = {
      {"Byte", [&] { return logic->SendCMuxByte(ch, 0x4124, char(0x7F)); }, {0x7F}},
      {"Short", [&] { return logic->SendCMuxShort(ch, 0x4124, 0x1234); }, {0x34, 0x12}},
      {"Int", [&] { return logic->SendCMuxInt(ch, 0x4124, 0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
      {"negative Int", [&] { return logic->SendCMuxInt(ch, 0x4124, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"Command", [&] { return logic->SendCMuxCommand(ch, 0x4124); }, {}},
      {"String", [&] { return logic->SendCMuxString(ch, 0x4124, "ab"); }, {0x61, 0x62}},
      {"Buffer", [&] { return logic->SendCMuxBuffer(ch, 0x4124, {0x00, 0xFF, 0x10}); }, {0x00, 0xFF, 0x10}},
  };
  TakeSent();
  for (const Row& row : rows) {
    EXPECT_EQ(row.send(), 0) << row.helper;
    // The message may arrive after the helper has returned, so its arrival is awaited before the
    // queue is taken and emptied for the next row.
    ASSERT_TRUE(Eventually([] { return SentCount() > 0; })) << row.helper;
    const std::vector<SentMessage> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u) << row.helper;
    EXPECT_EQ(sent[0].channel, 5) << row.helper;
    EXPECT_EQ(sent[0].id, 0x4124) << row.helper;
    EXPECT_EQ(sent[0].payload, row.payload) << row.helper;
  }
}

// ---- the module object ----

TEST_F(ModuleFramework, TheDisableMaskDisablesOnlyWhenAllItsBitsAreSet) {
  MMI::BaseApp* app = Open(L"TestMod").app;
  // With mask 0x6, applications 0x2 leave bit 0x4 unset and the module stays enabled; 0xF contains
  // both bits and disables it. A mask of zero never disables, whatever the applications are.
  struct Row {
    unsigned mask, applications;
    bool enabled;
  } rows[] = {{0x0, 0x0, true}, {0x0, 0xFFFFFFFF, true}, {0x6, 0x0, true},
              {0x6, 0x2, true}, {0x6, 0x4, true},        {0x6, 0x6, false}, {0x6, 0xF, false}};
  for (const Row& row : rows) {
    app->SetDisableMask(row.mask);
    model_->SetApplications(row.applications);
    EXPECT_EQ(app->IsEnabled(), row.enabled) << std::hex << row.mask << " " << row.applications;
  }
}

TEST_F(ModuleFramework, InputsAreBarredOnlyAboveTheNoInputsSpeedOfANoDrivingModule) {
  MMI::BaseApp* app = Open(L"TestMod").app;
  // The limit itself is still allowed: with noInputs 10, speed 10 passes and 11 is barred. A limit
  // of 0 means no limit, so 120 passes, and a module without the no-driving flag ignores the limit
  // even at 90.
  struct Row {
    bool noDriving;
    int noInputs, speed;
    bool allowed;
  } rows[] = {{true, 0, 120, true},  {true, 10, 10, true}, {true, 10, 11, false},
              {false, 10, 90, true}, {true, 10, 0, true}};
  for (const Row& row : rows) {
    app->SetNoDriving(row.noDriving);
    model_->SetNoInputs(row.noInputs);
    model_->SetSpeed(row.speed);
    EXPECT_EQ(app->GetNoDriving(), row.noDriving);
    EXPECT_EQ(app->InputsAllowed(), row.allowed) << row.noDriving << " " << row.noInputs << " " << row.speed;
  }
}

// ---- the exception trace ----

TEST_F(ModuleFramework, AnExceptionCodeIsTracedByItsName) {
  // A code the trace has no name for is printed in hex and in decimal, as 0x12345678 and
  // 305419896.
  struct Row {
    DWORD code;
    const wchar_t* text;
  } rows[] = {
      {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},  {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
      {0x80000001, L"EXCEPTION_GUARD_PAGE"},        {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC0000092, L"code 0xc0000092 (3221225618)"}, {0x12345678, L"code 0x12345678 (305419896)"},
  };
  for (const Row& row : rows) {
    // The whole capture is compared below, so the previous row's line has to go first.
    hu::DebugCapture::Clear();
    MMI::BaseView::traceException(row.code, L"Diagnose");
    EXPECT_EQ(DebugLines(), (std::vector<std::wstring>{std::wstring(L"MMITRACE: Exception ") + row.text +
                                                       L" in module Diagnose\r\n"}));
  }
}

TEST_F(ModuleFramework, AnExceptionInTheViewIsTracedAndPassedOn) {
  constexpr UINT kThrow = WM_USER + 7;
  Module& module = Start(L"TestMod");
  module.probe->onMessage = [](UINT message, WPARAM, LPARAM) -> int {
    if (message == kThrow) throw std::runtime_error("view fault");
    return 0;
  };
  LRESULT result = 5;
  // HookProc is called directly on the test's thread, so the rethrown exception can reach
  // EXPECT_THROW; thrown on the UI thread it could not be caught here.
  EXPECT_THROW(module.view()->HookProc(module.window(), kThrow, 0, 0, &result), std::runtime_error);
  // 0xe06d7363 is the code under which Microsoft's C++ runtime raises every C++ exception, so the
  // trace shows it whatever type was thrown.
  EXPECT_EQ(CountDebugLines(L"MMITRACE: Exception code 0xe06d7363 (3765269347) in module TestMod\r\n"), 1u);
  // With null as its first argument the static hook answers 0 and never reaches the throwing
  // handler, though the message is the same.
  EXPECT_EQ(MMI::BaseView::StaticHostHookProc(nullptr, module.window(), kThrow, 0, 0, &result), 0);
}

}  // namespace
}  // namespace panelcoretest
