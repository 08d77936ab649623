// The page gallery as a person runs it: the main page rendered by the
// gallery program on a device root laid out by scripts/install-config, at
// a fixed layer time, shows each stand-in's grey at the centre of the box
// the test driver gives for it, and two runs write the same bytes.
#include <cairo.h>
#include <gtest/gtest.h>
#include <hmi/ui_utility.h>
#include <platform/testing.h>
#include <platform/xamlruntime.h>
#include <xaml/xr_test.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "hmi_test_support.h"

namespace {

struct Box {
  double x, y, w, h;
};

// The boxes of the first visible element of each class in the main page,
// as the test driver dumps the page built the way the gallery builds it.
std::map<std::string, Box> MainPageBoxes() {
  static const BOOL runtime = XamlRuntimeInitialize();
  EXPECT_TRUE(runtime);
  hmitest::InstallStandIns();
  hmitest::RecordingPresenter presenter("C_HMI_Presenter");
  std::string dump;
  {
    hmitest::UiThread ui;
    C_UiUtility utility;
    utility.SetPresenter(&presenter);
    ui.Run([&] {
      WCHAR language[260];
      C_UiUtility::GetLanguageFile(language);
      utility.InitXaml(language);
      utility.SetupShell();
    });
    dump = hu::xaml::Command("dump host=TQVAPP");
    ui.Run([&] { utility.Manager().VisualHost()->DestroyWindow(); });
  }
  std::map<std::string, Box> boxes;
  const std::regex line(R"(^\s*(\w+)( name=\S+)? visible .* box=([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+))");
  std::istringstream lines(dump);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line) || boxes.count(m[1])) continue;
    boxes[m[1]] = {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])};
  }
  return boxes;
}

TEST(Gallery, TheMainPageShowsTheStandInsWhereTheDriverPutsThem) {
  hu::TempDeviceRoot root;
  ASSERT_TRUE(hmitest::InstallConfig(root.path()));
  const std::string gallery = hu::TestProgram("hmi_gallery").string();
  std::string pictures[2];
  for (int run = 0; run < 2; ++run) {
    const auto out = root / ("pages" + std::to_string(run));
    const std::string command = "HEADUNIT_MANUAL_CLOCK=1 '" + gallery + "' --out '" + out.string() + "' >'" +
                                (root / "gallery.out").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(hmitest::ReadFile(root / "gallery.out"), (out / "mainpage.png").string() + "\n");
    pictures[run] = hmitest::ReadFile(out / "mainpage.png");
  }
  ASSERT_FALSE(pictures[0].empty());
  EXPECT_EQ(pictures[0], pictures[1]);

  cairo_surface_t* image = cairo_image_surface_create_from_png((root / "pages0/mainpage.png").c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 800);
  EXPECT_EQ(cairo_image_surface_get_height(image), 480);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);

  const std::map<std::string, Box> boxes = MainPageBoxes();
  for (const char* name : {"TopBar", "MainCommand", "TQV_Liv1", "BottomBar"}) {
    ASSERT_TRUE(boxes.count(name)) << name;
    const Box& box = boxes.at(name);
    const int x = static_cast<int>(box.x + box.w / 2);
    const int y = static_cast<int>(box.y + box.h / 2);
    uint32_t pixel;
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x808080u) << name << " at " << x << "," << y;
  }
  cairo_surface_destroy(image);
}

}  // namespace
