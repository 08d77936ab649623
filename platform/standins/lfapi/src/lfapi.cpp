// Stand-in of the Location Framework (LFAPI.dll): handles, report
// registrations and the latest report, fed by the NMEA source of the
// process (HEADUNIT_NMEA) from the first LocationOpen on.
#include <lfapi/lfapi.h>
#include <nmea/nmea.h>

#include <platform/byte_order.h>
#include <platform/clock.h>
#include <platform/injection.h>
#include <platform/win32.h>
#include <platform/sim.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kStandIn[] = "LFAPI";
constexpr char kOpen[] = "LocationOpen";
constexpr char kRegister[] = "LocationRegisterForReport";
constexpr char kGetReport[] = "LocationGetReport";
constexpr char kUnregister[] = "LocationUnRegisterForReport";
constexpr char kClose[] = "LocationClose";

// An epoch of a stream is complete this long after its last sentence.
constexpr DWORD kEpochQuietMs = 500;
// A line longer than this without its end is no sentence.
constexpr size_t kMaxLine = 4096;

std::string Hex(DWORD value) { return hu::JournalHex(value); }
std::string HandleText(HANDLE h) { return Hex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h))); }

std::string GuidText(const GUID* g) {
  if (g == nullptr) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g->Data1, g->Data2, g->Data3,
                g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
  return text;
}

bool IsPositionType(const GUID* type) { return type != nullptr && *type == LOCATION_REPORT_TYPE_POSITION; }

// ---- injected results ------------------------------------------------------------

std::optional<std::string> EntryOf(const std::string& word) {
  for (const char* entry : {kOpen, kRegister, kGetReport, kUnregister, kClose}) {
    const std::string name = entry;
    if (name.size() == word.size() &&
        std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) { return tolower(a) == tolower(b); }))
      return name;
  }
  return std::nullopt;
}

hu::InjectedResults& Injected() {
  static auto* rules = new hu::InjectedResults(EntryOf, hu::InjectedResults::ParseNumber, "entry", "result");
  return *rules;
}

// Journals a call and hands its answer back.
DWORD Answer(const char* entry, const std::string& args, DWORD answer, const std::string& outs = {}) {
  hu::Journal(kStandIn, entry, args, std::to_string(answer) + outs);
  return answer;
}

// ---- handles ---------------------------------------------------------------------

// One LocationOpen: its registration and an event that ends the waits of
// its report requests when it is closed.
class Session : public hu::HandleObject {
 public:
  Session() : closed_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
  ~Session() override {
    if (closed_ != nullptr) CloseHandle(closed_);
  }
  HANDLE Closed() const { return closed_; }

  std::mutex lock;
  HANDLE newReport = nullptr;  // set while the position type is registered
  bool registered = false;

 private:
  HANDLE closed_;
};

std::shared_ptr<Session> SessionOf(HANDLE h) { return h == nullptr ? nullptr : hu::ReferenceHandleAs<Session>(h); }

// ---- the position source -----------------------------------------------------------

// The one source of the process: the latest report and who hears of a new
// one. Lives until the process ends.
class Source {
 public:
  static Source& Get() {
    static auto* source = new Source();
    return *source;
  }

  // Starts reading HEADUNIT_NMEA once, at the first LocationOpen.
  void StartOnce() { std::call_once(started_, [this] { Start(); }); }

  void Listen(const std::shared_ptr<Session>& session) {
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.insert(session);
  }
  void Forget(const std::shared_ptr<Session>& session) {
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.erase(session);
  }

  // Set from the first position on (manual reset).
  HANDLE FirstReport() const { return firstReport_; }

  bool Latest(BYTE* out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!haveReport_) return false;
    std::copy(std::begin(latest_), std::end(latest_), out);
    return true;
  }

 private:
  Source() : firstReport_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

  void Start();
  void StartFile(const std::string& path);
  void ReadStream(const std::string& path);
  static DWORD WINAPI ReplayThread(LPVOID source);
  void Replay();
  void Publish(const hu::nmea::Epoch& epoch);
  void Dropped(size_t lineNumber, hu::nmea::SentenceCheck why, const std::string& text);

  std::once_flag started_;
  HANDLE firstReport_;
  std::mutex lock_;
  BYTE latest_[LOCATION_REPORT_BYTES] = {};
  bool haveReport_ = false;
  DWORD published_ = 0;
  DWORD dropped_ = 0;
  std::set<std::shared_ptr<Session>> listeners_;
  // The file being replayed and when it started.
  std::vector<hu::nmea::TimedEpoch> epochs_;
  DWORD startTick_ = 0;
};

void Source::Start() {
  const char* setting = std::getenv("HEADUNIT_NMEA");
  if (setting == nullptr || *setting == '\0') return;  // no receiver: no report ever
  const std::string path = setting;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    hu::Journal(kStandIn, "source", path, "cannot open");
    return;
  }
  if (S_ISREG(info.st_mode)) {
    StartFile(path);
  } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    hu::Journal(kStandIn, "source", path, "stream");
    std::thread([this, path] { ReadStream(path); }).detach();
  } else {
    hu::Journal(kStandIn, "source", path, "not a file, FIFO or device");
  }
}

