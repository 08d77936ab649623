// The page gallery: builds the HMI's pages as the program does (language
// document, control registrations, main page, fixed parts, first view) on
// a UI thread of its own, with the stand-ins of the controls not built
// yet and a recording presenter, and renders each page to a PNG file: the
// main page, then views 1 to 9 filled with the view commands the presenter
// sends them, with fixed scores (A and B differ), then each panel of the
// driving-style popup and a system popup of the head unit (from its popup
// library) over view 1.
// Works on the device root of HEADUNIT_ROOT, prepared by
// scripts/install-config. Prints one line per file; exits 1 naming the
// page that could not be shown or rendered.
//
// Usage: hmi_gallery --out DIR
#include <hmi/gauge_data.h>
#include <hmi/level_views.h>
#include <hmi/popup_view.h>
#include <hmi/system_popup.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/xamlruntime.h>
#include <xaml/xr_test.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "hmi_test_support.h"

namespace {

int Fail(const char* page, const std::string& why) {
  std::fprintf(stderr, "hmi_gallery: %s: %s\n", page, why.c_str());
  return 1;
}

GaugeRecord Record(LONG level, LONG maximum, DWORD centreMark, const wchar_t* title = L"") {
  GaugeRecord record{};
  record.inUse = 1;
  record.level = level;
  record.maximum = maximum;
  record.valid = 1;
  record.centreMark = centreMark;
  record.thresholds = {40, 70};
  std::wcsncpy(record.title, title, kGaugeTitleChars - 1);
  return record;
}

// The view commands of one score's views as the presenter sends them on
// showing a view and on its first refresh.
void FillScoreView(ITqvControl* view, DWORD level, bool scoreB) {
  ThresholdPair first{40, 70};
  ThresholdPair second{30, 60};
  ThresholdPair percent{50, 75};
  GaugeRecord a = Record(scoreB ? 58 : 72, scoreB ? 81 : 90, 1);
  GaugeRecord b = Record(scoreB ? 83 : 45, kGaugeNoValue, 2);
  GaugeRecord total = Record(scoreB ? 77 : 61, 0, 0);
  switch (level) {
    case 1:
    case 2:
      view->DoCommand(kCmdFirstThresholds, &first);
      view->DoCommand(kCmdSecondThresholds, &second);
      if (level == 2) view->DoCommand(kCmdPercentThresholds, &percent);
      view->DoCommand(kCmdFirstGauge, &a);
      view->DoCommand(kCmdSecondGauge, &b);
      if (level == 2) view->DoCommand(kCmdPercentage, &total);
      break;
    default: {
      const bool left = level == 3;
      const wchar_t* titles[] = {L"Braking", L"Coasting", L"Stops", L"Cruise", L"Idling"};
      std::array<GaugeRecord, kGaugeListRecords> list{};
      const int count = left ? 5 : 3;
      for (int i = 0; i < count; ++i) {
        list[i] = Record((scoreB ? 90 : 25) - 12 * i + (left ? 0 : 7), 95 - 3 * i, i % 3, titles[i]);
      }
      view->DoCommand(left ? kCmdCheckLeftArea : kCmdCheckRightArea, nullptr);
      view->DoCommand(left ? kCmdLeftAreaIcon : kCmdRightAreaIcon, nullptr);
      view->DoCommand(kCmdListScrollers, list.data());
      view->DoCommand(kCmdPercentThresholds, &percent);
      view->DoCommand(kCmdGaugeList, list.data());
      view->DoCommand(kCmdPercentage, &total);
      break;
    }
  }
}

void FillAttentionView(ITqvControl* view) {
  ThresholdPair thresholds{50, 80};
  VkrIndicatorRecord record{};
  record.k15 = 1;
  record.level = 65;
  record.state = 3;
  record.valid = 1;
  view->DoCommand(kCmdAttentionThresholds, &thresholds);
  view->DoCommand(kCmdAttention, &record);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: hmi_gallery --out DIR\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(out, error);
  out = std::filesystem::absolute(out);

  XamlRuntimeInitialize();
  hmitest::InstallStandIns();
  hmitest::RecordingPresenter presenter("C_HMI_Presenter");
  int status = 0;
  {
    hmitest::UiThread ui;
    C_UiUtility utility;
    utility.SetPresenter(&presenter);
    ui.Run([&] {
      const unsigned breaks = hu::DebugBreakCount();
      WCHAR language[260];
      if (C_UiUtility::GetLanguageFile(language) != 0) {
        status = Fail("mainpage", "no language document");
        return;
      }
      utility.InitXaml(language);
      utility.SetupShell();
      if (hu::DebugBreakCount() != breaks || utility.Manager().VisualHost() == nullptr) {
        status = Fail("mainpage", "the page cannot be shown");
        return;
      }
      const std::filesystem::path file = out / "mainpage.png";
      if (FAILED(hu::xaml::Render(utility.Manager().VisualHost(), file))) {
        status = Fail("mainpage", "the page cannot be rendered");
        return;
      }
      std::printf("%s\n", file.string().c_str());
      for (DWORD id = 1; id <= 9 && status == 0; ++id) {
        utility.ShowView(id, true);
        ITqvControl* view = utility.Control(id);
        const std::string name = "view-0" + std::to_string(id);
        if (view == nullptr) {
          status = Fail(name.c_str(), "the view cannot be shown");
          break;
        }
        if (id == 9) {
          FillAttentionView(view);
        } else {
          FillScoreView(view, (id - 1) % 4 + 1, id > 4);
        }
        const std::filesystem::path page = out / (name + ".png");
        if (FAILED(hu::xaml::Render(utility.Manager().VisualHost(), page))) {
          status = Fail(name.c_str(), "the view cannot be rendered");
          break;
        }
        std::printf("%s\n", page.string().c_str());
      }
      if (status != 0) return;
      // Each panel of the driving-style popup over view 1.
      utility.ShowView(1, true);
      for (DWORD panel = 0; panel < kPopupPanelCount && status == 0; ++panel) {
        utility.OpenPopUp(kPopupLayerDrivingStyle, &panel);
        char name[16];
        std::snprintf(name, sizeof name, "popup-%02u", static_cast<unsigned>(panel));
        const std::filesystem::path page = out / (std::string(name) + ".png");
        if (FAILED(hu::xaml::Render(utility.Manager().VisualHost(), page))) {
          status = Fail(name, "the popup cannot be rendered");
          break;
        }
        std::printf("%s\n", page.string().c_str());
        utility.ClosePopUp(kPopupLayerDrivingStyle, &panel);
      }
      if (status != 0) return;
      // A system popup of the head unit, drawn by its popup library over view 1.
      SystemPopupRecord record{7, 3, u"Low tyre pressure"};
      utility.OpenPopUp(kPopupLayerSystem, &record);
      const std::filesystem::path popup = out / "syspopup.png";
      if (FAILED(hu::xaml::Render(utility.Manager().VisualHost(), popup))) {
        status = Fail("syspopup", "the system popup cannot be rendered");
        return;
      }
      std::printf("%s\n", popup.string().c_str());
    });
    ui.Run([&] {
      if (IXRVisualHost* host = utility.Manager().VisualHost()) host->DestroyWindow();
    });
  }
  XamlRuntimeUninitialize();
  return status;
}
