// The page gallery when a page cannot be shown: a view's class that cannot
// be created makes the gallery stop there, exit non-zero and name the page
// and the class; the pages before it are written.
#include <gtest/gtest.h>
#include <platform/testing.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "hmi_test_support.h"

namespace {

struct GalleryRun {
  int status;
  std::string out;
  std::string err;
};

GalleryRun Gallery(const hu::TempDeviceRoot& root, const std::string& options) {
  std::string command = "HEADUNIT_MANUAL_CLOCK=1 '";
  command += hu::TestProgram("hmi_gallery").string();
  command += "' --out '" + (root / "pages").string() + "' " + options + " >'" + (root / "out.txt").string() +
             "' 2>'" + (root / "err.txt").string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, hmitest::ReadFile(root / "out.txt"),
          hmitest::ReadFile(root / "err.txt")};
}

TEST(GalleryFailure, AViewClassThatCannotBeCreatedIsNamedWithItsPage) {
  hu::TempDeviceRoot root;
  const GalleryRun run = Gallery(root, "--fail-class TQV_Settings_Main");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("hmi_gallery: view-15: view 15 of class TQV_Settings_Main is not shown after the click of "
                         "controlMainCommand/SettingsRadioButton"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find((root / "pages/view-14.png").string() + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("view-15.png"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("syspopup.png"), std::string::npos) << run.out;
}

TEST(GalleryFailure, AnUnknownClassIsAUsageError) {
  hu::TempDeviceRoot root;
  const GalleryRun run = Gallery(root, "--fail-class NoSuchView");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: hmi_gallery --out DIR [--fail-class CLASS]"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

}  // namespace
