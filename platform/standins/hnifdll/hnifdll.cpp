// The head unit's modem interface library stand-in: see hnifdll.h.
#include <hnifdll/hnifdll.h>

#include <platform/clock.h>
#include <platform/kernel.h>
#include <platform/modules.h>
#include <platform/sim.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Carries HTTP requests over loopback sockets, one worker thread for each request.
// ModemAPI_SendRequest puts a job on a free channel and starts RunRequest, which connects, sends,
// reads the answer and signals the channel's event through SetState. The caller asks for the
// channel status, then the sizes, then the response, and fetching the response frees the channel.
// Shared state sits in one Library behind one mutex, which workers take as well, so threads are
// joined after it is released. Control commands change that state or inject answers, which the
// exports look up before doing their own work.
constexpr char kStandIn[] = "hnifdll";
constexpr char kEndpointVariable[] = "HEADUNIT_HTTP_ENDPOINT";
constexpr char kCalibrationEvent[] = "HNIF_CalibrationChange";
constexpr uint32_t kChannels = 16;
constexpr DWORD kDefaultTimeoutSec = 60;
constexpr DWORD kLongestTimeoutSec = 3600;
// Nothing runs on a timer: the channel is freed by the first ModemAPI_SendRequest or
// ModemAPI_GetChannelStatus after this time, through SweepFinished.
constexpr DWORD kKeepTerminalMs = 60000;   // a finished channel is freed after this
constexpr int kPollSliceMs = 20;           // host time between looks at abort and deadline
// Applies only while the end of the head has not been found; the body has no such limit.
constexpr size_t kLongestResponseHead = 64 * 1024;

// ---- one request ------------------------------------------------------------------

struct Job {
  // Fixed when the request is accepted.
  uint32_t channel = 0;
  uint32_t method = 0;
  DWORD timeoutMs = 0;
  // Built by Wire before the worker starts, so the worker never reads the caller's buffers.
  std::string wire;  // the request exactly as it goes out
  // Under Library::lock.
  int32_t state = ModemAPI_Sending;
  // Set together with the final state. From then on the job can be swept, and
  // ModemAPI_AbortRequest no longer touches it.
  bool terminal = false;
  DWORD terminalTick = 0;
  // Once set, SetState ignores the worker, because the event is closed and the channel may already
  // belong to another job.
  bool aborted = false;
  // The worker's socket, published here so that Release can shut it down from another thread; -1
  // while there is none.
  int fd = -1;
  HANDLE event = nullptr;  // the library's own handle of "EVENTCH<n>"
  std::string responseHead;
  std::string responseBody;
  uint32_t statusCode = 0;
  std::thread worker;
};

struct Forced {
  int32_t result = 0;
  // ForcedAnswer erases the entry when this falls from 1 to 0, so a counted entry never turns into
  // the unlimited kind.
  long remaining = 0;  // calls still answered so; 0 = every call
};

struct Library {
  std::mutex lock;
  std::array<std::shared_ptr<Job>, kChannels> channels;
  int32_t status = ModemAPI_StsReady;
  int32_t trip = 0;
  // Set by the control command; while it holds a value it wins over the environment variable.
  std::optional<std::string> endpoint;
  std::map<std::string, std::deque<std::string>> sms;
  std::vector<uint8_t> calibration;
  bool calibrationNew = false;
  HANDLE calibrationEvent = nullptr;
  std::map<std::string, Forced> forced;
  // Sizes that the next successful ModemAPI_GetResponseSize reports in place of the real ones.
  std::optional<std::pair<uint32_t, uint32_t>> announcedSize;

  ~Library();
};

// Built on first use, so it does not depend on the order in which globals are initialised.
Library& TheLibrary() {
  static Library library;
  return library;
}

// ---- the journal ------------------------------------------------------------------

void Note(const char* entry, const std::string& args, const std::string& result) {
  hu::Journal(kStandIn, entry, args, result);
}

// Lets an export journal its result and return it in one statement, so that no path leaves without
// a line.
int32_t Answer(const char* entry, const std::string& args, int32_t result) {
  Note(entry, args, std::to_string(result));
  return result;
}

std::string Quoted(const char* text) {
  if (!text) return "null";
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// ---- injected answers --------------------------------------------------------------

std::string EntryName(std::string word) {
  const std::string prefix = "ModemAPI_";
  if (word.compare(0, prefix.size(), prefix) != 0) word = prefix + word;
  return word;
}

// Takes the lock itself, so exports call it before locking; the mutex is not recursive. With a
// count of 2, the first call leaves 1, the second leaves 0 and erases the entry, and the third
// gets nullopt and runs normally.
std::optional<int32_t> ForcedAnswer(const char* entry) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  auto found = library.forced.find(entry);
  if (found == library.forced.end()) return std::nullopt;
  const int32_t result = found->second.result;
  if (found->second.remaining > 0 && --found->second.remaining == 0) library.forced.erase(found);
  return result;
}

