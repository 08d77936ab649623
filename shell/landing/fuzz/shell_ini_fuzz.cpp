// Any bytes as "Shell.ini": read into lines and values, each line's values
// split again as the home logic reads the module lines.
#include "shell_ini.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  for (const MMI::ShellIniLine& line : MMI::ParseShellIni(bytes)) {
    if (line.key.size() > MMI::kShellIniLineChars) __builtin_trap();
    for (const std::wstring& value : line.values) total += value.size();
  }
  if (total > size) __builtin_trap();
  return 0;
}
