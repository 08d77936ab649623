// canbus: puts frames on our CAN buses, shows what they carried and replays
// candump logs.
//   canbus inject <bus> <ID>#<hex>
//   canbus dump <bus> [--sent] [--follow] [--timeout ms]
//   canbus replay <file> [--map can0=hs1,can1=hs2,can2=ls] [--speed k]
// Buses: hs1, hs2, ls. The replay map comes from --map, else
// HEADUNIT_CAN_MAP, else the default above. Exit codes: 0 done, 1 a file or
// bus could not be opened, 2 usage or a malformed frame or log line.
#include <canbus/canbus.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace hu::can;

constexpr const char kUsage[] =
    "usage: canbus inject <bus> <ID>#<hex>\n"
    "       canbus dump <bus> [--sent] [--follow] [--timeout ms]\n"
    "       canbus replay <file> [--map can0=hs1,can1=hs2,can2=ls] [--speed k]\n"
    "buses: hs1 hs2 ls\n";

int Usage(const std::string& why = {}) {
  if (!why.empty()) std::cerr << "canbus: " << why << '\n';
  std::cerr << kUsage;
  return 2;
}

std::optional<Bus> BusArgument(const std::string& text) {
  std::optional<Bus> bus = ParseBus(text);
  if (!bus) std::cerr << "canbus: unknown bus '" << text << "'\n";
  return bus;
}

bool ParseMilliseconds(const std::string& text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 86400000) return false;
  *out = static_cast<int>(v);
  return true;
}

int Inject(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  std::optional<Bus> bus = BusArgument(args[0]);
  if (!bus) return 2;
  FrameText frame;
  std::string reason;
  if (!ParseFrameText(args[1], &frame, &reason)) return Usage("bad frame '" + args[1] + "': " + reason);
  if (!hu::can::Inject(*bus, frame)) {
    std::cerr << "canbus: cannot open bus " << args[0] << '\n';
    return 1;
  }
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::optional<Bus> bus = BusArgument(args[0]);
  if (!bus) return 2;
  bool sent = false, follow = false;
  int timeoutMs = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--sent") {
      sent = true;
    } else if (args[i] == "--follow") {
      follow = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size() && ParseMilliseconds(args[i + 1], &timeoutMs)) {
      ++i;
    } else {
      return Usage("unexpected '" + args[i] + "'");
    }
  }
  hu::can::Dump(*bus, sent, follow, timeoutMs, std::cout);
  return 0;
}

int Replay(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  ReplayOptions options;
  std::string mapText;
  if (const char* env = std::getenv("HEADUNIT_CAN_MAP"); env && *env) mapText = env;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--map" && i + 1 < args.size()) {
      mapText = args[++i];
    } else if (args[i] == "--speed" && i + 1 < args.size()) {
      char* end = nullptr;
      options.speed = std::strtod(args[++i].c_str(), &end);
      if (*end != '\0' || !(options.speed > 0) || options.speed > 1e6) return Usage("speed must be a number above 0");
    } else {
      return Usage("unexpected '" + args[i] + "'");
    }
  }
  std::string reason;
  if (!mapText.empty() && !ParseInterfaceMap(mapText, &options.map, &reason)) return Usage("bad map: " + reason);
  return hu::can::Replay(args[0], options, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "inject") return Inject(args);
  if (command == "dump") return Dump(args);
  if (command == "replay") return Replay(args);
  return Usage("unknown command '" + command + "'");
}
