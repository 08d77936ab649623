// Sounds: PlaySoundW of the MMI's audio player. No audio device is
// assumed, so playing is silent; every call is journalled to
// <root>/.sim/sound/calls.log ("PlaySoundW <flags> <path> -> 1|0"), for
// tests and a person to follow what would have been heard. Callable from
// any thread.
#pragma once

#include <platform/types.h>

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_FILENAME 0x00020000u

// Plays the file at a device path (nothing is heard). TRUE when the mapped
// file exists, else FALSE with last error 2. A null path (stop what plays)
// answers TRUE.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
inline BOOL PlaySound(LPCWSTR sound, HMODULE module, DWORD flags) { return PlaySoundW(sound, module, flags); }
