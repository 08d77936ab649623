// Pictures of pages: the host's render and xamlview draw the same pixels.
#include "xaml_test_support.h"

#include <cstdlib>
#include <fstream>
#include <utility>

namespace xr_test {
namespace {

class RenderTest : public XamlTest {};

std::string PageText() {
  std::ifstream in(std::string(HU_XAML_TEST_DATA) + "/render_page.xaml", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the scene must show, whoever drew it.
void CheckScene(const Png& png) {
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 800);
  EXPECT_EQ(png.height(), 480);
  EXPECT_EQ(png.At(60, 45), (Pixel{255, 0, 0, 255})) << "the red rectangle";
  EXPECT_EQ(png.At(5, 5), (Pixel{16, 32, 48, 255})) << "the page's background";
  EXPECT_EQ(png.At(720, 420), (Pixel{16, 32, 48, 255})) << "an element at opacity 0 is not drawn";
  bool blue = false;
  for (int y = 0; y < 480 && !blue; ++y) {
    for (int x = 0; x < 800 && !blue; ++x) blue = png.At(x, y) == Pixel{0, 0, 255, 255};
  }
  EXPECT_FALSE(blue) << "a collapsed element is not drawn";
  // "Hello" at 40: 110 x 52 from (200, 200); some glyph pixel is white.
  bool white = false;
  for (int y = 200; y < 252 && !white; ++y) {
    for (int x = 200; x < 310 && !white; ++x) {
      Pixel p = png.At(x, y);
      white = p.r >= 200 && p.g >= 200 && p.b >= 200;
    }
  }
  EXPECT_TRUE(white) << "the text is drawn in its box";
}

TEST_F(RenderTest, AHostsPageBecomesAnExactPicture) {
  HostThread page(app, hu::Utf8ToWide(PageText()));
  ASSERT_EQ(page.created(), S_OK);
  std::string file = (root_ / "page.png").string();
  ASSERT_EQ(hu::xaml::Render(page.host(), file), S_OK);
  CheckScene(Png(file));
  EXPECT_FALSE(std::filesystem::exists(file + ".~tmp"));

  // A subtree alone: the red rectangle on black.
  std::string part = (root_ / "part.png").string();
  ASSERT_EQ(hu::xaml::Render(page.host(), part, L"Red"), S_OK);
  Png sub(part);
  EXPECT_EQ(sub.At(60, 45), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(sub.At(5, 5), (Pixel{0, 0, 0, 255}));

  // Through the driver: a relative file lands in the device root's .sim/xaml.
  std::string answer = page.Drive("render shot.png");
  std::string expected = (root_ / ".sim/xaml/shot.png").string();
  EXPECT_EQ(answer, "OK " + expected + " 800x480");
  CheckScene(Png(expected));
}

TEST_F(RenderTest, XamlviewDrawsTheSamePixels) {
  std::ofstream(root_ / "render_page.xaml") << PageText();
  std::string out = (root_ / "view.png").string();
  const std::string view = Quote(hu::TestProgram("xamlview").string()) + " --root " + Quote(root_.path().string());
  std::string command = view + " " + Quote((root_ / "render_page.xaml").string()) + " -o " + Quote(out) + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  CheckScene(Png(out));

  // A page that does not parse: its line, exit 1.
  std::ofstream(root_ / "bad.xaml") << "<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\">\n"
                                       "  <Nothing/>\n</Grid>\n";
  command = view + " " + Quote((root_ / "bad.xaml").string()) + " -o " + Quote(out) + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find("XAML error file:\\bad.xaml:2:3: unknown element 'Nothing'"), std::string::npos) << text;
}

// A toggle button drawn in a background of its page's own shows its
// state as a plain one does: lit while checked, its own colour while not.
TEST_F(RenderTest, ACheckedToggleButtonOfItsOwnColourIsDrawnLit) {
  HostThread page(app, L"<Canvas xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
                       L"Width=\"800\" Height=\"480\" Background=\"#FF102030\">"
                       L"<RadioButton Canvas.Left=\"10\" Canvas.Top=\"10\" Width=\"100\" Height=\"40\" "
                       L"Background=\"#FF2A3440\"/>"
                       L"<RadioButton Canvas.Left=\"120\" Canvas.Top=\"10\" Width=\"100\" Height=\"40\" "
                       L"Background=\"#FF2A3440\" IsChecked=\"True\"/>"
                       L"<ToggleButton Canvas.Left=\"230\" Canvas.Top=\"10\" Width=\"100\" Height=\"40\" "
                       L"Background=\"Transparent\" IsChecked=\"True\"/></Canvas>");
  ASSERT_EQ(page.created(), S_OK);
  const std::string file = (root_ / "toggles.png").string();
  ASSERT_EQ(hu::xaml::Render(page.host(), file), S_OK);
  const Png png(file);
  ASSERT_TRUE(png.ok());
  const Pixel face{0x2A, 0x34, 0x40, 255};
  EXPECT_EQ(png.At(60, 30), face) << "unchecked";
  // Lit as far towards white as a plain face is (0x3C to 0x6A of 0xFF).
  const struct {
    Pixel lit, under;
  } checked[] = {{png.At(170, 30), face}, {png.At(280, 30), {0x10, 0x20, 0x30, 255}}};
  for (const auto& c : checked) {
    EXPECT_NEAR(c.lit.r, c.under.r + (255 - c.under.r) * 46 / 195, 2);
    EXPECT_NEAR(c.lit.g, c.under.g + (255 - c.under.g) * 46 / 195, 2);
    EXPECT_NEAR(c.lit.b, c.under.b + (255 - c.under.b) * 46 / 195, 2);
  }
}

// The columns of the row band [top, bottom) that hold a light pixel: the
// first and one past the last (both 0 when none does).
std::pair<int, int> InkColumns(const Png& png, int top, int bottom) {
  int first = 0, end = 0;
  for (int x = 0; x < png.width(); ++x) {
    for (int y = top; y < bottom; ++y) {
      if (png.At(x, y).r < 128) continue;
      if (end == 0) first = x;
      end = x + 1;
      break;
    }
  }
  return {first, end};
}

// A text's glyphs in the width the font gives them, unless that is wider
// than the layout's measure (characters x size x 0.55), which then holds
// them: the width measured is the width the picture shows, for a text
// block's text and a button's text content alike.
TEST_F(RenderTest, ATextIsMeasuredInTheWidthItIsDrawnIn) {
  HostThread page(app, L"<Canvas " XR_NS L" Width=\"800\" Height=\"480\" Background=\"Black\">"
                       L"<TextBlock x:Name=\"Narrow\" Canvas.Left=\"100\" Canvas.Top=\"40\" Text=\"iiiiiiii\" "
                       L"FontSize=\"40\" Foreground=\"White\"/>"
                       L"<TextBlock x:Name=\"Wide\" Canvas.Left=\"100\" Canvas.Top=\"140\" Text=\"WWWW\" "
                       L"FontSize=\"40\" Foreground=\"White\"/>"
                       L"<Button x:Name=\"Press\" Canvas.Left=\"100\" Canvas.Top=\"240\" Content=\"Wide enough\" "
                       L"FontSize=\"30\" FontWeight=\"Bold\" Background=\"Black\" Foreground=\"White\"/>"
                       L"<TextBlock x:Name=\"Same\" Canvas.Left=\"100\" Canvas.Top=\"340\" Text=\"Wide enough\" "
                       L"FontSize=\"30\" FontWeight=\"Bold\" Foreground=\"White\"/>"
                       L"<TextBlock x:Name=\"Empty\" Text=\"\"/><Rectangle x:Name=\"Box\"/></Canvas>");
  ASSERT_EQ(page.created(), S_OK);
  std::string file = (root_ / "texts.png").string();
  ASSERT_EQ(hu::xaml::Render(page.host(), file), S_OK);
  Png png(file);
  ASSERT_TRUE(png.ok());
  XRPtr<IXRFrameworkElement> root;
  ASSERT_EQ(page.host()->GetRootElement(&root), S_OK);
  auto width = [&](const wchar_t* name) {
    XRPtr<IXRDependencyObject> element = Find<IXRDependencyObject>(root, name);
    float w = -1;
    EXPECT_EQ(hu::xaml::DrawnTextWidth(element, &w), S_OK) << Narrow(name);
    return w;
  };

  const float narrow = width(L"Narrow");
  EXPECT_GT(narrow, 20.0f);
  EXPECT_LT(narrow, 8 * 40 * 0.55f) << "narrow glyphs keep their own width";
  EXPECT_FLOAT_EQ(width(L"Wide"), 4 * 40 * 0.55f) << "wide glyphs are held to the layout's measure";
  EXPECT_FLOAT_EQ(width(L"Press"), width(L"Same"));
  for (auto [top, w] : {std::pair{40, narrow}, std::pair{140, width(L"Wide")}, std::pair{340, width(L"Same")}}) {
    const auto [first, end] = InkColumns(png, top, top + 52);
    EXPECT_GE(first, 100) << top;
    EXPECT_LE(static_cast<float>(end), 100 + w + 1) << top << ": ink past the width measured";
    EXPECT_GE(static_cast<float>(end), 100 + w - 6) << top << ": the width measured is wider than the text drawn";
  }

  EXPECT_EQ(width(L"Empty"), 0.0f);
  float w = -1;
  EXPECT_EQ(hu::xaml::DrawnTextWidth(Find<IXRDependencyObject>(root, L"Box"), &w), E_INVALIDARG);
  EXPECT_EQ(hu::xaml::DrawnTextWidth(nullptr, &w), E_INVALIDARG);
}

}  // namespace
}  // namespace xr_test