void Source::StartFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  hu::nmea::Reading reading = hu::nmea::ReadText(text);
  for (const hu::nmea::DroppedLine& line : reading.dropped) Dropped(line.lineNumber, line.why, line.text);
  epochs_ = std::move(reading.epochs);
  hu::Journal(kStandIn, "source", path, "file epochs=" + std::to_string(epochs_.size()));
  startTick_ = GetTickCount();
  if (epochs_.empty()) return;
  // A thread of the layer, so its sleeps follow the layer's clock.
  HANDLE thread = CreateThread(nullptr, 0, ReplayThread, this, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

DWORD WINAPI Source::ReplayThread(LPVOID source) {
  static_cast<Source*>(source)->Replay();
  return 0;
}

// Epoch i is published at the start plus its time after the first.
void Source::Replay() {
  for (const hu::nmea::TimedEpoch& timed : epochs_) {
    for (;;) {
      const auto elapsed = static_cast<uint64_t>(static_cast<DWORD>(GetTickCount() - startTick_));
      if (elapsed >= timed.offsetMs) break;
      Sleep(static_cast<DWORD>(std::min<uint64_t>(timed.offsetMs - elapsed, 60000)));
    }
    Publish(timed.epoch);
  }
}

void Source::ReadStream(const std::string& path) {
  struct stat info {};
  const bool fifo = stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  hu::nmea::EpochAssembler assembler;
  std::string pending;
  size_t lineNumber = 0;
  for (;;) {
    // Blocks until a writer opens a FIFO; a FIFO is opened again after
    // each writer, a device is read until it ends.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      hu::Journal(kStandIn, "source", path, "cannot open");
      return;
    }
    auto lastSentence = hu::Clock::steady::now();
    bool ended = false;
    while (!ended) {
      int timeout = -1;
      if (assembler.Pending()) {
        const auto quiet = std::chrono::milliseconds(hu::Clock::HostMs(kEpochQuietMs));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastSentence + quiet -
                                                                                 hu::Clock::steady::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      hu::nmea::Epoch done;
      if (ready == 0) {
        if (assembler.Flush(&done)) Publish(done);
        continue;
      }
      char buffer[512];
      const ssize_t n = ready > 0 ? read(fd, buffer, sizeof buffer) : -1;
      if (n <= 0) {
        ended = true;
        break;
      }
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        ++lineNumber;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        hu::nmea::Sentence sentence;
        const hu::nmea::SentenceCheck check = hu::nmea::ParseSentence(line, &sentence);
        if (check != hu::nmea::SentenceCheck::Ok) {
          Dropped(lineNumber, check, line);
          continue;
        }
        lastSentence = hu::Clock::steady::now();
        if (assembler.Feed(sentence, &done)) Publish(done);
      }
      if (pending.size() > kMaxLine) {
        Dropped(++lineNumber, hu::nmea::SentenceCheck::Malformed, pending.substr(0, 80));
        pending.clear();
      }
    }
    close(fd);
    pending.clear();
    hu::nmea::Epoch last;
    if (assembler.Flush(&last)) Publish(last);
    if (!fifo) return;
  }
}

void Source::Publish(const hu::nmea::Epoch& epoch) {
  BYTE report[LOCATION_REPORT_BYTES] = {};
  hu::le::Put32(report + LOCATION_REPORT_HEADER_SIZE, LOCATION_REPORT_BYTES);
  hu::le::Put32(report + LOCATION_REPORT_HEADER_VERSION, 1);
  hu::le::PutGuid(report + LOCATION_REPORT_HEADER_TYPE, LOCATION_REPORT_TYPE_POSITION);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t layerUtc = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  hu::le::Put64(report + LOCATION_REPORT_HEADER_TIME, hu::nmea::EpochFileTime(epoch).value_or(layerUtc));
  BYTE record[GPS_POSITION_BYTES];
  hu::nmea::BuildPositionRecord(epoch, record);
  std::copy(std::begin(record), std::end(record), report + LOCATION_REPORT_HEADER_BYTES);

  std::vector<HANDLE> events;
  DWORD count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::copy(std::begin(report), std::end(report), latest_);
    haveReport_ = true;
    count = ++published_;
    for (const auto& session : listeners_) {
      std::lock_guard<std::mutex> sessionGuard(session->lock);
      if (session->registered && session->newReport != nullptr) events.push_back(session->newReport);
    }
  }
  hu::Journal(kStandIn, "position", "mask=" + Hex(hu::le::Get32(record + GPS_POS_VALID_MASK)),
              "published " + std::to_string(count));
  SetEvent(firstReport_);
  for (HANDLE event : events) SetEvent(event);
}

void Source::Dropped(size_t lineNumber, hu::nmea::SentenceCheck why, const std::string& text) {
  DWORD count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    count = ++dropped_;
  }
  const char* reason = why == hu::nmea::SentenceCheck::BadChecksum ? "bad checksum" : "malformed";
  hu::Journal(kStandIn, "sentence", "line=" + std::to_string(lineNumber) + " " + reason + " " + text,
              "dropped " + std::to_string(count));
}

}  // namespace