// ---- channels --------------------------------------------------------------------

std::wstring EventName(uint32_t channel) { return L"EVENTCH" + std::to_wstring(channel); }

// Takes the job off its channel (caller holds the lock): its connection is
// cut, its event handle closed. The worker, if still running, is handed
// back to be joined without the lock.
std::thread Release(Library& library, const std::shared_ptr<Job>& job) {
  // Set under the same lock that Connect holds when it stores the socket, so either the shutdown
  // below finds the socket or Connect finds the flag.
  job->aborted = true;
  // Shuts down rather than closes: this wakes a worker that is polling, while the descriptor
  // number stays taken until the worker's Connection closes it.
  if (job->fd >= 0) shutdown(job->fd, SHUT_RDWR);
  if (job->event) CloseHandle(job->event);
  job->event = nullptr;
  library.channels[job->channel - 1].reset();
  Note("Release", std::to_string(job->channel), "0");
  return std::move(job->worker);
}

// Call it without the library lock. A worker takes that lock in Wait, SetState and the Connection
// destructor, so joining under it would deadlock.
void Join(std::vector<std::thread>& workers) {
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

// Frees channels whose last status is older than the keeping time.
void SweepFinished(Library& library, std::vector<std::thread>* workers) {
  const DWORD now = GetTickCount();
  // The copy of the pointer matters: Release clears the channel slot and then still uses the job,
  // so a reference to the slot itself would be null by then.
  for (std::shared_ptr<Job> job : library.channels) {
    // Unsigned subtraction stays right when the tick counter wraps: a job finished at 0xFFFFFF00
    // and looked at when the counter reads 0x100 is 512 ms old.
    if (job && job->terminal && now - job->terminalTick >= kKeepTerminalMs) {
      workers->push_back(Release(library, job));
    }
  }
}

// Channels are numbered from 1, so channel 1 is slot 0 and channel 16 is slot 15; 0 and 17 give
// null, as an empty slot does.
std::shared_ptr<Job> JobOf(Library& library, uint32_t channel) {
  if (channel < 1 || channel > kChannels) return nullptr;
  return library.channels[channel - 1];
}

// Moves the job to a status; the last one signals the channel event once.
void SetState(const std::shared_ptr<Job>& job, int32_t state, bool terminal) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  // Checked under the lock Release runs under, so a released job can neither change its state nor
  // signal a closed handle.
  if (job->aborted) return;
  job->state = state;
  Note("ChannelStatus", std::to_string(job->channel), std::to_string(state));
  if (!terminal) return;
  job->terminal = true;
  job->terminalTick = GetTickCount();
  // Comes after the state is stored, so a caller woken by the event finds the final status.
  if (job->event) SetEvent(job->event);
}

