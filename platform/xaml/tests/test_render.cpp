// Pictures of pages: the host's render and xamlview draw the same pixels.
#include "xaml_test_support.h"

#include <cstdlib>
#include <fstream>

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

}  // namespace
}  // namespace xr_test
