// The frame of the views and controls, through a small control of the
// test hosted in a page on a UI thread: clicks, Checked and mouse-button
// delegates raising functions through the presenter on the host's thread,
// Show, commands, and the debug break of an element its XAML lacks.
#include <gtest/gtest.h>
#include <hmi/control_frame.h>
#include <platform/debug.h>
#include <platform/xamlruntime.h>
#include <xaml/xr_test.h>

#include <atomic>
#include <string>

#include "hmi_test_support.h"

namespace {

// Drives a probe control by two routes: command strings to the XAML test driver, which click or
// read elements by path, and direct calls run on the UI thread through ui_.Run. OnLoaded looks up
// the probe's elements and ties a function code to three of them; a click then ends in
// HandleFunction of the presenter set last, where the journal records it. SetUp depends on its
// order: runtime, registration, page, lookup of the probe, OnLoaded. The window title
// FrameProbeHost is what the driver commands use to find the page.
constexpr CLSID CLSID_FrameProbe = {0x5E0B3D61, 0x27C4, 0x4F0A, {0x8B, 0x19, 0x64, 0xD2, 0x0F, 0x3A, 0x71, 0xC5}};
constexpr UINT kSetValue = 1;

// Atomic because the test's thread writes it and OnLoaded reads it on the UI thread.
std::atomic<bool> g_lookUpMissing{false};

class FrameProbe : public CTqvControl<FrameProbe> {
 public:
  static constexpr ControlRow kRow = kRowStarControl;

  // The name and namespace given here must agree with x:Class in the control's XAML and with
  // xmlns:t in the host page, or the tag t:FrameProbe does not resolve.
  static HRESULT Register() {
    return XRCustomUserControlImpl::Register(CLSID_FrameProbe, L"FrameProbe", L"clr-namespace:TrumoTQV.Tests");
  }
  static HRESULT GetXamlSource(XRXamlSource* source) {
    // The Rectangle needs its Fill: in XAML a shape without one takes no mouse hits. The x:Name
    // values are the keys for Find and for the driver's paths.
    source->SetString(
        L"<UserControl xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
        L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" x:Class=\"TrumoTQV.Tests.FrameProbe\" "
        L"Width=\"300\" Height=\"100\"><StackPanel x:Name=\"LayoutRoot\">"
        L"<Button x:Name=\"Go\" Content=\"Go\" Width=\"100\" Height=\"30\"/>"
        L"<RadioButton x:Name=\"Pick\" Content=\"Pick\" Width=\"100\" Height=\"30\"/>"
        L"<Rectangle x:Name=\"Area\" Width=\"100\" Height=\"20\" Fill=\"#FF808080\"/>"
        L"<TextBlock x:Name=\"Value\" Text=\"start\"/></StackPanel></UserControl>");
    return S_OK;
  }

  // The lookups come first because the delegates are attached to the elements they return. The
  // function code is a template argument, so no handler method is needed per element.
  DWORD OnLoaded(void*) override {
    Find(L"Go", m_go);
    Find(L"Pick", m_pick);
    Find(L"Area", m_area);
    Find(L"Value", m_value);
    if (g_lookUpMissing) Find(L"Nope", m_missing);
    AttachClick<FX_HMI_BACK>(m_go);
    AttachChecked<FX_HMI_SETTINGS_LEFT>(m_pick);
    AttachMouseDown<FX_HMI_SHOW_VKR>(m_area);
    return 0;
  }
  // Ignores unknown codes, a null parameter and calls made before OnLoaded has found the text
  // element, and answers 0 in all these cases too. For kSetValue the parameter must point to a
  // null-terminated WCHAR string.
  DWORD DoCommand(UINT code, void* parameter) override {
    if (code == kSetValue && parameter != nullptr && m_value) m_value->SetText(static_cast<const WCHAR*>(parameter));
    return 0;
  }

 private:
  XRPtr<IXRButton> m_go;
  XRPtr<IXRRadioButton> m_pick;
  XRPtr<IXRRectangle> m_area;
  XRPtr<IXRTextBlock> m_value;
  XRPtr<IXRTextBlock> m_missing;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static locals run once per process, in this order, so the later tests reuse the runtime and
    // do not register the class again.
    static const BOOL runtime = XamlRuntimeInitialize();
    static const HRESULT registered = FrameProbe::Register();
    ASSERT_TRUE(runtime);
    ASSERT_TRUE(SUCCEEDED(registered));
    hmitest::ClearPresenterJournal();
    ui_.Run([this] {
      XRPtr<IXRApplication> application;
      ASSERT_TRUE(SUCCEEDED(GetXRApplicationInstance(&application)));
      XRXamlSource page;
      page.SetString(
          L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
          L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" xmlns:t=\"clr-namespace:TrumoTQV.Tests\" "
          L"Width=\"800\" Height=\"480\"><t:FrameProbe x:Name=\"Probe\"/></Grid>");
      XRWindowCreateParams params;
      params.pTitle = L"FrameProbeHost";
      ASSERT_TRUE(SUCCEEDED(application->CreateHostFromXaml(&page, &params, &host_)));
      host_->ShowWindow();
      XRPtr<IXRFrameworkElement> root;
      host_->GetRootElement(&root);
      ASSERT_TRUE(SUCCEEDED(root->FindName<ITqvControl>(L"Probe", &probe_)));
      // Called by hand once the page exists; until then the probe has no elements and no
      // delegates.
      probe_->OnLoaded(nullptr);
    });
  }
  void TearDown() override {
    // The references are given up on the thread that made them, the probe's before its window is
    // destroyed. host_ is null if SetUp failed before creating the page.
    ui_.Run([this] {
      probe_.Release();
      if (host_) host_->DestroyWindow();
      host_.Release();
    });
    g_lookUpMissing = false;
  }

