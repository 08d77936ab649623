// Layout: grid rows and columns (pixel, Auto, star, spans, margins),
// stacks, canvases, borders, scrolling, popups and text metrics.
#include "xaml_test_support.h"

namespace xr_test {
namespace {

class LayoutTest : public XamlTest {};

const wchar_t kPage[] =
    L"<Grid " XR_NS L">"
    L"<Grid.RowDefinitions><RowDefinition Height=\"40\"/><RowDefinition Height=\"Auto\"/>"
    L"<RowDefinition Height=\"*\"/><RowDefinition Height=\"2*\"/></Grid.RowDefinitions>"
    L"<Grid.ColumnDefinitions><ColumnDefinition Width=\"100\"/><ColumnDefinition Width=\"Auto\"/>"
    L"<ColumnDefinition/></Grid.ColumnDefinitions>"
    L"<Border x:Name=\"PixelCell\"/>"
    L"<Border x:Name=\"AutoSizer\" Grid.Row=\"1\" Grid.Column=\"1\" Width=\"60\" Height=\"40\" Margin=\"5\"/>"
    L"<Border x:Name=\"StarCell\" Grid.Row=\"2\" Grid.Column=\"2\"/>"
    L"<Border x:Name=\"Spanner\" Grid.Row=\"2\" Grid.RowSpan=\"2\" Grid.ColumnSpan=\"2\" Margin=\"10,20,30,40\"/>"
    L"<StackPanel x:Name=\"Stack\" Grid.Row=\"3\" Grid.Column=\"2\">"
    L"  <Border x:Name=\"S1\" Height=\"30\"/>"
    L"  <Border x:Name=\"S2\" Height=\"20\" Width=\"50\" HorizontalAlignment=\"Right\"/>"
    L"  <StackPanel x:Name=\"Row\" Orientation=\"Horizontal\" HorizontalAlignment=\"Left\">"
    L"    <Border x:Name=\"H1\" Width=\"15\" Height=\"5\"/><Border x:Name=\"H2\" Width=\"25\" Height=\"9\"/>"
    L"  </StackPanel>"
    L"</StackPanel>"
    L"<Canvas x:Name=\"Board\" Grid.Column=\"2\">"
    L"  <Border x:Name=\"C1\" Canvas.Left=\"7\" Canvas.Top=\"9\" Width=\"11\" Height=\"13\"/>"
    L"  <Border x:Name=\"Clamped\" Canvas.Left=\"100\" Width=\"500\" MaxWidth=\"200\" Height=\"10\" MinHeight=\"12\"/>"
    L"  <Border x:Name=\"Framed\" Canvas.Left=\"300\" BorderThickness=\"2\" Padding=\"3\">"
    L"    <Border x:Name=\"Inner\" Width=\"10\" Height=\"10\"/></Border>"
    L"  <ScrollViewer x:Name=\"Scroll\" Canvas.Left=\"400\" Width=\"100\" Height=\"100\">"
    L"    <StackPanel><Border x:Name=\"First\" Height=\"50\"/><Border Height=\"50\"/><Border Height=\"50\"/>"
    L"    <Border Height=\"50\"/><Border Height=\"50\"/></StackPanel></ScrollViewer>"
    L"  <TextBlock x:Name=\"Abc\" Canvas.Top=\"200\" Text=\"ABCDE\" FontSize=\"20\"/>"
    L"  <TextBlock x:Name=\"Narrow\" Canvas.Top=\"300\" Text=\"ABCDE\" FontSize=\"20\" Width=\"20\" TextWrapping=\"Wrap\"/>"
    L"</Canvas>"
    L"<Grid x:Name=\"Holder\" Grid.RowSpan=\"4\" Grid.ColumnSpan=\"3\" Margin=\"0,300,0,0\">"
    L"  <Popup x:Name=\"Pop\" VerticalOffset=\"-240\" HorizontalOffset=\"5\" IsOpen=\"True\">"
    L"    <Border x:Name=\"PopChild\" Width=\"30\" Height=\"10\"/></Popup>"
    L"</Grid>"
    L"</Grid>";

TEST_F(LayoutTest, BoxesFollowTheLayoutRules) {
  HostThread page(app, kPage);
  ASSERT_EQ(page.created(), S_OK);
  struct Row {
    const char* element;
    const char* box;  // x,y,w,h in host pixels
  } rows[] = {
      {"PixelCell", "0,0,100,40"},  // pixel row and column
      {"AutoSizer", "105,45,60,40"},  // Auto row and column take the child and its margins
      {"StarCell", "170,90,630,130"},  // stars share 390 as 1:2, the star column what is left
      {"Spanner", "10,110,130,330"},  // two rows, two columns, minus margins
      {"S1", "170,220,630,30"},       // a stack gives its width
      {"S2", "750,250,50,20"},        // ... aligned inside it
      {"H1", "170,272,15,5"},         // a horizontal stack (centred in its 9 high row)
      {"H2", "185,270,25,9"},
      {"C1", "177,9,11,13"},          // a canvas places by Left and Top
      {"Clamped", "270,0,200,12"},    // Max and Min win over the size
      {"Framed", "470,0,20,20"},      // thickness and padding around the child
      {"Inner", "475,5,10,10"},
      {"Abc", "170,200,55,26"},       // 5 x 20 x 0.55 by 20 x 1.3
      {"Narrow", "170,300,20,78"},    // three lines into 20 pixels
      {"PopChild", "5,60,30,10"},     // the popup's place, 240 above its parent
  };
  for (const Row& r : rows) {
    EXPECT_EQ(page.Drive(std::string("get ") + r.element + " box"), std::string("OK ") + r.box) << r.element;
  }

  // ScrollViewer: unlimited height for its content, shown from its offset
  // (kept within what the content allows).
  XRPtr<IXRScrollViewer> scroll = Find<IXRScrollViewer>(page.Root(), L"Scroll");
  ASSERT_EQ(scroll->ScrollToVerticalOffset(60), S_OK);
  EXPECT_EQ(page.Drive("get First box"), "OK 570,-60,100,50");
  float extent = 0, offset = 0;
  EXPECT_EQ(scroll->GetExtentHeight(&extent), S_OK);
  EXPECT_EQ(extent, 250.0f);
  ASSERT_EQ(scroll->ScrollToVerticalOffset(1000), S_OK);
  EXPECT_EQ(scroll->GetVerticalOffset(&offset), S_OK);
  EXPECT_EQ(offset, 150.0f);

  // Row and column definitions report what they got.
  XRPtr<IXRGrid> grid;
  ASSERT_EQ(page.Root()->QueryInterface(IID_IXRGrid, reinterpret_cast<void**>(&grid)), S_OK);
  XRPtr<IXRRowDefinitionCollection> rowDefs;
  XRPtr<IXRRowDefinition> star2;
  ASSERT_EQ(grid->GetRowDefinitions(&rowDefs), S_OK);
  ASSERT_EQ(rowDefs->GetItem(3, &star2), S_OK);
  float height = 0;
  EXPECT_EQ(star2->GetActualHeight(&height), S_OK);
  EXPECT_EQ(height, 260.0f);
}

TEST_F(LayoutTest, TextSizeFollowsItsFontSizeInAndOutOfATree) {
  XRPtr<IXRTextBlock> loose;
  ASSERT_EQ(app->CreateObject(&loose), S_OK);
  ASSERT_EQ(loose->SetText(L"ABCDE"), S_OK);
  ASSERT_EQ(loose->SetFontSize(20), S_OK);
  float w = 0, h = 0;
  EXPECT_EQ(loose->GetActualWidth(&w), S_OK);
  EXPECT_EQ(loose->GetActualHeight(&h), S_OK);
  EXPECT_EQ(w, 55.0f) << "a detached block is measured with unlimited room";
  EXPECT_EQ(h, 26.0f);
  ASSERT_EQ(loose->SetFontSize(10), S_OK);
  EXPECT_EQ(loose->GetActualWidth(&w), S_OK);
  EXPECT_EQ(w, 27.5f) << "a new font size shows at the next read";
  ASSERT_EQ(loose->SetText(L"AB\nABCD"), S_OK);
  EXPECT_EQ(loose->GetActualHeight(&h), S_OK);
  EXPECT_EQ(h, 26.0f) << "two lines of 13";

  // The same block in a hosted tree: the same rule, re-read after a change.
  HostThread page(app, L"<Canvas " XR_NS L"><TextBlock x:Name=\"T\" Text=\"ABCDE\" FontSize=\"20\"/></Canvas>");
  ASSERT_EQ(page.created(), S_OK);
  XRPtr<IXRTextBlock> hosted = Find<IXRTextBlock>(page.Root(), L"T");
  EXPECT_EQ(hosted->GetActualWidth(&w), S_OK);
  EXPECT_EQ(w, 55.0f);
  ASSERT_EQ(hosted->SetFontSize(40), S_OK);
  EXPECT_EQ(hosted->GetActualWidth(&w), S_OK);
  EXPECT_EQ(w, 110.0f);
  EXPECT_EQ(page.Drive("get T ActualHeight"), "OK 52");
}

// Changes that cross trees show at the next read of each tree they reach:
// an element moving between trees, an object both trees use, an element
// leaving its tree after it was laid out alone before; a change in one
// tree leaves another's boxes as they were.
TEST_F(LayoutTest, ChangesCrossingTreesShowInEveryTreeTheyReach) {
  auto page = [&](const wchar_t* n) {
    return Parse(std::wstring(L"<StackPanel " XR_NS L" Width=\"50\"><Border x:Name=\"") + n +
                 L"1\" Height=\"10\"/><Path x:Name=\"" + n + L"Path\"/></StackPanel>");
  };
  XRPtr<IXRDependencyObject> a = page(L"A"), b = page(L"B");
  ASSERT_TRUE(a && b);
  XRPtr<IXRStackPanel> stackA, stackB;
  ASSERT_EQ(a->QueryInterface(IID_IXRStackPanel, reinterpret_cast<void**>(&stackA)), S_OK);
  ASSERT_EQ(b->QueryInterface(IID_IXRStackPanel, reinterpret_cast<void**>(&stackB)), S_OK);
  XRPtr<IXRUIElementCollection> childrenA, childrenB;
  ASSERT_EQ(stackA->GetChildren(&childrenA), S_OK);
  ASSERT_EQ(stackB->GetChildren(&childrenB), S_OK);
  XRPtr<IXRBorder> a1 = Find<IXRBorder>(a, L"A1");
  auto width = [](IXRFrameworkElement* e) {
    float v = -1;
    EXPECT_EQ(e->GetActualWidth(&v), S_OK);
    return v;
  };
  auto height = [](IXRFrameworkElement* e) {
    float v = -1;
    EXPECT_EQ(e->GetActualHeight(&v), S_OK);
    return v;
  };
  EXPECT_EQ(height(stackA), 10.0f);
  EXPECT_EQ(height(stackB), 10.0f);

  ASSERT_EQ(a1->SetHeight(30), S_OK);
  EXPECT_EQ(height(stackA), 30.0f);
  EXPECT_EQ(height(stackB), 10.0f);

  ASSERT_EQ(childrenA->Remove(a1), S_OK);
  ASSERT_EQ(childrenB->Add(a1, nullptr), S_OK);
  EXPECT_EQ(height(stackA), 0.0f);
  EXPECT_EQ(height(stackB), 40.0f) << "the element moved in";
  ASSERT_EQ(a1->SetHeight(5), S_OK);
  EXPECT_EQ(height(stackB), 15.0f) << "it changes in its new tree";

  // One geometry drawn in both trees.
  XRPtr<IXRRectangleGeometry> shape;
  ASSERT_EQ(app->CreateObject(&shape), S_OK);
  XRRect rect{0, 0, 20, 8};
  ASSERT_EQ(shape->SetRect(&rect), S_OK);
  XRPtr<IXRPath> pathA = Find<IXRPath>(a, L"APath"), pathB = Find<IXRPath>(b, L"BPath");
  ASSERT_EQ(pathA->SetData(shape), S_OK);
  ASSERT_EQ(pathB->SetData(shape), S_OK);
  EXPECT_EQ(height(pathA), 8.0f);
  EXPECT_EQ(height(pathB), 8.0f);
  rect.Height = 12;
  ASSERT_EQ(shape->SetRect(&rect), S_OK);
  EXPECT_EQ(height(pathA), 12.0f);
  EXPECT_EQ(height(pathB), 12.0f) << "a shared object lays out every tree again";

  // Laid out alone, then stretched in a tree, then alone again.
  XRPtr<IXRBorder> loose;
  ASSERT_EQ(app->CreateObject(&loose), S_OK);
  ASSERT_EQ(loose->SetHeight(10), S_OK);
  EXPECT_EQ(width(loose), 0.0f);
  ASSERT_EQ(childrenB->Add(loose, nullptr), S_OK);
  EXPECT_EQ(width(loose), 50.0f);
  ASSERT_EQ(childrenB->Remove(loose), S_OK);
  EXPECT_EQ(width(loose), 0.0f) << "an element leaving a tree lays out alone again";
}

}  // namespace
}  // namespace xr_test
