/*
 * Plays a list of paths through PlaySoundW under a temporary device root and checks the result,
 * the last error and, at the end, the journal lines.
 */
#include "journal_test_support.h"

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Sound, PlaysSilentlyAnswersWhetherTheFileExistsAndJournalsEveryCall) {
  hu::TempDeviceRoot root;
  // A directory with a .wav name must count as no file. Creating it also creates the parent that
  // Beep.wav needs.
  fs::create_directories(root / "user/Sounds/folder.wav");
  std::ofstream(root / "user/Sounds/Beep.wav") << "RIFF";
  struct Row {
    const wchar_t* path;
    DWORD flags;
    BOOL result;
    DWORD error;
    const char* line;
  } rows[] = {
      {L"\\user\\sounds\\BEEP.wav", SND_FILENAME | SND_ASYNC, TRUE, 0, "PlaySoundW 0x20001 \\user\\sounds\\BEEP.wav -> 1"},
      {L"\\user\\Sounds\\Missing.wav", SND_FILENAME | SND_ASYNC, FALSE, 2,
       "PlaySoundW 0x20001 \\user\\Sounds\\Missing.wav -> 0"},
      {L"\\user\\Sounds\\folder.wav", SND_FILENAME | SND_SYNC, FALSE, 2,
       "PlaySoundW 0x20000 \\user\\Sounds\\folder.wav -> 0"},
      {nullptr, 0, TRUE, 0, "PlaySoundW 0x0 (null) -> 1"},
  };
  std::vector<std::string> expected;
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_EQ(PlaySoundW(r.path, nullptr, r.flags), r.result) << r.line;
    EXPECT_EQ(GetLastError(), r.error) << r.line;
    expected.push_back(r.line);
  }
  // The whole vector is compared, so failed and null calls must be journalled too, in call order.
  EXPECT_EQ(hu::test::JournalCalls(root / ".sim/sound/calls.log"), expected);
}
