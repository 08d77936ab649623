// Fuzz target: the popup settings reader on any file content, and the
// writer's promise that whatever list was read is written so that it reads
// back the same.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "fuzz_support.h"

#include <cwchar>

namespace {

bool SameItem(const UserSettingItem& a, const UserSettingItem& b) {
  return std::wcscmp(a.idd, b.idd) == 0 && a.id == b.id && a.pelmdisp == b.pelmdisp && a.icdisp == b.icdisp &&
         a.beep == b.beep && a.lock == b.lock && a.tx == b.tx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UserSettingItem read{};
  if (LoadUserSettingConfig(fuzz::WriteInput(data, size), &read) == TM_SUCCESS &&
      WriteUserSettingFile(&read) == TM_SUCCESS) {
    UserSettingItem again{};
    if (LoadUserSettingConfig(kUserSettingConfigFile, &again) != TM_SUCCESS) __builtin_trap();
    const UserSettingItem* a = &read;
    const UserSettingItem* b = &again;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
      if (!SameItem(*a, *b)) __builtin_trap();
    }
    if (a != nullptr || b != nullptr) __builtin_trap();
    FreeListAfter(&again);
  }
  FreeListAfter(&read);
  return 0;
}
