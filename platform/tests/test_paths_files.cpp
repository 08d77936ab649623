// Device paths and the files API against real files below a temporary
// device root.
#include <platform/files.h>
#include <platform/paths.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void WriteHostFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadHostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PathCase {
  const wchar_t* device;
  const char* host;  // relative to the root
};

TEST(DevicePaths, MapBelowTheRoot) {
  hu::TempDeviceRoot root;
  const PathCase cases[] = {
      {L"\\tmp\\MID.bin", "tmp/MID.bin"},
      {L"/user/PVN/PVN.cfg", "user/PVN/PVN.cfg"},
      {L"Logs\\x", "Logs/x"},
      {L"codebase\\\\lib", "codebase/lib"},
      {L"\\a//\\b", "a/b"},
      {L"\\..\\x", "x"},
      {L"\\a\\..\\..\\..\\etc\\passwd", "etc/passwd"},
      {L"\\.\\a\\.\\b", "a/b"},
      {L"\\$device\\COM3", "dev/COM3"},
      {L"\\Storage Card\\f.txt", "Storage Card/f.txt"},
      {L"\\SD Card\\f.txt", "SD Card/f.txt"},
      {L"\\tmp\\", "tmp"},
      {L"\\", ""},
  };
  for (const PathCase& c : cases) {
    fs::path expected = c.host[0] ? root.path() / c.host : root.path();
    EXPECT_EQ(hu::MapDevicePath(std::wstring_view(c.device)), expected) << c.host;
  }
  EXPECT_EQ(hu::MapDevicePath(std::string_view("\\tmp\\MID.bin")), root.path() / "tmp/MID.bin");
}

TEST(DevicePaths, LookupIgnoresCaseButExactCaseWins) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "Tmp/btnOK.png", "x");
  WriteHostFile(root / "Tmp/a.txt", "lower");
  WriteHostFile(root / "Tmp/A.txt", "upper");
  const PathCase cases[] = {
      {L"\\tmp\\btnOk.png", "Tmp/btnOK.png"},
      {L"\\TMP\\BTNOK.PNG", "Tmp/btnOK.png"},
      {L"\\tmp\\a.txt", "Tmp/a.txt"},
      {L"\\tmp\\A.txt", "Tmp/A.txt"},
      {L"\\tmp\\New.bin", "Tmp/New.bin"},         // new names keep their case
      {L"\\tmp\\New\\Deep.bin", "Tmp/New/Deep.bin"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(hu::MapDevicePath(std::wstring_view(c.device)), root / c.host) << c.host;
}

TEST(DevicePaths, ToDevicePathInvertsTheMapping) {
  hu::TempDeviceRoot root;
  EXPECT_EQ(hu::ToDevicePath(root / "tmp/MID.bin"), L"\\tmp\\MID.bin");
  EXPECT_EQ(hu::ToDevicePath(root / "dev/COM3"), L"\\$device\\COM3");
  EXPECT_EQ(hu::ToDevicePath("/etc/passwd"), L"");
}

TEST(DevicePaths, ResolveProgramPrefersAnExecutableMappedFile) {
  hu::TempDeviceRoot root;
  fs::path bin = root / "hostbin";
  WriteHostFile(bin / "Ignition", "#!/bin/sh\n");
  fs::permissions(bin / "Ignition", fs::perms::owner_all);
  WriteHostFile(root / "Windows/wceload.exe", "#!/bin/sh\n");
  fs::permissions(root / "Windows/wceload.exe", fs::perms::owner_all);
  std::string saved = getenv("HEADUNIT_BINPATH") ? getenv("HEADUNIT_BINPATH") : "";
  setenv("HEADUNIT_BINPATH", ("/nonexistent:" + bin.string()).c_str(), 1);
  EXPECT_EQ(hu::ResolveProgram(L"\\Windows\\wceload.exe"), root / "Windows/wceload.exe");
  EXPECT_EQ(hu::ResolveProgram(L"\\user\\DUNVEL\\Launcher\\Ignition.exe"), bin / "Ignition");
  EXPECT_EQ(hu::ResolveProgram(L"\\user\\Missing.exe"), fs::path());
  setenv("HEADUNIT_BINPATH", saved.c_str(), 1);
}

// ---- CreateFile and the calls on file handles --------------------------------

struct OpenCase {
  const char* what;
  bool exists;
  DWORD disposition;
  bool succeeds;
  DWORD lastError;      // checked on failure, and on success where Win32 sets it
  bool checkSuccessError;
  const char* contentAfter;  // of the file after open + close (null: absent)
};

TEST(CreateFile, DispositionsAndTheirCodes) {
  const OpenCase cases[] = {
      {"create new, absent", false, CREATE_NEW, true, 0, false, ""},
      {"create new, exists", true, CREATE_NEW, false, ERROR_FILE_EXISTS, false, "old"},
      {"create always, absent", false, CREATE_ALWAYS, true, 0, true, ""},
      {"create always, exists", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, true, ""},
      {"open existing, absent", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, false, nullptr},
      {"open existing, exists", true, OPEN_EXISTING, true, 0, false, "old"},
      {"open always, absent", false, OPEN_ALWAYS, true, 0, true, ""},
      {"open always, exists", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, true, "old"},
      {"truncate existing, absent", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, false, nullptr},
      {"truncate existing, exists", true, TRUNCATE_EXISTING, true, 0, false, ""},
  };
  for (const OpenCase& c : cases) {
    hu::TempDeviceRoot root;
    fs::create_directories(root / "tmp");
    if (c.exists) WriteHostFile(root / "tmp/f.bin", "old");
    SetLastError(1234);
    HANDLE h = CreateFileW(L"\\tmp\\f.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, c.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds) << c.what;
    if (!c.succeeds || c.checkSuccessError) {
      EXPECT_EQ(err, c.lastError) << c.what;
    }
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contentAfter) {
      EXPECT_EQ(ReadHostFile(root / "tmp/f.bin"), c.contentAfter) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(root / "tmp/f.bin")) << c.what;
    }
  }
}

