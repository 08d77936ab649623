// The home screen as shipped in every language the settings page offers:
// the language chosen on the settings page and saved, as a driver does,
// then every module button is captioned with the module's name from that
// language's file, in full (no caption wider than its cell), and the home
// label and a module's menu follow. The pictures land in
// <build>/language-pages/<language>/ (home.png, menu.png).
#include "mmi_harness.h"

#include <algorithm>
#include <map>
#include <regex>

namespace mmitest {
namespace {

const std::vector<std::string> kButtons = {"Messages", "Workflow", "Shiftclock", "Dashboard", "Login",
                                           "Reefline", "Diagnose", "Warnings",  "Wayline",  "Settings"};

std::filesystem::path Resources() { return std::filesystem::path(LANDING_BUILD_DIR) / "mmi/Resources"; }

// The text of the entry whose key ends in "." + key (or is the key) in the
// owner's file of the language.
std::string Text(const std::string& owner, const std::string& language, const std::string& key) {
  const std::string file = ReadText(Resources() / (owner + "." + language + ".resx"));
  const std::regex entry("<data name=\"(?:[A-Za-z]+\\.)?" + key + "\"><value>([^<]*)</value>");
  std::smatch m;
  return std::regex_search(file, m, entry) ? m[1].str() : "<no " + owner + "." + language + " " + key + ">";
}

std::vector<std::string> Offered() {
  std::vector<std::string> codes;
  std::error_code error;
  for (std::filesystem::directory_iterator it(Resources(), error), end; !error && it != end; ++it) {
    std::smatch m;
    const std::string name = it->path().filename().string();
    if (std::regex_match(name, m, std::regex(R"(Settings\.([a-z]{2})\.resx)"))) codes.push_back(m[1].str());
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

class HomeLanguages : public Mmi, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string Xaml(const std::string& verb, const std::string& args, const std::string& host) {
    return Simctl("xaml " + verb + " " + args + " host=" + host);
  }
  // The captions of the module buttons with their widths, in order.
  std::vector<std::pair<std::string, double>> Captions() {
    std::vector<std::pair<std::string, double>> captions;
    for (const std::string& line : Lines(Xaml("dump", "pnlView", "Landing"))) {
      const size_t text = line.find(" text=\"");
      const size_t box = line.find(" box=");
      if (text == std::string::npos || box == std::string::npos) continue;
      double x = 0, y = 0, w = 0;
      std::sscanf(line.c_str() + box + 5, "%lf,%lf,%lf", &x, &y, &w);
      captions.emplace_back(line.substr(text + 7, line.rfind('"') - text - 7), w);
    }
    return captions;
  }
};

TEST_P(HomeLanguages, TheModulesNamesComeInTheChosenLanguageAndFitTheirCells) {
  const std::string language = GetParam();
  std::string ini = "Messages=Messages.dll;;0;0\n";
  std::vector<std::string> modules = {"Messages"};
  for (size_t i = 1; i < kButtons.size(); ++i) {
    ini += kButtons[i] + "=" + kButtons[i] + ".dll;;0;0\n";
    modules.push_back(kButtons[i] + "=" + LANDING_BUILD_DIR + "/lib/lib" + kButtons[i] + ".so");
  }
  modules.push_back(std::string("Postbag=") + LANDING_BUILD_DIR + "/lib/libPostbag.so");
  Install(ini + "Postbag=Postbag.dll;;0;0\nShell=Messages\n", modules);
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  ASSERT_TRUE(hu::WaitUntil([&] { return Captions().size() == kButtons.size(); }, kWaitMs));

  // The settings page through its button; the language's place in the
  // drop-down is the position its settings file gives it.
  std::vector<std::pair<int, std::string>> positions;
  for (const std::string& code : Offered()) {
    const std::string entry = Text("Settings", code, "Language");
    positions.emplace_back(std::atoi(entry.substr(entry.find(',') + 1).c_str()), code);
  }
  std::sort(positions.begin(), positions.end());
  const auto at = std::find_if(positions.begin(), positions.end(), [&](const auto& p) { return p.second == language; });
  ASSERT_NE(at, positions.end());
  const std::string settings = "pnlView/@TextBlock[" + std::to_string(kButtons.size() - 1) + "]";
  ASSERT_EQ(Xaml("click", settings, "Landing").rfind("OK", 0), 0u);
  ASSERT_TRUE(hu::WaitUntil([&] { return Debug().find("activate=Settings") != std::string::npos; }, kWaitMs));
  ASSERT_EQ(Xaml("click", "customComboLanguageLabel", "Settings").rfind("OK", 0), 0u);
  const std::string item = "customComboDropDownMenu/@TextBlock[" + std::to_string(at - positions.begin()) + "]";
  ASSERT_EQ(Xaml("click", item, "Settings").rfind("OK", 0), 0u);
  const std::string display = Text("Settings", language, "Language");
  ASSERT_EQ(Xaml("get", "customComboLanguageLabel Text", "Settings"), "OK " + display.substr(0, display.find(',')));
  ASSERT_EQ(Xaml("click", "pbSave", "Settings").rfind("OK", 0), 0u);

  // Every button's caption is its module's name in the language, whole.
  std::vector<std::string> expected;
  for (const std::string& name : kButtons) expected.push_back(Text(name, language, "Name"));
  std::vector<std::pair<std::string, double>> captions;
  const bool translated = hu::WaitUntil(
      [&] {
        captions = Captions();
        std::vector<std::string> texts;
        for (const auto& c : captions) texts.push_back(c.first);
        return texts == expected;
      },
      kWaitMs);
  std::string shown;
  for (const auto& c : captions) shown += " \"" + c.first + "\"";
  ASSERT_TRUE(translated) << "captions:" << shown;
  for (const auto& [caption, width] : captions) {
    EXPECT_GT(width, 0) << caption;
    EXPECT_LE(width, 800 / 5) << caption << " is wider than its cell";
  }
  EXPECT_EQ(Simctl("probe.Messages get home"), Text("Landing", language, "miHome"));
  const std::filesystem::path picture =
      std::filesystem::path(LANDING_BUILD_DIR) / "language-pages" / language / "home.png";
  std::filesystem::create_directories(picture.parent_path());
  EXPECT_EQ(Xaml("render", picture.string(), "Landing").rfind("OK", 0), 0u);
  // A module's menu: its home entry in the language, the whole menu drawn.
  ASSERT_EQ(Xaml("click", "pbApp", "Settings").rfind("OK", 0), 0u);
  EXPECT_EQ(Xaml("get", "menuPopup/@TextBlock[0] Text", "Settings"), "OK " + Text("Landing", language, "miHome"));
  EXPECT_EQ(Xaml("render", (picture.parent_path() / "menu.png").string(), "Settings").rfind("OK", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shipped, HomeLanguages, ::testing::ValuesIn(Offered()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace mmitest
