// Settings as a person may leave them in the registry: the input holds the
// texts of the keys, separated by zero bytes (UTF-8); every getter and the
// comparison with the defaults read them.
#include <panelcore/settings_list.h>

#include "fuzz_support.h"

#include <algorithm>

namespace {

const wchar_t* const kKeys[] = {L"distance", L"temperature", L"decimal", L"contents", L"keyboard",
                                L"timeformat", L"dateformat", L"language", L"trumoshelllanguage",
                                L"TZ", L"DST", L"volume", L"mutes", L"sounds"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panelcorefuzz::FuzzRoot();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Harbinet", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) {
    return 0;
  }
  const uint8_t* begin = data;
  for (const wchar_t* name : kKeys) {
    const uint8_t* end = std::find(begin, data + size, uint8_t{0});
    const std::wstring text = hu::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(begin), end - begin));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    begin = end == data + size ? end : end + 1;
  }
  RegCloseKey(key);

  MMI::SettingsList list(true);
  MMI::SettingsList defaults(true);
  (void)list.getChangeState(&defaults);
  for (int category = -1; category <= MMI::kWarningCategoryCount; ++category) {
    (void)list.getMuted(category);
    (void)list.getSound(category);
    list.setMuted(category, true);
    list.setSound(category, L"x.wav");
  }
  (void)list.getTimezone();
  (void)list.getLanguageCode();
  return 0;
}
