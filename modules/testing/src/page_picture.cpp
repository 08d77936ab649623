// Page pictures and their comparison; see <modhost/page_picture.h>.
#include <modhost/page_picture.h>

#include <xaml/xr_test.h>

#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace modhost {

namespace {

struct Box {
  double x, y, w, h;
  // Half-open on the right and bottom edges, so adjoining boxes share no pixel: a box at x=10.5
  // with w=2 holds columns 11 and 12, since 13 is past 12.5.
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The boxes of the visible elements that carry text, from the driver's dump.
std::vector<Box> TextBoxes(const std::string& hostTitle) {
  std::vector<Box> boxes;
  std::istringstream dump(hu::xaml::Command("dump host=" + hostTitle));
  for (std::string line; std::getline(dump, line);) {
    const size_t box = line.find(" box=");
    if (box == std::string::npos || line.find(" text=") == std::string::npos || line.find(" visible") == std::string::npos) {
      continue;
    }
    Box b{};
    // The offset 5 skips " box=" itself. A line whose four numbers don't all parse gives no box,
    // so its pixels are held to an exact match.
    if (std::sscanf(line.c_str() + box + 5, "%lf,%lf,%lf,%lf", &b.x, &b.y, &b.w, &b.h) == 4) boxes.push_back(b);
  }
  return boxes;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface Load(const std::filesystem::path& file) {
  Surface s(cairo_image_surface_create_from_png(file.c_str()), &cairo_surface_destroy);
  // Cairo reports a failed load through an error surface, not a null pointer. Resetting it lets
  // callers test the result as a plain pointer.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) s.reset();
  return s;
}

}  // namespace

std::string RenderPage(const std::string& hostTitle, const std::filesystem::path& file) {
  const std::string answer = hu::xaml::Command("render " + file.string() + " host=" + hostTitle);
  // An empty string means success; otherwise the driver's answer is handed back as the reason.
  return answer.rfind("OK", 0) == 0 ? std::string() : answer;
}

PictureComparison ComparePage(const std::string& hostTitle, const std::filesystem::path& actual,
                              const std::filesystem::path& golden, int tolerance) {
  PictureComparison result;
  // Only the exact value "1" switches to update mode. The actual picture then replaces the golden
  // one and nothing is compared, so tolerance plays no part.
  if (const char* update = std::getenv("HEADUNIT_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::error_code failed;
    std::filesystem::copy_file(actual, golden, std::filesystem::copy_options::overwrite_existing, failed);
    result.regenerated = !failed;
    result.same = !failed;
    if (failed) result.problem = "cannot write " + golden.string();
    return result;
  }
  Surface a = Load(actual), g = Load(golden);
  if (!a || !g) {
    result.problem = "cannot read " + (!a ? actual : golden).string();
    return result;
  }
  const int width = cairo_image_surface_get_width(a.get()), height = cairo_image_surface_get_height(a.get());
  if (width != cairo_image_surface_get_width(g.get()) || height != cairo_image_surface_get_height(g.get())) {
    result.problem = "the pictures differ in size";
    return result;
  }
  // The boxes come from the page as it stands now, not from the picture, so the page must still
  // show what was rendered into the actual file.
  const std::vector<Box> boxes = TextBoxes(hostTitle);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(a.get());
  cairo_surface_flush(g.get());
  // Rows are addressed by stride, which may exceed width * 4, and the two surfaces need not share
  // one.
  const int strideA = cairo_image_surface_get_stride(a.get()), strideG = cairo_image_surface_get_stride(g.get());
  const unsigned char* pa = cairo_image_surface_get_data(a.get());
  const unsigned char* pg = cairo_image_surface_get_data(g.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto* ca = reinterpret_cast<const uint8_t*>(pa + y * strideA + x * 4);
      const auto* cg = reinterpret_cast<const uint8_t*>(pg + y * strideG + x * 4);
      bool inText = false;
      for (const Box& b : boxes) inText = inText || b.Contains(x, y);
      // Outside text each channel must match exactly. With tolerance 8, a channel of 100 against
      // 107 passes inside a text box and counts as a difference elsewhere.
      const int allowed = inText ? tolerance : 0;
      for (int c = 0; c < 4; ++c) {
        if (std::abs(int(ca[c]) - int(cg[c])) > allowed) {
          ++result.differingPixels;
          // One channel over the limit is enough; leaving here counts the pixel once, however many
          // channels differ.
          break;
        }
      }
    }
  }
  result.same = result.differingPixels == 0;
  return result;
}

}  // namespace modhost
