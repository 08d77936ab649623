// The NMEA source of a process (HEADUNIT_NMEA), shared by the GPS
// stand-ins: a file replayed at the pace of its sentence times, or a FIFO
// or device read as lines arrive.
#include <nmea/nmea.h>

#include <platform/clock.h>
#include <platform/win32.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace hu::nmea {

namespace {
// An epoch of a stream is complete this long after its last sentence.
constexpr DWORD kEpochQuietMs = 500;
// A line longer than this without its end is no sentence.
constexpr size_t kMaxLine = 4096;
}  // namespace

EpochSource::EpochSource(Callbacks callbacks)
    : callbacks_(std::move(callbacks)), stop_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

EpochSource::~EpochSource() {
  Stop();
  if (stop_ != nullptr) CloseHandle(stop_);
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void EpochSource::StartOnce() {
  std::call_once(started_, [this] {
    std::lock_guard<std::mutex> guard(lock_);
    if (!stopped_) Start();
  });
}

// The thread runs code of the library that owns the source: it has ended,
// not only been asked to, before that library may go.
void EpochSource::Stop() {
  HANDLE replay = nullptr;
  std::thread reader;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    replay = std::exchange(replay_, nullptr);
    reader = std::move(reader_);
  }
  if (stop_ != nullptr) SetEvent(stop_);
  const char byte = 1;
  if (wake_[1] >= 0 && write(wake_[1], &byte, 1) < 0) {
    // the pipe is full: the reader is woken already
  }
  if (replay != nullptr) {
    WaitForSingleObject(replay, INFINITE);
    CloseHandle(replay);
  }
  if (reader.joinable()) reader.join();
}

void EpochSource::Start() {
  const char* setting = std::getenv("HEADUNIT_NMEA");
  if (setting == nullptr || *setting == '\0') return;  // no receiver: no report ever
  const std::string path = setting;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    callbacks_.source(path, "cannot open");
    return;
  }
  if (S_ISREG(info.st_mode)) {
    StartFile(path);
  } else if ((S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) && wake_[0] >= 0) {
    callbacks_.source(path, "stream");
    // A reader whose device ended stays until Stop, which joins it.
    reader_ = std::thread([this, path] {
      ReadStream(path);
      pollfd stop{wake_[0], POLLIN, 0};
      while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
      }
    });
  } else {
    callbacks_.source(path, "not a file, FIFO or device");
  }
}

void EpochSource::StartFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Reading reading = ReadText(text);
  for (const DroppedLine& line : reading.dropped) callbacks_.dropped(line.lineNumber, line.why, line.text);
  epochs_ = std::move(reading.epochs);
  callbacks_.source(path, "file epochs=" + std::to_string(epochs_.size()));
  startTick_ = GetTickCount();
  if (epochs_.empty()) return;
  // A thread of the layer, so its sleeps follow the layer's clock.
  replay_ = CreateThread(nullptr, 0, ReplayThread, this, 0, nullptr);
}

DWORD WINAPI EpochSource::ReplayThread(LPVOID source) {
  static_cast<EpochSource*>(source)->Replay();
  return 0;
}

// Epoch i is published at the start plus its time after the first.
void EpochSource::Replay() {
  for (const TimedEpoch& timed : epochs_) {
    for (;;) {
      const auto elapsed = static_cast<uint64_t>(static_cast<DWORD>(GetTickCount() - startTick_));
      if (elapsed >= timed.offsetMs) break;
      const auto wait = static_cast<DWORD>(std::min<uint64_t>(timed.offsetMs - elapsed, 60000));
      if (WaitForSingleObject(stop_, wait) != WAIT_TIMEOUT) return;  // stopped
    }
    callbacks_.epoch(timed.epoch);
  }
}

void EpochSource::ReadStream(const std::string& path) {
  struct stat info {};
  const bool fifo = stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  EpochAssembler assembler;
  std::string pending;
  size_t lineNumber = 0;
  for (;;) {
    // A FIFO opened without blocking waits in poll for its writer, where
    // Stop can wake the reader; it is opened again after each writer, a
    // device is read until it ends.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      callbacks_.source(path, "cannot open");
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
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int ready = poll(p, 2, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && p[1].revents != 0) {  // stopped
        close(fd);
        return;
      }
      Epoch done;
      if (ready == 0) {
        if (assembler.Flush(&done)) callbacks_.epoch(done);
        continue;
      }
      char buffer[512];
      const ssize_t n = ready > 0 ? read(fd, buffer, sizeof buffer) : -1;
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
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
        Sentence sentence;
        const SentenceCheck check = ParseSentence(line, &sentence);
        if (check != SentenceCheck::Ok) {
          callbacks_.dropped(lineNumber, check, line);
          continue;
        }
        lastSentence = hu::Clock::steady::now();
        if (assembler.Feed(sentence, &done)) callbacks_.epoch(done);
      }
      if (pending.size() > kMaxLine) {
        callbacks_.dropped(++lineNumber, SentenceCheck::Malformed, pending.substr(0, 80));
        pending.clear();
      }
    }
    close(fd);
    pending.clear();
    Epoch last;
    if (assembler.Flush(&last)) callbacks_.epoch(last);
    if (!fifo) return;
  }
}

}  // namespace hu::nmea
