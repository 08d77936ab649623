// gzip compression: real files under a temporary device root, checked with
// gzip(1) and python's gzip module; a child process killed in mid-write
// for durability; the benchmark program once on a small file.
#include <transmission/gzip_file.h>

#include <platform/debug.h>
#include <platform/paths.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include "test_files.h"
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using hu::test::RandomBytes;
using hu::test::ReadFile;
using hu::test::WriteFile;
using hu::test::Inflated;

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  *status = pclose(pipe);
  return out;
}

bool GzipAccepts(const fs::path& path) { return std::system(("gzip -t '" + path.string() + "'").c_str()) == 0; }

// What python's gzip module reads from the file.
std::string PythonDecompressed(const fs::path& path) {
  int status = -1;
  const std::string out = Shell("python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.decompress("
                                "open(sys.argv[1],\"rb\").read()))' '" + path.string() + "'", &status);
  EXPECT_EQ(status, 0);
  return out;
}

std::vector<std::wstring> DebugTexts() {
  std::vector<std::wstring> texts;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) texts.push_back(line.text);
  return texts;
}

class Gzip : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "tmp/GPRS_QUEUE/Zip");
    hu::DebugCapture::Start();
  }
  void TearDown() override { hu::DebugCapture::Stop(); }
  hu::TempDeviceRoot root_;
};

TEST_F(Gzip, CompressReportFileWritesAGzipFileOfTheWholeSource) {
  const std::string source = RandomBytes(100 * 1000, 1);
  WriteFile(root_ / "tmp/GPRS_QUEUE/S_1", source);
  ASSERT_TRUE(CompressReportFile(L"\\tmp\\GPRS_QUEUE\\S_1", L"\\tmp\\GPRS_QUEUE\\Zip\\S_1.txt.gz"));
  const fs::path destination = root_ / "tmp/GPRS_QUEUE/Zip/S_1.txt.gz";
  EXPECT_TRUE(GzipAccepts(destination));
  EXPECT_EQ(PythonDecompressed(destination), source);
  EXPECT_FALSE(fs::exists(root_ / "tmp/GPRS_QUEUE/Zip/S_1.txt.gz.~new"));
  EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(Gzip, FailuresLeaveNoDestinationAndSayWhy) {
  // Writes into a symbolic link to /dev/full fail for want of room.
  const fs::path full = "/dev/full";
  struct Case {
    const char* name;
    const wchar_t* source;
    const wchar_t* destination;
    std::wstring line;
  };
  WriteFile(root_ / "tmp/empty", "");
  WriteFile(root_ / "tmp/big", RandomBytes(1 << 20, 2));
  const Case cases[] = {
      {"missing source", L"\\tmp\\missing", L"\\tmp\\out.gz",
       L"ERROR TXRXModel ::  ERROR - Fail Create Handle Compressed file\r\n"},
      {"empty source", L"\\tmp\\empty", L"\\tmp\\out.gz",
       L"ERROR TXRXModel ::  ERROR - Fail Create Compressed file map\r\n"},
      {"destination folder missing", L"\\tmp\\big", L"\\tmp\\nowhere\\out.gz",
       L"ERROR TXRXModel ::  ERROR - Fail Open Compressed file\r\n"},
      {"zlib cannot write", L"\\tmp\\big", L"\\tmp\\full.gz",
       L"ERROR TXRXModel ::  ERROR - Fail Create Compressed file\r\n"},
  };
  fs::create_symlink(full, root_ / "tmp/full.gz.~new");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hu::DebugCapture::Clear();
    EXPECT_FALSE(CompressReportFile(c.source, c.destination));
    const std::vector<std::wstring> lines = DebugTexts();
    ASSERT_FALSE(lines.empty());
    for (const std::wstring& line : lines) EXPECT_EQ(line, c.line);
    const fs::path destination = hu::MapDevicePath(std::wstring_view(c.destination));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination.string() + ".~new")));
  }
}

// A copy made earlier counts as the file only when it holds its bytes,
// plain or, compressed by gzip(1), once inflated and checked.
TEST_F(Gzip, ACopyHoldsTheFileOnlyWithEveryByteOfIt) {
  const std::string source = RandomBytes(32 * 1024, 3);
  WriteFile(root_ / "tmp/source", source);
  std::string changed = source;
  changed[20000] ^= 1;
  int status = -1;
  const std::string compressed = Shell("gzip -c '" + (root_ / "tmp/source").string() + "'", &status);
  ASSERT_EQ(status, 0);
  WriteFile(root_ / "tmp/changed", changed);
  const std::string compressedChanged = Shell("gzip -c '" + (root_ / "tmp/changed").string() + "'", &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* what;
    std::string copy;
    bool compressed;
    bool holds;
  };
  const Case cases[] = {
      {"the same bytes", source, false, true},
      {"a byte short", source.substr(0, source.size() - 1), false, false},
      {"a byte more", source + "x", false, false},
      {"a byte changed", changed, false, false},
      {"gzip of the same bytes", compressed, true, true},
      {"gzip without its length and CRC", compressed.substr(0, compressed.size() - 8), true, false},
      {"gzip with a byte after it", compressed + "x", true, false},
      {"gzip of other bytes", compressedChanged, true, false},
      {"the plain bytes where gzip belongs", source, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root_ / "tmp/copy", c.copy);
    EXPECT_EQ(CopyHoldsFile(L"\\tmp\\copy", L"\\tmp\\source", c.compressed), c.holds);
  }
  EXPECT_FALSE(CopyHoldsFile(L"\\tmp\\missing", L"\\tmp\\source", false));
  EXPECT_FALSE(CopyHoldsFile(L"\\tmp\\copy", L"\\tmp\\missing", false));
}

