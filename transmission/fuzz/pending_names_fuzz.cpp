// Any bytes as the name of a file found in a pending folder (UTF-16LE): the
// kind and the program counter the recovery reads from it. The kind is one
// of the report kinds, and a counter is found only after a "_P".
#include <transmission/report_names.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring name;
  for (size_t i = 0; i + 1 < size && name.size() < 259; i += 2) {
    const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit == L'\0') break;
    name += unit;
  }
  const LONG kind = ReportKindFromFileName(name.c_str(), false);
  const LONG pending = ReportKindFromFileName(name.c_str(), true);
  if (kind < 0 || kind > 3 || (kind == 0) != (pending == 0) || (kind != 0 && pending != kind + 3)) std::abort();
  DWORD counter = 0;
  const bool found = ProgramCounterFromFileName(name.c_str(), &counter);
  if (found && name.find(L"_P") == std::wstring::npos) std::abort();
  if (!found && counter != 0) std::abort();
  return 0;
}
