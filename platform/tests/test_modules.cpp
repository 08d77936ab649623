/*
 * Checks the Win32-style module calls (loading, freeing, lookup of handles, exports and resources)
 * against small shared libraries kept in a "modules" folder beside the test program. The fixture
 * gives a test its own device root and points the loader at that folder through environment
 * variables. The libraries write their attach and detach lines to dllmain.log in the root, and the
 * tests compare that text with what loads and frees should have caused. Loads are counted within
 * the process, so a test has to free as often as it loads, or a later test would meet a library
 * that is still there.
 */
#include <platform/kernel.h>
#include <platform/modules.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Resolves the running binary through /proc, so the libraries are found whatever the current
// directory is.
fs::path ModuleFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "modules"; }

// A file that cannot be opened reads as an empty string, so a missing dllmain.log shows up as a
// failed comparison, not as an exception.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // The optional keeps "was unset" apart from "was set to an empty value". Scopes for the same
    // variable may nest: the inner one ends first and puts back the outer one's value.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class ModulesTest : public ::testing::Test {
 protected:
  hu::TempDeviceRoot root_;
  // Tests that need another search path nest a second ScopedEnv over this one.
  ScopedEnv libpath_{"HEADUNIT_LIBPATH", ModuleFolder().string()};
  // Overrides whatever list the calling shell may have set, so exports are hidden only where a
  // test asks for it.
  ScopedEnv hidden_{"HEADUNIT_HIDE_EXPORTS", ""};
};

using IntFn = int (*)();
using IntIntFn = int (*)(int);

TEST_F(ModulesTest, LoadsByCeNameSharesAndUnloadsAtZeroWithAttachAndDetach) {
  HMODULE a = LoadLibraryW(L"Module_Alpha.DLL");
  ASSERT_NE(a, nullptr);
  EXPECT_LT(reinterpret_cast<uintptr_t>(a), 0x80000000u) << "survives a 32-bit field";
  EXPECT_EQ(reinterpret_cast<IntFn>(GetProcAddress(a, "AlphaAnswer"))(), 42);
  // Other case and no extension, yet the same handle: this is the second reference.
  EXPECT_EQ(LoadLibraryA("module_alpha"), a);
  // Looking a handle up adds no reference, so the two frees below match the two loads.
  EXPECT_EQ(GetModuleHandleW(L"MODULE_ALPHA.dll"), a);

  ASSERT_TRUE(FreeLibrary(a));
  // The single attach line also shows that the second load did not attach again.
  EXPECT_EQ(ReadFile(root_ / "dllmain.log"), "attach self\n") << "still referenced once";
  ASSERT_TRUE(FreeLibrary(a));
  EXPECT_EQ(ReadFile(root_ / "dllmain.log"), "attach self\ndetach self\n");
  EXPECT_EQ(GetModuleHandleW(L"module_alpha.dll"), nullptr);
  // The count is already at zero, so the handle is no longer accepted.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), 6u);
}

TEST_F(ModulesTest, RefusedAttachIsDetachedUnloadedAndFailsWith1114) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(L"module_refuse.dll"), nullptr);
  EXPECT_EQ(GetLastError(), 1114u);
  // The refused library is told to detach before it is dropped, hence two lines for a load that
  // failed.
  EXPECT_EQ(ReadFile(root_ / "dllmain.log"), "refuse attach\ndetach\n");
  EXPECT_EQ(GetModuleHandleW(L"module_refuse.dll"), nullptr);
}

