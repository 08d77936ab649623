#include <transmission/report_names.h>

#include <platform/atomic_file.h>

#include <cwchar>
#include <string_view>

bool IsUnfinishedFileName(const wchar_t* fileName) {
  return fileName != nullptr && std::wstring_view(fileName).ends_with(hu::kAtomicFileSuffix);
}

LONG ReportKindFromFileName(const wchar_t* fileName, bool pending) {
  if (!fileName || std::wcslen(fileName) < 2 || fileName[1] != L'_') return REPORT_KIND_NONE;
  if (IsUnfinishedFileName(fileName)) return REPORT_KIND_NONE;
  const LONG offset = pending ? REPORT_KIND_PENDING_TIME_HISTORY - REPORT_KIND_TIME_HISTORY : 0;
  switch (fileName[0]) {
    case L'T': return REPORT_KIND_TIME_HISTORY + offset;
    case L'S': return REPORT_KIND_SUMMARY + offset;
    case L'E': return REPORT_KIND_EVENT + offset;
    default: return REPORT_KIND_NONE;
  }
}

bool ProgramCounterFromFileName(const wchar_t* fileName, DWORD* counter) {
  if (!counter) return false;
  *counter = 0;
  if (!fileName) return false;
  const size_t length = std::wcslen(fileName);
  constexpr size_t kLongestCounter = 10;
  for (size_t i = length; i-- > 1;) {
    if (fileName[i] != L'P' || fileName[i - 1] != L'_') continue;
    if (length - i - 1 > kLongestCounter) return false;
    DWORD value = 0;
    for (size_t j = i + 1; j < length && fileName[j] >= L'0' && fileName[j] <= L'9'; ++j) {
      value = value * 10 + static_cast<DWORD>(fileName[j] - L'0');  // ten digits wrap as the unit does
    }
    *counter = value;
    return true;
  }
  return false;
}
