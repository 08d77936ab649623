/*
 * Answers system queries about language, version, memory, idle time, local time and the Bluetooth
 * address. Most answers come from system ini settings read anew on each call, so a changed setting
 * can show at the next query. Missing or out-of-range numbers fall back to defaults or are
 * clamped, while memory sizes start from the host's own figures. The functions keep no state
 * between calls.
 */
#include <platform/sysinfo.h>

#include <platform/clock.h>
#include <platform/sim.h>

#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr LANGID kDefaultLangId = 0x409;
constexpr DWORD kMajorVersion = 6;  // Windows CE 6.0
constexpr DWORD kMinorVersion = 0;

struct LangName {
  LANGID id;
  const char* abbrev;
};

// The three-letter names of the languages the system knows.
constexpr LangName kLangNames[] = {
    {0x407, "DEU"}, {0x409, "ENU"}, {0x809, "ENG"}, {0x40A, "ESP"}, {0xC0A, "ESN"},
    {0x40C, "FRA"}, {0x410, "ITA"}, {0x413, "NLD"}, {0x415, "PLK"}, {0x416, "PTB"},
    {0x816, "PTG"}, {0x41D, "SVE"}, {0x405, "CSY"}, {0x40E, "HUN"},
};

std::optional<std::string> AbbrevOf(LANGID id) {
  for (const LangName& n : kLangNames) {
    if (n.id == id) return n.abbrev;
  }
  return std::nullopt;
}

// Clamps instead of truncating: 5 GB becomes 0xFFFFFFFF, where a plain cast would leave 1 GB.
DWORD Saturate(unsigned long long bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bytes); }

// "00:11:22:33:44:55" (most significant byte first) or a number.
bool ParseBtAddr(const std::string& text, BT_ADDR& out) {
  if (text.empty()) return false;
  if (text.find(':') != std::string::npos) {
    BT_ADDR v = 0;
    int bytes = 0;
    size_t start = 0;
    // `<=` gives a trailing colon one more, empty part, which is refused; with `<`, "1:2:3:4:5:6:"
    // would pass.
    while (start <= text.size()) {
      size_t colon = text.find(':', start);
      if (colon == std::string::npos) colon = text.size();
      std::string part = text.substr(start, colon - start);
      if (part.empty() || part.size() > 2 || part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
      // Each part shifts the earlier ones up a byte, so "1:2:3:4:5:6" becomes 0x010203040506.
      v = (v << 8) | std::strtoul(part.c_str(), nullptr, 16);
      ++bytes;
      start = colon + 1;
    }
    if (bytes != 6) return false;
    out = v;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The limit is 48 bits, the same six bytes the colon form holds.
  if (errno != 0 || !end || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFFFFFull) return false;
  out = v;
  return true;
}

}  // namespace

// A setting outside 1 to 0xFFFF gives the default; casting it would silently name some other
// language.
LANGID GetUserDefaultLangID() {
  int64_t id = hu::SystemIniInt("langid", kDefaultLangId);
  return id > 0 && id <= 0xFFFF ? static_cast<LANGID>(id) : kDefaultLangId;
}

// Only the abbreviated language name is served. Sizes count characters with the terminating NUL:
// "ENU" needs 4, and size 0 just returns that number without touching `data`.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  if (type != LOCALE_SABBREVLANGNAME) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // The language is the LCID's low word (its high word picks a sort order).
  const LANGID userLanguage = GetUserDefaultLangID();
  LANGID language = static_cast<LANGID>(locale & 0xFFFF);
  if (language == LOCALE_USER_DEFAULT || language == LOCALE_SYSTEM_DEFAULT) language = userLanguage;
  std::optional<std::string> abbrev;
  // The configured abbreviation applies only to the user's own language. With user language 0x409,
  // a query for 0x407 still gets "DEU" from the table.
  if (language == userLanguage) abbrev = hu::SystemIni("lang_abbrev");
  if (!abbrev || abbrev->empty()) abbrev = AbbrevOf(language);
  if (!abbrev) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int needed = static_cast<int>(abbrev->size()) + 1;
  if (size == 0) return needed;
  if (!data || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended into negative wide
  // characters.
  for (size_t i = 0; i < abbrev->size(); ++i) data[i] = static_cast<unsigned char>((*abbrev)[i]);
  data[abbrev->size()] = L'\0';
  return needed;
}

// The caller must set the size field before the call; any size but that of the plain structure is
// refused.
BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  int64_t build = hu::SystemIniInt("os_build", 0);
  info->dwMajorVersion = kMajorVersion;
  info->dwMinorVersion = kMinorVersion;
  info->dwBuildNumber = build < 0 ? 0 : Saturate(static_cast<unsigned long long>(build));
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  struct sysinfo host {};
  sysinfo(&host);
  // The host counts memory in units of `mem_unit` bytes; a zero unit is taken as 1 so the sizes do
  // not all become 0.
  unsigned long long unit = host.mem_unit ? host.mem_unit : 1;
  unsigned long long total = host.totalram * unit;
  unsigned long long avail = (host.freeram + host.bufferram) * unit;
  int64_t kb = hu::SystemIniInt("mem_avail_kb", -1);
  if (kb >= 0) avail = static_cast<unsigned long long>(kb) * 1024;
  // A configured available size may exceed the host's total. Raising the total keeps the load
  // within 0 to 100: 250 available of 1000 gives 75, and 1000 of 1000 gives 0.
  total = std::max(total, avail);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwTotalPhys = Saturate(total);
  status->dwAvailPhys = Saturate(avail);
  status->dwMemoryLoad = total ? static_cast<DWORD>(100 - avail * 100 / total) : 0;
  status->dwTotalPageFile = 0;
  status->dwAvailPageFile = 0;
  status->dwTotalVirtual = 0x80000000u;  // a CE 6.0 process's 2 GB
  status->dwAvailVirtual = 0x80000000u;
}

DWORD GetIdleTime() {
  int64_t ms = hu::SystemIniInt("idle_ms", 0);
  return ms < 0 ? 0 : Saturate(static_cast<unsigned long long>(ms));
}

// File time counts 100 ns ticks, so an offset of 60 minutes adds 36,000,000,000. A sum below zero
// is held at 0 because the unsigned cast would turn it into a far future date.
void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  int64_t offsetMin = hu::SystemIniInt("tz_offset_min", 0);
  int64_t ticks = static_cast<int64_t>(hu::Clock::UtcFileTime()) + offsetMin * 60 * 10'000'000LL;
  *st = hu::TicksToSystemTime(static_cast<uint64_t>(std::max<int64_t>(ticks, 0)));
}

// Errors come back as the return value, not through SetLastError. An unset address and a malformed
// one give different codes, and `*address` is written only on success.
int BthReadLocalAddr(BT_ADDR* address) {
  if (!address) return ERROR_INVALID_PARAMETER;
  std::optional<std::string> text = hu::SystemIni("bt_addr");
  if (!text || text->empty()) return ERROR_SERVICE_NOT_ACTIVE;
  BT_ADDR value = 0;
  if (!ParseBtAddr(*text, value)) return ERROR_INVALID_DATA;
  *address = value;
  return ERROR_SUCCESS;
}