// ---- entries -----------------------------------------------------------------------

namespace hu::lfapi {

void EnsureControlTarget() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    hu::RegisterControlTarget("lfapi", [](const std::string& verb, const std::string& args) {
      return Injected().Control(verb, args).value_or("ERROR unknown verb (fail, delay, clear)");
    });
  });
}

}  // namespace hu::lfapi

HANDLE LocationOpen(DWORD version, DWORD reserved1, DWORD reserved2) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "version=" + std::to_string(version) + " " + std::to_string(reserved1) + " " +
                           std::to_string(reserved2);
  if (auto injected = Injected().Take(kOpen)) {
    hu::Journal(kStandIn, kOpen, args, "null injected");
    SetLastError(*injected);
    return nullptr;
  }
  Source::Get().StartOnce();
  HANDLE h = hu::InsertHandle(std::make_shared<Session>());
  hu::Journal(kStandIn, kOpen, args, HandleText(h));
  return h;
}

DWORD LocationRegisterForReport(HANDLE location, HANDLE newReport, HANDLE secondEvent, const GUID* reportType,
                                DWORD flags) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location) + " new=" + HandleText(newReport) +
                           " second=" + HandleText(secondEvent) + " type=" + GuidText(reportType) +
                           " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kRegister)) return Answer(kRegister, args, *injected, " injected");
  std::shared_ptr<Session> session = SessionOf(location);
  if (!session) return Answer(kRegister, args, ERROR_INVALID_HANDLE);
  if (!IsPositionType(reportType) || newReport == nullptr) return Answer(kRegister, args, ERROR_INVALID_PARAMETER);
  {
    std::lock_guard<std::mutex> guard(session->lock);
    session->newReport = newReport;
    session->registered = true;
  }
  Source::Get().Listen(session);
  return Answer(kRegister, args, ERROR_SUCCESS);
}

DWORD LocationGetReport(HANDLE location, const GUID* reportType, DWORD timeoutMs, BYTE* report, DWORD* size,
                        DWORD flags) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location) + " type=" + GuidText(reportType) +
                           " ms=" + std::to_string(timeoutMs) +
                           " size=" + (size != nullptr ? std::to_string(*size) : std::string("null")) +
                           " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kGetReport)) return Answer(kGetReport, args, *injected, " injected");
  std::shared_ptr<Session> session = SessionOf(location);
  if (!session) return Answer(kGetReport, args, ERROR_INVALID_HANDLE);
  if (!IsPositionType(reportType) || size == nullptr) return Answer(kGetReport, args, ERROR_INVALID_PARAMETER);
  if (*size < LOCATION_REPORT_BYTES) {
    *size = LOCATION_REPORT_BYTES;
    return Answer(kGetReport, args, ERROR_INSUFFICIENT_BUFFER, " size=" + std::to_string(LOCATION_REPORT_BYTES));
  }
  if (report == nullptr) return Answer(kGetReport, args, ERROR_INVALID_PARAMETER);
  Source& source = Source::Get();
  if (!source.Latest(report)) {
    const HANDLE waits[] = {source.FirstReport(), session->Closed()};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (woke == WAIT_OBJECT_0 + 1) return Answer(kGetReport, args, ERROR_INVALID_HANDLE);
    if (woke != WAIT_OBJECT_0 || !source.Latest(report)) return Answer(kGetReport, args, ERROR_TIMEOUT);
  }
  *size = LOCATION_REPORT_BYTES;
  return Answer(kGetReport, args, ERROR_SUCCESS,
                " size=400 mask=" + Hex(hu::le::Get32(report + LOCATION_REPORT_HEADER_BYTES + GPS_POS_VALID_MASK)));
}

DWORD LocationUnRegisterForReport(HANDLE location, const GUID* reportType, DWORD flags) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location) + " type=" + GuidText(reportType) + " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kUnregister)) return Answer(kUnregister, args, *injected, " injected");
  std::shared_ptr<Session> session = SessionOf(location);
  if (!session) return Answer(kUnregister, args, ERROR_INVALID_HANDLE);
  {
    std::lock_guard<std::mutex> guard(session->lock);
    if (!IsPositionType(reportType) || !session->registered) return Answer(kUnregister, args, ERROR_INVALID_PARAMETER);
    session->registered = false;
    session->newReport = nullptr;
  }
  Source::Get().Forget(session);
  return Answer(kUnregister, args, ERROR_SUCCESS);
}

DWORD LocationClose(HANDLE location) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location);
  if (auto injected = Injected().Take(kClose)) return Answer(kClose, args, *injected, " injected");
  std::shared_ptr<Session> session = location == nullptr ? nullptr : hu::ReferenceHandleAs<Session>(location);
  if (!session) return Answer(kClose, args, ERROR_INVALID_HANDLE);
  hu::RemoveHandle(location);
  {
    std::lock_guard<std::mutex> guard(session->lock);
    session->registered = false;
    session->newReport = nullptr;
  }
  Source::Get().Forget(session);
  SetEvent(session->Closed());
  return Answer(kClose, args, ERROR_SUCCESS);
}
