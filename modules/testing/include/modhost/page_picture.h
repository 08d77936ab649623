// Pictures of module pages for screenshot tests: a page drawn into an
// 800 x 480 PNG, and its comparison with a golden picture that a person
// looked at before it was committed. Text is drawn with the installed font,
// so inside the laid-out boxes of text elements a pixel may differ by a
// small amount per channel; everywhere else the pictures must be equal.
// With HEADUNIT_UPDATE_GOLDEN=1 the comparison writes the picture as the
// new golden one instead (look at it before committing it).
#pragma once

#include <filesystem>
#include <string>

namespace modhost {

struct PictureComparison {
  bool same = false;
  int differingPixels = 0;
  bool regenerated = false;
  std::string problem;  // a picture that could not be read or sizes that differ
};

// Draws the page of the host titled `hostTitle` into `file`; empty when
// done, else the driver's answer.
std::string RenderPage(const std::string& hostTitle, const std::filesystem::path& file);

// Compares `actual` with `golden`, the text boxes taken from the page of
// `hostTitle` as it is laid out now.
PictureComparison ComparePage(const std::string& hostTitle, const std::filesystem::path& actual,
                              const std::filesystem::path& golden, int tolerance = 64);

}  // namespace modhost
