// Resources, styles, templates and visual states.
#include "xaml_test_support.h"

#include <fstream>

namespace xr_test {
namespace {

// Checks how resources and styles become property values and how visual states change those
// values, using pages written as XAML text. The resource and GoToState tests parse detached trees
// and read properties back as strings, while the template test hosts its page on a separate thread
// and asks the driver for the current state. The resource test loads the application's dictionary
// before it parses a page, so that the page's StaticResource references can find their keys.
class StateTest : public XamlTest {
 protected:
  // Copies the test data into the temporary device root first, because the source names the file
  // by its path on the device and not by its place in the test data.
  void LoadLanguage() {
    std::ifstream in(std::string(HU_XAML_TEST_DATA) + "/language.xaml", std::ios::binary);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(root_ / "App_EN_UK.xaml", std::ios::binary) << in.rdbuf();
    XRXamlSource source;
    source.SetFile(L"\\App_EN_UK.xaml");
    ASSERT_EQ(app->LoadResourceDictionary(&source), S_OK);
  }
};

TEST_F(StateTest, ALanguageDocumentsTextsNumbersAndStylesResolve) {
  LoadLanguage();
  XRPtr<IXRResourceDictionary> dict;
  ASSERT_EQ(app->GetResourceDictionary(&dict), S_OK);
  int count = 0;
  EXPECT_EQ(dict->GetCount(&count), S_OK);
  // Tied to the contents of language.xaml: adding or removing an entry there changes this number.
  EXPECT_EQ(count, 5);
  BSTR text = nullptr;
  ASSERT_EQ(dict->GetString(L"TXT_01", &text), S_OK);
  EXPECT_EQ(std::wstring(text), L"Score A");
  // The getter hands over a string that the caller frees; the comparison above works on a copy.
  SysFreeString(text);
  double size = 0;
  EXPECT_EQ(dict->GetDouble(L"FontSize24", &size), S_OK);
  EXPECT_EQ(size, 24.0);
  XRPtr<IXRStyle> style;
  EXPECT_EQ(dict->GetItem(L"TabButton", &style), S_OK);
  // The typed getters give the same E_FAIL for a key of another type as for a missing key, so the
  // code alone doesn't tell the two apart.
  EXPECT_EQ(dict->GetDouble(L"TXT_01", &size), E_FAIL) << "a text is no number";
  EXPECT_EQ(dict->GetString(L"Nope", &text), E_FAIL);

  XRPtr<IXRDependencyObject> page =
      Parse(L"<StackPanel " XR_NS L"><TextBlock x:Name=\"T\" Text=\"{StaticResource TXT_01}\""
            L" FontSize=\"{StaticResource FontSize24}\"/>"
            L"<Button x:Name=\"B\" Style=\"{StaticResource TabButton}\" FontSize=\"30\"/>"
            L"<Button x:Name=\"C\" Style=\"{StaticResource TabButton}\"/></StackPanel>");
  ASSERT_TRUE(page);
  BSTR value = nullptr;
  // Properties are read back as text, so the double 24.0 behind FontSize24 compares as "24". C
  // sets nothing but its style, so both of its rows show values that come from TabButton.
  struct Row {
    const wchar_t* name;
    const wchar_t* property;
    const wchar_t* value;
  } rows[] = {
      {L"T", L"Text", L"Score A"},          {L"T", L"FontSize", L"24"},
      {L"B", L"FontSize", L"30"},           // a local value wins over the style
      {L"C", L"FontSize", L"24"},           {L"C", L"Foreground", L"#FFFFCC00"},
  };
  for (const Row& r : rows) {
    XRPtr<IXRDependencyObject> e = Find<IXRDependencyObject>(page, r.name);
    ASSERT_EQ(e->GetPropertyValue(r.property, &value), S_OK);
    EXPECT_EQ(std::wstring(value), r.value) << Narrow(r.name) << "." << Narrow(r.property);
    SysFreeString(value);
  }
  // A page's own resources come before the application's.
  XRPtr<IXRDependencyObject> local = Parse(
      L"<Grid " XR_NS L" xmlns:clr=\"clr-namespace:System;assembly=mscorlib\">"
      L"<Grid.Resources><clr:String x:Key=\"TXT_01\">Mine</clr:String></Grid.Resources>"
      L"<TextBlock x:Name=\"T\" Text=\"{StaticResource TXT_01}\"/></Grid>");
  ASSERT_TRUE(local);
  XRPtr<IXRTextBlock> t = Find<IXRTextBlock>(local, L"T");
  ASSERT_EQ(t->GetText(&value), S_OK);
  // The application's dictionary is still loaded and holds "Score A" under the same key, so "Mine"
  // can only come from the Grid's own resources.
  EXPECT_EQ(std::wstring(value), L"Mine");
  SysFreeString(value);
}

// The button is 100 by 40 in the top left corner, which puts its centre at 50,20, the point used
// by the mouse messages and expected in the click reply. Changing its size or alignment means
// changing those numbers too. Normal has no storyboard: entering it only takes back what Pressed
// or Disabled set.
const wchar_t kTemplated[] =
    L"<Grid " XR_NS L">"
    L"<Grid.Resources><Style x:Key=\"Face\" TargetType=\"Button\"><Setter Property=\"Template\"><Setter.Value>"
    L"<ControlTemplate TargetType=\"Button\">"
    L"  <Grid x:Name=\"Root\" Background=\"{TemplateBinding Background}\">"
    L"    <VisualStateManager.VisualStateGroups><VisualStateGroup x:Name=\"CommonStates\">"
    L"      <VisualState x:Name=\"Normal\"/>"
    L"      <VisualState x:Name=\"Pressed\"><Storyboard>"
    L"        <ColorAnimation Storyboard.TargetName=\"Root\" To=\"#FFFFFFFF\""
    L"                        Storyboard.TargetProperty=\"(Panel.Background).(SolidColorBrush.Color)\"/>"
    L"      </Storyboard></VisualState>"
    L"      <VisualState x:Name=\"Disabled\"><Storyboard>"
    L"        <DoubleAnimation Storyboard.TargetName=\"Root\" Storyboard.TargetProperty=\"Opacity\" To=\"0.25\"/>"
    L"      </Storyboard></VisualState>"
    L"    </VisualStateGroup></VisualStateManager.VisualStateGroups>"
    L"    <ContentPresenter/>"
    L"  </Grid>"
    L"</ControlTemplate></Setter.Value></Setter></Style></Grid.Resources>"
    L"<Button x:Name=\"Ok\" Style=\"{StaticResource Face}\" Content=\"OK\" Background=\"#FF0000FF\" Width=\"100\""
    L"        Height=\"40\" HorizontalAlignment=\"Left\" VerticalAlignment=\"Top\"/>"
    L"</Grid>";

TEST_F(StateTest, TemplatedButtonsMoveThroughTheirCommonStates) {
  // The constructor returns only after the host's thread has stored its result, so created() and
  // host() can be read at once.
  HostThread page(app, kTemplated);
  ASSERT_EQ(page.created(), S_OK);
  EXPECT_EQ(page.Drive("get Ok states"), "OK CommonStates=Normal");
  HWND hwnd = nullptr;
  ASSERT_EQ(page.host()->GetContainerHWND(&hwnd), S_OK);
  // SendMessage returns after the window has handled the message, even across threads, so the next
  // query already sees the new state without waiting.
  SendMessage(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(50, 20));
  EXPECT_EQ(page.Drive("get Ok states"), "OK CommonStates=Pressed");
  SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 20));
  EXPECT_EQ(page.Drive("get Ok states"), "OK CommonStates=Normal");
  EXPECT_EQ(page.Drive("state Ok Pressed"), "OK");
  EXPECT_EQ(page.Drive("get Ok states"), "OK CommonStates=Pressed");
  EXPECT_EQ(page.Drive("state Ok Normal"), "OK");
  // An unknown state is answered with an error naming the state and the button.
  EXPECT_EQ(page.Drive("state Ok Lost"), "ERROR no state Lost in Button \"Ok\"");
  XRPtr<IXRButton> ok = Find<IXRButton>(page.Root(), L"Ok");
  // Called from the test's thread while the page runs on another; HostThread's default parameters
  // set AllowsMultipleThreadAccess.
  ASSERT_EQ(ok->SetIsEnabled(false), S_OK);
  EXPECT_EQ(page.Drive("get Ok states"), "OK CommonStates=Disabled");
  ASSERT_EQ(ok->SetIsEnabled(true), S_OK);
  EXPECT_EQ(page.Drive("get Ok states"), "OK CommonStates=Normal");

