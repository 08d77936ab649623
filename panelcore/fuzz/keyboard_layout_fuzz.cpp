// Keyboard layout files: any bytes as "Common.kbfuzz.resx", then the
// keyboard built from them (with a mask) on a page that has a grid and a
// text box, reloaded, and asked for its exit keys.
#include <panelcore/keyboard.h>

#include <xaml/xr.h>

#include "fuzz_support.h"

namespace {

// The page the keys go into: parsed once, never hosted.
XRPtr<IXRFrameworkElement> Page() {
  static XRPtr<IXRFrameworkElement> root = [] {
    XamlRuntimeInitialize();
    XRPtr<IXRApplication> application;
    XRPtr<IXRDependencyObject> parsed;
    XRPtr<IXRFrameworkElement> element;
    XRXamlSource source;
    source.SetString(
        L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
        L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\">"
        L"<Grid x:Name=\"pnlKeyBoard\" Height=\"200\"/><TextBox x:Name=\"txtInput\" Text=\"1234\"/></Grid>");
    if (SUCCEEDED(GetXRApplicationInstance(&application)) && SUCCEEDED(application->ParseXaml(&source, &parsed))) {
      parsed->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element));
    }
    return element;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panelcorefuzz::WriteDeviceFile("user/DUNVEL/Apps/MMI/Resources/Common.kbfuzz.resx", data, size);
  MMI::KeyBoard keyboard(Page(), nullptr);
  (void)keyboard.attachTextBox(L"txtInput");
  (void)keyboard.setUiElements(L"pnlKeyBoard", L"fuzz", L"(00)-A\\9");
  keyboard.reloadKeyboard();
  (void)keyboard.containsExitButtons(L"fuzz");
  return 0;
}