// ---- the end point ------------------------------------------------------------------

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// "host:port" with a loopback host only; nothing for anything else.
std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  // Searches from the end because an IPv6 host contains colons itself: "[::1]:8080" splits into
  // "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
  const std::string host = text.substr(0, colon);
  const std::string portText = text.substr(colon + 1);
  // At most five digits keeps std::stoul from throwing on overflow; a value such as 70000 still
  // passes here and is refused by the range check.
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long port = std::stoul(portText);
  if (port == 0 || port > 65535) return std::nullopt;
  Endpoint endpoint;
  if (host == "127.0.0.1" || host == "localhost") {
    auto* in = reinterpret_cast<sockaddr_in*>(&endpoint.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endpoint.length = sizeof(sockaddr_in);
  } else if (host == "[::1]") {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&endpoint.address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    in6->sin6_addr = in6addr_loopback;
    endpoint.length = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  return endpoint;
}

// Asked anew for each request, so an endpoint set by control applies from the next request whose
// worker gets here.
std::string EndpointText() {
  Library& library = TheLibrary();
  {
    std::lock_guard<std::mutex> hold(library.lock);
    if (library.endpoint) return *library.endpoint;
  }
  const char* value = std::getenv(kEndpointVariable);
  return value ? value : "";
}

// ---- the connection ---------------------------------------------------------------

enum class Io { Done, Aborted, TimedOut, Failed };

// The worker's side of one socket. The deadline is fixed on construction, so connecting, sending
// and receiving share a single time budget instead of getting one each.
class Connection {
 public:
  explicit Connection(std::shared_ptr<Job> job) : job_(std::move(job)) {
    deadline_ = hu::Clock::Deadline(job_->timeoutMs);
  }
  ~Connection() {
    Library& library = TheLibrary();
    // Closing and resetting under the lock keeps Release from shutting down a descriptor number
    // that the system has already given to something else.
    std::lock_guard<std::mutex> hold(library.lock);
    if (job_->fd >= 0) close(job_->fd);
    job_->fd = -1;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Io Connect(const Endpoint& endpoint) {
    // Non-blocking, so that connect returns at once and the waiting happens in Wait, where an
    // abort or the deadline can end it.
    const int fd = socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Io::Failed;
    {
      Library& library = TheLibrary();
      std::lock_guard<std::mutex> hold(library.lock);
      // Release may have run before there was a socket to shut down. Checking the flag and storing
      // the socket under one lock leaves no gap between the two.
      if (job_->aborted) {
        close(fd);
        return Io::Aborted;
      }
      job_->fd = fd;
    }
    fd_ = fd;
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0) return Io::Done;
    if (errno != EINPROGRESS) return Io::Failed;
    const Io waited = Wait(POLLOUT);
    if (waited != Io::Done) return waited;
    int error = 0;
    socklen_t size = sizeof error;
    // A socket also becomes writable when the connection attempt fails; SO_ERROR tells the two
    // apart.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Io::Failed;
    return Io::Done;
  }

  Io Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const Io waited = Wait(POLLOUT);
      if (waited != Io::Done) return waited;
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
      // by default end the whole process. The call may take only part of the bytes, hence the
      // running offset.
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return Io::Failed;
      sent += static_cast<size_t>(n);
    }
    return Io::Done;
  }

  // Appends what arrives; Done with `closed` set at the peer's end.
  Io Receive(std::string* into, bool* closed) {
    const Io waited = Wait(POLLIN);
    if (waited != Io::Done) return waited;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    // Nothing arrived after all, which is no failure: Done with no new bytes sends the caller
    // round its loop again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Io::Done;
    if (n < 0) return Io::Failed;
    if (n == 0) *closed = true;
    into->append(chunk, static_cast<size_t>(n));
    return Io::Done;
  }

 private:
  // Waits in short slices so that an abort or the deadline ends the wait.
  Io Wait(short events) {
    for (;;) {
      {
        Library& library = TheLibrary();
        std::lock_guard<std::mutex> hold(library.lock);
        if (job_->aborted) return Io::Aborted;
      }
      if (hu::Clock::Now() >= deadline_) return Io::TimedOut;
      pollfd entry{fd_, events, 0};
      const int ready = poll(&entry, 1, kPollSliceMs);
      if (ready < 0 && errno != EINTR) return Io::Failed;
      // Ready also covers a hang-up or socket error, which the caller's next send, recv or
      // getsockopt then reports.
      if (ready > 0) return Io::Done;
    }
  }

  std::shared_ptr<Job> job_;
  int fd_ = -1;
  hu::Clock::steady::time_point deadline_;
};

// ---- reading the answer -------------------------------------------------------------

enum class Framing { Length, Chunked, Close };

bool StartsWithNoCase(const std::string& line, const std::string& name) {
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char above 127 can be.
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct Head {
  uint32_t status = 0;
  Framing framing = Framing::Close;
  size_t length = 0;
};

// The status line and the framing headers; nothing when malformed.
std::optional<Head> ParseHead(const std::string& head) {
  Head parsed;
  size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    const size_t end = head.find("\r\n", start);
    // Stops at the empty line that ends the head, where the next line end is found right at the
    // start position.
    if (end == std::string::npos || end == start) break;
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    if (first) {
      first = false;
      if (line.compare(0, 5, "HTTP/") != 0) return std::nullopt;
      const size_t blank = line.find(' ');
      // Needs three characters after the first blank: in "HTTP/1.1 200" the blank is at 8 and the
      // length is 12, which just passes.
      if (blank == std::string::npos || line.size() < blank + 4) return std::nullopt;
      const std::string code = line.substr(blank + 1, 3);
      if (code.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      parsed.status = static_cast<uint32_t>(std::stoul(code));
      continue;
    }
    if (StartsWithNoCase(line, "Content-Length:")) {
      const std::string value = Trimmed(line.substr(15));
      // Twelve digits at most keeps std::stoull in range. An unusable length makes the whole head
      // malformed rather than being ignored.
      if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      parsed.length = static_cast<size_t>(std::stoull(value));
      // Chunked wins whichever header comes first: it is not replaced here, and the branch below
      // replaces Length.
      if (parsed.framing != Framing::Chunked) parsed.framing = Framing::Length;
    } else if (StartsWithNoCase(line, "Transfer-Encoding:") &&
               StartsWithNoCase(Trimmed(line.substr(18)), "chunked")) {
      parsed.framing = Framing::Chunked;
    }
  }
  // No status line was read, as when the answer begins with an empty line.
  if (first) return std::nullopt;
  return parsed;
}

enum class Decoded { Complete, NeedMore, Malformed };

// Decodes a chunked body as far as it has arrived.
Decoded DecodeChunked(const std::string& raw, std::string* body) {
  body->clear();
  size_t at = 0;
  for (;;) {
    const size_t end = raw.find("\r\n", at);
    // A size line may still be arriving, but more than 64 bytes without a line end is taken as
    // garbage, so the wait cannot go on for ever.
    if (end == std::string::npos) return raw.size() - at > 64 ? Decoded::Malformed : Decoded::NeedMore;
    std::string sizeText = raw.substr(at, end - at);
    // Drops a chunk extension: "1a;x=y" leaves "1a", which is 26 bytes.
    sizeText = sizeText.substr(0, sizeText.find(';'));
    sizeText = Trimmed(sizeText);
    // Eight hexadecimal digits at most, so the size fits in 32 bits and std::stoul cannot
    // overflow.
    if (sizeText.empty() || sizeText.size() > 8 || sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return Decoded::Malformed;
    }
    const size_t size = std::stoul(sizeText, nullptr, 16);
    at = end + 2;
    if (size == 0) {
      // Trailer lines up to the empty line.
      for (;;) {
        const size_t lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos) return Decoded::NeedMore;
        if (lineEnd == at) return Decoded::Complete;
        at = lineEnd + 2;
      }
    }
    // Waits for the whole chunk and its closing line end, so the body grows by complete chunks
    // only.
    if (raw.size() < at + size + 2) return Decoded::NeedMore;
    if (raw.compare(at + size, 2, "\r\n") != 0) return Decoded::Malformed;
    body->append(raw, at, size);
    at += size + 2;
  }
}