TEST(CreateFile, MissingFolderIsThreeAndAFolderIsNoFile) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "tmp/sub");
  HANDLE h = CreateFileW(L"\\nowhere\\f.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  h = CreateFileW(L"\\nowhere\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  h = CreateFileW(L"\\tmp\\sub", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST(CreateFile, WritesReadsAndSeeksRealBytes) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "Tmp");
  HANDLE h = CreateFileW(L"\\tmp\\Data.BIN", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char bytes[] = "0123456789";
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, bytes, 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(ReadHostFile(root / "Tmp/Data.BIN"), "0123456789");  // case kept, folder found

  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456");
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "89");
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // the end: TRUE with 0 bytes
  EXPECT_EQ(n, 0u);

  // Before the start: fails with 131 and leaves the pointer alone.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);

  // The high word moves beyond 4 GiB and comes back with the position.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  high = 0;
  EXPECT_EQ(SetFilePointer(h, 6, &high, FILE_BEGIN), 6u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 7;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 6u);
  EXPECT_EQ(sizeHigh, 0u);
  FILETIME written{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_GT(written.dwHighDateTime, 0x01D00000u);  // after 2015
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadHostFile(root / "Tmp/Data.BIN"), "012345");

  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(CreateFile, AccessIsCheckedPerHandle) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "f.txt", "abc");
  HANDLE r = CreateFileA("\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_GE(hu::HostFileDescriptor(r), 0);
  CloseHandle(r);
  EXPECT_EQ(hu::HostFileDescriptor(r), -1);

  // The read-only attribute refuses writers, even for a privileged user.
  ASSERT_TRUE(SetFileAttributesW(L"\\f.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CreateFileW(L"\\f.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(L"\\f.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetFileAttributesW(L"\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(L"\\f.txt"));
}

// ---- device openers -----------------------------------------------------------

// A device that echoes what was written and answers one control code.
class EchoDevice : public hu::DeviceFile {
 public:
  explicit EchoDevice(std::wstring name) : name_(std::move(name)) {}
  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    DWORD n = std::min<DWORD>(toRead, static_cast<DWORD>(pending_.size()));
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    *read = n;
    return TRUE;
  }
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
    pending_.append(static_cast<const char*>(buffer), toWrite);
    *written = toWrite;
    return TRUE;
  }
  BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
    if (code != 0x300 || outSize < 4) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD value = 7;
    std::memcpy(out, &value, 4);
    *returned = 4;
    return TRUE;
  }
  void OnClose() override { ++closes; }
  std::wstring name_;
  std::string pending_;
  static inline int closes = 0;
};

TEST(DeviceOpener, NamesReachTheirStandIns) {
  hu::TempDeviceRoot root;
  std::wstring openedName;
  hu::RegisterDeviceOpener(L"\\$device\\COM", [&](std::wstring_view name, DWORD, DWORD, DWORD, DWORD) {
    openedName = name;
    return std::make_shared<EchoDevice>(std::wstring(name));
  });
  hu::RegisterDeviceOpener(L"PAM1:", [](std::wstring_view, DWORD, DWORD, DWORD, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::shared_ptr<hu::DeviceFile>();
  });

  HANDLE com = CreateFileW(L"/$DEVICE/com3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(com, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openedName, L"/$DEVICE/com3");
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(com, "AT\r", 3, &n, nullptr));
  char buf[8] = {};
  EXPECT_TRUE(ReadFile(com, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "AT\r");
  DWORD out = 0, returned = 0;
  EXPECT_TRUE(DeviceIoControl(com, 0x300, nullptr, 0, &out, 4, &returned, nullptr));
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(returned, 4u);
  EXPECT_FALSE(DeviceIoControl(com, 0x999, nullptr, 0, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Calls the device does not offer fail instead of pretending.
  EXPECT_EQ(GetFileSize(com, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FUNCTION);
  int closesBefore = EchoDevice::closes;
  EXPECT_TRUE(CloseHandle(com));
  EXPECT_EQ(EchoDevice::closes, closesBefore + 1);

  EXPECT_EQ(CreateFileW(L"PAM1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

  hu::UnregisterDeviceOpener(L"\\$device\\COM");
  hu::UnregisterDeviceOpener(L"PAM1:");
}

TEST(DeviceOpener, WithoutAnOpenerDevicesAreMissingOrPlainNodes) {
  hu::TempDeviceRoot root;
  EXPECT_EQ(CreateFileW(L"\\$device\\COM3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileW(L"lbc0:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  WriteHostFile(root / "dev/COM4", "");
  HANDLE h = CreateFileW(L"\\$device\\COM4", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hi", 2, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(ReadHostFile(root / "dev/COM4"), "hi");
}

}  // namespace
