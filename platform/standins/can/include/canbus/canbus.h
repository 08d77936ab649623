// The canbus tool as a C++ API for tests: put records on a bus, read what
// the buses carried, replay a candump log. The `canbus` program is a thin
// command line over these. Everything works on the current device root.
// Thread-safe.
#pragma once

#include <canbus/candump.h>
#include <canbus/ring.h>

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace hu::can {

// Puts one record on `bus` (origin Inject, or Replay), reaching every
// process attached to it, this one included. False when the bus cannot be
// opened or the frame is too long.
bool Inject(Bus bus, const FrameText& frame, Origin origin = Origin::Inject);

// The bus's candump lines so far (without newlines); `sentOnly`: only the
// records that programs sent through a driver (" T").
std::vector<std::string> DumpLines(Bus bus, bool sentOnly);

// Prints the bus's lines to `out`; with `follow` keeps printing new ones as
// they come until `timeoutMs` of host time passed (0: without end).
void Dump(Bus bus, bool sentOnly, bool follow, int timeoutMs, std::ostream& out);

struct ReplayOptions {
  InterfaceMap map = DefaultInterfaceMap();
  double speed = 1.0;  // layer time runs k times through the log's offsets
};

// Validates the whole log, then puts record i on its bus at start +
// offset_i / speed of layer time. Answers the exit code of `canbus replay`:
// 0 played, 1 the file or a bus could not be opened, 2 a malformed line
// (nothing played; "<file>:<line>: <reason>" on `err`). Unmapped lines are
// counted and transfer warnings written on `err`.
int Replay(const std::filesystem::path& file, const ReplayOptions& options, std::ostream& err);

}  // namespace hu::can
