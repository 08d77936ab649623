// Helper process of the file and registry tests. Commands:
//   atomic-hang <device path> <text>: writes <text> through an AtomicFile,
//     prints "ready" and waits to be killed before Commit.
//   reg-set-many <prefix> <count>: sets DWORDs "<prefix><i>" = i under
//     "Test\Multi", one call each, then prints "done".
//   reg-churn: rewrites "Test\Churn" "Big" with 20000 copies of one letter,
//     the next letter each time, printing "ready" after the first; runs
//     until killed.
//   reg-read-write: reads "Test\Probe" "Value", then writes it, and prints
//     "read <code> write <code>".
#include <platform/atomic_file.h>
#include <platform/registry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::wstring Wide(const char* s) { return std::wstring(s, s + std::strlen(s)); }

int AtomicHang(const char* path, const char* text) {
  hu::AtomicFile file(Wide(path));
  if (!file.IsOpen() || !file.Write(text, std::strlen(text))) return 2;
  std::fflush(file.Stream());
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}

int RegSetMany(const char* prefix, int count) {
  for (int i = 0; i < count; ++i) {
    std::wstring name = Wide(prefix) + std::to_wstring(i);
    if (hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Test\\Multi", name, static_cast<DWORD>(i)) != ERROR_SUCCESS) return 3;
  }
  std::printf("done\n");
  return 0;
}

int RegChurn() {
  for (int i = 0;; ++i) {
    std::wstring text(20000, static_cast<wchar_t>(L'a' + i % 26));
    if (hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Test\\Churn", L"Big", text) != ERROR_SUCCESS) return 3;
    if (i == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}

int RegReadWrite() {
  DWORD value = 0;
  const LONG read = hu::RegReadDword(HKEY_LOCAL_MACHINE, L"Test\\Probe", L"Value", value);
  const LONG write = hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"Test\\Probe", L"Value", 1);
  std::printf("read %ld write %ld\n", static_cast<long>(read), static_cast<long>(write));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "atomic-hang") == 0) return AtomicHang(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "reg-set-many") == 0) return RegSetMany(argv[2], std::atoi(argv[3]));
  if (argc == 2 && std::strcmp(argv[1], "reg-churn") == 0) return RegChurn();
  if (argc == 2 && std::strcmp(argv[1], "reg-read-write") == 0) return RegReadWrite();
  std::fprintf(stderr,
               "usage: child_files atomic-hang <path> <text> | reg-set-many <prefix> <n> | reg-churn | "
               "reg-read-write\n");
  return 64;
}
