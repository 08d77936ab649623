// Device paths and the files API against real files below a temporary
// device root.
#include <platform/atomic_file.h>
#include <platform/files.h>
#include <platform/paths.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>
#include <vector>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

// Writes the bytes through the host's own file calls, not the API under test, so a fault in that
// API cannot hide in the setup. Parent folders are created on the way, which lets a test name a
// deep path at once; an existing file is replaced.
void WriteHostFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the raw bytes back on the host side, in binary mode so that CR and NUL survive. A missing
// file and an empty file both give an empty string.
std::string ReadHostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Casts each wide character to one byte, which is right for the ASCII names used here and serves
// mainly to make wide names printable in failure messages.
std::string Narrow(std::wstring_view w) { return std::string(w.begin(), w.end()); }

// One mapping to check: the device spelling that goes in and the host file that must come out.
struct PathCase {
  const wchar_t* device;
  const char* host;  // relative to the root
};

// The table covers the spellings that must fall together: either slash, doubled slashes, no
// leading slash, and dot segments. A ".." at the top is dropped, so the path with three of them
// after one folder ends at etc/passwd below the root and not at the host's own file. "$device"
// becomes the folder dev, and a trailing slash disappears.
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
    // The root case needs its own branch: appending an empty string to a std::filesystem path adds
    // a trailing separator, and the result would not compare equal to the plain root.
    fs::path expected = c.host[0] ? root.path() / c.host : root.path();
    EXPECT_EQ(hu::MapDevicePath(std::wstring_view(c.device)), expected) << c.host;
  }
  // The overload for narrow strings has to give the same host path as the wide one.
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

// The way back turns dev into $device again and uses backslashes with a leading one. A host path
// outside the root has no device name and gives an empty string.
TEST(DevicePaths, ToDevicePathInvertsTheMapping) {
  hu::TempDeviceRoot root;
  EXPECT_EQ(hu::ToDevicePath(root / "tmp/MID.bin"), L"\\tmp\\MID.bin");
  EXPECT_EQ(hu::ToDevicePath(root / "dev/COM3"), L"\\$device\\COM3");
  EXPECT_EQ(hu::ToDevicePath("/etc/passwd"), L"");
}

// Covers the three outcomes of the search: a program found below the device root, one found in a
// HEADUNIT_BINPATH folder under its base name without ".exe", and one found nowhere, which gives
// an empty path.
TEST(DevicePaths, ResolveProgramPrefersAnExecutableMappedFile) {
  hu::TempDeviceRoot root;
  fs::path bin = root / "hostbin";
  WriteHostFile(bin / "Ignition", "#!/bin/sh\n");
  // The file gets its execute bit here because a freshly written file normally has none, and the
  // lookup is meant for programs that can be started.
  fs::permissions(bin / "Ignition", fs::perms::owner_all);
  WriteHostFile(root / "Windows/wceload.exe", "#!/bin/sh\n");
  fs::permissions(root / "Windows/wceload.exe", fs::perms::owner_all);
  // The value is copied into a string before setenv, because the pointer from getenv may no longer
  // hold the old text once the variable is changed.
  std::string saved = getenv("HEADUNIT_BINPATH") ? getenv("HEADUNIT_BINPATH") : "";
  // The list is separated by colons. Its first folder does not exist, so finding Ignition also
  // shows that the search goes on past a useless entry.
  setenv("HEADUNIT_BINPATH", ("/nonexistent:" + bin.string()).c_str(), 1);
  EXPECT_EQ(hu::ResolveProgram(L"\\Windows\\wceload.exe"), root / "Windows/wceload.exe");
  EXPECT_EQ(hu::ResolveProgram(L"\\user\\DUNVEL\\Launcher\\Ignition.exe"), bin / "Ignition");
  EXPECT_EQ(hu::ResolveProgram(L"\\user\\Missing.exe"), fs::path());
  setenv("HEADUNIT_BINPATH", saved.c_str(), 1);
}

