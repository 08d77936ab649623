// Loads the module named on the command line and exits without freeing
// it, so the layer's exit-time detach can be observed. Exit 0 when loaded.
#include <platform/modules.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return LoadLibraryA(argv[1]) ? 0 : 1;
}