TEST_F(Gzip, GzipFileOpensOnceForWritingOnly) {
  {
    GzipFile gzip;
    EXPECT_FALSE(gzip.Open(L"\\tmp\\zero.gz", 0));
    EXPECT_FALSE(gzip.IsOpen());
    EXPECT_FALSE(gzip.IsWriteMode());
    EXPECT_TRUE(gzip.IsEof());
    DWORD written = 7;
    EXPECT_FALSE(gzip.Write("x", 1, &written));
    EXPECT_EQ(written, 7u);
    EXPECT_FALSE(gzip.Close());
    EXPECT_FALSE(gzip.Flush(Z_SYNC_FLUSH));
    EXPECT_EQ(gzip.SetParams(), 0);
    EXPECT_FALSE(gzip.Open((L"\\tmp\\" + std::wstring(300, L'a')).c_str(), GzipFile::kModeWrite));
    EXPECT_FALSE(gzip.IsWriteMode());
  }
  EXPECT_FALSE(fs::exists(root_ / "tmp/zero.gz"));

  GzipFile gzip;
  ASSERT_TRUE(gzip.Open(L"\\tmp\\first.gz", GzipFile::kModeWrite));
  EXPECT_FALSE(gzip.Open(L"\\tmp\\second.gz", GzipFile::kModeWrite));
  EXPECT_TRUE(gzip.IsOpen());
  EXPECT_FALSE(fs::exists(root_ / "tmp/second.gz"));
  DWORD written = 0;
  ASSERT_TRUE(gzip.Write("hello", 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(gzip.Flush(Z_SYNC_FLUSH));
  EXPECT_TRUE(gzip.Close());
  // A close keeps the mode, yet nothing can be written any more.
  EXPECT_TRUE(gzip.IsWriteMode());
  EXPECT_FALSE(gzip.Write("x", 1, nullptr));
  EXPECT_EQ(Inflated(root_ / "tmp/first.gz"), std::optional<std::string>("hello"));
}

TEST_F(Gzip, DestroyingAnOpenGzipFileCompletesIt) {
  const std::string bytes = RandomBytes(20000, 3);
  {
    GzipFile gzip;
    ASSERT_TRUE(gzip.Open(L"\\tmp\\open.gz", GzipFile::kModeWrite));
    ASSERT_TRUE(gzip.Write(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr));
  }
  EXPECT_TRUE(GzipAccepts(root_ / "tmp/open.gz"));
  EXPECT_EQ(Inflated(root_ / "tmp/open.gz"), std::optional<std::string>(bytes));
}

pid_t StartChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST_F(Gzip, AKilledCompressionLeavesTheOldOrTheNewFileNeverAPart) {
  std::string fresh = RandomBytes(30u << 20, 4);
  for (size_t i = 0; i < fresh.size(); i += 3) fresh[i] = 'a';  // compressible, so zlib works a while
  WriteFile(root_ / "tmp/source", fresh);
  const std::string old = RandomBytes(64 * 1024, 5);
  WriteFile(root_ / "tmp/old", old);
  ASSERT_TRUE(CompressReportFile(L"\\tmp\\old", L"\\tmp\\report.gz"));
  const fs::path destination = root_ / "tmp/report.gz";
  const std::string oldGzip = ReadFile(destination);
  const std::vector<std::string> args = {hu::TestProgram("gzip_child").string(), "\\tmp\\source", "\\tmp\\report.gz"};

  // One whole run tells how long a write takes here; the kills spread over it.
  const auto start = std::chrono::steady_clock::now();
  const pid_t whole = StartChild(args);
  ASSERT_GT(whole, 0);
  int status = 0;
  ASSERT_EQ(waitpid(whole, &status, 0), whole);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto duration = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(Inflated(destination), std::optional<std::string>(fresh));

  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(testing::Message() << "kill " << k);
    WriteFile(destination, oldGzip);
    const pid_t child = StartChild(args);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(duration * k / 21);
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::optional<std::string> content = Inflated(destination);
    ASSERT_TRUE(content.has_value()) << "the destination is not a whole gzip file";
    EXPECT_TRUE(*content == old || *content == fresh);
  }
}

TEST(GzipBench, ComparesWithGzipOnASmallFile) {
  const fs::path folder = fs::temp_directory_path() / ("gzip-bench-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  WriteFile(folder / "small.txt", std::string(5000, 'r') + RandomBytes(3000, 6));
  int status = -1;
  const std::string out = Shell(std::string(HU_GZIP_BENCH) + " '" + (folder / "small.txt").string() + "'", &status);
  fs::remove_all(folder);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("size ratio ours/gzip "), std::string::npos) << out;
  EXPECT_NE(out.find("time ratio ours/gzip "), std::string::npos) << out;
}

}  // namespace
