// The registry against its real file below a temporary device root, from
// one process and from several.
#include <platform/debug.h>
#include <platform/files.h>
#include <platform/registry.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <thread>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

// Reads the store past the registry calls, so tests can check its exact text. Without a store file
// the result is empty.
std::string StoreText(const hu::TempDeviceRoot& root) {
  std::ifstream in(root / "registry/HKLM.reg", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole store from outside the registry calls, the way a hand edit would.
void SeedStore(const hu::TempDeviceRoot& root, const std::string& text) {
  fs::create_directories(root / "registry");
  std::ofstream(root / "registry/HKLM.reg", std::ios::binary) << text;
}

// Opens or creates a key below HKEY_LOCAL_MACHINE and reports through disposition, if given, which
// of the two happened. It uses EXPECT because googletest's ASSERT macros cannot be used in a
// function that returns a value.
HKEY Create(const wchar_t* name, DWORD* disposition = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &k, disposition),
            ERROR_SUCCESS);
  return k;
}

// Sizes count two bytes per character whatever the host's wchar_t is: "qwerty48" with its
// terminator is (8 + 1) * 2 = 18. That is why the sizes are written out or taken from HU_REG_CB
// and not from sizeof.
TEST(Registry, TextAndNumbersKeepTheirExactByteLengths) {
  hu::TempDeviceRoot root;
  HKEY k = Create(L"Harbinet");
  const wchar_t text[] = L"qwerty48";
  ASSERT_EQ(RegSetValueExW(k, L"keyboard", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (8 + 1) * 2),
            ERROR_SUCCESS);
  const wchar_t version[] = L"1.0.45.1045";
  // Eleven characters without the terminator, 22 bytes. The store must remember that none was
  // given.
  ASSERT_EQ(RegSetValueExW(k, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), 11 * 2), ERROR_SUCCESS);
  DWORD number = 60000;
  ASSERT_EQ(RegSetValueExW(k, L"VRQ_WakeUp_Timeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(k, L"keyboard", nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // size only
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 18u);
  wchar_t buf[64];
  // Filled with a visible character so that the string comparison below succeeds only if the
  // terminator was really delivered.
  std::wmemset(buf, L'#', 64);
  size = HU_REG_CB(buf);
  EXPECT_EQ(size, 128u);
  EXPECT_EQ(RegQueryValueExW(k, L"KEYBOARD", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 18u);
  EXPECT_STREQ(buf, L"qwerty48");

  // Zeroed this time, because the value comes back without a terminator and the buffer itself has
  // to end the string.
  std::wmemset(buf, L'\0', 64);
  size = HU_REG_CB(buf);
  EXPECT_EQ(RegQueryValueExW(k, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 22u);  // stored without terminator, answered without one
  EXPECT_STREQ(buf, L"1.0.45.1045");

  DWORD out = 0;
  size = sizeof out;
  EXPECT_EQ(RegQueryValueExW(k, L"VRQ_WakeUp_Timeout", nullptr, &type, reinterpret_cast<BYTE*>(&out), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(out, 60000u);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // Closing gives the handle up, so a second close is refused.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST(Registry, MissingNamesAndSmallBuffers) {
  hu::TempDeviceRoot root;
  HKEY k = nullptr;
  // Opened twice on purpose: had the first attempt created the key, the second would find it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", 0, KEY_ALL_ACCESS, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", 0, KEY_ALL_ACCESS, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(StoreText(root).find("VRQ"), std::string::npos);  // opening never creates

  DWORD disposition = 0;
  k = Create(L"HARDWARE\\VRQ", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  DWORD type = 0, size = 4;
  DWORD out = 0;
  // The key exists but the value does not, which gives the same code as a missing key.
  EXPECT_EQ(RegQueryValueExW(k, L"VRQConnStatus", nullptr, &type, reinterpret_cast<BYTE*>(&out), &size),
            ERROR_FILE_NOT_FOUND);
  DWORD zero = 0;
  ASSERT_EQ(RegSetValueExW(k, L"VRQConnStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);

  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", L"Name", L"lbc0:"), ERROR_SUCCESS);
  // Three characters are 6 bytes, while "lbc0:" with its terminator needs (5 + 1) * 2 = 12. The
  // call reports the needed size and the type, and leaves the buffer as it was.
  wchar_t small[3] = {L'x', L'y', L'z'};
  size = HU_REG_CB(small);
  EXPECT_EQ(RegQueryValueExW(k, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);  // what it needs, in UTF-16 bytes
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(small[0], L'x');  // untouched
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);

  std::wstring text;
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", L"Name", text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"lbc0:");
  // The typed helpers do not convert: asking for text where a number is stored, or the reverse, is
  // ERROR_INVALID_DATA.
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", L"VRQConnStatus", text), ERROR_INVALID_DATA);
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"HARDWARE\\None", L"Name", text), ERROR_FILE_NOT_FOUND);
  // Starts at 7 so that the 0 must come from the store; a stored zero is a value and differs from
  // a missing one.
  DWORD number = 7;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", L"VRQConnStatus", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", L"Name", number), ERROR_INVALID_DATA);
}

// Lookups ignore case, doubled backslashes and a backslash at either end. What is stored keeps the
// spelling used at creation.
TEST(Registry, KeyNamesIgnoreCaseAndALeadingBackslash) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"\\SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN", L"Active", 1),
            ERROR_SUCCESS);
  const wchar_t* names[] = {L"Software\\Ostravelt\\ThirdPartyApp\\PVN", L"\\software\\OSTRAVELT\\thirdpartyapp\\pvn",
                            L"SOFTWARE\\\\Ostravelt\\ThirdPartyApp\\PVN\\"};
  for (const wchar_t* name : names) {
    DWORD active = 0;
    EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, name, L"ACTIVE", active), ERROR_SUCCESS);
    EXPECT_EQ(active, 1u);
  }
  // Parents exist, keep the spelling they were created with, and open relative.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\ostravelt", 0, 0, &parent), ERROR_SUCCESS);
  HKEY child = nullptr;
  DWORD disposition = 0;
  // The name is relative to the open parent, and it finds the existing key despite the case
  // instead of adding a second one.
  ASSERT_EQ(RegCreateKeyExW(parent, L"thirdpartyapp", 0, nullptr, 0, 0, nullptr, &child, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  wchar_t name[32];
  // On input the count includes room for the terminator; on output it does not: "ThirdPartyApp"
  // gives 13.
  DWORD chars = 32;
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"ThirdPartyApp");
  EXPECT_EQ(chars, 13u);
  RegCloseKey(child);
  RegCloseKey(parent);
  EXPECT_NE(StoreText(root).find("[SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN]\n\"Active\"=dword:00000001\n"),
            std::string::npos);
}

