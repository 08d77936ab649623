// C_UiUtility and C_ViewHelper on a UI thread of the test that owns the
// host: the language document, the host window, start-up, view switching,
// the popup layers and the UI lock; the controls are the test support's
// stand-ins, the presenters recording ones.
#include <gtest/gtest.h>
#include <hmi/bars.h>
#include <hmi/level_views.h>
#include <hmi/popup_view.h>
#include <hmi/system_popup.h>
#include <hmi/ui_utility.h>
#include <tqv/shared_types.h>
#include <platform/debug.h>
#include <platform/testing.h>
#include <platform/xamlruntime.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "hmi_test_support.h"

namespace {

using hmitest::StandInCall;
using hmitest::StandInCalls;

void InstallConfig(const hu::TempDeviceRoot& root) { ASSERT_TRUE(hmitest::InstallConfig(root.path())); }

void SetLanguage(const hu::TempDeviceRoot& root, int langid) {
  std::filesystem::create_directories(root / ".sim");
  std::ofstream(root / ".sim/system.ini") << "langid=" << langid << "\n";
}

std::filesystem::path LanguageDocument(const hu::TempDeviceRoot& root, const std::string& suffix) {
  std::string name = "App";
  name += suffix;
  name += ".xaml";
  return root / "user/TQV_Pelmaris/Config" / name;
}

struct LanguageCase {
  int langid;
  bool german;
  bool english;
  DWORD answer;
  const wchar_t* path;
};

TEST(LanguageFile, TheDeviceLanguageOrEnglish) {
  const LanguageCase cases[] = {
      {1031, true, true, 0, L"\\user\\TQV_Pelmaris\\Config\\App_DE_DE.xaml"},
      {1053, true, true, 0, L"\\user\\TQV_Pelmaris\\Config\\App_EN_UK.xaml"},
      {1031, false, true, 0, L"\\user\\TQV_Pelmaris\\Config\\App_EN_UK.xaml"},
      {1031, false, false, ERROR_FILE_NOT_FOUND, L"\\user\\TQV_Pelmaris\\Config\\App_EN_UK.xaml"},
  };
  for (const LanguageCase& c : cases) {
    hu::TempDeviceRoot root;
    InstallConfig(root);
    SetLanguage(root, c.langid);
    if (!c.german) std::filesystem::remove(LanguageDocument(root, "_DE_DE"));
    if (!c.english) std::filesystem::remove(LanguageDocument(root, "_EN_UK"));
    WCHAR path[260];
    EXPECT_EQ(C_UiUtility::GetLanguageFile(path), c.answer) << c.langid << c.german << c.english;
    EXPECT_EQ(std::wstring(path), c.path) << c.langid << c.german << c.english;
  }
}

TEST(HmiManager, EveryOperationFailsBeforeInitialise) {
  C_HMIManager manager;
  EXPECT_EQ(manager.LoadResourcesFromFile(L"\\user\\TQV_Pelmaris\\Config\\App_EN_UK.xaml"), E_FAIL);
  EXPECT_EQ(manager.CreateHost(1010), E_FAIL);
  EXPECT_EQ(manager.ShowHost(), E_FAIL);
  EXPECT_EQ(manager.GetRoot(), nullptr);
}

// The user interface built as the HMI presenter builds it.
class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallConfig(root_);
    // Control classes stay registered with the process's one runtime, so
    // it stays up from the first of these tests on.
    static const BOOL runtime = XamlRuntimeInitialize();
    ASSERT_TRUE(runtime);
    hmitest::InstallStandIns();
    hmitest::ClearStandInJournal();
    hu::DebugCapture::Start();
    utility_ = std::make_unique<C_UiUtility>();
    utility_->SetPresenter(&presenter_);
    utility_->SetInterfacePresenter(&interface_);
  }
  void TearDown() override {
    On([this] {
      if (IXRVisualHost* host = utility_->Manager().VisualHost()) host->DestroyWindow();
    });
    utility_.reset();
    for (size_t row = 0; row < kControlRowCount; ++row) {
      hmitest::SetStandInCreationFails(static_cast<ControlRow>(row), false);
    }
    hu::DebugCapture::Stop();
  }

  void StartUp() {
    ++startUps_;
    On([this] {
      WCHAR language[260];
      ASSERT_EQ(C_UiUtility::GetLanguageFile(language), 0u);
      EXPECT_EQ(utility_->InitXaml(language), 0u);
      EXPECT_EQ(utility_->SetupShell(), 0u);
    });
  }
  void On(const std::function<void()>& work) { ui_.Run(work); }
  // The runtime keeps the classes of the program registered for the
  // process: a later start-up in the same test program finds each of them
  // registered already, which is one debug break per class.
  static unsigned RefusedRegistrations() {
    if (startUps_ <= 1) return 0;
    unsigned built = 0;
    for (size_t row = 0; row < kControlRowCount; ++row) built += ControlClass(static_cast<ControlRow>(row)).Register != nullptr;
    return built;
  }
  static inline int startUps_ = 0;

  DWORD ShowView(DWORD id, bool show = true) {
    DWORD answer = 0;
    On([&] { answer = utility_->ShowView(id, show); });
    return answer;
  }

  XRVisibility VisibilityOf(const WCHAR* name) {
    XRVisibility visibility = XRVisibility_Collapsed;
    On([&] {
      XRPtr<IXRUIElement> element;
      ASSERT_TRUE(SUCCEEDED(utility_->Manager().GetRoot()->FindName<IXRUIElement>(name, &element))) << name;
      element->GetVisibility(&visibility);
    });
    return visibility;
  }
  XRVisibility VisibilityOf(ITqvControl* control) {
    XRVisibility visibility = XRVisibility_Collapsed;
    On([&] { control->GetVisibility(&visibility); });
    return visibility;
  }
  // A property of a named element of the driving-style popup view.
  std::wstring PopupText(const WCHAR* name, const WCHAR* property) {
    std::wstring text = L"<none>";
    On([&] {
      XRPtr<IXRDependencyObject> element;
      BSTR value = nullptr;
      ITqvControl* popup = utility_->Control(10);
      if (popup != nullptr && SUCCEEDED(popup->FindName(name, &element)) &&
          SUCCEEDED(element->GetPropertyValue(property, &value))) {
        text = value;
        SysFreeString(value);
      }
    });
    return text;
  }
  int ChildrenOf(const WCHAR* name) {
    int count = -1;
    On([&] {
      XRPtr<IXRPanel> panel;
      XRPtr<IXRUIElementCollection> children;
      if (SUCCEEDED(utility_->Manager().GetRoot()->FindName<IXRPanel>(name, &panel)) &&
          SUCCEEDED(panel->GetChildren(&children))) {
        children->GetCount(&count);
      }
    });
    return count;
  }

  hu::TempDeviceRoot root_;
  hmitest::RecordingPresenter presenter_{"C_HMI_Presenter"};
  hmitest::RecordingPresenter interface_{"C_InterfacePresenter"};
  hmitest::UiThread ui_;
  std::unique_ptr<C_UiUtility> utility_;
};

