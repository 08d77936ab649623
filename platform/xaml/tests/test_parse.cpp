// Parsing: a page with every class, property element, attached property,
// converter and markup extension; the failure kinds; names and paths.
#include "xaml_test_controls.h"

#include <platform/files.h>

#include <fstream>

namespace xr_test {
namespace {

std::string FileText(const char* relative) {
  std::ifstream in(std::string(HU_XAML_TEST_DATA) + "/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ParseTest : public XamlTest {
 protected:
  void SetUp() override {
    XamlTest::SetUp();
    Gauge::Reset();
    ASSERT_EQ(Gauge::Register(), S_OK);
    ASSERT_EQ(app->AddResourceModule(GetModuleHandle(static_cast<LPCWSTR>(nullptr))), S_OK);
  }
};

TEST_F(ParseTest, EveryClassParsesAndReadsBackTypedAndThroughTheDriver) {
  HostThread page(app, hu::Utf8ToWide(FileText("every_class.xaml")));
  ASSERT_EQ(page.created(), S_OK);
  struct Row {
    const char* path;
    const char* property;
    const char* value;
  } rows[] = {
      {"Title", "Text", "Every class"},        {"Title", "FontSize", "24"},
      {"Title", "Foreground", "#FF00FF00"},    {"Title", "FontWeight", "Bold"},
      {"Title", "TextAlignment", "Center"},    {"Title", "TextWrapping", "Wrap"},
      {"Title", "Margin", "1,2,3,4"},          {"Title", "HorizontalAlignment", "Left"},
      {"Title", "Tag", "t"},                   {"Title", "Opacity", "0.5"},
      {"Title", "IsHitTestVisible", "False"},  {"Title", "Grid.ColumnSpan", "2"},
      {"Title", "MaxWidth", "700"},            {"Box", "Text", "abc"},
      {"Box", "SelectionStart", "2"},          {"Box", "MaxLength", "8"},
      {"Box", "IsReadOnly", "True"},           {"Box", "Padding", "2,2,2,2"},
      {"Secret", "Password", "pw"},            {"Pic", "Stretch", "Fill"},
      {"Pic", "resolved", "True"},             {"Pic", "ActualWidth", "8"},
      {"Ok", "FontSize", "18"},                {"Ok", "Content", "OK"},
      {"Ok", "Background", "#FF0000FF"},       {"Toggle", "IsChecked", "True"},
      {"Toggle", "Content", "T"},              {"Check", "IsEnabled", "False"},
      {"RadioA", "IsChecked", "True"},         {"RadioB", "GroupName", "G"},
      {"Dial", "Height", "30"},                {"Dial", "class", "Gauge"},
      {"Bar", "Canvas.Left", "10"},            {"Bar", "Canvas.Top", "20"},
      {"Bar", "Canvas.ZIndex", "3"},           {"Bar", "Fill", "#FFFF0000"},
      {"Bar", "Stroke", "null"},               {"Bar", "RadiusX", "1"},
      {"Shape", "Data", "PathGeometry"},       {"Shape", "RenderTransformOrigin", "0.5,0.5"},
      {"Turn", "Angle", "45"},                 {"Frame", "BorderThickness", "2,2,2,2"},
      {"Frame", "CornerRadius", "4,4,4,4"},    {"Scroll", "VerticalScrollBarVisibility", "Auto"},
      {"List", "SelectedIndex", "1"},          {"List", "Items", "2"},
      {"Combo", "SelectedIndex", "0"},         {"Combo", "IsDropDownOpen", "False"},
      {"Pop", "VerticalOffset", "-10"},        {"Pop", "HorizontalOffset", "5"},
      {"Progress", "Value", "40"},             {"Slide", "Maximum", "10"},
      {"LayoutRoot", "Background", "#FF102030"}, {"LayoutRoot", "RowDefinitions", "4"},
      {"Brushes", "Background", "LinearGradientBrush"}, {"Brushes", "Clip", "RectangleGeometry"},
      {"Tile", "Background", "ImageBrush"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(page.Drive(std::string("get ") + r.path + " " + r.property), std::string("OK ") + r.value)
        << r.path << "." << r.property;
  }

  // The same values through the typed interfaces.
  XRPtr<IXRFrameworkElement> root = page.Root();
  XRPtr<IXRTextBlock> title = Find<IXRTextBlock>(root, L"Title");
  float size = 0;
  XRTextWrapping wrapping = XRTextWrapping_NoWrap;
  XRThickness margin{};
  EXPECT_EQ(title->GetFontSize(&size), S_OK);
  EXPECT_EQ(size, 24.0f);
  EXPECT_EQ(title->GetTextWrapping(&wrapping), S_OK);
  EXPECT_EQ(wrapping, XRTextWrapping_Wrap);
  EXPECT_EQ(title->GetMargin(&margin), S_OK);
  EXPECT_EQ(margin.Right, 3.0f);
  XRPtr<IXRSolidColorBrush> accent;
  XRPtr<IXRBrush> foreground;
  ASSERT_EQ(title->GetForeground(&foreground), S_OK);
  ASSERT_EQ(foreground->QueryInterface(IID_IXRSolidColorBrush, reinterpret_cast<void**>(&accent)), S_OK);
  XRColor color = 0;
  EXPECT_EQ(accent->GetColor(&color), S_OK);
  EXPECT_EQ(color, 0xFF00FF00u);
  XRPtr<IXRGrid> layout = Find<IXRGrid>(root, L"LayoutRoot");
  XRPtr<IXRRowDefinitionCollection> rowDefs;
  XRPtr<IXRRowDefinition> third;
  XRGridLength length{};
  ASSERT_EQ(layout->GetRowDefinitions(&rowDefs), S_OK);
  ASSERT_EQ(rowDefs->GetItem(2, &third), S_OK);
  EXPECT_EQ(third->GetHeight(&length), S_OK);
  EXPECT_EQ(length.GridUnitType, XRGridUnitType_Star);
  EXPECT_EQ(length.Value, 2.0f);
  XRPtr<IXRRotateTransform> turn = Find<IXRRotateTransform>(root, L"Turn");
  float angle = 0;
  EXPECT_EQ(turn->GetAngle(&angle), S_OK);
  EXPECT_EQ(angle, 45.0f);
  XRPtr<IXRToggleButton> toggle = Find<IXRToggleButton>(root, L"Toggle");
  bool checked = false;
  EXPECT_EQ(toggle->GetIsChecked(&checked), S_OK);
  EXPECT_TRUE(checked);
  EXPECT_EQ(Gauge::created.load(), 1);
  EXPECT_TRUE(ErrorLines().empty());
}

// One row per failure kind, each from a string, a file and a resource where
// the row has one; position of the offending element's "<".
TEST_F(ParseTest, FailuresCreateNothingAndWriteOneLineWithSourceLineAndColumn) {
  struct Row {
    const char* what;
    const wchar_t* text;
    const wchar_t* position;
  } rows[] = {
      {"ill-formed", L"<Grid " XR_NS L">\n  <TextBlock>\n</Grid>", L":3:3: ill-formed XML"},
      {"unknown element", L"<Grid " XR_NS L">\n  <Blob/>\n</Grid>", L":2:3: unknown element 'Blob'"},
      {"unknown property", L"<Grid " XR_NS L">\n  <TextBlock Colour=\"Red\"/>\n</Grid>", L":2:3: unknown property 'Colour'"},
      {"bad value", L"<Grid " XR_NS L">\n\n    <TextBlock Width=\"wide\"/>\n</Grid>", L":3:5: bad value 'wide' for Width"},
      {"unregistered control", L"<Grid " XR_NS L" xmlns:o=\"clr-namespace:Other\">\n  <o:Thing/>\n</Grid>",
       L":2:3: unregistered control 'Thing'"},
      {"missing static resource", L"<Grid " XR_NS L">\n  <TextBlock Text=\"{StaticResource Nope}\"/>\n</Grid>",
       L":2:3: missing static resource 'Nope'"},
      {"duplicate x:Name", L"<Grid " XR_NS L">\n  <Grid x:Name=\"A\"/>\n  <Grid x:Name=\"A\"/>\n</Grid>",
       L":3:3: duplicate x:Name 'A'"},
      {"template binding outside a template", L"<Grid " XR_NS L" Background=\"{TemplateBinding Background}\"/>",
       L":1:1: {TemplateBinding} outside a template"},
  };
  for (const Row& r : rows) {
    for (int kind = 0; kind < 2; ++kind) {
      hu::DebugCapture::Clear();
      XRXamlSource source;
      std::wstring expectedSource = L"string";
      if (kind == 0) {
        source.SetString(r.text);
      } else {
        std::ofstream(root_ / "bad.xaml") << hu::WideToUtf8(r.text);
        source.SetFile(L"\\bad.xaml");
        expectedSource = L"file:\\bad.xaml";
      }
      XRPtr<IXRDependencyObject> parsed;
      EXPECT_EQ(app->ParseXaml(&source, &parsed), E_FAIL) << r.what;
      EXPECT_FALSE(parsed) << r.what;
      std::vector<std::wstring> lines = ErrorLines();
      ASSERT_EQ(lines.size(), 1u) << r.what;
      std::wstring head = L"XAML error " + expectedSource + r.position;
      EXPECT_EQ(lines[0].rfind(head, 0), 0u) << Narrow(lines[0]) << " expected " << Narrow(head);
      EXPECT_EQ(lines[0].substr(lines[0].size() - 2), L"\r\n");
    }
  }

  // A resource names its module, type and number; a host from it fails too.
  hu::DebugCapture::Clear();
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring module = program;
  module = module.substr(module.find_last_of(L"\\/") + 1);
  XRXamlSource res;
  res.SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML", 102);
  XRWindowCreateParams params = HostThread::Defaults();
  XRPtr<IXRVisualHost> host;
  EXPECT_EQ(app->CreateHostFromXaml(&res, &params, &host), E_FAIL);
  EXPECT_FALSE(host);
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_EQ(ErrorLines()[0], L"XAML error res:" + module + L"/XAML/102:2:3: unknown element 'Blob'\r\n");
}

TEST_F(ParseTest, SourcesReadUtf8WithOrWithoutMarkAndUtf16WithMark) {
  const std::string body = "<TextBlock xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
                           "Text=\"\xC3\xA9t\xC3\xA9\"/>";
  std::u16string wide = u"\xFEFF<TextBlock xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
                        u"Text=\"\u00E9t\u00E9\"/>";
  std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  for (const std::string& bytes : {body, "\xEF\xBB\xBF" + body, utf16}) {
    std::ofstream(root_ / "page.xaml", std::ios::binary) << bytes;
    XRXamlSource source;
    source.SetFile(L"/page.xaml");
    XRPtr<IXRDependencyObject> parsed;
    ASSERT_EQ(app->ParseXaml(&source, &parsed), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(parsed->GetPropertyValue(L"Text", &text), S_OK);
    EXPECT_EQ(std::wstring(text), L"\u00E9t\u00E9");
    SysFreeString(text);
  }
}

TEST(XamlRuntimeEntry, ApplicationOnlyBetweenInitialiseAndTheLastUninitialise) {
  IXRApplication* app = reinterpret_cast<IXRApplication*>(0x1);
  EXPECT_EQ(GetXRApplicationInstance(&app), E_FAIL);
  EXPECT_EQ(app, nullptr);
  EXPECT_FALSE(XamlRuntimeUninitialize());
  ASSERT_TRUE(XamlRuntimeInitialize());
  ASSERT_TRUE(XamlRuntimeInitialize());
  EXPECT_EQ(hu::XamlRuntimeInitCount(), 2);
  ASSERT_EQ(GetXRApplicationInstance(&app), S_OK);
  app->Release();
  EXPECT_TRUE(XamlRuntimeUninitialize());
  EXPECT_EQ(GetXRApplicationInstance(&app), S_OK) << "one initialisation is still in force";
  app->Release();
  EXPECT_TRUE(XamlRuntimeUninitialize());
  EXPECT_EQ(GetXRApplicationInstance(&app), E_FAIL);
  EXPECT_EQ(GetXRApplicationInstance(nullptr), E_POINTER);

  // Programs may bind the three by ordinal.
  HMODULE runtime = GetModuleHandle(L"XamlRuntime");
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(GetProcAddress(runtime, reinterpret_cast<LPCSTR>(1)), reinterpret_cast<FARPROC>(&XamlRuntimeInitialize));
  EXPECT_EQ(GetProcAddress(runtime, reinterpret_cast<LPCSTR>(2)), reinterpret_cast<FARPROC>(&XamlRuntimeUninitialize));
  EXPECT_EQ(GetProcAddress(runtime, reinterpret_cast<LPCSTR>(3)), reinterpret_cast<FARPROC>(&GetXRApplicationInstance));
}

TEST_F(ParseTest, NamesAreFoundInTheirScopeOnly) {
  XRPtr<IXRDependencyObject> page = Parse(L"<Grid " XR_NS L" xmlns:local=\"clr-namespace:Test.Controls\">"
                                          L"<TextBlock x:Name=\"Title\"/><local:Gauge x:Name=\"Dial\"/>"
                                          L"<StackPanel x:Name=\"Stack\"/></Grid>");
  ASSERT_TRUE(page);
  XRPtr<IXRTextBlock> title;
  EXPECT_EQ(page->FindName(L"Title", &title), S_OK);
  EXPECT_TRUE(title);
  IXRDependencyObject* none = reinterpret_cast<IXRDependencyObject*>(0x10);
  EXPECT_EQ(page->FindName(L"Nobody", &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  XRPtr<IXRGrid> wrong;
  EXPECT_EQ(page->FindName(L"Title", &wrong), E_NOINTERFACE);

  // The control's own names are found through the control only.
  XRPtr<IXRDependencyObject> needle;
  EXPECT_EQ(page->FindName(L"Needle", &needle), E_FAIL);
  XRPtr<IXRCustomUserControl> dial;
  ASSERT_EQ(page->FindName(L"Dial", &dial), S_OK);
  EXPECT_EQ(dial->FindName(L"Needle", &needle), S_OK);
  EXPECT_TRUE(needle);

  // A name given in code is found like one from XAML.
  XRPtr<IXRTextBlock> late;
  ASSERT_EQ(app->CreateObject(&late), S_OK);
  ASSERT_EQ(late->SetName(L"Late"), S_OK);
  XRPtr<IXRStackPanel> stack;
  ASSERT_EQ(page->FindName(L"Stack", &stack), S_OK);
  XRPtr<IXRUIElementCollection> children;
  ASSERT_EQ(stack->GetChildren(&children), S_OK);
  ASSERT_EQ(children->Add(late, nullptr), S_OK);
  XRPtr<IXRTextBlock> found;
  ASSERT_EQ(page->FindName(L"Late", &found), S_OK);
  EXPECT_EQ(found.Get(), late.Get());
}

TEST_F(ParseTest, DriverPathsWalkNamesChildrenAndClasses) {
  HostThread page(app, L"<Grid " XR_NS L" xmlns:local=\"clr-namespace:Test.Controls\">"
                       L"<StackPanel x:Name=\"Stack\"><TextBlock x:Name=\"A\"/><TextBlock x:Name=\"B\"/></StackPanel>"
                       L"<local:Gauge x:Name=\"Dial\"/></Grid>");
  ASSERT_EQ(page.created(), S_OK);
  struct Row {
    const char* path;
    const char* answer;
  } rows[] = {
      {"Stack/B", "OK TextBlock \"B\""},          {"#0/#1", "OK TextBlock \"B\""},
      {"@TextBlock[1]", "OK TextBlock \"B\""},    {"@TextBlock", "OK TextBlock \"A\""},
      {"Dial/Needle", "OK TextBlock \"Needle\""}, {"Dial/#0/#1", "OK Button \"Knob\""},
      {"Needle", "ERROR no element named Needle"}, {"#7", "ERROR no child #7"},
  };
  for (const Row& r : rows) {
    std::string answer = page.Drive(std::string("find ") + r.path);
    EXPECT_EQ(answer.rfind(r.answer, 0), 0u) << r.path << ": " << answer;
  }
}

}  // namespace
}  // namespace xr_test