  // The template draws the button: its part takes the click, which the
  // button raises; the content lies in the template's presenter.
  Recorder rec;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> click = MakeProbe<XRMouseButtonEventArgs>(&rec, "click");
  ASSERT_EQ(ok->AddClickEventHandler(click), S_OK);
  EXPECT_EQ(page.Drive("click Ok"), "OK clicked at 50,20");
  // Comparing the whole list also catches a click raised twice. The earlier mouse press doesn't
  // count, as the handler was attached after it.
  EXPECT_EQ(rec.Labels(), std::vector<std::string>{"click"});
}

TEST_F(StateTest, GoToStateAppliesAStateAndUndoesTheGroupsPreviousOne) {
  XRPtr<IXRDependencyObject> page = Parse(
      L"<UserControl " XR_NS L"><Grid x:Name=\"LayoutRoot\">"
      L"<VisualStateManager.VisualStateGroups><VisualStateGroup x:Name=\"VKR\">"
      L"  <VisualState x:Name=\"Shown\"><Storyboard><ObjectAnimationUsingKeyFrames Storyboard.TargetName=\"Pic\""
      L"      Storyboard.TargetProperty=\"(UIElement.Visibility)\"><DiscreteObjectKeyFrame KeyTime=\"0\" Value=\"Visible\"/>"
      L"    </ObjectAnimationUsingKeyFrames></Storyboard></VisualState>"
      L"  <VisualState x:Name=\"Faded\"><Storyboard>"
      L"    <DoubleAnimation Storyboard.TargetName=\"Box\" Storyboard.TargetProperty=\"(UIElement.Opacity)\" To=\"0.25\"/>"
      L"    <ColorAnimationUsingKeyFrames Storyboard.TargetName=\"Bar\""
      L"        Storyboard.TargetProperty=\"(Shape.Fill).(SolidColorBrush.Color)\">"
      L"      <DiscreteColorKeyFrame KeyTime=\"0\" Value=\"#FF00FF00\"/></ColorAnimationUsingKeyFrames>"
      L"  </Storyboard></VisualState>"
      L"</VisualStateGroup></VisualStateManager.VisualStateGroups>"
      L"<Grid x:Name=\"Pic\" Visibility=\"Collapsed\"/><Border x:Name=\"Box\"/>"
      L"<Rectangle x:Name=\"Bar\"><Rectangle.Fill><SolidColorBrush Color=\"#FFFF0000\"/></Rectangle.Fill></Rectangle>"
      L"</Grid></UserControl>");
  ASSERT_TRUE(page);
  XRPtr<IXRControl> control;
  ASSERT_EQ(page->QueryInterface(IID_IXRControl, reinterpret_cast<void**>(&control)), S_OK);
  // A failed read leaves the string null and yields an empty text, which then shows up as a
  // mismatch in the expectation. SysFreeString accepts null.
  auto read = [&](const wchar_t* name, const wchar_t* property) {
    XRPtr<IXRDependencyObject> e = Find<IXRDependencyObject>(page, name);
    BSTR v = nullptr;
    e->GetPropertyValue(property, &v);
    std::wstring s = v ? v : L"";
    SysFreeString(v);
    return Narrow(s);
  };
  // The last argument asks for no transitions. The reads follow directly, so the end values must
  // be in place when the call returns.
  ASSERT_EQ(VisualStateManager::GoToState(control, L"Shown", false), S_OK);
  EXPECT_EQ(read(L"Pic", L"Visibility"), "Visible");
  ASSERT_EQ(VisualStateManager::GoToState(control, L"Faded", false), S_OK);
  EXPECT_EQ(read(L"Pic", L"Visibility"), "Collapsed") << "the previous state is undone";
  EXPECT_EQ(read(L"Box", L"Opacity"), "0.25");
  EXPECT_EQ(read(L"Bar", L"Fill"), "#FF00FF00");
  ASSERT_EQ(VisualStateManager::GoToState(control, L"Shown", false), S_OK);
  // Leaving Faded undoes both of its animations: Box never set an opacity and returns to the
  // default 1, while Bar returns to the red of its own brush.
  EXPECT_EQ(read(L"Box", L"Opacity"), "1");
  EXPECT_EQ(read(L"Bar", L"Fill"), "#FFFF0000");
  // The state has to be looked up before the current one is undone; otherwise Pic would already be
  // Collapsed in the next check.
  EXPECT_EQ(VisualStateManager::GoToState(control, L"Nowhere", false), E_FAIL);
  EXPECT_EQ(read(L"Pic", L"Visibility"), "Visible") << "a failed move changes nothing";
  EXPECT_EQ(VisualStateManager::GoToState(nullptr, L"Shown", false), E_INVALIDARG);
}

}  // namespace
}  // namespace xr_test
