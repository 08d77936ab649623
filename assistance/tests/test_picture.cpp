// The main menu as the program draws it (simctl Parvanet xaml render),
// compared with the golden picture a person looked at. Text is drawn with
// the installed font, so a few pixels may differ a little; with
// HEADUNIT_UPDATE_GOLDEN=1 the picture becomes the new golden one.
#include "parvanet_harness.h"

#include <cairo.h>

#include <cstdlib>

namespace pvntest {
namespace {

constexpr int kTolerance = 64;           // per channel
constexpr double kMostDiffering = 0.005;  // of all pixels

TEST_F(Parvanet, TheMainMenuLooksAsTheGoldenPicture) {
  Install();
  Start();
  ASSERT_TRUE(WaitRunning());
  const std::filesystem::path actual = root_ / ".sim/xaml/main_menu.png";
  ASSERT_EQ(Simctl("xaml render main_menu.png"), "OK " + actual.string() + " 800x480");
  Post(0x540D, 0);
  EXPECT_EQ(WaitExit(), 0);

  const std::filesystem::path golden = std::string(HU_SOURCE_DIR) + "/assistance/tests/golden/main_menu.png";
  const char* update = std::getenv("HEADUNIT_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::copy_file(actual, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden picture written: look at it before committing it";
  }
  cairo_surface_t* a = cairo_image_surface_create_from_png(actual.c_str());
  cairo_surface_t* g = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << golden;
  const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
  ASSERT_EQ(width, cairo_image_surface_get_width(g));
  ASSERT_EQ(height, cairo_image_surface_get_height(g));
  cairo_surface_flush(a);
  cairo_surface_flush(g);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* ra = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
    const unsigned char* rg = cairo_image_surface_get_data(g) + y * cairo_image_surface_get_stride(g);
    for (int x = 0; x < width * 4; x += 4) {
      for (int c = 0; c < 4; ++c) {
        if (std::abs(ra[x + c] - rg[x + c]) > kTolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_LE(differing, static_cast<int>(width * height * kMostDiffering));
  cairo_surface_destroy(a);
  cairo_surface_destroy(g);
}

}  // namespace
}  // namespace pvntest
