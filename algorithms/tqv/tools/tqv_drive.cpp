// tqv_drive: runs the base drive through TQV_Pelmaris_DLL and prints what
// the library returns.
//
//   tqv_drive --steps N [--every K] [--map M1] [--set FROM-TO:INPUT=VALUE]...
//
// --map M1 sets the test engine map M1 before TQV_Initialize.
// Prints "step;G0;...;G14" every K steps (and for the last step), then the
// mission list, the end-of-mission list and the end-of-mission tau list of
// the last step, one line each. Exits 1 when an export answers other than
// expected, 2 on a wrong command line.
#include "drive_script.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tqv::drive::Value;


struct InputChange {
  int from, to, input;
  double value;
};

int Usage() {
  std::fprintf(stderr,
               "usage: tqv_drive --steps N [--every K] [--map M1] "
               "[--set FROM-TO:INPUT=VALUE]...\n");
  return 2;
}

bool ParseInt(const std::string& s, int& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

bool ParseChange(const std::string& s, InputChange& c) {
  const size_t dash = s.find('-');
  const size_t colon = s.find(':');
  const size_t equals = s.find('=');
  if (dash == std::string::npos || colon == std::string::npos || equals == std::string::npos ||
      !(dash < colon && colon < equals))
    return false;
  if (!ParseInt(s.substr(0, dash), c.from) ||
      !ParseInt(s.substr(dash + 1, colon - dash - 1), c.to) ||
      !ParseInt(s.substr(colon + 1, equals - colon - 1), c.input))
    return false;
  const std::string value = s.substr(equals + 1);
  char* end = nullptr;
  c.value = std::strtod(value.c_str(), &end);
  return !value.empty() && *end == '\0' && c.input >= 0 && c.input < tqv::drive::kInputs &&
         c.from <= c.to;
}

// Shortest text that reads back as the same double.
std::string Format(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("?");
}

// One line: the head, then each element's value after a ";".
void PrintList(const std::string& head, const std::vector<VarX>& list) {
  std::string line = head;
  for (const VarX& v : list) {
    line.push_back(';');
    line.append(Format(Value(v)));
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 0;
  int every = 0;
  std::vector<InputChange> changes;
  bool mapM1 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--steps") {
      if (!ParseInt(value, steps) || steps < 1) return Usage();
    } else if (arg == "--every") {
      if (!ParseInt(value, every) || every < 1) return Usage();
    } else if (arg == "--map") {
      if (value != "M1") return Usage();
      mapM1 = true;
    } else if (arg == "--set") {
      InputChange c{};
      if (!ParseChange(value, c)) return Usage();
      changes.push_back(c);
    } else {
      return Usage();
    }
  }
  if (steps < 1) return Usage();

  tqv::drive::LoadedLibrary library;
  std::string error;
  if (!library.Load(error)) {
    std::fprintf(stderr, "tqv_drive: %s\n", error.c_str());
    return 1;
  }
  tqv::drive::DriveScript script(library.exports());
  if (mapM1) script.pqm = tqv::drive::TestMapM1();
  const bool ran =
      script.Start() && script.RunTo(steps, [&](int step, tqv::drive::Inputs& in) {
        for (const InputChange& c : changes)
          if (step >= c.from && step <= c.to) in.Set(c.input, c.value);
      });
  if (!ran) {
    std::fprintf(stderr, "tqv_drive: %s\n", script.error().c_str());
    return 1;
  }
  for (int k = 1; k <= steps; ++k)
    if ((every > 0 && k % every == 0) || k == steps) PrintList(std::to_string(k), script.at(k).global);
  const tqv::drive::StepLists& last = script.at(steps);
  PrintList("mission", last.mission);
  PrintList("end-of-mission", last.endMission);
  PrintList("tau", last.tau);
  return 0;
}
