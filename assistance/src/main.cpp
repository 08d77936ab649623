// Parvanet: the roadside-assistance program. The application object is
// made first thing here, not as a static initialiser, so a test can build
// one of its own.
#include <assistance/assistance_app.h>

#include <platform/modules.h>

int main() {
  AssistanceApp app;
  return app.Run(GetModuleHandle(static_cast<LPCWSTR>(nullptr)));
}
