// Language resource files: any bytes as "Mod.en.resx", then the look-ups.
#include <panelcore/language_resources.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panelcorefuzz::WriteDeviceFile("res/Mod.en.resx", data, size);
  for (const wchar_t* prefix : {L"P", L""}) {
    const MMI::LanguageResourceLoader loader(L"\\res", L"Mod", L"en", prefix);
    (void)loader.getText(L"Name");
    (void)loader.getText(L"", L"fallback");
    (void)loader.selectTranslations(L"lbl");
  }
  return 0;
}