TEST_F(ModulesTest, LoadsByDevicePathIgnoringCaseAndReportsItsCePath) {
  // The "empty" folder is not created, so the load below can succeed only through the device path.
  ScopedEnv noLibPath("HEADUNIT_LIBPATH", (root_ / "empty").string());
  fs::create_directories(root_ / "user/Apps");
  fs::copy_file(ModuleFolder() / "libmodule_alpha.so", root_ / "user/Apps/libmodule_alpha.so");

  // Wrong case and a doubled separator must still reach user/Apps/libmodule_alpha.so.
  HMODULE a = LoadLibraryW(L"\\USER\\apps\\\\Module_Alpha.dll");
  ASSERT_NE(a, nullptr);
  wchar_t path[260];
  EXPECT_EQ(GetModuleFileNameW(a, path, 260), 27u);
  EXPECT_STREQ(path, L"\\user\\Apps\\module_alpha.dll");

  wchar_t small[8];
  // A short buffer returns its own size: 7 characters and the terminator fill all 8 places.
  EXPECT_EQ(GetModuleFileNameW(a, small, 8), 8u);
  EXPECT_EQ(GetLastError(), 122u);
  EXPECT_STREQ(small, L"\\user\\A");
  EXPECT_TRUE(FreeLibrary(a));
}

TEST_F(ModulesTest, MissingLibraryFailsWith126) {
  ScopedEnv noLibPath("HEADUNIT_LIBPATH", (root_ / "empty").string());
  fs::create_directories(root_ / "user");
  // A bare name, a full path, a library that exists but lies off the search path, and a name with
  // nothing before its extension.
  for (const wchar_t* name : {L"nosuch.dll", L"\\user\\nosuch.dll", L"module_alpha.dll", L".dll"}) {
    // Cleared on each pass, so an error left by the previous name cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name), nullptr) << "name " << fs::path(name).string();
    EXPECT_EQ(GetLastError(), 126u) << "name " << fs::path(name).string();
  }
}

// The loader also searches beside the program, so only the list can make a
// library that is there look missing; it names base names, read at each call.
TEST_F(ModulesTest, HiddenLibrariesFailWith126AsIfTheirFilesWereMissing) {
  fs::create_directories(root_ / "user");
  fs::copy_file(ModuleFolder() / "libmodule_alpha.so", root_ / "user/libmodule_alpha.so");
  // The same binary under a second name serves as the control that no row may hide.
  fs::copy_file(ModuleFolder() / "libmodule_alpha.so", root_ / "user/libmodule_beta.so");
  // Entries match the whole base name, ignoring case and extension: "module_alpha.exe" hides the
  // library, while the shorter "module_alph" and the on-disk name "libmodule_alpha.so" do not.
  struct Row {
    const char* list;
    bool hidden;
  } rows[] = {
      {"module_alpha", true}, {"Other, MODULE_ALPHA.DLL", true}, {"module_alpha.exe", true},
      {"", false},            {"module_alph", false},            {"libmodule_alpha.so", false},
  };
  for (const Row& r : rows) {
    ScopedEnv hide("HEADUNIT_HIDE_LIBRARIES", r.list);
    // The list has to work for the search by bare name and for a full device path alike.
    for (const wchar_t* name : {L"Module_Alpha.dll", L"\\user\\module_alpha.dll"}) {
      SetLastError(0);
      HMODULE a = LoadLibraryW(name);
      EXPECT_EQ(a == nullptr, r.hidden) << "list '" << r.list << "' name " << fs::path(name).string();
      if (a) {
        // Freed at once, so the next load has to look for the file again instead of finding the
        // library already loaded.
        EXPECT_TRUE(FreeLibrary(a));
      } else {
        EXPECT_EQ(GetLastError(), 126u) << "list '" << r.list << "'";
      }
    }
    HMODULE other = LoadLibraryW(L"\\user\\module_beta.dll");
    EXPECT_NE(other, nullptr) << "list '" << r.list << "' hides only what it names";
    if (other) {
      EXPECT_TRUE(FreeLibrary(other));
    }
  }
}