// The outcome of reading an answer: a final channel status.
int32_t ReadAnswer(Connection& connection, const std::shared_ptr<Job>& job) {
  std::string received;
  bool closed = false;
  size_t headEnd = std::string::npos;
  std::optional<Head> head;
  for (;;) {
    if (!head) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        head = ParseHead(received.substr(0, headEnd + 4));
        if (!head) return ModemAPI_ResponseFailed;
      } else if (received.size() > kLongestResponseHead) {
        return ModemAPI_ResponseFailed;
      }
    }
    if (head) {
      const std::string raw = received.substr(headEnd + 4);
      std::string body;
      bool complete = false;
      switch (head->framing) {
        case Framing::Length:
          complete = raw.size() >= head->length;
          // Bytes beyond the announced length are dropped.
          body = raw.substr(0, head->length);
          break;
        case Framing::Chunked: {
          const Decoded decoded = DecodeChunked(raw, &body);
          if (decoded == Decoded::Malformed) return ModemAPI_ResponseFailed;
          complete = decoded == Decoded::Complete;
          break;
        }
        case Framing::Close:
          complete = closed;
          body = raw;
          break;
      }
      if (complete) {
        Library& library = TheLibrary();
        std::lock_guard<std::mutex> hold(library.lock);
        // The stored head includes the empty line that ends it, and its reported size counts those
        // bytes.
        job->responseHead = received.substr(0, headEnd + 4);
        job->responseBody = std::move(body);
        job->statusCode = head->status;
        return ModemAPI_DataAvailable;
      }
    }
    // The peer has closed and the answer is still incomplete: a missing head, a short body or an
    // unfinished chunk.
    if (closed) return ModemAPI_ResponseFailed;
    switch (connection.Receive(&received, &closed)) {
      case Io::Done: break;
      case Io::TimedOut: return ModemAPI_Timeout;
      // This status is never seen, because SetState drops changes to an aborted job.
      case Io::Aborted: return ModemAPI_ResponseFailed;
      case Io::Failed: return ModemAPI_ResponseFailed;
    }
  }
}

// A timeout is reported as such at whichever stage it happens; other errors get the status of the
// stage that failed.
int32_t Failure(Io io, int32_t failed) { return io == Io::TimedOut ? ModemAPI_Timeout : failed; }

// Runs on the worker thread. It holds its own reference to the job, so the job outlives its
// removal from the channel. An aborted request returns without a status, since nobody can ask for
// it any more.
void RunRequest(std::shared_ptr<Job> job) {
  const std::string text = EndpointText();
  const std::optional<Endpoint> endpoint = ParseEndpoint(text);
  if (!endpoint) {
    Note("Endpoint", std::to_string(job->channel) + " \"" + text + "\"", "refused: not a loopback host:port");
    SetState(job, ModemAPI_ConnFailed, true);
    return;
  }
  Connection connection(job);
  Io io = connection.Connect(*endpoint);
  if (io == Io::Aborted) return;
  if (io != Io::Done) {
    SetState(job, Failure(io, ModemAPI_ConnFailed), true);
    return;
  }
  io = connection.Send(job->wire);
  if (io == Io::Aborted) return;
  if (io != Io::Done) {
    SetState(job, Failure(io, ModemAPI_SendingFailed), true);
    return;
  }
  SetState(job, ModemAPI_WaitingResponse, false);
  SetState(job, ReadAnswer(connection, job), true);
}