// Covers values and subkeys, whose orders differ: values come in the order they were written, with
// volume before TZ, and subkeys come sorted by name.
TEST(Registry, EnumerationOrderEndsAndSkipsWhatDoesNotFit) {
  hu::TempDeviceRoot root;
  HKEY k = Create(L"Harbinet");
  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Harbinet", L"distance", L"0"), ERROR_SUCCESS);
  // Stored with its terminator this takes (600 + 1) * 2 = 1202 bytes, more than the 1024 offered
  // below.
  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Harbinet", L"sounds", std::wstring(600, L's')), ERROR_SUCCESS);
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Harbinet", L"volume", 3), ERROR_SUCCESS);
  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Harbinet", L"TZ", L"+01:00"), ERROR_SUCCESS);

  // As a settings list reads it: 128-character names, 1024 data bytes.
  std::vector<std::wstring> read;
  DWORD index = 0;
  LONG rc = ERROR_SUCCESS;
  // The limit of 10 stops the loop if the end is never reported; the check after it then fails
  // because rc is not ERROR_NO_MORE_ITEMS.
  for (; index < 10; ++index) {
    wchar_t name[128];
    wchar_t data[512];
    // Both counts are in-out parameters and must be set afresh for each value; otherwise the
    // length of one name would limit the next.
    DWORD chars = 128, type = 0, size = HU_REG_CB(data);
    rc = RegEnumValueW(k, index, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // Data that does not fit is no reason to stop: the name is still delivered, and going on with
    // the next index reaches the values behind it.
    if (rc == ERROR_MORE_DATA) {
      EXPECT_EQ(size, 1202u);
      read.push_back(std::wstring(L"(too big) ") + name);
      continue;
    }
    ASSERT_EQ(rc, ERROR_SUCCESS);
    read.push_back(std::wstring(name) + L"=" + (type == REG_SZ ? std::wstring(data) : std::to_wstring(data[0])));
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  std::vector<std::wstring> expected{L"distance=0", L"(too big) sounds", L"volume=3", L"TZ=+01:00"};
  EXPECT_EQ(read, expected);

  // Room for four characters cannot hold "distance" with its terminator. A name that does not fit
  // gives the same code as data that does not.
  wchar_t tiny[4];
  DWORD chars = 4;
  EXPECT_EQ(RegEnumValueW(k, 0, tiny, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);  // "distance"

  // Created out of order so that the sorted list 03, 07, 12 proves something. Deeper lies one
  // level further down and must not be listed.
  Create(L"Drivers\\Active\\12");
  Create(L"Drivers\\Active\\03");
  Create(L"Drivers\\Active\\07\\Deeper");
  HKEY active = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\Active", 0, 0, &active), ERROR_SUCCESS);
  std::vector<std::wstring> keys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16];
    DWORD n = 16;
    rc = RegEnumKeyExW(active, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    // Leaves on any code; the check after the loop makes sure it was the regular end.
    if (rc != ERROR_SUCCESS) break;
    keys.push_back(name);
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"03", L"07", L"12"}));
  RegCloseKey(active);
  RegCloseKey(k);
}

