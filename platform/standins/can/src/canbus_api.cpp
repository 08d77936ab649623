// Injection, dumps and replay on the buses of the current device root.
#include <canbus/canbus.h>

#include <platform/clock.h>
#include <platform/root.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>

namespace hu::can {

namespace {

std::filesystem::path Folder() { return SimFolder("can"); }

// The rings this process writes to, per device root and bus.
CanRing* WriterRing(Bus bus) {
  static std::mutex* lock = new std::mutex;
  static auto* rings = new std::map<std::pair<std::string, Bus>, std::unique_ptr<CanRing>>;
  const std::string root = DeviceRoot().string();
  std::lock_guard<std::mutex> guard(*lock);
  auto& ring = (*rings)[{root, bus}];
  if (!ring) ring = CanRing::Open(Folder(), bus);
  return ring.get();
}

std::filesystem::path LogFile(Bus bus) { return Folder() / (std::string(BusName(bus)) + ".log"); }

bool Wanted(const std::string& line, bool sentOnly) {
  return !sentOnly || (line.size() >= 2 && line.compare(line.size() - 2, 2, " T") == 0);
}

}  // namespace

bool Inject(Bus bus, const FrameText& frame, Origin origin) {
  if (frame.data.size() > kMaxRecordData) return false;
  CanRing* ring = WriterRing(bus);
  if (!ring) return false;
  auto record = std::make_unique<CanRecord>();
  record->id = frame.id;
  record->extended = frame.extended;
  record->origin = origin;
  record->length = static_cast<WORD>(frame.data.size());
  std::copy(frame.data.begin(), frame.data.end(), record->data.begin());
  return ring->Append(*record);
}

std::vector<std::string> DumpLines(Bus bus, bool sentOnly) {
  std::vector<std::string> lines;
  std::ifstream in(LogFile(bus));
  for (std::string line; std::getline(in, line);) {
    if (Wanted(line, sentOnly)) lines.push_back(line);
  }
  return lines;
}

void Dump(Bus bus, bool sentOnly, bool follow, int timeoutMs, std::ostream& out) {
  std::unique_ptr<CanRing> ring = follow ? CanRing::Open(Folder(), bus) : nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::ifstream in(LogFile(bus));
  std::string pending;
  for (;;) {
    // The word is read before the file: a record appended after this point
    // changes it, so the wait below cannot miss it.
    const DWORD seen = ring ? ring->Sequence() : 0;
    if (!in.is_open()) in.open(LogFile(bus));
    in.clear();
    char c;
    while (in.get(c)) {
      if (c != '\n') {
        pending += c;
        continue;
      }
      if (Wanted(pending, sentOnly)) out << pending << '\n' << std::flush;
      pending.clear();
    }
    if (!ring) return;
    int waitMs = 1000;
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      waitMs = static_cast<int>(std::min<int64_t>(left.count(), 1000));
    }
    ring->WaitForChange(seen, waitMs);
  }
}

int Replay(const std::filesystem::path& file, const ReplayOptions& options, std::ostream& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << file.string() << ": cannot open\n";
    return 1;
  }
  std::stringstream content;
  content << in.rdbuf();
  ReplayPlan plan;
  std::string error;
  if (!BuildReplayPlan(content.str(), file.string(), options.map, &plan, &error)) {
    err << error << '\n';
    return 2;
  }
  for (const std::string& w : plan.warnings) err << "warning: " << w << '\n';
  if (plan.unmappedLines) err << plan.unmappedLines << " lines of unmapped interfaces skipped\n";
  const double speed = options.speed > 0 ? options.speed : 1.0;
  // Offsets are measured on the layer's tick, so scaled and manual time
  // pace the replay too. The tick counts whole milliseconds: rounding the
  // offset up and adding one keeps every record at or after its offset.
  DWORD startTick = GetTickCount();
  bool first = true;
  for (const ReplayRecord& r : plan.records) {
    const double dueMs = std::ceil(static_cast<double>(r.offsetUs) / 1000.0 / speed);
    const DWORD due = dueMs >= 4e9 ? 0xFFFFFFFEu : static_cast<DWORD>(dueMs);
    const DWORD elapsed = GetTickCount() - startTick;
    if (due > 0 && due + 1 > elapsed) Clock::SleepMs(due + 1 - elapsed);
    if (!Inject(r.bus, r.frame, Origin::Replay)) {
      err << "cannot put a record on " << BusName(r.bus) << '\n';
      return 1;
    }
    if (first) {
      // The first injection opens the bus, which can take a while: the
      // schedule restarts from when that record went out, so no record
      // follows it sooner than the log says.
      startTick = GetTickCount() - due;
      first = false;
    }
  }
  return 0;
}

}  // namespace hu::can