// ---- control ------------------------------------------------------------------------

std::optional<int32_t> ParseInt(const std::string& word) {
  // Without this check strtoll would read no digits, stop at the terminator and yield a
  // valid-looking 0.
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(word.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || value < INT32_MIN || value > UINT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::vector<std::string> Words(const std::string& args) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = args.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = args.find(' ', at);
    words.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

// The pointer to member lets the status and trip commands share one body. A word that does not
// parse leaves the field as it was and returns the usage text.
std::string SetValue(int32_t Library::*field, const std::string& args, const char* usage) {
  const std::optional<int32_t> value = ParseInt(args);
  if (!value) return usage;
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.*field = *value;
  return "OK";
}

std::string Fail(const std::string& args) {
  const hu::FailArguments parsed = hu::ParseFailArguments(args);
  if (!parsed.error.empty()) return parsed.error;
  const std::vector<std::string> words = Words(args);
  Forced forced{static_cast<int32_t>(parsed.result), 0};
  // The third word is the number of calls to answer so; left out or 0, the answer stays until the
  // clear command or a new fail command for the same entry.
  if (words.size() > 2) {
    const std::optional<int32_t> count = ParseInt(words[2]);
    if (!count || *count < 0) return "ERROR bad count";
    forced.remaining = *count;
  }
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  // Stored under the full name because ForcedAnswer looks it up that way: both "GetStatus" and
  // "ModemAPI_GetStatus" end up as the latter.
  library.forced[EntryName(parsed.entry)] = forced;
  return "OK";
}

// Changes only what is announced, not the stored answer, so a caller can be shown sizes that
// disagree with the data.
std::string Size(const std::string& args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() != 2) return "ERROR usage: size <data> <header>";
  const std::optional<int32_t> data = ParseInt(words[0]);
  const std::optional<int32_t> header = ParseInt(words[1]);
  if (!data || !header) return "ERROR usage: size <data> <header>";
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.announcedSize = std::make_pair(static_cast<uint32_t>(*data), static_cast<uint32_t>(*header));
  return "OK";
}

std::string Sms(const std::string& args) {
  const size_t blank = args.find(' ');
  // Splits at the first blank only, so the text may hold blanks: "AB hello there" queues "hello
  // there" under "AB".
  if (blank == 0 || blank == std::string::npos || blank + 1 >= args.size()) return "ERROR usage: sms <preamble> <text>";
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.sms[args.substr(0, blank)].push_back(args.substr(blank + 1));
  return "OK";
}

std::string Calibration(const std::string& args) {
  std::ifstream in(args, std::ios::binary);
  if (!in) return "ERROR cannot read " + args;
  std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ModemAPI_GetCalibration copies this many bytes without looking at the vector, so no other size
  // may be stored.
  if (block.size() != kModemCalibrationBytes) return "ERROR the block must hold 76 bytes";
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.calibration = std::move(block);
  // A block loaded before the former one was fetched replaces it; the caller then gets only the
  // newer.
  library.calibrationNew = true;
  // Widens the ASCII name character by character; the -1 leaves out the terminator that sizeof
  // counts.
  const std::wstring name(kCalibrationEvent, kCalibrationEvent + sizeof kCalibrationEvent - 1);
  if (!library.calibrationEvent) library.calibrationEvent = CreateEvent(nullptr, FALSE, FALSE, name.c_str());
  if (library.calibrationEvent) SetEvent(library.calibrationEvent);
  return "OK";
}

std::string Control(const std::string& verb, const std::string& args) {
  if (verb == "status") return SetValue(&Library::status, args, "ERROR usage: status <n>");
  if (verb == "trip") return SetValue(&Library::trip, args, "ERROR usage: trip <n>");
  if (verb == "endpoint") {
    if (args.empty()) return "ERROR usage: endpoint <host:port>";
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> hold(library.lock);
    library.endpoint = args;
    return "OK";
  }
  if (verb == "sms") return Sms(args);
  if (verb == "calibration") return Calibration(args);
  if (verb == "fail") return Fail(args);
  if (verb == "size") return Size(args);
  // Removes the injected answers and the announced size only; status, trip, endpoint, queued
  // messages and calibration stay.
  if (verb == "clear") {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> hold(library.lock);
    library.forced.clear();
    library.announcedSize.reset();
    return "OK";
  }
  return "ERROR unknown verb";
}

struct ControlRegistration {
  ControlRegistration() { hu::RegisterControlTarget(kStandIn, &Control); }
  ~ControlRegistration() { hu::UnregisterControlTarget(kStandIn); }
};
// Being a global, it makes the control commands available from load time, before any export is
// called.
ControlRegistration g_control;

// Cuts the requests still running, then joins outside the lock. The threads must be joined,
// because destroying a joinable std::thread terminates the process.
Library::~Library() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (std::shared_ptr<Job> job : channels) {
      if (job) workers.push_back(Release(*this, job));
    }
    if (calibrationEvent) CloseHandle(calibrationEvent);
  }
  Join(workers);
}