// The handle to A\B stays open while that key is deleted, which shows what such a handle is still
// good for.
TEST(Registry, DeletingValuesAndKeys) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"A\\B\\C", L"x", 1), ERROR_SUCCESS);
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"A\\B", L"y", 2), ERROR_SUCCESS);
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"a\\b", 0, 0, &b), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(b, L"Y"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(b, L"Y"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"A\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"a\\B"), ERROR_SUCCESS);  // with its subkeys
  HKEY c = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"A\\B\\C", 0, 0, &c), ERROR_FILE_NOT_FOUND);
  DWORD number = 0;
  // The handle is still known, so the code is not "invalid handle": it says the key behind it is
  // gone. Closing it works as usual.
  EXPECT_EQ(RegQueryValueExW(b, L"x", nullptr, nullptr, nullptr, &number), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
  // Deleting B takes its subkeys along but leaves the parent.
  HKEY a = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"A", 0, 0, &a), ERROR_SUCCESS);
  RegCloseKey(a);
}

TEST(Registry, TheStoreIsTextAPersonCanEdit) {
  hu::TempDeviceRoot root;
  // The seed mixes what hand-edited files contain: a comment, CR LF and LF line ends, a key with
  // the full root name, capital hex digits, escaped quotes and backslashes, UTF-8 text, and a line
  // that means nothing. The good lines around that one must still be read.
  SeedStore(root,
            "; seeded by hand\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravelt\\TRUMO\\TQV]\r\n"
            "\"EolLogEnabled\"=dword:0000000A\r\n"
            "\"Path\"=\"C:\\\\a \\\"b\\\" \xC3\xA9\"\r\n"
            "\"Blob\"=hex:01,ff,00\r\n"
            "this line is not understood\r\n"
            "[Harbinet]\n"
            "\"language\"=\"de\"\n");
  DWORD number = 0;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\TRUMO\\TQV", L"EolLogEnabled", number),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 10u);
  std::wstring text;
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\TRUMO\\TQV", L"Path", text), ERROR_SUCCESS);
  // The escapes are undone, and the two UTF-8 bytes C3 A9 become the single character U+00E9.
  EXPECT_EQ(text, L"C:\\a \"b\" \u00e9");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\TRUMO\\TQV", 0, 0, &k), ERROR_SUCCESS);
  BYTE blob[8];
  DWORD type = 0, size = sizeof blob;
  EXPECT_EQ(RegQueryValueExW(k, L"Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(blob[1], 0xFF);
  RegCloseKey(k);

  // A change rewrites the file in the same form; text without terminator
  // keeps its exact bytes.
  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Harbinet", L"language", L"fr"), ERROR_SUCCESS);
  // The last argument leaves the terminator out. Quoted text stands for a terminated string, so
  // this value is stored as bytes instead: hex(1) is REG_SZ, and 31,00,2e,00,37,00 are the six
  // bytes of "1.7".
  ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Harbinet", L"Version", L"1.7", false), ERROR_SUCCESS);
  std::string stored = StoreText(root);
  // The rewrite keeps the order and content of values it did not touch, but normalises the form:
  // the root name is dropped, hex digits are lower case and lines end in LF.
  EXPECT_NE(stored.find("[SOFTWARE\\Ostravelt\\TRUMO\\TQV]\n\"EolLogEnabled\"=dword:0000000a\n"
                        "\"Path\"=\"C:\\\\a \\\"b\\\" \xC3\xA9\"\n\"Blob\"=hex:01,ff,00\n"),
            std::string::npos)
      << stored;
  EXPECT_NE(stored.find("[Harbinet]\n\"language\"=\"fr\"\n\"Version\"=hex(1):31,00,2e,00,37,00\n"), std::string::npos)
      << stored;
  // The temporary file of the rewrite must not be left beside the store.
  EXPECT_FALSE(fs::exists(root / "registry/HKLM.reg.~new"));

  // A hand edit after that is seen by the next call.
  SeedStore(root, "[Harbinet]\n\"language\"=\"it\"\n");
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"Harbinet", L"language", text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"it");
}

// A type that does not fit 32 bits makes its line unreadable: skipped like
// any other, while the rest of the file reads back. Types are hexadecimal
// both ways, so a rewritten file keeps them.
TEST(Registry, LinesWithTypesBeyond32BitsAreSkippedAndTypesKeepTheirNumber) {
  hu::TempDeviceRoot root;
  // "Cut" has the type 0x100000001, which would turn into 1, a string, if its upper bits were
  // simply lost. "Sixteen" has nine digits but the value 0x10, so the value decides and not the
  // number of digits.
  SeedStore(root,
            "@=hex(11111111111111111):\n"
            "[Keep]\n"
            "\"Before\"=dword:0000000a\n"
            "\"Cut\"=hex(100000001):01,02\n"
            "\"Sixteen\"=hex(000000010):05\n"
            "\"After\"=\"still here\"\n");
  DWORD number = 0;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"Keep", L"Before", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 10u);
  std::wstring text;
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"Keep", L"After", text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"still here");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Keep", 0, 0, &k), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(k, L"Cut", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null name asks for the default value, written "@" in the file. The line stood before the
  // first key and would belong to the root, had it been readable.
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(k, L"Sixteen", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 16u);

  // Rewritten and read again (as another process would), the type stays 16.
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Keep", L"Touched", 1), ERROR_SUCCESS);
  const std::string stored = StoreText(root);
  // Written as hex(10). A decimal 16 here would be read back as 0x16, which is 22.
  EXPECT_NE(stored.find("\"Sixteen\"=hex(10):05\n"), std::string::npos) << stored;
  // The added comment changes the file, so the next query has to take the type from the new text.
  // The open key handle stays usable across the edit.
  SeedStore(root, stored + "; edited\n");
  EXPECT_EQ(RegQueryValueExW(k, L"Sixteen", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 16u);
  RegCloseKey(k);
}