  static std::string Click(const std::string& path) {
    return hu::xaml::Command("click " + path + " host=FrameProbeHost");
  }
  // The answer is a status word, a space and the value, so "OK 42" gives "42". Without a space,
  // find returns npos, npos + 1 wraps to 0 and the whole answer is returned, which shows up in the
  // failed comparison.
  std::string ValueText() {
    const std::string answer = hu::xaml::Command("get Probe/Value Text host=FrameProbeHost");
    return answer.substr(answer.find(' ') + 1);
  }

  // Declared first and so destroyed last, after the XAML references below.
  hmitest::UiThread ui_;
  XRPtr<IXRVisualHost> host_;
  XRPtr<ITqvControl> probe_;
};

TEST_F(FrameTest, ElementsRaiseTheirFunctionsThroughTheLatestPresenter) {
  hmitest::RecordingPresenter first("first"), second("second");
  // A click with no presenter set is accepted and raises nothing. The rfind from position 0 is a
  // test for the prefix "OK".
  EXPECT_EQ(Click("Probe/Go").rfind("OK", 0), 0u);
  EXPECT_TRUE(hmitest::PresenterCalls("HandleFunction").empty());

  ui_.Run([&] { probe_->SetPresenter(&first); });
  Click("Probe/Go");
  ui_.Run([&] { probe_->SetPresenter(&second); });
  struct Case {
    const char* path;
    DWORD function;
  };
  const Case cases[] = {{"Probe/Go", FX_HMI_BACK}, {"Probe/Pick", FX_HMI_SETTINGS_LEFT}, {"Probe/Area", FX_HMI_SHOW_VKR}};
  for (const Case& c : cases) EXPECT_EQ(Click(c.path).rfind("OK", 0), 0u) << c.path;

  // Go was clicked three times: before a presenter was set, for the first and for the second. One
  // entry here shows that replacing the presenter cuts the first one off.
  const auto toFirst = hmitest::PresenterCalls("HandleFunction", "first");
  ASSERT_EQ(toFirst.size(), 1u);
  EXPECT_EQ(toFirst[0].id, FX_HMI_BACK);
  EXPECT_EQ(toFirst[0].data, 0);
  EXPECT_EQ(toFirst[0].threadId, ui_.ThreadId());
  const auto toSecond = hmitest::PresenterCalls("HandleFunction", "second");
  // Must stop the test on a wrong count, as the loop indexes three entries in click order.
  ASSERT_EQ(toSecond.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(toSecond[i].id, cases[i].function) << cases[i].path;
}

TEST_F(FrameTest, ShowAndCommandsKeepWhatIsDisplayed) {
  ui_.Run([&] { probe_->DoCommand(kSetValue, const_cast<WCHAR*>(L"42")); });
  ui_.Run([&] {
    // Neither call may touch the text: 77 is no code of the probe, and kSetValue comes without a
    // string.
    probe_->DoCommand(77, const_cast<WCHAR*>(L"unknown"));
    probe_->DoCommand(kSetValue, nullptr);
    probe_->Show(false);
  });
  XRVisibility visibility = XRVisibility_Visible;
  ui_.Run([&] { probe_->GetVisibility(&visibility); });
  EXPECT_EQ(visibility, XRVisibility_Collapsed);
  ui_.Run([&] {
    probe_->Show(true);
    probe_->GetVisibility(&visibility);
  });
  EXPECT_EQ(visibility, XRVisibility_Visible);
  EXPECT_EQ(ValueText(), "42");
}

TEST_F(FrameTest, AnElementTheXamlLacksIsOneDebugBreak) {
  // Set only after SetUp has run OnLoaded once without the extra lookup; TearDown clears it for
  // the next test.
  g_lookUpMissing = true;
  // The count runs on for the whole process, so only the difference matters: the four elements
  // that exist add nothing, the absent one adds 1.
  const unsigned breaks = hu::DebugBreakCount();
  ui_.Run([&] { probe_->OnLoaded(nullptr); });
  EXPECT_EQ(hu::DebugBreakCount(), breaks + 1);
}

}  // namespace