// ---- CreateFile and the calls on file handles --------------------------------

struct OpenCase {
  // Label printed with a failed check, since the loop runs through all the rows in one test.
  const char* what;
  // Whether the file is there beforehand, holding "old".
  bool exists;
  DWORD disposition;
  bool succeeds;
  DWORD lastError;      // checked on failure, and on success where Win32 sets it
  // Set for the two "always" dispositions, whose success also reports through the last error
  // whether the file was there. For other successful rows the code is not looked at.
  bool checkSuccessError;
  const char* contentAfter;  // of the file after open + close (null: absent)
};

// Each disposition is tried with the file absent and present. The two error codes for an existing
// file differ: CREATE_NEW fails with ERROR_FILE_EXISTS, while CREATE_ALWAYS and OPEN_ALWAYS
// succeed and leave ERROR_ALREADY_EXISTS behind.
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
    // A new root for each row keeps a file made by one disposition from being the "exists" of the
    // next.
    hu::TempDeviceRoot root;
    fs::create_directories(root / "tmp");
    if (c.exists) WriteHostFile(root / "tmp/f.bin", "old");
    // A leftover code that no row expects. "open always, absent" wants 0 afterwards, so the call
    // has to clear the 1234 itself; a call that left the code alone would fail the check.
    SetLastError(1234);
    HANDLE h = CreateFileW(L"\\tmp\\f.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, c.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // Fetched straight after the open, before the checks and CloseHandle can run code that sets
    // another value.
    DWORD err = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds) << c.what;
    if (!c.succeeds || c.checkSuccessError) {
      EXPECT_EQ(err, c.lastError) << c.what;
    }
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // A null pointer means the file must not exist, while an empty string means its content must
    // be empty. A failed OPEN_EXISTING or TRUNCATE_EXISTING must not leave a file behind.
    if (c.contentAfter) {
      EXPECT_EQ(ReadHostFile(root / "tmp/f.bin"), c.contentAfter) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(root / "tmp/f.bin")) << c.what;
    }
  }
}

