// The page gallery as a person runs it: the main page rendered by the
// gallery program on a device root laid out by scripts/install-config, at
// a fixed layer time, shows its bars where the test driver places them
// (score A checked, no NAV button), and two runs write the same bytes;
// every file is an 800x480 PNG, no two views alike, and the bar shows the
// tab the driver clicked.
#include <cairo.h>
#include <gtest/gtest.h>
#include <hmi/ui_utility.h>
#include <platform/testing.h>
#include <platform/xamlruntime.h>
#include <xaml/xr_test.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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
    if (!std::regex_search(text, m, line)) continue;
    const Box box{std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])};
    // By class (the first one), and by name.
    if (!boxes.count(m[1])) boxes[m[1]] = box;
    if (m[2].matched) {
      std::string name = m[2].str().substr(6);
      name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
      if (!boxes.count(name)) boxes[name] = box;
    }
  }
  return boxes;
}

TEST(Gallery, TheMainPageShowsItsBarsWhereTheDriverPutsThem) {
  hu::TempDeviceRoot root;
  ASSERT_TRUE(hmitest::InstallConfig(root.path()));
  const std::string gallery = hu::TestProgram("hmi_gallery").string();
  std::string pictures[2];
  for (int run = 0; run < 2; ++run) {
    const auto out = root / ("pages" + std::to_string(run));
    const std::string command = "HEADUNIT_MANUAL_CLOCK=1 '" + gallery + "' --out '" + out.string() + "' >'" +
                                (root / "gallery.out").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string listed = (out / "mainpage.png").string() + "\n";
    for (int view = 1; view <= 9; ++view) listed += (out / ("view-0" + std::to_string(view) + ".png")).string() + "\n";
    for (const char* level : {"normal", "stop"}) listed += (out / ("view-09-" + std::string(level) + ".png")).string() + "\n";
    for (int view = 11; view <= 17; ++view) listed += (out / ("view-" + std::to_string(view) + ".png")).string() + "\n";
    for (int panel = 0; panel < 20; ++panel) {
      listed += (out / ((panel < 10 ? "popup-0" : "popup-") + std::to_string(panel) + ".png")).string() + "\n";
    }
    listed += (out / "syspopup.png").string() + "\n";
    EXPECT_EQ(hmitest::ReadFile(root / "gallery.out"), listed);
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
  auto rgb = [&](int x, int y) {
    uint32_t pixel;
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    return pixel & 0xFFFFFFu;
  };
  for (const char* name : {"TopBar", "MainCommand", "BottomBar", "Time"}) EXPECT_TRUE(boxes.count(name)) << name;
  // Score A is the checked tab: its "_On" picture, in the accent colour.
  ASSERT_TRUE(boxes.count("VerdimarkARadioButton"));
  const Box& scoreA = boxes.at("VerdimarkARadioButton");
  EXPECT_EQ(rgb(static_cast<int>(scoreA.x + 12), static_cast<int>(scoreA.y + scoreA.h / 2)), 0x009CDEu);
  // No NAV button: the right end of the bottom bar holds no white label.
  ASSERT_TRUE(boxes.count("BottomBar"));
  const Box& bottom = boxes.at("BottomBar");
  int white = 0;
  for (int y = static_cast<int>(bottom.y) + 2; y < static_cast<int>(bottom.y + bottom.h) - 2; ++y) {
    for (int x = static_cast<int>(bottom.x + bottom.w) - 142; x < static_cast<int>(bottom.x + bottom.w); ++x) {
      if ((rgb(x, y) & 0xF0F0F0u) == 0xF0F0F0u) ++white;
    }
  }
  EXPECT_EQ(white, 0) << "the NAV label is drawn";

  // The reset question over the main page: the panel covers what was there,
  // its YES and NO buttons drawn in their face colour.
  cairo_surface_t* question = cairo_image_surface_create_from_png((root / "pages0/popup-12.png").c_str());
  ASSERT_EQ(cairo_surface_status(question), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(question);
  const unsigned char* asked = cairo_image_surface_get_data(question);
  auto askedRgb = [&](int x, int y) {
    uint32_t pixel;
    std::memcpy(&pixel, asked + y * cairo_image_surface_get_stride(question) + x * 4, 4);
    return pixel & 0xFFFFFFu;
  };
  for (const auto& [x, y] : {std::pair{400, 200}, std::pair{120, 250}, std::pair{680, 250}}) {
    EXPECT_EQ(askedRgb(x, y), 0x26303Bu) << x << "," << y;
    EXPECT_NE(askedRgb(x, y), rgb(x, y)) << x << "," << y;
  }
  EXPECT_EQ(askedRgb(170, 345), 0x2A3440u) << "YES";
  EXPECT_EQ(askedRgb(630, 345), 0x2A3440u) << "NO";
  cairo_surface_destroy(question);
  cairo_surface_destroy(image);

  // Every file a PNG of 800x480 by its header (width and height in the
  // IHDR chunk, big-endian); the views, the summary and the settings pages
  // no two alike.
  std::istringstream files(hmitest::ReadFile(root / "gallery.out"));
  size_t listedFiles = 0;
  for (std::string file; std::getline(files, file); ++listedFiles) {
    const std::string png = hmitest::ReadFile(file);
    ASSERT_GE(png.size(), 24u) << file;
    EXPECT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)) << file;
    auto word = [&](size_t at) {
      return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
             (static_cast<unsigned char>(png[at + 1]) << 16) | (static_cast<unsigned char>(png[at + 2]) << 8) |
             static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(word(16), 800u) << file;
    EXPECT_EQ(word(20), 480u) << file;
  }
  EXPECT_EQ(listedFiles, 40u);
  size_t written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "pages0")) written += entry.is_regular_file();
  EXPECT_EQ(written, 40u) << "only the listed files";
  std::map<std::string, int> views;
  for (int view : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17}) {
    const auto file = root / "pages0" / ((view < 10 ? "view-0" : "view-") + std::to_string(view) + ".png");
    const auto [alike, added] = views.emplace(hmitest::ReadFile(file), view);
    EXPECT_TRUE(added) << "view " << view << " is drawn as view " << alike->second;
  }
  // The driver-attention page at its three levels: three pictures.
  const std::set<std::string> attention = {hmitest::ReadFile(root / "pages0/view-09.png"),
                                           hmitest::ReadFile(root / "pages0/view-09-normal.png"),
                                           hmitest::ReadFile(root / "pages0/view-09-stop.png")};
  EXPECT_EQ(attention.size(), 3u);

  // The bar shows the tab the driver chose: score B on view 5, the
  // driver-attention tab on view 9, SETTINGS on the settings page.
  for (const auto& [view, tab] : {std::pair{5, "VerdimarkBRadioButton"}, std::pair{9, "VkrRadioButton"},
                                  std::pair{15, "SettingsRadioButton"}}) {
    const auto file = root / "pages0" / ((view < 10 ? "view-0" : "view-") + std::to_string(view) + ".png");
    cairo_surface_t* page = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(page), CAIRO_STATUS_SUCCESS) << view;
    cairo_surface_flush(page);
    auto pageRgb = [&](const Box& box) {
      uint32_t pixel;
      const int x = static_cast<int>(box.x + 12);
      const int y = static_cast<int>(box.y + box.h / 2);
      std::memcpy(&pixel, cairo_image_surface_get_data(page) + y * cairo_image_surface_get_stride(page) + x * 4, 4);
      return pixel & 0xFFFFFFu;
    };
    ASSERT_TRUE(boxes.count(tab)) << tab;
    EXPECT_EQ(pageRgb(boxes.at(tab)), 0x009CDEu) << tab << " on view " << view;
    EXPECT_NE(pageRgb(scoreA), 0x009CDEu) << "score A on view " << view;
    cairo_surface_destroy(page);
  }

  // View 1's rings as drawn: the gallery's scores 72 and 45 (thresholds
  // 40/70 of the shipped configuration) after one refresh, sampled at 101
  // pixels from each gauge's centre in the middle of a wedge.
  cairo_surface_t* view1 = cairo_image_surface_create_from_png((root / "pages0/view-01.png").c_str());
  ASSERT_EQ(cairo_surface_status(view1), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(view1);
  const unsigned char* pixels = cairo_image_surface_get_data(view1);
  const int rowBytes = cairo_image_surface_get_stride(view1);
  struct Sample {
    const char* gauge;
    int wedge;
    uint32_t rgb;
  } samples[] = {
      {"TQV_GaugePreventingDriving", 10, 0xFF0000}, {"TQV_GaugePreventingDriving", 50, 0xFFCC00},
      {"TQV_GaugePreventingDriving", 71, 0x00FF00}, {"TQV_GaugePreventingDriving", 80, 0x888888},
      {"TQV_GaugeGearShifting", 10, 0xFF0000},      {"TQV_GaugeGearShifting", 40, 0xFFCC00},
      {"TQV_GaugeGearShifting", 50, 0x888888},      {"TQV_GaugeGearShifting", 95, 0x888888},
  };
  for (const Sample& sample : samples) {
    ASSERT_TRUE(boxes.count(sample.gauge)) << sample.gauge;
    const Box& box = boxes.at(sample.gauge);
    const double alpha = (118.8 - 2.4 * sample.wedge) * 3.141592653589793 / 180;
    const int x = static_cast<int>(std::lround(box.x + 111 - 101 * std::sin(alpha)));
    const int y = static_cast<int>(std::lround(box.y + 111 - 101 * std::cos(alpha)));
    uint32_t pixel;
    std::memcpy(&pixel, pixels + y * rowBytes + x * 4, 4);
    EXPECT_EQ(pixel & 0xFFFFFFu, sample.rgb) << sample.gauge << " wedge " << sample.wedge << " at " << x << "," << y;
  }
  cairo_surface_destroy(view1);
}

}  // namespace