// ---- requests ---------------------------------------------------------------------

std::string RequestArguments(const ModemRequest* request) {
  if (!request) return "null";
  std::string text = "method " + std::to_string(request->method) + " line " + Quoted(request->requestLine);
  text += " host " + Quoted(request->host);
  text += " ports " + std::to_string(request->srcPort) + "/" + std::to_string(request->dstPort);
  text += " header " + std::to_string(request->headerLength) + " body " + std::to_string(request->bodyLength);
  text += " timeout " + std::to_string(request->timeoutSec);
  return text;
}

// Needs a request that RequestComplete accepted. The host and ports are not used, and no
// Content-Length is added: a caller with a body must put it in the header block.
std::string Wire(const ModemRequest& request) {
  std::string wire = request.method == 0 ? "POST" : "GET";
  wire += ' ';
  wire += request.requestLine;
  wire += "\r\n";
  wire.append(request.header, request.headerLength);
  // Ends the last header line if the caller did not; the line below then adds the empty line.
  // "Host: a" thus gets two line ends and "Host: a\r\n" just one.
  if (wire.size() < 2 || wire.compare(wire.size() - 2, 2, "\r\n") != 0) wire += "\r\n";
  wire += "\r\n";
  if (request.body && request.bodyLength) wire.append(reinterpret_cast<const char*>(request.body), request.bodyLength);
  return wire;
}

bool RequestComplete(const ModemRequest& request) {
  if (!request.host || !request.header || !request.requestLine || request.headerLength == 0) return false;
  if (request.method > 1) return false;
  // A body length without a body pointer is refused; a null body with length 0 is fine.
  return request.bodyLength == 0 || request.body;
}

DWORD TimeoutMs(uint32_t seconds) {
  // A value that is too large gets the default, not the limit: 3600 gives 3600000 ms, while 3601
  // gives 60000 ms, just as 0 does.
  if (seconds == 0 || seconds > kLongestTimeoutSec) seconds = kDefaultTimeoutSec;
  return seconds * 1000;
}

}  // namespace

// ---- exports --------------------------------------------------------------------

HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  Note("HuDllMain", reason == DLL_PROCESS_ATTACH ? "attach" : "detach", "1");
  return TRUE;
}

HU_EXPORT int32_t ModemAPI_GetStatus() {
  if (std::optional<int32_t> forced = ForcedAnswer("ModemAPI_GetStatus")) return Answer("ModemAPI_GetStatus", "", *forced);
  Library& library = TheLibrary();
  int32_t status;
  {
    std::lock_guard<std::mutex> hold(library.lock);
    status = library.status;
  }
  return Answer("ModemAPI_GetStatus", "", status);
}

// Returns 0 with the channel number written into the request, -1 for an incomplete request, the
// modem status when that is not ready, or -2 when all channels are taken. It does not wait for the
// new request, only for workers of swept channels.
HU_EXPORT int32_t ModemAPI_SendRequest(ModemRequest* request) {
  const char* entry = "ModemAPI_SendRequest";
  const std::string args = RequestArguments(request);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  if (!request || !RequestComplete(*request)) return Answer(entry, args, -1);
  Library& library = TheLibrary();
  std::vector<std::thread> finished;
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> hold(library.lock);
    // Swept before the search so that channels past their keeping time can be used for this
    // request.
    SweepFinished(library, &finished);
    if (library.status != ModemAPI_StsReady) {
      result = library.status;
    } else {
      auto free = std::find(library.channels.begin(), library.channels.end(), nullptr);
      if (free == library.channels.end()) {
        result = -2;
      } else {
        auto job = std::make_shared<Job>();
        job->channel = static_cast<uint32_t>(free - library.channels.begin()) + 1;
        job->method = request->method;
        job->timeoutMs = TimeoutMs(request->timeoutSec);
        job->wire = Wire(*request);
        // Created before the worker starts, so that the handle is there even if the request fails
        // at once.
        job->event = CreateEvent(nullptr, FALSE, FALSE, EventName(job->channel).c_str());
        *free = job;
        request->channel = job->channel;
        // Started under the lock: the worker's first step, EndpointText, needs it, so the thread
        // handle and the channel number are in place before the worker can report anything.
        job->worker = std::thread(RunRequest, job);
        Note("Channel", std::to_string(job->channel), "0");
      }
    }
  }
  Join(finished);
  return Answer(entry, args + " -> channel " + std::to_string(result == 0 ? request->channel : 0), result);
}

