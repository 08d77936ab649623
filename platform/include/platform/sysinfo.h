// System information the Parts ask the device for: language, locale
// names, OS version, free memory, idle time, local time and the Bluetooth
// address. Each answer comes from <root>/.sim/system.ini (langid,
// lang_abbrev, os_build, mem_avail_kb, idle_ms, tz_offset_min, bt_addr),
// re-read when it changes, so tests and scripts set the machine's state.
// Callable from any thread.
#pragma once

#include <platform/types.h>

typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef ULONGLONG BT_ADDR;

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_SABBREVLANGNAME 0x00000003u
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif
#define ERROR_INVALID_DATA 13L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define VER_PLATFORM_WIN32_CE 3u

// langid; 0x409 when unset.
LANGID GetUserDefaultLangID();

// LOCALE_SABBREVLANGNAME: the three letters of the LCID's language ("DEU"
// for 0x407); LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT name langid.
// For the user's language (langid) lang_abbrev, when set, is the answer.
// Answers the characters written including the terminator, or the size
// needed when `size` is 0; too small: 0 and 122; a language without a name
// here: 0 and 87; another LCTYPE: 0 and 1004.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);
inline int GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int size) {
  return GetLocaleInfoW(locale, type, data, size);
}

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, OSVERSIONINFO, *LPOSVERSIONINFOW, *LPOSVERSIONINFO;

// Windows CE 6.0 with build os_build (0 when unset). The caller sets
// dwOSVersionInfoSize to sizeof(OSVERSIONINFO); another size: FALSE, 122.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
inline BOOL GetVersionEx(LPOSVERSIONINFOW info) { return GetVersionExW(info); }

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

// dwAvailPhys = mem_avail_kb × 1024 (else the host's available memory);
// byte counts saturate at 0xFFFFFFFF as on a 32-bit device.
void GlobalMemoryStatus(LPMEMORYSTATUS status);

// Milliseconds since the last user input: idle_ms, 0 when unset.
DWORD GetIdleTime();

// The layer's UTC plus tz_offset_min minutes.
void GetLocalTime(LPSYSTEMTIME st);

// bt_addr ("00:11:22:33:44:55" or a number): ERROR_SUCCESS with the
// address; unset: ERROR_SERVICE_NOT_ACTIVE; unreadable: ERROR_INVALID_DATA.
int BthReadLocalAddr(BT_ADDR* address);
