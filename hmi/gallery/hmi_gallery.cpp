// The page gallery: builds the HMI's pages as the program does (language
// document, control registrations, main page, fixed parts, first view) on
// a UI thread of its own, with the stand-ins of the controls not built
// yet and a recording presenter, and renders each page to a PNG file.
// Works on the device root of HEADUNIT_ROOT, prepared by
// scripts/install-config. Prints one line per file; exits 1 naming the
// page that could not be shown or rendered.
//
// Usage: hmi_gallery --out DIR
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/xamlruntime.h>
#include <xaml/xr_test.h>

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
    });
    ui.Run([&] {
      if (IXRVisualHost* host = utility.Manager().VisualHost()) host->DestroyWindow();
    });
  }
  XamlRuntimeUninitialize();
  return status;
}
