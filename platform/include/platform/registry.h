// The registry of the layer: HKEY_LOCAL_MACHINE only, kept in
// <root>/registry/HKLM.reg as UTF-8 text a person can read and edit, and
// shared by every process of the device root (each call takes a file lock,
// re-reads the file when another process changed it, applies, and rewrites
// it atomically). The functions answer Win32 result codes and leave the
// last error alone. REG_SZ data are UTF-16LE, and every cbData of these
// wide functions counts UTF-16 bytes: a wchar_t buffer of n characters is
// passed with cbData = n * 2 (HU_REG_CB). Key names are case-insensitive;
// a leading "\" is ignored. Thread-safe.
#pragma once

#include <platform/types.h>

#include <string>
#include <string_view>

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Access rights: accepted, not enforced.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

// cbData of a wchar_t array for the wide registry functions: its
// characters x 2 (UTF-16 bytes), whatever the size of wchar_t.
#define HU_REG_CB(buf) ((DWORD)((sizeof(buf) / sizeof((buf)[0])) * 2u))

// Missing key: 2; never creates.
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
// Creates the key and its missing parents; *disposition tells which.
LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM sam,
                     LPSECURITY_ATTRIBUTES sec, PHKEY result, LPDWORD disposition);
// Missing value: 2. data NULL: *cbData = the size. *cbData too small: 234
// with *cbData = the size, data untouched.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
// Values in the order they were first set. Past the last: 259. *nameChars
// is the name buffer's size in characters (out: the name's length); a name
// or data that does not fit: 234.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData);
// Subkeys in name order (case-insensitive). Past the last: 259.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, PFILETIME lastWrite);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes the key with all its subkeys and values.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Every change is on disk when its call returns; this only checks the key.
LONG RegFlushKey(HKEY key);
LONG RegCloseKey(HKEY key);

inline LONG RegOpenKeyEx(HKEY r, LPCWSTR s, DWORD o, REGSAM m, PHKEY k) { return RegOpenKeyExW(r, s, o, m, k); }
inline LONG RegCreateKeyEx(HKEY r, LPCWSTR s, DWORD v, LPWSTR c, DWORD o, REGSAM m, LPSECURITY_ATTRIBUTES a,
                           PHKEY k, LPDWORD d) {
  return RegCreateKeyExW(r, s, v, c, o, m, a, k, d);
}
inline LONG RegQueryValueEx(HKEY k, LPCWSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD c) {
  return RegQueryValueExW(k, n, r, t, d, c);
}
inline LONG RegSetValueEx(HKEY k, LPCWSTR n, DWORD r, DWORD t, const BYTE* d, DWORD c) {
  return RegSetValueExW(k, n, r, t, d, c);
}
inline LONG RegEnumValue(HKEY k, DWORD i, LPWSTR n, LPDWORD nc, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD c) {
  return RegEnumValueW(k, i, n, nc, r, t, d, c);
}
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPWSTR n, LPDWORD nc, LPDWORD r, LPWSTR c, LPDWORD cc, PFILETIME t) {
  return RegEnumKeyExW(k, i, n, nc, r, c, cc, t);
}
inline LONG RegDeleteValue(HKEY k, LPCWSTR n) { return RegDeleteValueW(k, n); }
inline LONG RegDeleteKey(HKEY k, LPCWSTR s) { return RegDeleteKeyW(k, s); }

namespace hu {

// A REG_SZ value as text (a terminator, if stored, is dropped). Missing key
// or value: 2; another type: ERROR_INVALID_DATA.
[[nodiscard]] LONG RegReadString(HKEY root, std::wstring_view key, std::wstring_view value, std::wstring& text);
// Writes a REG_SZ value, creating the key; with its terminator unless
// withTerminator is false ("(len+1)*2" or "2*len" bytes).
[[nodiscard]] LONG RegWriteString(HKEY root, std::wstring_view key, std::wstring_view value, std::wstring_view text,
                                  bool withTerminator = true);
// A 4-byte REG_DWORD value. Missing: 2; another type or size: ERROR_INVALID_DATA.
[[nodiscard]] LONG RegReadDword(HKEY root, std::wstring_view key, std::wstring_view value, DWORD& number);
[[nodiscard]] LONG RegWriteDword(HKEY root, std::wstring_view key, std::wstring_view value, DWORD number);

}  // namespace hu
