// The head unit's persistent-storage library dps as this system sees it:
// the two entry points that the storage access of TQV_Pelmaris loads by
// name ("dps.dll") and binds by name.
//
// Our stand-in (libdps.so) keeps each key in a file of its own below the
// device root: "OV/EOLTrumo" is <root>/dps/OV/EOLTrumo. Keys are "OV/"
// followed by letters, digits and "_"; any other key is refused (0), so no
// key reaches a file outside <root>/dps/. DpsReadData answers 1 and fills
// `size` bytes when the stored value holds at least `size` bytes, else 0
// with the buffer untouched; DpsWriteData replaces the value atomically
// and answers 1. The fourth argument may be null; when given, the word is
// set to the size stored (read) or written. Each call is journalled to
// <root>/.sim/dps/calls.log. Control target "dps" (also through
// hu::RunControlCommand in tests): "fail <entry> <result>" makes the entry
// answer <result> and do nothing else, "clear" ends every such answer.
// Every entry may be called from any thread.
#pragma once

#include <platform/types.h>

typedef BOOL (*PFN_DpsReadData)(LPCWSTR key, LPVOID buffer, DWORD size, LPDWORD word);
typedef BOOL (*PFN_DpsWriteData)(LPCWSTR key, LPCVOID buffer, DWORD size, LPDWORD word);
