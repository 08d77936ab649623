// The file helpers and the payload number reader on a device root.
#include "test_support.h"

#include <panelwire/mmi_utils.h>

namespace {

using namespace pwtest;

using MMI::MMIUtils;
using Utilities = DeviceRootTest;

// Checks MMIUtils and BytesToInt against files laid out below a device root. The functions get
// device paths with backslashes, while the results are checked on the host through root_. In the
// first test the rows share one tree and run in order, each on what the rows before it left.
// Refusals show as false, 0 or an empty list.
TEST_F(Utilities, FolderAndFileOperationsRefuseWhatTheyDoNotHandle) {
  fs::create_directories(root_ / "u/dir/sub");
  WriteBytes(root_ / "u/file.txt", {1, 2, 3});
  WriteBytes(root_ / "u/ro.txt", {1});
  SetFileAttributesW(L"\\u\\ro.txt", FILE_ATTRIBUTE_READONLY);
  WriteBytes(root_ / "u/target.txt", {9});

  // The order of the rows matters: ro.txt is deleted first and then serves as the missing file,
  // and file.txt must survive the refused move before the last row moves it.
  struct Row {
    const char* name;
    std::function<bool()> op;
    bool expected;
  } const rows[] = {
      {"create existing", [] { return MMIUtils::CreateDirectoryW(L"\\u\\dir"); }, true},
      {"create new", [] { return MMIUtils::CreateDirectoryW(L"\\u\\new"); }, true},
      {"create without parent", [] { return MMIUtils::CreateDirectoryW(L"\\u\\none\\new"); }, false},
      {"create over a file", [] { return MMIUtils::CreateDirectoryW(L"\\u\\target.txt"); }, false},
      {"exists file", [] { return MMIUtils::Exists(L"\\u\\file.txt"); }, true},
      {"exists pattern", [] { return MMIUtils::Exists(L"\\u\\*.txt"); }, true},
      {"exists missing", [] { return MMIUtils::Exists(L"\\u\\none.txt"); }, false},
      {"delete folder", [] { return MMIUtils::DeleteFileW(L"\\u\\dir"); }, false},
      {"move folder", [] { return MMIUtils::MoveFileW(L"\\u\\dir", L"\\u\\dir2"); }, false},
      {"move onto a file", [] { return MMIUtils::MoveFileW(L"\\u\\file.txt", L"\\u\\target.txt"); }, false},
      {"delete read-only", [] { return MMIUtils::DeleteFileW(L"\\u\\ro.txt"); }, true},
      {"delete missing", [] { return MMIUtils::DeleteFileW(L"\\u\\ro.txt"); }, false},
      {"move file", [] { return MMIUtils::MoveFileW(L"\\u\\file.txt", L"\\u\\moved.txt"); }, true},
  };
  for (const Row& r : rows) EXPECT_EQ(r.op(), r.expected) << r.name;
  EXPECT_TRUE(fs::is_directory(root_ / "u/dir"));
  EXPECT_TRUE(fs::is_directory(root_ / "u/new"));
  EXPECT_FALSE(fs::exists(root_ / "u/ro.txt"));
  EXPECT_EQ(ReadBytes(root_ / "u/moved.txt"), (Bytes{1, 2, 3}));
  // The refused move must leave the file at the target with its old content.
  EXPECT_EQ(ReadBytes(root_ / "u/target.txt"), (Bytes{9}));

  EXPECT_EQ(MMIUtils::GetFileSize(L"\\u\\moved.txt"), 3u);
  // A folder and a missing file both give 0, so the size alone does not tell them from an empty
  // file.
  EXPECT_EQ(MMIUtils::GetFileSize(L"\\u\\dir"), 0u);
  EXPECT_EQ(MMIUtils::GetFileSize(L"\\u\\missing.txt"), 0u);
}

TEST_F(Utilities, ListingsHoldOnlyMatchingFiles) {
  WriteBytes(root_ / "p/mmi_b.CAB", {1});
  WriteBytes(root_ / "p/MMI_a.cab", {1});
  WriteBytes(root_ / "p/other.cab", {1});
  // The name of this folder fits the pattern, yet it must not be listed.
  fs::create_directories(root_ / "p/MMI_dir.cab");
  EXPECT_EQ(MMIUtils::GetFiles(L"\\p", L"MMI_*.cab"),
            (std::vector<std::wstring>{L"\\p\\MMI_a.cab", L"\\p\\mmi_b.CAB"}));
  EXPECT_EQ(MMIUtils::GetFilesWithoutPath(L"\\p", L"MMI_*.cab"),
            (std::vector<std::wstring>{L"MMI_a.cab", L"mmi_b.CAB"}));
  EXPECT_TRUE(MMIUtils::GetFiles(L"\\p", L"*.zip").empty());
  EXPECT_TRUE(MMIUtils::GetFiles(L"\\missing", L"*").empty());
}

TEST_F(Utilities, DeleteDirectoryRemovesATreeWithReadOnlyFiles) {
  WriteBytes(root_ / "t/a/b/deep.txt", {1});
  WriteBytes(root_ / "t/top.txt", {1});
  fs::create_directories(root_ / "t/empty");
  // A read-only file deep in the tree must not stop the deletion.
  SetFileAttributesW(L"\\t\\a\\b\\deep.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(MMIUtils::DeleteDirectory(L"\\t"));
  EXPECT_FALSE(fs::exists(root_ / "t"));
  // The tree is gone by now, and a missing folder counts as a failure.
  EXPECT_FALSE(MMIUtils::DeleteDirectory(L"\\t"));
  fs::create_directories(root_ / "e");
  EXPECT_TRUE(MMIUtils::DeleteDirectory(L"\\e"));
}

// The first byte is the lowest: offset 3 with count 4 reads FF FF FF 78 and gives 0x78FFFFFF.
// Fewer than four bytes are not sign-extended, so 34 12 FF gives 0xFF1234, and a count of 0 gives
// 0.
TEST(BytesToInt, ReadsLittleEndianWords) {
  const uint8_t b[] = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x78};
  struct Row {
    int offset;
    int count;
    int32_t value;
  } const rows[] = {{0, 2, 0x1234}, {0, 0, 0}, {2, 4, -1}, {1, 1, 0x12}, {3, 4, 0x78FFFFFF}, {0, 3, 0xFF1234}};
  for (const Row& r : rows) EXPECT_EQ(MMI::BytesToInt(b, r.offset, r.count), r.value) << r.offset << "," << r.count;
}

}  // namespace