// Three writers change one key at the same time. Each change rewrites the shared file, so a writer
// that started from an outdated copy would erase values of the others.
TEST(Registry, ProcessesShareOneRegistryWithoutLosingWrites) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Test\\Multi", L"mine", 99), ERROR_SUCCESS);
  hu_test::Child a = hu_test::StartChild({"reg-set-many", "a", "40"});
  hu_test::Child b = hu_test::StartChild({"reg-set-many", "b", "40"});
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  // Runs while the children may still be writing; their "done" lines are read afterwards so that
  // the writes overlap.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Test\\Multi", L"p" + std::to_wstring(i), i), ERROR_SUCCESS);
  EXPECT_EQ(hu_test::ReadLine(a, 20000), "done\n");
  EXPECT_EQ(hu_test::ReadLine(b, 20000), "done\n");
  EXPECT_EQ(hu_test::EndOf(hu_test::Reap(a)), "exit 0");
  EXPECT_EQ(hu_test::EndOf(hu_test::Reap(b)), "exit 0");

  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Test\\Multi", 0, 0, &k), ERROR_SUCCESS);
  DWORD count = 0;
  // The first index that fails gives the number of values.
  for (;; ++count) {
    wchar_t name[16];
    DWORD chars = 16;
    if (RegEnumValueW(k, count, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
  }
  // The value set at the start, 40 from each child and 20 from this process: 101. A smaller count
  // means a lost write.
  EXPECT_EQ(count, 1u + 40u + 40u + 20u);
  DWORD number = 0;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"Test\\Multi", L"b39", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 39u);
  RegCloseKey(k);
}

// Kills a process that keeps rewriting one large value, then checks that the store can be read and
// holds one complete version.
TEST(Registry, AWriterKilledMidWriteLeavesTheOldOrTheNewValue) {
  hu::TempDeviceRoot root;
  for (int round = 0; round < 3; ++round) {
    hu_test::Child churn = hu_test::StartChild({"reg-churn"});
    ASSERT_GT(churn.pid, 0);
    ASSERT_EQ(hu_test::ReadLine(churn, 20000), "ready\n");
    // Waits of 20, 57 and 94 milliseconds make the kills hit different moments of the rewriting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
    kill(churn.pid, SIGKILL);
    hu_test::Reap(churn);

    std::wstring text;
    ASSERT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"Test\\Churn", L"Big", text), ERROR_SUCCESS);
    ASSERT_EQ(text.size(), 20000u);
    // A whole value repeats one character 20000 times, so a mix of two versions would show up as a
    // second character.
    EXPECT_EQ(text.find_first_not_of(text[0]), std::wstring::npos);
  }
}

