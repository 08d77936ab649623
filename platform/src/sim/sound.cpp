/*
 * Answers PlaySoundW without playing anything: the call is journaled and succeeds if the name is
 * an existing file, not a directory. A null name always succeeds. The flags are journaled but do
 * not affect the result.
 */
#include <platform/sound.h>

#include <platform/files.h>
#include <platform/sim.h>
#include <platform/text.h>

namespace {

constexpr const char kStandIn[] = "sound";

}  // namespace

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  const std::string flagText = hu::JournalHex(flags);
  if (!sound) {
    hu::Journal(kStandIn, "PlaySoundW", flagText + " (null)", "1");
    return TRUE;
  }
  const DWORD attributes = GetFileAttributesW(sound);
  const bool found = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  hu::Journal(kStandIn, "PlaySoundW", flagText + " " + hu::WideToUtf8(sound), found ? "1" : "0");
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