std::vector<std::string> HostPlacements(const hu::TempDeviceRoot& root, HWND host) {
  std::vector<std::string> found;
  std::ifstream in(root / ".sim/windows/calls.log");
  std::string tag = " hwnd=";
  tag += std::to_string(reinterpret_cast<intptr_t>(host));
  tag += ' ';
  for (std::string line; std::getline(in, line);) {
    if (line.find(" SetWindowPos ") == std::string::npos || line.find(tag) == std::string::npos) continue;
    const size_t from = line.find("after=");
    found.push_back(line.substr(from, line.find(" -> ") - from));
  }
  return found;
}

TEST_F(UiFixture, TheHostIsOneShownTopLevelWindowOfTheScreensSize) {
  StartUp();
  const HWND host = C_HMIManager::HostWindow();
  ASSERT_NE(host, nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(host, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 800);
  EXPECT_EQ(rect.bottom, 480);
  EXPECT_EQ(GetParent(host), nullptr);
  EXPECT_TRUE(IsWindowVisible(host));
  EXPECT_EQ(GetWindowLong(host, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  const std::vector<std::string> expected = {
      "after=1 x=0 y=0 cx=0 cy=0 flags=0x11 class=XRVisualHostWindow",
      "after=-2 x=0 y=0 cx=800 cy=480 flags=0x40 class=XRVisualHostWindow",
  };
  EXPECT_EQ(HostPlacements(root_, host), expected);
}

TEST_F(UiFixture, StartUpRegistersLoadsAndBindsTheFixedPartsThenShowsViewOne) {
  const unsigned breaks = hu::DebugBreakCount();
  StartUp();
  EXPECT_EQ(hu::DebugBreakCount(), breaks + RefusedRegistrations());
  const std::vector<StandInCall> journal = hmitest::StandInJournal();
  // Every class not built yet registered as a stand-in, in table order,
  // before the page made any control.
  std::vector<std::wstring> standIns;
  for (size_t row = 0; row < kControlRowCount; ++row) {
    if (ControlClass(static_cast<ControlRow>(row)).Register == nullptr) {
      standIns.push_back(ControlClass(static_cast<ControlRow>(row)).className);
    }
  }
  ASSERT_GE(journal.size(), standIns.size());
  for (size_t i = 0; i < standIns.size(); ++i) {
    EXPECT_EQ(journal[i].call, "Register");
    EXPECT_EQ(journal[i].className, standIns[i]);
  }
  std::vector<std::string> fixedParts;
  for (size_t i = standIns.size(); i < journal.size(); ++i) {
    const StandInCall& call = journal[i];
    if (call.className == L"TQV_Liv1") continue;
    std::string line(call.className.begin(), call.className.end());
    line += ' ';
    line += call.call;
    if (call.call == "SetPresenter") {
      EXPECT_EQ(call.parameter, &presenter_);
    }
    if (call.call == "DoCommand") line.append(" ").append(std::to_string(call.code));
    fixedParts.push_back(line);
  }
  // The fixed parts are the real bars, bound to the presenter.
  EXPECT_EQ(fixedParts, std::vector<std::string>{});
  EXPECT_NE(dynamic_cast<C_MainCommand*>(utility_->MainCommand()), nullptr);
  EXPECT_NE(dynamic_cast<C_TopBar*>(utility_->TopBar()), nullptr);
  EXPECT_NE(dynamic_cast<C_BottomBar*>(utility_->BottomBar()), nullptr);
  EXPECT_EQ(utility_->GetCurrentView(), 1u);
  ASSERT_NE(utility_->Control(1), nullptr);
  EXPECT_EQ(VisibilityOf(utility_->Control(1)), XRVisibility_Visible);
  EXPECT_NE(dynamic_cast<C_TQV_Lev1*>(utility_->Control(1)), nullptr) << "the real first level";
}

TEST_F(UiFixture, AMainPageWithoutItsViewContainerIsOneDebugBreak) {
  On([this] {
    WCHAR language[260];
    ASSERT_EQ(C_UiUtility::GetLanguageFile(language), 0u);
    utility_->InitXaml(language);
    XRPtr<IXRPanel> all;
    XRPtr<IXRUIElement> container;
    XRPtr<IXRUIElementCollection> children;
    IXRFrameworkElement* root = utility_->Manager().GetRoot();
    ASSERT_TRUE(SUCCEEDED(root->FindName<IXRPanel>(L"ViewContainerAll", &all)));
    ASSERT_TRUE(SUCCEEDED(root->FindName<IXRUIElement>(L"ViewContainer", &container)));
    ASSERT_TRUE(SUCCEEDED(all->GetChildren(&children)));
    ASSERT_TRUE(SUCCEEDED(children->Remove(container)));
  });
  const unsigned breaks = hu::DebugBreakCount();
  On([this] { utility_->SetupShell(); });
  EXPECT_EQ(hu::DebugBreakCount(), breaks + 1);
}

TEST_F(UiFixture, ViewsAreCreatedOnceAndSwitchedByArea) {
  StartUp();
  ITqvControl* first = utility_->Control(1);
  struct Step {
    DWORD view;
    bool show;
    DWORD current, levelA, levelB;
  };
  const Step steps[] = {
      {10, true, 0, 1, 5}, {3, true, 3, 3, 5}, {1, true, 1, 1, 5},
      {7, true, 7, 1, 7},  {2, false, 2, 1, 7}, {18, true, 0, 1, 7},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(ShowView(step.view, step.show), 0u);
    EXPECT_EQ(utility_->GetCurrentView(), step.current) << step.view;
    EXPECT_EQ(utility_->LevelA(), step.levelA) << step.view;
    EXPECT_EQ(utility_->LevelB(), step.levelB) << step.view;
  }
  EXPECT_EQ(utility_->Control(10), nullptr);
  ASSERT_NE(utility_->Control(2), nullptr);  // preloaded, collapsed
  EXPECT_EQ(VisibilityOf(utility_->Control(2)), XRVisibility_Collapsed);

  // Two list pages in area 2: showing the second collapses the first.
  ShowView(13);
  ShowView(14);
  ASSERT_NE(utility_->Control(13), utility_->Control(14));
  EXPECT_EQ(ChildrenOf(L"ViewContainer2"), 2);
  EXPECT_EQ(VisibilityOf(utility_->Control(13)), XRVisibility_Collapsed);
  EXPECT_EQ(VisibilityOf(L"ViewContainerAll"), XRVisibility_Collapsed);
  EXPECT_EQ(VisibilityOf(L"ViewContainerAll2"), XRVisibility_Visible);

  // Back to area 1: the other area goes as a whole; view 1 is the same object.
  ShowView(1);
  EXPECT_EQ(VisibilityOf(L"ViewContainerAll2"), XRVisibility_Collapsed);
  EXPECT_EQ(VisibilityOf(L"ViewContainerAll"), XRVisibility_Visible);
  EXPECT_EQ(VisibilityOf(L"ViewContainer"), XRVisibility_Visible);
  EXPECT_EQ(utility_->Control(1), first);
  EXPECT_EQ(VisibilityOf(first), XRVisibility_Visible);
}

// The settings page cannot be built while a language document on the
// device gives one of its styles as a text; once the shipped document is
// loaded again, the next ShowView builds it.
TEST_F(UiFixture, AViewThatCannotBeCreatedIsTriedAgainLater) {
  StartUp();
  const auto broken = root_ / "user/TQV_Pelmaris/Config/Broken.xaml";
  std::ofstream(broken) << "<Application xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
                           "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" "
                           "xmlns:clr=\"clr-namespace:System;assembly=mscorlib\"><Application.Resources>"
                           "<clr:String x:Key=\"ButtonSettingsLeft\">no style</clr:String>"
                           "</Application.Resources></Application>";
  HRESULT loaded = E_FAIL;
  On([&] { loaded = utility_->Manager().LoadResourcesFromFile(L"\\user\\TQV_Pelmaris\\Config\\Broken.xaml"); });
  ASSERT_EQ(loaded, S_OK);
  const int children = ChildrenOf(L"ViewContainer");
  hu::DebugCapture::Clear();
  EXPECT_EQ(ShowView(15), 0u);
  EXPECT_EQ(utility_->Control(15), nullptr);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(C_ViewHelper) ERROR - Last call to CreateObject failed."));
  EXPECT_EQ(ChildrenOf(L"ViewContainer"), children) << "nothing half-built is left in the container";

  On([&] {
    WCHAR language[260];
    ASSERT_EQ(C_UiUtility::GetLanguageFile(language), 0u);
    loaded = utility_->Manager().LoadResourcesFromFile(language);
  });
  ASSERT_EQ(loaded, S_OK);
  EXPECT_EQ(ShowView(15), 0u);
  ASSERT_NE(utility_->Control(15), nullptr);
  EXPECT_EQ(VisibilityOf(utility_->Control(15)), XRVisibility_Visible);
  EXPECT_EQ(utility_->GetCurrentView(), 15u);
}

TEST_F(UiFixture, TheSystemPopupLayerWinsOverTheDrivingStylePopup) {
  StartUp();
  int first = 1, second = 2;
  SystemPopupRecord record{7, 3, u"Low tyre pressure"};
  struct Step {
    const char* what;
    std::function<DWORD()> act;
    DWORD answer;
    DWORD layer;
  };
  const Step steps[] = {
      {"open 18", [&] { return utility_->OpenPopUp(18, &record); }, TM_SUCCESS, 18},
      {"open 10 behind 18", [&] { return utility_->OpenPopUp(10, &first); }, TM_ERR_SYSPOPUP_IN_FRONT, 18},
      {"close 10 behind 18", [&] { return utility_->ClosePopUp(10, &second); }, TM_SUCCESS, 18},
      {"close 18", [&] { return utility_->ClosePopUp(18, &record); }, TM_SUCCESS, 0},
      {"open 10", [&] { return utility_->OpenPopUp(10, &second); }, TM_SUCCESS, 10},
      {"hide 10", [&] { return utility_->HidePopUp(10); }, TM_SUCCESS, 10},
  };
  for (const Step& step : steps) {
    DWORD answer = 0;
    int paints = 0;
    On([&] {
      answer = step.act();
      // Only the posted requests: a window in need of paint would answer
      // WM_PAINT until it validates itself.
      const HWND host = C_HMIManager::HostWindow();
      ValidateRect(host, nullptr);
      MSG message;
      while (paints < 10 && PeekMessage(&message, host, WM_PAINT, WM_PAINT, PM_REMOVE)) ++paints;
    });
    EXPECT_EQ(answer, step.answer) << step.what;
    EXPECT_EQ(utility_->CurrentPopupLayer(), step.layer) << step.what;
    EXPECT_EQ(paints, std::string(step.what).rfind("open", 0) == 0 ? 1 : 0) << step.what;
  }
  // The system popup's record went to the head unit's popup library.
  std::vector<std::string> library;
  std::ifstream journal(root_ / ".sim/trumosyspop/calls.log");
  std::string stamp, pid, tid, rest;
  while (journal >> stamp >> pid >> tid && std::getline(journal, rest)) {
    if (rest.find("SystemPopUp") != std::string::npos) library.push_back(rest.substr(1));
  }
  EXPECT_EQ(library, (std::vector<std::string>{"ShowSystemPopUp 41 7 \"Low tyre pressure\" -> 0",
                                               "HideSystemPopUp 42 7 -> 0"}));
  ASSERT_NE(dynamic_cast<C_PopUpAllContainer*>(utility_->Control(18)), nullptr);

  // The driving-style popup heard the close behind 18 and then the opening
  // of panel 2; HidePopUp collapsed the view.
  auto* popup = dynamic_cast<C_TQV_PopUp*>(utility_->Control(10));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->CurrentPanel(), 2);
  EXPECT_EQ(PopupText(L"TQV_DELAY_complex_KO", L"Visibility"), L"Visible");
  EXPECT_EQ(VisibilityOf(utility_->Control(10)), XRVisibility_Collapsed);

  // Texts need both parts.
  On([&] {
    EXPECT_EQ(utility_->SetPopUpTitleAndText(L"Title", nullptr), TM_ERR_MISSING_ARGUMENT);
    EXPECT_EQ(utility_->SetPopUpValues(nullptr, L"2"), TM_ERR_MISSING_ARGUMENT);
    EXPECT_EQ(utility_->SetPopUpTitleAndText(L"Title", L"Body"), TM_SUCCESS);
    EXPECT_EQ(utility_->SetPopUpValues(L"12 km", L"80 km/h"), TM_SUCCESS);
  });
  EXPECT_EQ(PopupText(L"TQV_SummaryTitle", L"Text"), L"Title");
  EXPECT_EQ(PopupText(L"TQV_SummaryContent", L"Text"), L"Body");
  EXPECT_EQ(PopupText(L"TQV_Verdimark_RESET_Km", L"Text"), L"12 km");
  EXPECT_EQ(PopupText(L"TQV_Verdimark_RESET_VelocityKm", L"Text"), L"80 km/h");
}

// Before the driving-style popup exists a text request is left alone; the
// first opening creates the view with the presenter.
TEST_F(UiFixture, APopupTextRequestBeforeThePopupViewExistsIsLeftAlone) {
  StartUp();
  HmiPopupTextRequest request{};
  request.textIndex = 12;
  request.found = 7;
  DWORD panel = 3;
  DWORD answer = 0;
  On([&] {
    utility_->FillPopUpText(&request);
    utility_->FillPopUpText(nullptr);
    answer = utility_->OpenPopUp(10, &panel);
  });
  EXPECT_EQ(request.found, 7u);
  EXPECT_EQ(answer, TM_SUCCESS);
  EXPECT_EQ(utility_->CurrentPopupLayer(), 10u);
  auto* popup = dynamic_cast<C_TQV_PopUp*>(utility_->Control(10));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->CurrentPanel(), 3);
  On([&] { utility_->FillPopUpText(&request); });
  EXPECT_EQ(request.found, 1u);
  EXPECT_EQ(std::u16string(request.text), u"Shift down");
}

TEST(UiLock, TryLockGivesUpAfterThreeTriesFiftyMillisecondsApart) {
  C_UiUtility utility;
  HANDLE taken = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    utility.Lock();
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
    utility.Unlock();
  });
  ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(utility.TryLock(), 0);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), 150);
  SetEvent(release);
  holder.join();
  ASSERT_EQ(utility.TryLock(), 1);
  // The caller holds it now: another thread cannot take it.
  int other = -1;
  std::thread([&] { other = utility.TryLock(); }).join();
  EXPECT_EQ(other, 0);
  utility.Unlock();
  CloseHandle(taken);
  CloseHandle(release);
}

}  // namespace
