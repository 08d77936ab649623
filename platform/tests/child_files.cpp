// Helper process of the file and registry tests. Commands:
//   atomic-hang <device path> <text>: writes <text> through an AtomicFile,
//     prints "ready" and waits to be killed before Commit.
#include <platform/atomic_file.h>

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "atomic-hang") == 0) return AtomicHang(argv[2], argv[3]);
  std::fprintf(stderr, "usage: child_files atomic-hang <path> <text>\n");
  return 64;
}
