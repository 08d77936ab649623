// The home screen with the installation as shipped: the real plug-in
// modules and the probe as "Messages", every module button's picture
// resolved from the installed files, with a missing picture failing
// (HEADUNIT_XAML_STRICT_IMAGES=1), and a disabled module's greyed picture.
#include "mmi_harness.h"

namespace mmitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The modules a button shows, in the order of "Shell.ini"; the popup
// module has no button.
const std::vector<std::string> kButtons = {"Messages", "Workflow", "Shiftclock", "Dashboard", "Login",
                                           "Reefline", "Diagnose", "Warnings",  "Wayline",  "Settings"};

struct Picture {
  std::string file;  // as the page names it
  bool resolved = false;
  int width = 0, height = 0;
};

// The pictures of the module buttons, in the order of the dump.
std::vector<Picture> Pictures(const std::string& dump) {
  std::vector<Picture> pictures;
  for (const std::string& line : Lines(dump)) {
    const size_t at = line.find(" image=");
    if (at == std::string::npos) continue;
    Picture p;
    const size_t end = line.find(' ', at + 7);
    p.file = line.substr(at + 7, end - at - 7);
    p.resolved = line.find(" resolved") != std::string::npos;
    const size_t box = line.find(" box=");
    if (box != std::string::npos) {
      int x = 0, y = 0;
      std::sscanf(line.c_str() + box + 5, "%d,%d,%d,%d", &x, &y, &p.width, &p.height);
    }
    pictures.push_back(p);
  }
  return pictures;
}

class HomePictures : public Mmi {
 protected:
  std::string Buttons() { return Simctl("xaml dump pnlView host=Landing"); }
  std::filesystem::path Installed(const std::string& file) const {
    std::string relative = file;
    for (char& c : relative) c = c == '\\' ? '/' : c;
    return root_ / std::filesystem::path(relative).relative_path();
  }
};

TEST_F(HomePictures, EveryButtonShowsItsModulesPictureAndADisabledOneItsGreyedPicture) {
  // Warnings and Diagnose are disabled by applications mask 4.
  std::string ini = "Messages=Messages.dll;;0;0\n";
  std::vector<std::string> modules = {"Messages"};
  for (const char* name : {"Workflow", "Shiftclock", "Dashboard", "Login", "Reefline", "Diagnose", "Postbag",
                           "Warnings", "Wayline", "Settings"}) {
    const std::string mask = std::string(name) == "Diagnose" || std::string(name) == "Warnings" ? "4" : "0";
    ini += std::string(name) + "=" + name + ".dll;;" + mask + ";0\n";
    modules.push_back(std::string(name) + "=" + LANDING_BUILD_DIR + "/lib/lib" + name + ".so");
  }
  Install(ini + "Shell=Messages\n", modules);
  Start(10, {"HEADUNIT_XAML_STRICT_IMAGES=1"});
  ASSERT_TRUE(WaitLog("App state = 3"));

  std::string dump;
  ASSERT_TRUE(hu::WaitUntil([&] { return Pictures(dump = Buttons()).size() == kButtons.size(); }, kWaitMs)) << dump;
  std::vector<Picture> pictures = Pictures(dump);
  for (size_t i = 0; i < kButtons.size(); ++i) {
    SCOPED_TRACE(kButtons[i]);
    EXPECT_EQ(pictures[i].file, "\\user\\DUNVEL\\Apps\\MMI\\ImagesVGA2\\" + kButtons[i] + ".png");
    EXPECT_TRUE(pictures[i].resolved);
    EXPECT_TRUE(std::filesystem::is_regular_file(Installed(pictures[i].file)));
    // A cell of the 5 x 2 grid, with the 60 of the caption below.
    EXPECT_GT(pictures[i].width, 0);
    EXPECT_LE(pictures[i].width, 800 / 5);
    EXPECT_LE(pictures[i].height + 60, 180);
  }
  EXPECT_THAT(dump, Not(HasSubstr("Postbag")));
  EXPECT_THAT(Log(), Not(HasSubstr("ButtonList: setBitmap")));

  // A picture missing from the installation fails the image it belongs to
  // and nothing else.
  std::filesystem::remove(root_ / "user/DUNVEL/Apps/MMI/ImagesVGA2/Warnings2.png");
  ASSERT_EQ(Simctl("probe.Messages model applications 4"), "OK");
  ASSERT_TRUE(hu::WaitUntil(
      [&] {
        dump = Buttons();
        return dump.find("Diagnose2.png") != std::string::npos && Pictures(dump).size() == kButtons.size();
      },
      kWaitMs))
      << dump;
  pictures = Pictures(dump);
  for (size_t i = 0; i < kButtons.size(); ++i) {
    SCOPED_TRACE(kButtons[i]);
    const bool disabled = kButtons[i] == "Diagnose" || kButtons[i] == "Warnings";
    if (kButtons[i] == "Warnings") {
      EXPECT_EQ(pictures[i].file, "none");
      continue;
    }
    EXPECT_EQ(pictures[i].file, "\\user\\DUNVEL\\Apps\\MMI\\ImagesVGA2\\" + kButtons[i] + (disabled ? "2" : "") + ".png");
    EXPECT_TRUE(pictures[i].resolved);
  }
  EXPECT_THAT(Log(), HasSubstr("ButtonList: setBitmap image not available "
                               "\\user\\DUNVEL\\Apps\\MMI\\ImagesVGA2\\Warnings2.png"));
  EXPECT_EQ(Count(Log(), "ButtonList: setBitmap"), 1u) << Log();
}

}  // namespace
}  // namespace mmitest
