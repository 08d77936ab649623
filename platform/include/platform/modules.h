// Module loading and embedded resources. Programs and plug-ins load
// libraries by their Windows CE names ("TruComm3P.dll" finds
// libTruComm3P.so), bind exports by name or by ordinal, and read resources
// that hu_add_resources embedded at build time. A loaded module's HMODULE
// is its load address, so the module's own code (resource registration,
// HuDllMain) and the loader agree on it. Thread-safe.
#pragma once

#include <platform/resource_entry.h>
#include <platform/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// void (*)() is the type compilers let callers cast to any function type
// without a warning; every caller casts an export to its own signature.
typedef void (*FARPROC)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

#ifndef MAKEINTRESOURCE
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#endif

// Searches, in this order, the folder of a name with a path (mapped below
// the device root), each folder of HEADUNIT_LIBPATH, the program's folder
// and <program folder>/../lib, for lib<base>.so, <base>.so and the name
// itself (case-insensitive; ".dll"/".exe" dropped). A module already
// loaded under the same base name is shared. A base name listed in
// HEADUNIT_HIDE_LIBRARIES ("TruComm3P,HNIFDLL.dll", read at each call)
// fails as if its file were missing. Failure: NULL, last error 126 (1114
// when its HuDllMain refuses the attach).
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
inline HMODULE LoadLibrary(LPCWSTR name) { return LoadLibraryW(name); }
inline HMODULE LoadLibrary(LPCSTR name) { return LoadLibraryA(name); }

// Drops one reference; the last one runs HuDllMain(DLL_PROCESS_DETACH) and
// unloads the module. A library ends its threads in its detach: one whose
// CreateThread routine of its own still runs after it stays mapped until
// the process ends (said on standard error).
BOOL FreeLibrary(HMODULE module);

// An export of the module itself (never one of its dependencies), by name
// or by ordinal ((LPCSTR)(uintptr_t)n, n < 0x10000, through the module's
// hu_ordinals table). Missing or hidden by HEADUNIT_HIDE_EXPORTS: NULL, 127.
FARPROC GetProcAddressA(HMODULE module, LPCSTR name);
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
inline FARPROC GetProcAddress(HMODULE module, LPCSTR name) { return GetProcAddressA(module, name); }
inline FARPROC GetProcAddress(HMODULE module, LPCWSTR name) { return GetProcAddressW(module, name); }

// NULL: the program. A name: the loaded module (or linked library, or the
// program) of that base name; else NULL with last error 126.
HMODULE GetModuleHandleW(LPCWSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
inline HMODULE GetModuleHandle(LPCWSTR name) { return GetModuleHandleW(name); }
inline HMODULE GetModuleHandle(LPCSTR name) { return GetModuleHandleA(name); }

// The module's Windows CE path with ".exe"/".dll": its device path when it
// lies below the device root, else HEADUNIT_CODEBASE (default "\Windows\")
// + its name. Answers the characters copied; a short buffer gets the
// truncated, terminated path, answer `size`, last error 122.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
inline DWORD GetModuleFileName(HMODULE module, LPWSTR buffer, DWORD size) {
  return GetModuleFileNameW(module, buffer, size);
}

// Resources: names and types are MAKEINTRESOURCE numbers, "#<number>" or
// case-insensitive names. NULL module: the program's own resources.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
inline HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) { return FindResourceW(module, name, type); }
// Calls `proc` once per resource type of the module (a MAKEINTRESOURCE
// number or an upper-cased name) until it answers FALSE. FALSE with last
// error 1812 when the module has no resources.
typedef BOOL (*ENUMRESTYPEPROCW)(HMODULE module, LPWSTR type, LONG_PTR param);
BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);

// A module's ordinal table: HU_ORDINALS({1, "J1939Open"}, {2, "J1939Close"})
// at namespace scope of one source file of the module.
extern "C" {
struct HuOrdinal {
  WORD ordinal;        // 0 ends the table
  const char* symbol;  // an extern "C" export of the module
};
}
#define HU_EXPORT extern "C" __attribute__((visibility("default")))
#define HU_ORDINALS(...) HU_EXPORT const HuOrdinal hu_ordinals[] = {__VA_ARGS__, {0, nullptr}}

// A module may export BOOL HuDllMain(HINSTANCE, DWORD reason): called after
// the load (DLL_PROCESS_ATTACH; FALSE fails the load), before the unload
// and at process exit (DLL_PROCESS_DETACH).
typedef BOOL (*HuDllMainProc)(HINSTANCE instance, DWORD reason);

namespace hu {

// The HMODULE of the module whose code or data holds `address`.
HMODULE ModuleOfAddress(const void* address);

}  // namespace hu