TEST_F(ModulesTest, ExportsByNameAndOrdinalOnlyOfTheModuleItself) {
  // Entries are module:export. The first names another module, so AlphaAnswer stays visible here;
  // the second matches despite its case and extension.
  ScopedEnv hide("HEADUNIT_HIDE_EXPORTS", "Other:AlphaAnswer,MODULE_ALPHA.dll:AlphaTwice");
  HMODULE a = LoadLibraryW(L"module_alpha.dll");
  ASSERT_NE(a, nullptr);
  // An ordinal travels as a small integer in place of the name pointer.
  auto ord = [](int n) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(n)); };

  EXPECT_EQ(reinterpret_cast<IntFn>(GetProcAddressW(a, L"AlphaAnswer"))(), 42);
  EXPECT_EQ(reinterpret_cast<IntFn>(GetProcAddress(a, ord(1)))(), 42);
  // The last row matters because a plain dlsym on a library handle also searches the libraries it
  // depends on; the lookup must answer for the module alone.
  struct Miss {
    const char* what;
    LPCSTR name;
  } misses[] = {
      {"hidden by name", "AlphaTwice"},
      {"hidden through its ordinal", ord(7)},
      {"ordinal naming an undefined symbol", ord(9)},
      {"ordinal not in the table", ord(3)},
      {"unknown name", "AlphaNothing"},
      {"a dependency's export", "LoadLibraryW"},
  };
  for (const Miss& m : misses) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(a, m.name), nullptr) << m.what;
    EXPECT_EQ(GetLastError(), 127u) << m.what;
  }
  EXPECT_TRUE(FreeLibrary(a));

  // With the list emptied, ordinal 7 resolves again: AlphaTwice(21) gives 42.
  ScopedEnv unhide("HEADUNIT_HIDE_EXPORTS", "");
  a = LoadLibraryW(L"module_alpha.dll");
  EXPECT_EQ(reinterpret_cast<IntIntFn>(GetProcAddress(a, ord(7)))(21), 42);
  EXPECT_TRUE(FreeLibrary(a));
}

TEST_F(ModulesTest, ModuleHandlesOfProgramLinkedLibraryAndUnknownNames) {
  HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_LT(reinterpret_cast<uintptr_t>(program), 0x80000000u);
  EXPECT_EQ(GetModuleHandleW(L"platform_modules.exe"), program);
  HMODULE layer = GetModuleHandleW(L"platform.dll");
  EXPECT_NE(layer, nullptr);
  EXPECT_NE(layer, program);
  // An address inside a library leads back to the same handle that its name gives.
  EXPECT_EQ(hu::ModuleOfAddress(reinterpret_cast<const void*>(&LoadLibraryW)), layer);
  SetLastError(0);
  // Asking for a handle does not load the library. This relies on earlier tests having freed their
  // references.
  EXPECT_EQ(GetModuleHandleW(L"module_alpha.dll"), nullptr);
  EXPECT_EQ(GetLastError(), 126u);
}

TEST_F(ModulesTest, ProgramFileNameUsesTheCodeBaseOutsideTheRoot) {
  // Forward slashes become backslashes, and a separator is added before the program name where the
  // code base lacks one.
  struct Row {
    const char* codeBase;  // nullptr: unset
    const wchar_t* expected;
  } rows[] = {
      {nullptr, L"\\Windows\\platform_modules.exe"},
      {"\\user\\DUNVEL\\Apps\\MMI\\", L"\\user\\DUNVEL\\Apps\\MMI\\platform_modules.exe"},
      {"/Program Files/MMI", L"\\Program Files\\MMI\\platform_modules.exe"},
  };
  for (const Row& r : rows) {
    ScopedEnv codeBase("HEADUNIT_CODEBASE", r.codeBase ? r.codeBase : "");
    wchar_t path[260];
    DWORD n = GetModuleFileNameW(nullptr, path, 260);
    EXPECT_EQ(n, wcslen(r.expected));
    EXPECT_STREQ(path, r.expected);
  }
}

// A library freed while a thread of its own still runs stays mapped: the
// thread, released after the unload, returns through the library's code
// and ends with its own exit code.
TEST_F(ModulesTest, ALibraryWhoseThreadStillRunsStaysMappedAfterItsLastFree) {
  HMODULE module = LoadLibraryW(L"module_linger.dll");
  ASSERT_NE(module, nullptr);
  auto start = reinterpret_cast<HANDLE (*)(HANDLE)>(GetProcAddressA(module, "StartLingering"));
  ASSERT_NE(start, nullptr);
  // Manual reset and initially unset, so the thread can be held until after the free.
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = start(release);
  ASSERT_NE(thread, nullptr);
  // Drops the only reference while the thread still needs the library's code; unmapping it here
  // would crash the thread on its way out.
  EXPECT_TRUE(FreeLibrary(module));
  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
  CloseHandle(release);
}

