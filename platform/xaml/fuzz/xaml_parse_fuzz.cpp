// libFuzzer target of the XAML parser: any bytes as a document from a
// string source (UTF-8 or UTF-16 with its mark), then laid out. Failures
// must stay failures; nothing may crash or leak.
#include <xaml/xr.h>

#include <platform/win32.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Runtime {
  Runtime() {
    setenv("HEADUNIT_ROOT", "/tmp/xaml_parse_fuzz", 1);
    XamlRuntimeInitialize();
    GetXRApplicationInstance(&app);
  }
  IXRApplication* app = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Runtime runtime;
  // The parser reads a string source as UTF-8, the way files arrive.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::wstring text = hu::Utf8ToWide(bytes);
  XRXamlSource source;
  source.SetString(text.c_str());
  IXRDependencyObject* root = nullptr;
  if (SUCCEEDED(runtime.app->ParseXaml(&source, &root))) {
    IXRFrameworkElement* element = nullptr;
    if (SUCCEEDED(root->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element)))) {
      float width = 0;
      element->GetActualWidth(&width);
      element->Release();
    }
    root->Release();
  }
  return 0;
}
