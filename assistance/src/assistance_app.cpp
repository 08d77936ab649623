// The application object: start-up, the head unit's messages, the worker,
// the timers and the service's switching.
#include <assistance/assistance_app.h>

#include <platform/debug.h>
#include <platform/format.h>

#include <cstdarg>

namespace {
std::atomic<AssistanceApp*> g_instance{nullptr};
}  // namespace

AssistanceApp::AssistanceApp() {
  g_instance = this;
}

AssistanceApp::~AssistanceApp() {
  AssistanceApp* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

AssistanceApp* AssistanceApp::Instance() { return g_instance.load(); }

void AssistanceApp::DebugLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = hu::ms_vformat(format, args);
  va_end(args);
  std::string line = hu::ms_format("[PVN] %s\r\n", text.c_str());
  OutputDebugString(hu::AcpToWide(line).c_str());
}

int AssistanceApp::Run(HINSTANCE) {
  LoadAssistanceConfig();
  // The rest of the start-up comes with the page and the message window.
  return 255;
}
