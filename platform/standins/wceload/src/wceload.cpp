// wceload: the CAB installer stand-in. Its one argument is the quoted
// device path of a cabinet; exit code 0 when installed, 1 on any failure.
// For tests, <root>/.sim/wceload/exit-code (when present: nothing is
// extracted, that code is returned) and delay-ms (sleep on the layer
// clock before exiting); every call is journalled to calls.log there.
#include "cabinet.h"

#include <platform/clock.h>
#include <platform/paths.h>
#include <platform/root.h>
#include <platform/text.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

// The number a control file holds, when it exists.
std::optional<long> ControlNumber(const char* name) {
  std::ifstream in(hu::SimFolder("wceload") / name);
  long value = 0;
  if (!in || !(in >> value)) return std::nullopt;
  return value;
}

void Journal(const std::string& argument, int code, const std::string& note) {
  std::ofstream(hu::SimFolder("wceload") / "calls.log", std::ios::app)
      << "wceload " << argument << " -> " << code << (note.empty() ? "" : " (" + note + ")") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string argument = argc == 2 ? argv[1] : std::string();
  int code = 1;
  std::string note;
  if (const auto forced = ControlNumber("exit-code")) {
    code = static_cast<int>(*forced);
    note = "exit-code";
  } else if (argc != 2 || Unquoted(argument).empty()) {
    note = "usage: wceload \"<cabinet>\"";
  } else {
    code = wceload::InstallCabinet(hu::MapDevicePath(Unquoted(argument)), note) ? 0 : 1;
  }
  Journal(argument, code, note);
  if (const auto delay = ControlNumber("delay-ms"); delay && *delay > 0) Sleep(static_cast<DWORD>(*delay));
  return code;
}