// An empty slot or a number out of range gives ModemAPI_NotYourCh, and so does asking again after
// a failure was told. A channel with data available stays until the response is fetched or its
// keeping time runs out.
HU_EXPORT int32_t ModemAPI_GetChannelStatus(uint32_t channel) {
  const char* entry = "ModemAPI_GetChannelStatus";
  const std::string args = std::to_string(channel);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  Library& library = TheLibrary();
  std::vector<std::thread> finished;
  int32_t status = ModemAPI_NotYourCh;
  {
    std::lock_guard<std::mutex> hold(library.lock);
    SweepFinished(library, &finished);
    if (std::shared_ptr<Job> job = JobOf(library, channel)) {
      status = job->state;
      // A failure is told once; the channel is then free again.
      if (job->terminal && status < 0) finished.push_back(Release(library, job));
    }
  }
  Join(finished);
  return Answer(entry, args, status);
}

// Leaves the channel as it is, so it can be asked again before the response is fetched. The output
// values are written only on success.
HU_EXPORT int32_t ModemAPI_GetResponseSize(uint32_t channel, uint32_t* dataLength, uint32_t* headerLength) {
  const char* entry = "ModemAPI_GetResponseSize";
  const std::string args = std::to_string(channel);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  if (!dataLength || !headerLength) return Answer(entry, args, -1);
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  std::shared_ptr<Job> job = JobOf(library, channel);
  if (!job || job->state != ModemAPI_DataAvailable) return Answer(entry, args, -1);
  *dataLength = static_cast<uint32_t>(job->responseBody.size());
  *headerLength = static_cast<uint32_t>(job->responseHead.size());
  if (library.announcedSize) {
    *dataLength = library.announcedSize->first;
    *headerLength = library.announcedSize->second;
    library.announcedSize.reset();
  }
  return Answer(entry, args + " data " + std::to_string(*dataLength) + " header " + std::to_string(*headerLength), 0);
}

// The caller sets both lengths to its buffer sizes, and they are not updated with what was copied.
// The channel is freed even if the buffers were too small: with a 100-byte body and a length of
// 64, the call copies 64 bytes, returns 0, and the other 36 are gone.
HU_EXPORT int32_t ModemAPI_GetResponse(uint32_t channel, ModemResponse* response) {
  const char* entry = "ModemAPI_GetResponse";
  const std::string args = std::to_string(channel);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  if (!response || (response->dataLength && !response->data) || (response->headerLength && !response->header)) {
    return Answer(entry, args, -1);
  }
  Library& library = TheLibrary();
  std::thread worker;
  uint32_t status = 0;
  {
    std::lock_guard<std::mutex> hold(library.lock);
    std::shared_ptr<Job> job = JobOf(library, channel);
    if (!job || job->state != ModemAPI_DataAvailable) return Answer(entry, args, -1);
    const size_t data = std::min<size_t>(response->dataLength, job->responseBody.size());
    const size_t header = std::min<size_t>(response->headerLength, job->responseHead.size());
    if (data) std::memcpy(response->data, job->responseBody.data(), data);
    if (header) std::memcpy(response->header, job->responseHead.data(), header);
    response->statusCode = status = job->statusCode;
    worker = Release(library, job);
  }
  if (worker.joinable()) worker.join();
  return Answer(entry, args + " status " + std::to_string(status), 0);
}

// Returns 1 if a running request was cut and 0 if there was none. A finished request keeps its
// channel and its answer. The join means the worker has ended by the time the call returns, and
// the channel event is not signalled.
HU_EXPORT int32_t ModemAPI_AbortRequest(uint32_t channel) {
  const char* entry = "ModemAPI_AbortRequest";
  const std::string args = std::to_string(channel);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  Library& library = TheLibrary();
  std::thread worker;
  {
    std::lock_guard<std::mutex> hold(library.lock);
    std::shared_ptr<Job> job = JobOf(library, channel);
    if (!job || job->terminal) return Answer(entry, args, 0);
    worker = Release(library, job);
  }
  if (worker.joinable()) worker.join();
  return Answer(entry, args, 1);
}