TEST_F(ModulesTest, ModulesStillLoadedAreDetachedAtProcessExit) {
  // A separate program is needed because the detach under test happens when a process ends.
  fs::path child = hu::TestProgram("child_modules");
  pid_t pid = fork();
  if (pid == 0) {
    execl(child.c_str(), child.c_str(), "module_alpha.dll", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers inherited from the test program,
    // and 127 fails the status check below.
    _exit(127);
  }
  int status = 0;
  // Waiting first ensures that the child has finished writing before the log is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(root_ / "dllmain.log"), "attach self\ndetach self\n");
}

}  // namespace

namespace {

std::string ResourceBytes(HMODULE module, HRSRC res) {
  auto* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
  // The length comes from the resource, since the data may hold zero bytes. The marker text keeps
  // a null pointer apart from a resource of size zero.
  return data ? std::string(data, SizeofResource(module, res)) : std::string("<no data>");
}

std::string DataFile(const char* name) {
  return ReadFile(fs::path(HU_TEST_DATA_DIR) / name);
}

TEST_F(ModulesTest, ResourcesByNumberAndNameOfModuleAndProgram) {
  HMODULE a = LoadLibraryW(L"module_alpha.dll");
  ASSERT_NE(a, nullptr);
  // "#101" is the text form of number 101, and names and types ignore case. A null module and the
  // program's own handle must find the same resource.
  struct Row {
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    const char* file;
  } rows[] = {
      {a, MAKEINTRESOURCE(101), L"XAML", "alpha_page.xaml"},
      {a, L"#101", L"xaml", "alpha_page.xaml"},
      {a, L"images/btn.png", L"Xaml_Resource", "btn.png"},
      {a, L"EMPTY", MAKEINTRESOURCE(10), "empty.bin"},
      {nullptr, MAKEINTRESOURCE(2), L"ACCEL", "accel.bin"},
      {GetModuleHandleW(nullptr), L"#2", L"accel", "accel.bin"},
  };
  for (const Row& r : rows) {
    HRSRC res = FindResourceW(r.module, r.name, r.type);
    ASSERT_NE(res, nullptr) << r.file;
    EXPECT_EQ(ResourceBytes(r.module, res), DataFile(r.file)) << r.file;
  }
  ASSERT_TRUE(FreeLibrary(a));
}

TEST_F(ModulesTest, MissingResourcesFailWithTheirReason) {
  HMODULE a = LoadLibraryW(L"module_alpha.dll");
  ASSERT_NE(a, nullptr);
  // The type is looked up first: 1813 when the module has no such type, 1814 when it has the type
  // but not the name. "101" without "#" is a name, so it does not match number 101.
  struct Row {
    const char* what;
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } rows[] = {
      {"unknown number", a, MAKEINTRESOURCE(102), L"XAML", 1814},
      {"name given as number", a, L"101", L"XAML", 1814},
      {"unknown type", a, MAKEINTRESOURCE(101), L"XAML_SHELL", 1813},
      {"the program's resource in the module", a, MAKEINTRESOURCE(2), L"ACCEL", 1813},
      {"the module's resource in the program", nullptr, MAKEINTRESOURCE(101), L"XAML", 1813},
  };
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(r.module, r.name, r.type), nullptr) << r.what;
    EXPECT_EQ(GetLastError(), r.error) << r.what;
  }
  ASSERT_TRUE(FreeLibrary(a));
  SetLastError(0);
  // The old handle serves only as a value here; the lookup must refuse it, not read resources that
  // went with the module.
  EXPECT_EQ(FindResourceW(a, MAKEINTRESOURCE(101), L"XAML"), nullptr) << "withdrawn with the module";
  EXPECT_EQ(GetLastError(), 1812u);
}

}  // namespace
