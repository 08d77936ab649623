// Custom user controls: creation through the registered creation function,
// the base object's attachment rules, release, overridden operations.
#include "xaml_test_controls.h"

namespace xr_test {
namespace {

// Gauge counts its creations, hooks and releases in static members that outlive a test, so they
// are reset before each one. A failed registration ends the set-up with a fatal failure, and the
// test body is then skipped.
class ControlTest : public XamlTest {
 protected:
  void SetUp() override {
    XamlTest::SetUp();
    Gauge::Reset();
    ASSERT_EQ(Gauge::Register(), S_OK);
  }
};

TEST_F(ControlTest, EachCreationCallsTheCreationFunctionOnceAndLoadsTheXaml) {
  XRPtr<IXRCustomUserControl> made;
  ASSERT_EQ(app->CreateObject(kGaugeClass, &made), S_OK);
  EXPECT_EQ(Gauge::created.load(), 1);
  EXPECT_EQ(Gauge::hooked.load(), 1);
  XRPtr<IXRTextBlock> needle;
  ASSERT_EQ(made->FindName(L"Needle", &needle), S_OK) << "its XAML is loaded into it";
  float height = 0;
  EXPECT_EQ(made->GetHeight(&height), S_OK);
  EXPECT_EQ(height, 60.0f) << "the document's root size is the control's";

  XRPtr<IXRDependencyObject> page = Parse(L"<StackPanel " XR_NS L" xmlns:t=\"clr-namespace:Test.Controls\">"
                                          L"<t:Gauge x:Name=\"A\"/><t:Gauge x:Name=\"B\"/></StackPanel>");
  ASSERT_TRUE(page);
  // One from CreateObject above and two from the page's markup, so both ways go through the same
  // creation function.
  EXPECT_EQ(Gauge::created.load(), 3);
  EXPECT_EQ(Gauge::hooked.load(), 3);

  // A class identifier can be registered once; the driver lists the classes.
  EXPECT_EQ(Gauge::Register(), E_FAIL);
  std::string controls = hu::xaml::Command("controls");
  // Finding the text at position 0 means the answer starts with it; the count of 1 also shows that
  // the refused registration left no entry.
  EXPECT_EQ(controls.rfind("OK 1\n{5A1D2C3B-1111-4A2B-8C01-020304050607} Gauge clr-namespace:Test.Controls ", 0), 0u)
      << controls;
  EXPECT_NE(controls.find("xaml_runtime_tests"), std::string::npos) << "the module holding the creation function";
}

// Plug-ins register their classes while instances of classes registered
// before them live: the instances keep answering for their own class.
TEST_F(ControlTest, AnInstanceOutlivesLaterRegistrations) {
  HostThread page(app, L"<StackPanel " XR_NS L" xmlns:t=\"clr-namespace:Test.Controls\"><t:Gauge x:Name=\"A\"/>"
                       L"</StackPanel>");
  ASSERT_EQ(page.created(), S_OK);
  for (uint32_t i = 1; i <= 40; ++i) {
    IID other = kGaugeClass;
    // A different identifier and name for each round, so that none is refused as a repetition.
    other.Data1 += i;
    const std::wstring name = L"Gauge" + std::to_wstring(i);
    ASSERT_EQ(XRCustomUserControlImpl<Gauge>::Register(other, name.c_str(), L"clr-namespace:Test.Controls"), S_OK);
  }
  // The space after the class name matters: an answer naming Gauge1 to Gauge40 would not match.
  EXPECT_EQ(page.Drive("dump A").rfind("OK\nGauge name=A ", 0), 0u) << page.Drive("dump A");
}

TEST_F(ControlTest, TheBaseObjectAttachesOnceAndIsHandedOutWithAReference) {
  XRPtr<IXRCustomUserControl> made;
  ASSERT_EQ(app->CreateObject(kGaugeClass, &made), S_OK);
  XRPtr<IXRCustomUserControlBase> base;
  ASSERT_EQ(made->GetCustomUserControlBase(&base), S_OK);
  EXPECT_EQ(made->GetCustomUserControlBase(nullptr), E_INVALIDARG);

  // Made directly and not through the application, so it has no base yet. The test owns the first
  // reference and gives it back below.
  Gauge* loose = new Gauge();
  XRPtr<IXRCustomUserControlBase> none;
  EXPECT_EQ(loose->GetCustomUserControlBase(&none), E_FAIL);
  EXPECT_EQ(loose->SetCustomUserControlBase(nullptr), E_INVALIDARG);
  EXPECT_EQ(loose->SetCustomUserControlBase(base), E_FAIL) << "the base belongs to a control already";
  XRPtr<IXRCustomUserControl> other;
  ASSERT_EQ(app->CreateObject(kGaugeClass, &other), S_OK);
  XRPtr<IXRCustomUserControlBase> otherBase;
  ASSERT_EQ(other->GetCustomUserControlBase(&otherBase), S_OK);
  // The cast is valid because the class was registered with Gauge as its implementation.
  Gauge* attached = static_cast<Gauge*>(made.Get());
  EXPECT_EQ(attached->SetCustomUserControlBase(otherBase), E_FAIL) << "a control takes one base";
  loose->Release();
  // A single release destroys the loose control, so the refused attachments kept no reference to
  // it. The two attached controls are still held, which is why the count is 1.
  EXPECT_EQ(Gauge::destroyed.load(), 1);
}

TEST_F(ControlTest, TheLastReleaseRunsTheDestructor) {
  {
    HostThread page(app, L"<StackPanel " XR_NS L" xmlns:t=\"clr-namespace:Test.Controls\"><t:Gauge/></StackPanel>");
    ASSERT_EQ(page.created(), S_OK);
    // The control has no name and no pointer to it is held here, so only the page keeps it alive
    // until the block ends.
    EXPECT_EQ(Gauge::destroyed.load(), 0);
  }
  EXPECT_EQ(Gauge::destroyed.load(), 1) << "the page was destroyed";

  XRPtr<IXRDependencyObject> page = Parse(L"<StackPanel " XR_NS L" xmlns:t=\"clr-namespace:Test.Controls\">"
                                          L"<t:Gauge x:Name=\"Kept\"/><t:Gauge/></StackPanel>");
  XRPtr<IXRStackPanel> panel;
  ASSERT_EQ(page->QueryInterface(IID_IXRStackPanel, reinterpret_cast<void**>(&panel)), S_OK);
  XRPtr<IXRFrameworkElement> kept;
  ASSERT_EQ(page->FindName(L"Kept", &kept), S_OK);
  XRPtr<IXRUIElementCollection> children;
  ASSERT_EQ(panel->GetChildren(&children), S_OK);
  ASSERT_EQ(children->Clear(), S_OK);
  // One control went with the first page and one with Clear. The named one survives its removal
  // from the panel because kept still holds a reference.
  EXPECT_EQ(Gauge::destroyed.load(), 2) << "the container let go of the one nobody holds";
  kept.Release();
  EXPECT_EQ(Gauge::destroyed.load(), 3);
}

TEST_F(ControlTest, AnOverriddenSetterGetsCallsMadeThroughTheElementInterface) {
  XRPtr<IXRDependencyObject> page = Parse(L"<Grid " XR_NS L" xmlns:t=\"clr-namespace:Test.Controls\">"
                                          L"<t:Gauge x:Name=\"Dial\" Width=\"33\"/></Grid>");
  XRPtr<IXRFrameworkElement> dial;
  ASSERT_EQ(page->FindName(L"Dial", &dial), S_OK);
  EXPECT_EQ(dial->SetWidth(77), S_OK);
  // Exactly one entry: the Width of 33 in the markup was set without calling the override, and
  // only the call through the interface reached it.
  ASSERT_EQ(Gauge::widths.size(), 1u);
  EXPECT_EQ(Gauge::widths[0], 77.0f);
  float width = 0;
  EXPECT_EQ(dial->GetWidth(&width), S_OK);
  // The override records the 77 and does not pass it on, so the value from the markup is still
  // there.
  EXPECT_EQ(width, 33.0f) << "the override kept the element as it was";
  XRPtr<IXRUIElement> asElement;
  ASSERT_EQ(dial->QueryInterface(IID_IXRUIElement, reinterpret_cast<void**>(&asElement)), S_OK);
  // Equal pointers show that the query returned the control itself and not a separate base object
  // behind it.
  EXPECT_EQ(static_cast<IUnknown*>(asElement.Get()), static_cast<IUnknown*>(dial.Get()))
      << "the control is its own element";
}

}  // namespace
}  // namespace xr_test