HU_EXPORT int32_t ModemAPI_ParseHeader(const char* header, uint32_t length, const char* name, char* out,
                                       uint32_t size) {
  const char* entry = "ModemAPI_ParseHeader";
  const std::string args = std::to_string(length) + " " + Quoted(name) + " " + std::to_string(size);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  if (!header || !name || !*name || !out || size == 0) return Answer(entry, args, -1);
  // The block need not be terminated: strnlen stops at the given length or at an earlier null
  // byte.
  const std::string block(header, strnlen(header, length));
  // The colon belongs to the key, so that asking for "Content" does not match "Content-Type:".
  const std::string key = std::string(name) + ":";
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find("\r\n", at);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(at, end - at);
    if (StartsWithNoCase(line, key)) {
      std::string value = line.substr(key.size());
      value.erase(0, value.find_first_not_of(' '));
      // Leaves room for the terminator: with a size of 5, "text/html" comes back as "text". The
      // size was checked above, so the subtraction cannot wrap below 0.
      value.resize(std::min<size_t>(value.size(), size - 1));
      std::memcpy(out, value.c_str(), value.size() + 1);
      return Answer(entry, args, 0);
    }
    at = end + 2;
  }
  return Answer(entry, args, -1);
}

// Takes the oldest message queued under exactly this preamble and removes it, so each message is
// read once. The buffer must hold kModemSmsBytes, because it is cleared in full whatever the
// length of the text.
HU_EXPORT int32_t ModemAPI_ReadSMS(const char* preamble, uint32_t* word, char* buffer) {
  const char* entry = "ModemAPI_ReadSMS";
  const std::string args = Quoted(preamble);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  if (!preamble || !buffer) return Answer(entry, args, -1);
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  auto queued = library.sms.find(preamble);
  if (queued == library.sms.end() || queued->second.empty()) return Answer(entry, args, -1);
  std::string text = std::move(queued->second.front());
  queued->second.pop_front();
  // One byte less than the buffer keeps a terminator after the longest text; the length reported
  // below is that of the shortened text.
  text.resize(std::min<size_t>(text.size(), kModemSmsBytes - 1));
  std::memset(buffer, 0, kModemSmsBytes);
  std::memcpy(buffer, text.data(), text.size());
  if (word) *word = static_cast<uint32_t>(text.size());
  return Answer(entry, args, 0);
}

// Answers the value last set by the trip command, or 0 before that.
HU_EXPORT int32_t ModemAPI_GetStatusTrip() {
  const char* entry = "ModemAPI_GetStatusTrip";
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, "", *forced);
  Library& library = TheLibrary();
  int32_t trip;
  {
    std::lock_guard<std::mutex> hold(library.lock);
    trip = library.trip;
  }
  return Answer(entry, "", trip);
}

// Returns 1 once for each block loaded and 0 when there is nothing new. Unlike most exports here,
// it answers a null pointer with 0 rather than -1.
HU_EXPORT int32_t ModemAPI_GetCalibration(void* record) {
  const char* entry = "ModemAPI_GetCalibration";
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, "", *forced);
  if (!record) return Answer(entry, "null", 0);
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  if (!library.calibrationNew) return Answer(entry, "", 0);
  std::memcpy(record, library.calibration.data(), kModemCalibrationBytes);
  library.calibrationNew = false;
  return Answer(entry, "", 1);
}

// Writes the block to the journal as 32-bit words, 19 for 76 bytes, and keeps nothing;
// ModemAPI_GetCalibration is not affected.
HU_EXPORT int32_t ModemAPI_InitializeCalibration(const void* record) {
  const char* entry = "ModemAPI_InitializeCalibration";
  std::string args = record ? "" : "null";
  if (record) {
    for (uint32_t i = 0; i < kModemCalibrationBytes; i += 4) {
      uint32_t word;
      // Copied because the caller's pointer may not be aligned for a 32-bit read.
      std::memcpy(&word, static_cast<const uint8_t*>(record) + i, 4);
      if (i) args += ' ';
      args += hu::JournalHex(word);
    }
  }
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  return Answer(entry, args, 0);
}

// Changes no state: the value shows up only in the journal, and the answer is 0 unless one is
// injected.
HU_EXPORT int32_t ModemAPI_Set_Calibration_State(uint8_t state) {
  const char* entry = "ModemAPI_Set_Calibration_State";
  const std::string args = std::to_string(state);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  return Answer(entry, args, 0);
}

HU_EXPORT int32_t ModemAPI_SetVRQBasedTrigger(uint8_t enable) {
  const char* entry = "ModemAPI_SetVRQBasedTrigger";
  const std::string args = std::to_string(enable);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  return Answer(entry, args, 0);
}

// Takes pointer-sized values so that numbers and addresses both arrive whole; they are journalled
// in decimal and never dereferenced.
HU_EXPORT int32_t ModemAPI_ConnStatus(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  const char* entry = "ModemAPI_ConnStatus";
  const std::string args = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d);
  if (std::optional<int32_t> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  return Answer(entry, args, 0);
}
