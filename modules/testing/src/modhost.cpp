// modhost <script>: runs a module test script on the harness's host and
// writes the transcript to stdout. The device root is HEADUNIT_ROOT when it
// is set, else a fresh folder under the temporary folder, named on stderr
// and kept for a look afterwards.
#include <modhost/script.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <script>\n", argv[0]);
    return 2;
  }
  std::ifstream script(argv[1]);
  if (!script) {
    std::fprintf(stderr, "modhost: cannot read %s\n", argv[1]);
    return 2;
  }
  const char* given = std::getenv("HEADUNIT_ROOT");
  if (given == nullptr || *given == '\0') {
    const auto temp = std::filesystem::temp_directory_path() / "modhost-XXXXXX";
    std::string pattern = temp.string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("modhost: mkdtemp");
      return 2;
    }
    setenv("HEADUNIT_ROOT", pattern.c_str(), 1);
    std::fprintf(stderr, "modhost: device root %s\n", pattern.c_str());
  }
  int result;
  {
    modhost::ModuleHost host;
    if (!host.Error().empty()) {
      std::fprintf(stderr, "modhost: %s\n", host.Error().c_str());
      return 1;
    }
    result = modhost::RunScript(host, script, std::cout, std::cerr);
  }
  std::cout.flush();
  return result;
}