// Separates a missing file (code 2, seen in the dispositions test) from a missing folder on the
// way to it (code 3). Callers that create the folder on code 3 depend on the difference.
TEST(CreateFile, MissingFolderIsThreeAndAFolderIsNoFile) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "tmp/sub");
  HANDLE h = CreateFileW(L"\\nowhere\\f.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // CREATE_ALWAYS makes files but not their parent folders, so the code is the same as for
  // opening.
  h = CreateFileW(L"\\nowhere\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // The folder exists, so this is not a "not found" case: opening it like a file is refused with
  // access denied.
  h = CreateFileW(L"\\tmp\\sub", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

// Follows one handle through write, seek, read, truncate and close. The steps build on each
// other's file position, so inserting or moving a call changes the numbers expected further down.
TEST(CreateFile, WritesReadsAndSeeksRealBytes) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "Tmp");
  HANDLE h = CreateFileW(L"\\tmp\\Data.BIN", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char bytes[] = "0123456789";
  DWORD n = 0;
  // Ten bytes are written although the array holds eleven; the string's terminator stays out of
  // the file.
  EXPECT_TRUE(WriteFile(h, bytes, 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  // Flushed first because the next check reads the file through a separate stream while this
  // handle is still open.
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(ReadHostFile(root / "Tmp/Data.BIN"), "0123456789");  // case kept, folder found

  // Position 4, then three bytes read gives "456" and leaves the position at 7.
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456");
  // Two back from the end of ten bytes is position 8. The read asks for 16 bytes, gets the two
  // that are left, and still succeeds; the position is then 10.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "89");
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // the end: TRUE with 0 bytes
  EXPECT_EQ(n, 0u);

  // Before the start: fails with 131 and leaves the pointer alone.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
  // Moving by 0 from the current place is the way to ask for the position. It is still 10, so the
  // refused seek changed nothing.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);

  // The high word moves beyond 4 GiB and comes back with the position.
  LONG high = 1;
  // High word 1 and low word 5 stand for position 4294967301. Seeking there does not make the file
  // longer; no byte is written before the next seek goes back.
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  high = 0;
  // With the high word at 0 the position is plain 6, which is where SetEndOfFile then cuts the
  // file: ten bytes become six.
  EXPECT_EQ(SetFilePointer(h, 6, &high, FILE_BEGIN), 6u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(SetEndOfFile(h));
  // Starts at a wrong value so that the 0 checked below must have been written by GetFileSize.
  DWORD sizeHigh = 7;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 6u);
  EXPECT_EQ(sizeHigh, 0u);
  FILETIME written{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_GT(written.dwHighDateTime, 0x01D00000u);  // after 2015
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadHostFile(root / "Tmp/Data.BIN"), "012345");

  // After the close the handle value is dead: reading and closing it again both fail with the
  // invalid-handle code instead of reaching some other file.
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

// The rights asked for at the open decide what the handle may do. The file itself is writable
// here, yet a handle opened for reading refuses the write.
TEST(CreateFile, AccessIsCheckedPerHandle) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "f.txt", "abc");
  HANDLE r = CreateFileA("\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // An open file handle has a host descriptor behind it; the same handle gives -1 once it is
  // closed.
  EXPECT_GE(hu::HostFileDescriptor(r), 0);
  CloseHandle(r);
  EXPECT_EQ(hu::HostFileDescriptor(r), -1);

  // The read-only attribute refuses writers, even for a privileged user.
  ASSERT_TRUE(SetFileAttributesW(L"\\f.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CreateFileW(L"\\f.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // The read-only attribute protects the name as well as the content, so deleting is refused too
  // until the attribute is cleared.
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
  // Hands over at most what is pending and succeeds with 0 bytes when nothing is, so it does not
  // block. With "AT\r" pending and 8 bytes asked for, the caller gets 3.
  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    DWORD n = std::min<DWORD>(toRead, static_cast<DWORD>(pending_.size()));
    std::memcpy(buffer, pending_.data(), n);
    // Bytes given out are removed, so each is read once and a following read continues behind
    // them.
    pending_.erase(0, n);
    *read = n;
    return TRUE;
  }
  // Appends to the pending text, so several writes before a read come back joined and in order.
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
    pending_.append(static_cast<const char*>(buffer), toWrite);
    *written = toWrite;
    return TRUE;
  }
  // Answers code 0x300 if the output has room for a DWORD. The device sets the last error itself
  // before returning FALSE, and the test sees that code through DeviceIoControl.
  BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
    if (code != 0x300 || outSize < 4) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Copied with memcpy because the output is an untyped buffer that need not be aligned for a
    // DWORD.
    DWORD value = 7;
    std::memcpy(out, &value, 4);
    *returned = 4;
    return TRUE;
  }
  // Counts closes so that the test can tell that CloseHandle reached the device exactly once.
  void OnClose() override { ++closes; }
  std::wstring name_;
  std::string pending_;
  // Shared by all instances, since the test does not keep the device object; it compares the count
  // before and after instead of expecting a fixed number.
  static inline int closes = 0;
};

// An opener is registered for the start of a name: "\$device\COM" also serves COM3. Matching
// ignores case and the kind of slash, but the opener receives the name as the caller spelled it.
TEST(DeviceOpener, NamesReachTheirStandIns) {
  hu::TempDeviceRoot root;
  std::wstring openedName;
  hu::RegisterDeviceOpener(L"\\$device\\COM", [&](std::wstring_view name, DWORD, DWORD, DWORD, DWORD) {
    openedName = name;
    return std::make_shared<EchoDevice>(std::wstring(name));
  });
  // This opener refuses. It sets an error and returns a null pointer, and CreateFileW must then
  // fail with that very error.
  hu::RegisterDeviceOpener(L"PAM1:", [](std::wstring_view, DWORD, DWORD, DWORD, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::shared_ptr<hu::DeviceFile>();
  });

  HANDLE com = CreateFileW(L"/$DEVICE/com3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(com, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openedName, L"/$DEVICE/com3");
  DWORD n = 0;
  // A round trip through both device calls: the three bytes written are echoed, and the count is 3
  // although the buffer holds 8.
  EXPECT_TRUE(WriteFile(com, "AT\r", 3, &n, nullptr));
  char buf[8] = {};
  EXPECT_TRUE(ReadFile(com, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "AT\r");
  DWORD out = 0, returned = 0;
  EXPECT_TRUE(DeviceIoControl(com, 0x300, nullptr, 0, &out, 4, &returned, nullptr));
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(returned, 4u);
  // A code the device does not know is refused by the device, and its error code arrives
  // unchanged.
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

  // The first opener refers to the local openedName, so it must be gone before this test returns.
  // The next test also relies on no opener being registered for COM names.
  hu::UnregisterDeviceOpener(L"\\$device\\COM");
  hu::UnregisterDeviceOpener(L"PAM1:");
}

// With nothing registered, a COM port without a node and a driver name such as "lbc0:" both count
// as missing files.
TEST(DeviceOpener, WithoutAnOpenerDevicesAreMissingOrPlainNodes) {
  hu::TempDeviceRoot root;
  EXPECT_EQ(CreateFileW(L"\\$device\\COM3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileW(L"lbc0:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  // The serial stand-in owns "\$device\COMn": a plain node is no tty.
  WriteHostFile(root / "dev/COM4", "");
  // COM4 does exist as a file under dev, so the code is not "not found": an ordinary file is
  // refused as a serial port with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(CreateFileW(L"\\$device\\COM4", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
}

// ---- names, folders and attributes ---------------------------------------------

TEST(FileNames, AttributesOfFoldersFilesAndMissingNames) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "tmp/MissionArchive/MArc.bin", "x");
  WriteHostFile(root / "tmp/ro.bin", "x");
  ASSERT_TRUE(SetFileAttributesW(L"\\tmp\\ro.bin", FILE_ATTRIBUTE_READONLY));
  // A lastError of 0 marks a row that must succeed; its last error is not compared.
  struct Case {
    const wchar_t* name;
    DWORD attributes;
    DWORD lastError;
  } cases[] = {
      {L"\\tmp\\MissionArchive", FILE_ATTRIBUTE_DIRECTORY, 0},
      {L"\\tmp\\MissionArchive\\", FILE_ATTRIBUTE_DIRECTORY, 0},
      {L"\\TMP\\missionarchive\\marc.BIN", FILE_ATTRIBUTE_ARCHIVE, 0},
      {L"\\tmp\\ro.bin", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
      {L"\\tmp\\absent.bin", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {L"\\absent\\x.bin", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {L"\\tmp\\ro.bin\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
  };
  // The rows show that a folder is recognised with or without a trailing backslash and that a
  // plain file reports ARCHIVE. A path that runs through a file, like ro.bin\x, gives the path
  // code 3 and not the file code 2.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(c.name), c.attributes) << Narrow(c.name);
    if (c.lastError) {
      EXPECT_EQ(GetLastError(), c.lastError) << Narrow(c.name);
    }
  }
  EXPECT_EQ(GetFileAttributesA("\\tmp\\MissionArchive"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  // The extended call has to agree with the plain one on the attributes and adds the size, 1 for
  // the single byte written.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(L"\\tmp\\MissionArchive\\MArc.bin", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_ARCHIVE);
}

// The steps share their files: a.bin is moved away in the second move, and later checks count on
// it being gone.
TEST(FileNames, MoveRefusesAnExistingTargetUnlessReplacing) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "tmp/a.bin", "A");
  WriteHostFile(root / "tmp/b.bin", "B");
  EXPECT_FALSE(MoveFileW(L"\\tmp\\a.bin", L"\\tmp\\b.bin"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHostFile(root / "tmp/a.bin"), "A");
  EXPECT_EQ(ReadHostFile(root / "tmp/b.bin"), "B");

  // B.BIN is resolved to the existing b.bin, so the replaced file keeps the spelling on disk and
  // no second file appears.
  EXPECT_TRUE(MoveFileExW(L"\\tmp\\a.bin", L"\\tmp\\B.BIN", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(root / "tmp/a.bin"));
  EXPECT_EQ(ReadHostFile(root / "tmp/b.bin"), "A");

  // The source was moved away above, so this is the missing-source case; the next one has a source
  // but no target folder.
  EXPECT_FALSE(MoveFileW(L"\\tmp\\a.bin", L"\\tmp\\c.bin"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileW(L"\\tmp\\b.bin", L"\\nowhere\\c.bin"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

  // Folders move too, and a folder target counts as existing.
  fs::create_directories(root / "old/inner");
  fs::create_directories(root / "taken");
  EXPECT_FALSE(MoveFileW(L"\\old", L"\\taken"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileW(L"\\old", L"\\new"));
  EXPECT_TRUE(fs::is_directory(root / "new/inner"));

  // Only the case changes: the new spelling is kept.
  EXPECT_TRUE(MoveFileW(L"\\tmp\\b.bin", L"\\tmp\\B.bin"));
  EXPECT_TRUE(fs::exists(root / "tmp/B.bin"));
  EXPECT_FALSE(fs::exists(root / "tmp/b.bin"));
}

TEST(FileNames, CopyDeleteAndFolders) {
  hu::TempDeviceRoot root;
  // The length is given because the text contains a NUL, at which a plain literal would end. NUL
  // and CR LF show that the copy is byte for byte.
  WriteHostFile(root / "tmp/src.bin", std::string("a\0b\r\n", 5));
  WriteHostFile(root / "tmp/dst.bin", "old");
  // The last argument is bFailIfExists: TRUE protects the target, FALSE overwrites it.
  EXPECT_FALSE(CopyFileW(L"\\tmp\\src.bin", L"\\tmp\\dst.bin", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadHostFile(root / "tmp/dst.bin"), "old");
  EXPECT_TRUE(CopyFileW(L"\\tmp\\src.bin", L"\\tmp\\dst.bin", FALSE));
  EXPECT_EQ(ReadHostFile(root / "tmp/dst.bin"), std::string("a\0b\r\n", 5));
  EXPECT_FALSE(CopyFileW(L"\\tmp\\none.bin", L"\\tmp\\x.bin", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  // A full disk (the copy's temporary written into /dev/full) fails with
  // 112 and leaves the target as it was: the old file, or none at all.
  const std::string big(200 * 1000, 'z');
  WriteHostFile(root / "tmp/big.bin", big);
  // dst.bin exists and fresh.bin does not, so both halves of the promise are covered: the old
  // content stays, or no file appears.
  for (const char* name : {"dst.bin", "fresh.bin"}) {
    SCOPED_TRACE(name);
    const fs::path target = root / "tmp" / name;
    const std::string before = fs::exists(target) ? ReadHostFile(target) : "";
    // The copy writes to the target name plus ".~new". A link of that name to /dev/full makes
    // those writes fail for lack of space. The extra fs::path makes a copy, so += does not change
    // target itself.
    fs::create_symlink("/dev/full", fs::path(target) += ".~new");
    const std::wstring to = L"\\tmp\\" + std::wstring(name, name + strlen(name));
    EXPECT_FALSE(CopyFileW(L"\\tmp\\big.bin", to.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), 112u);
    EXPECT_EQ(fs::exists(target) ? ReadHostFile(target) : "", before);
    // Asks about the link itself; a plain exists would follow it to /dev/full. The failed copy
    // must have removed its temporary name, and the next copy needs that to succeed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(target) += ".~new")));
    // With room again the copy arrives whole, and bFailIfExists still holds.
    EXPECT_TRUE(CopyFileW(L"\\tmp\\big.bin", to.c_str(), FALSE));
    EXPECT_EQ(ReadHostFile(target), big);
    EXPECT_FALSE(CopyFileW(L"\\tmp\\src.bin", to.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadHostFile(target), big);
  }
  EXPECT_FALSE(CopyFileW(L"\\tmp\\src.bin", L"\\nowhere\\x.bin", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

  // From here on "sub" and "Sub" are the same folder, so creating it again in another case is a
  // duplicate.
  EXPECT_TRUE(CreateDirectoryW(L"\\tmp\\Sub", nullptr));
  EXPECT_FALSE(CreateDirectoryW(L"\\tmp\\sub", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(L"\\a\\b\\c", nullptr));  // one level only
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  WriteHostFile(root / "tmp/Sub/f", "x");
  // A folder with something in it is not removed, and DeleteFileW refuses folders altogether. Both
  // must fail before the file inside is deleted, as the folder is expected to go away further
  // down.
  EXPECT_FALSE(RemoveDirectoryW(L"\\tmp\\sub"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileW(L"\\tmp\\sub"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(L"\\tmp\\sub\\F"));
  EXPECT_FALSE(DeleteFileW(L"\\tmp\\sub\\F"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(L"\\nowhere\\F"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryW(L"\\tmp\\sub"));
  EXPECT_FALSE(RemoveDirectoryW(L"\\tmp\\sub"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// First the host's real figures are accepted as long as the total is above zero; then a
// disk_free_bytes entry in .sim/system.ini takes over. The file is written between two calls of
// the same process, so its value must not be fixed at the first call.
TEST(FileNames, DiskFreeSpaceComesFromSystemIniWhenSet) {
  hu::TempDeviceRoot root;
  ULARGE_INTEGER avail{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\", &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  fs::create_directories(root / ".sim");
  std::ofstream(root / ".sim/system.ini") << "disk_free_bytes=12345\n";
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\", &avail, &total, &free));
  EXPECT_EQ(avail.QuadPart, 12345u);
  EXPECT_EQ(free.QuadPart, 12345u);
  // The output pointers may be null, but the folder asked about has to exist.
  EXPECT_FALSE(GetDiskFreeSpaceExW(L"\\nowhere", &avail, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

// ---- finds ---------------------------------------------------------------------

std::vector<std::string> FindAll(const wchar_t* pattern, DWORD* firstError = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern, &data);
  // No match is not a test failure here: the list stays empty and the caller can look at the code,
  // which tells a missing folder from an empty result.
  if (h == INVALID_HANDLE_VALUE) {
    if (firstError) *firstError = GetLastError();
    return names;
  }
  // FindFirstFileW has already delivered the first entry, so it is used before FindNextFileW is
  // asked for another.
  do {
    std::string name = Narrow(data.cFileName);
    // The slash lets the expected lists tell folders from files.
    if (data.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) name += "/";
    names.push_back(name);
  } while (FindNextFileW(h, &data));
  // The loop stops on any failure, so the code must prove that it was the end of the list. It is
  // read before FindClose, which might change it.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

// Names come sorted without regard to case, and "." and ".." are not listed. The comparison uses
// lower case: "_" (0x5F) sorts before "u" (0x75), so S_002.dat precedes Sub, while "U" (0x55)
// would put Sub first.
TEST(FindFiles, WildcardsCaseAndNameOrder) {
  hu::TempDeviceRoot root;
  for (const char* name : {"mmi_x.CAB", "MMI_a.cab", "S_002.dat", "S_001.dat", "b.txt", "A.txt", "noext", "MMI.cab.bak"})
    WriteHostFile(root / "tmp/TQVRecovered" / name, "x");
  fs::create_directories(root / "tmp/TQVRecovered/Sub");
  using Names = std::vector<std::string>;
  struct Case {
    const wchar_t* pattern;
    Names names;
  } cases[] = {
      {L"\\tmp\\TQVRecovered\\*.*",
       {"A.txt", "b.txt", "MMI.cab.bak", "MMI_a.cab", "mmi_x.CAB", "noext", "S_001.dat", "S_002.dat", "Sub/"}},
      {L"\\tmp\\TQVRecovered\\*", {"A.txt", "b.txt", "MMI.cab.bak", "MMI_a.cab", "mmi_x.CAB", "noext", "S_001.dat", "S_002.dat", "Sub/"}},
      {L"\\TMP\\tqvrecovered\\MMI_*.cab", {"MMI_a.cab", "mmi_x.CAB"}},
      {L"\\tmp\\TQVRecovered\\S_*", {"S_001.dat", "S_002.dat"}},
      {L"\\tmp\\TQVRecovered\\?.txt", {"A.txt", "b.txt"}},
      {L"\\tmp\\TQVRecovered\\S_00?.dat", {"S_001.dat", "S_002.dat"}},
      {L"\\tmp\\TQVRecovered\\*.cab", {"MMI_a.cab", "mmi_x.CAB"}},
      {L"/tmp/TQVRecovered/noext", {"noext"}},
      {L"\\tmp\\TQVRecovered\\SUB", {"Sub/"}},
      {L"\\tmp\\TQVRecovered\\", {"TQVRecovered/"}},  // the folder itself
  };
  // "*.*" also matches names without a dot, such as noext and Sub, whereas "*.cab" has to match up
  // to the end and leaves out MMI.cab.bak. A pattern without wildcards finds that one name in its
  // spelling on disk.
  for (const Case& c : cases) EXPECT_EQ(FindAll(c.pattern), c.names) << Narrow(c.pattern);

  // Both searches come back empty, and the code tells why: 2 when the folder exists but nothing
  // fits, 3 when the folder is missing.
  DWORD err = 0;
  EXPECT_TRUE(FindAll(L"\\tmp\\TQVRecovered\\zz*", &err).empty());
  EXPECT_EQ(err, (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(FindAll(L"\\tmp\\Nowhere\\*.*", &err).empty());
  EXPECT_EQ(err, (DWORD)ERROR_PATH_NOT_FOUND);

  // The narrow versions walk the same kind of handle with the same order, sizes and end code.
  WIN32_FIND_DATAA narrow;
  HANDLE h = FindFirstFileA("\\tmp\\TQVRecovered\\S_*", &narrow);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(narrow.cFileName, "S_001.dat");
  EXPECT_EQ(narrow.nFileSizeLow, 1u);
  EXPECT_EQ(narrow.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(FindNextFileA(h, &narrow));
  EXPECT_STREQ(narrow.cFileName, "S_002.dat");
  EXPECT_FALSE(FindNextFileA(h, &narrow));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

// ---- the C runtime -----------------------------------------------------------------

TEST(StdioFiles, ModesWorkOnDevicePathsWithoutNewlineTranslation) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "Logs");
  // The folder is found as Logs although the path says logs, and the new file takes the spelling
  // given here.
  FILE* f = _wfopen(L"\\logs\\Run.txt", L"w");
  ASSERT_NE(f, nullptr);
  std::fputs("one\r\n", f);
  std::fclose(f);
  // Appends to the same file under another spelling, and the "t" in the mode must be accepted
  // without changing line ends: the first line keeps its CR LF and the second its bare LF.
  f = hu::fopen(L"\\LOGS\\run.txt", "at");
  ASSERT_NE(f, nullptr);
  std::fputs("two\n", f);
  std::fclose(f);
  EXPECT_EQ(ReadHostFile(root / "Logs/Run.txt"), "one\r\ntwo\n");

  f = hu::fopen("\\logs\\run.txt", "rb");
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  // Five bytes of "one\r\n" and four of "two\n" make 9.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 9u);
  std::fclose(f);

  f = _wfopen(L"\\logs\\run.txt", L"wb+");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  // C streams need a reposition between writing and reading on the same stream; the rewind also
  // puts the read at the "x".
  std::rewind(f);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);

  // An unknown mode and a missing folder both end in a null pointer.
  EXPECT_EQ(_wfopen(L"\\logs\\run.txt", L"q"), nullptr);
  EXPECT_EQ(hu::fopen("\\nowhere\\x", "r"), nullptr);
}

// ---- atomic files --------------------------------------------------------------------

TEST(AtomicFile, CommitReplacesAndAbandonLeavesTheOldFile) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "tmp/MID.bin", "old");
  {
    // The object lives in its own block so that its destructor runs without a commit. Until then
    // the bytes sit in MID.bin.~new beside the target; afterwards that file is gone and the old
    // one untouched.
    hu::AtomicFile file(L"\\tmp\\MID.bin");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("half", 4));
    EXPECT_TRUE(fs::exists(root / "tmp/MID.bin.~new"));
  }  // no commit
  EXPECT_EQ(ReadHostFile(root / "tmp/MID.bin"), "old");
  EXPECT_FALSE(fs::exists(root / "tmp/MID.bin.~new"));

  hu::AtomicFile file(L"\\TMP\\mid.bin");  // the existing file, whatever the case
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Write("new", 3));
  // Stream gives the same output that Write uses, so the two may be mixed and the bytes land in
  // call order: "new" and then "-42".
  std::fprintf(file.Stream(), "-%d", 42);
  // The target keeps its old content up to the commit, even though the new bytes have been handed
  // over.
  EXPECT_EQ(ReadHostFile(root / "tmp/MID.bin"), "old");
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(ReadHostFile(root / "tmp/MID.bin"), "new-42");
  EXPECT_FALSE(fs::exists(root / "tmp/MID.bin.~new"));
  EXPECT_FALSE(file.Commit());  // once only

  // A failed open leaves an object that can still be called: Write and Commit return false.
  hu::AtomicFile nowhere(L"\\nowhere\\x.bin");
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(nowhere.Write("x", 1));
  EXPECT_FALSE(nowhere.Commit());
}

// The kill leaves no chance for a destructor, unlike the abandoned file above. The target must be
// intact, and the temporary stays behind for the next writer to deal with.
TEST(AtomicFile, AWriterKilledBeforeCommitLeavesTheOldFile) {
  hu::TempDeviceRoot root;
  WriteHostFile(root / "tmp/PVNData.db", "old contents");
  hu_test::Child child = hu_test::StartChild({"atomic-hang", "\\tmp\\PVNData.db", "new contents that never land"});
  ASSERT_GT(child.pid, 0);
  // Waiting for this line makes sure the child has written its bytes before it is killed;
  // otherwise the check of the temporary below would depend on timing.
  EXPECT_EQ(hu_test::ReadLine(child, 10000), "ready\n");
  kill(child.pid, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(hu_test::Reap(child)));
  EXPECT_EQ(ReadHostFile(root / "tmp/PVNData.db"), "old contents");
  EXPECT_EQ(ReadHostFile(root / "tmp/PVNData.db.~new"), "new contents that never land");

  // The next writer replaces the stale temporary and commits.
  hu::AtomicFile file(L"\\tmp\\PVNData.db");
  // Five bytes against the 28 of the stale temporary: were that file not emptied first, the old
  // tail would follow "fresh" in the result.
  ASSERT_TRUE(file.Write("fresh", 5));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadHostFile(root / "tmp/PVNData.db"), "fresh");
}

}  // namespace
