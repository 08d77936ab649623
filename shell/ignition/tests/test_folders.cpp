// The installer's folder copy with a file copy that fails on purpose.
#include "installer.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(IgnitionFolders, AFileCopyIsTriedSixTimes) {
  setenv("HEADUNIT_TIME_SCALE", "100", 1);  // the 500 ms pauses between tries
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root / "src");
  std::ofstream(root / "src/a.txt") << "a";
  struct Row {
    int failures;
    bool copied;
  };
  // Five failures leave the sixth try to succeed, six use up every try; both rows end at six
  // calls.
  for (const Row row : {Row{5, true}, Row{6, false}}) {
    SCOPED_TRACE(row.failures);
    int calls = 0;
    Ignition::folders::SetCopyFile([&](const std::wstring& from, const std::wstring& to) {
      // Counts the call first; the real copy runs once the planned failures are used up.
      return ++calls > row.failures && CopyFileW(from.c_str(), to.c_str(), FALSE);
    });
    std::filesystem::remove_all(root / "dst");
    EXPECT_EQ(Ignition::folders::CopyFolder(L"\\src", L"\\dst"), row.copied);
    EXPECT_EQ(calls, std::min(row.failures + 1, 6));
    EXPECT_EQ(std::filesystem::exists(root / "dst/a.txt"), row.copied);
  }
  // The replacement refers to loop variables that are gone by now, and the setting is
  // process-wide, so a plain copy takes its place.
  Ignition::folders::SetCopyFile([](const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE);
  });
}

}  // namespace