// A store in the way: the registry reads as empty, says so once, and
// refuses writes rather than replace what it could not read.
struct UnreadableStore {
  // Becomes the last part of the test's name, for which googletest accepts letters and digits.
  const char* name;
  // Puts the obstacle at the store's path. The folder around it exists already, the path itself
  // does not.
  void (*make)(const fs::path& store);
  // The code a write must return; it differs with the kind of obstacle, while reads give
  // ERROR_FILE_NOT_FOUND in all cases.
  LONG writeError;
};

class UnreadableRegistry : public ::testing::TestWithParam<UnreadableStore> {};

TEST_P(UnreadableRegistry, ReadsAsEmptyWithOneDebugLineAndWritesFailWithTheirCode) {
  hu::TempDeviceRoot root;
  const fs::path store = root / "registry/HKLM.reg";
  fs::create_directories(store.parent_path());
  GetParam().make(store);
  // Permission bits do not stop the superuser, so that case would prove nothing; the folder case
  // still runs. The error code is compared first, which keeps is_regular_file away from the
  // looping link, where it would throw.
  if (geteuid() == 0 && GetParam().writeError == ERROR_ACCESS_DENIED && fs::is_regular_file(store)) {
    GTEST_SKIP() << "the superuser reads any file";
  }
  // Started before the first registry call, because the message comes once and would otherwise be
  // missed.
  hu::DebugCapture::Start();
  DWORD number = 7;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"Test\\Probe", L"Value", number), ERROR_FILE_NOT_FOUND);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Test", 0, 0, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Test\\Probe", L"Value", 1), GetParam().writeError);
  // Read again after the refused write: the value must not appear to exist in this process either.
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"Test\\Probe", L"Value", number), ERROR_FILE_NOT_FOUND);
  const std::vector<hu::DebugLine> lines = hu::DebugCapture::Lines();
  hu::DebugCapture::Stop();
  // Four registry calls have met the obstacle by now, yet there is one line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find(L"HKLM.reg cannot be read"), std::wstring::npos);

  // Another program on that root starts, reads and is refused the write.
  hu_test::Child child = hu_test::StartChild({"reg-read-write"});
  ASSERT_GT(child.pid, 0);
  // The 2 is ERROR_FILE_NOT_FOUND from the child's read, followed by the same write code this
  // process got.
  EXPECT_EQ(hu_test::ReadLine(child, 20000),
            "read 2 write " + std::to_string(GetParam().writeError) + "\n");
  const hu_test::Ending ending = hu_test::Finish(child);
  EXPECT_EQ(ending.how, "exit 0") << ending.lastLines;
  // The child's debug output is not seen by the capture here, so its message is looked up in the
  // log file below the root. It has to report the obstacle itself.
  std::ifstream log(root / ".sim/debug/child_files.log");
  // The extra parentheses around the first iterator keep the line from being taken for a function
  // declaration.
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("HKLM.reg cannot be read"), std::string::npos) << logged;
  // What was in the way is still there.
  EXPECT_TRUE(fs::exists(fs::symlink_status(store)));
}

// Each case blocks the store in another way, and the last argument turns its name into the test's
// name.
INSTANTIATE_TEST_SUITE_P(
    Store, UnreadableRegistry,
    ::testing::Values(
        UnreadableStore{"AFolder", [](const fs::path& s) { fs::create_directory(s); }, ERROR_ACCESS_DENIED},
        UnreadableStore{"NoReadPermission",
                        [](const fs::path& s) {
                          // A valid store with the value 5, so a registry that managed to read it
                          // would return success instead of "not found". The permissions can go
                          // only after the content has been written.
                          std::ofstream(s) << "[Test\\Probe]\n\"Value\"=dword:00000005\n";
                          fs::permissions(s, fs::perms::none);
                        },
                        ERROR_ACCESS_DENIED},
        // A link to itself: the name is taken, yet nothing can be opened.
        UnreadableStore{"ALoopOfLinks", [](const fs::path& s) { fs::create_symlink(s.filename(), s); },
                        ERROR_GEN_FAILURE}),
    [](const ::testing::TestParamInfo<UnreadableStore>& info) { return std::string(info.param.name); });

}  // namespace
