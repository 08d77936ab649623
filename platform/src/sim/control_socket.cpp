// The per-process control socket: a Unix datagram socket in
// <root>/.sim/ctl/ that answers one command line with one answer line,
// served on its own thread while at least one target is registered.
#include <platform/clock.h>
#include <platform/root.h>
#include <platform/sim.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char kUnknownTarget[] = "ERROR unknown target";
constexpr const char kNotPermitted[] = "ERROR not permitted";
constexpr const char kAnswerTooLong[] = "ERROR answer too long";
constexpr size_t kMaxCommand = 64 * 1024;
constexpr DWORD kStopTimeoutMs = 2000;

// A handler is shared by the calls running it. Its code may be a
// library's, which may go once the target is unregistered: unregistering
// waits for those calls.
struct Target {
  explicit Target(hu::ControlHandler h) : handler(std::move(h)) {}
  hu::ControlHandler handler;
};

struct Targets {
  std::mutex lock;
  std::condition_variable callEnded;
  std::map<std::string, std::shared_ptr<Target>> handlers;
};

// The target whose handler this thread runs (it cannot wait for itself).
thread_local const Target* tRunning = nullptr;

Targets& TheTargets() {
  static Targets* t = new Targets;
  return *t;
}

// The serving thread and its socket. Started and stopped under `lock`.
struct Server {
  std::mutex lock;
  bool running = false;
  int fd = -1;
  int stopFd = -1;  // eventfd: the thread's stop event
  fs::path root;
  fs::path path;
  std::thread thread;
  std::mutex doneLock;
  std::condition_variable doneCv;
  bool done = false;
  bool exitHookSet = false;
};

Server& TheServer() {
  static Server* s = new Server;
  return *s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool FillAddress(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// True when a process serves `path`; a file left by a dead one refuses.
bool SomeoneServes(const sockaddr_un& addr) {
  int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool alive = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(probe);
  return alive;
}

int BindAt(const fs::path& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    std::fprintf(stderr, "control socket: path too long: %s\n", path.c_str());
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE || SomeoneServes(addr) || unlink(path.c_str()) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
  }
  // Commands drive the process: only its own user may send them.
  chmod(path.c_str(), 0600);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  return fd;
}

// The sender's credentials must be our user's (or root's).
bool SenderPermitted(msghdr& msg) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred;
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      return cred.uid == geteuid() || cred.uid == 0;
    }
  }
  return false;
}

void ServeOne(int fd) {
  std::string buffer(kMaxCommand, '\0');
  sockaddr_un peer{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &peer;
  msg.msg_namelen = sizeof peer;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
  if (n < 0) return;
  if (msg.msg_namelen <= sizeof(sa_family_t)) return;  // an unbound sender cannot get an answer
  std::string answer;
  if (!SenderPermitted(msg)) {
    answer = kNotPermitted;
  } else {
    buffer.resize(static_cast<size_t>(n));
    answer = hu::RunControlCommand(buffer);
  }
  if (sendto(fd, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer),
             msg.msg_namelen) < 0 &&
      errno == EMSGSIZE) {
    sendto(fd, kAnswerTooLong, sizeof kAnswerTooLong - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer),
           msg.msg_namelen);
  }
}

void ServeLoop(Server* s, int fd, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int r = poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) break;
    if (fds[0].revents & POLLIN) ServeOne(fd);
  }
  std::lock_guard<std::mutex> guard(s->doneLock);
  s->done = true;
  s->doneCv.notify_all();
}

// Signals the stop event and waits a bounded time for the thread.
void StopLocked(Server& s) {
  if (!s.running) return;
  uint64_t one = 1;
  (void)!write(s.stopFd, &one, sizeof one);
  bool finished = false;
  if (s.thread.get_id() != std::this_thread::get_id()) {
    std::unique_lock<std::mutex> guard(s.doneLock);
    finished = s.doneCv.wait_until(guard, hu::Clock::HostDeadline(kStopTimeoutMs), [&] { return s.done; });
  }
  if (finished) {
    s.thread.join();
    close(s.fd);
    close(s.stopFd);
  } else {
    // A handler still runs (or stops its own server): leave it the descriptors.
    s.thread.detach();
  }
  std::error_code ec;
  fs::remove(s.path, ec);
  s.running = false;
  s.fd = s.stopFd = -1;
}

void StopAtExit() {
  Server& s = TheServer();
  std::lock_guard<std::mutex> guard(s.lock);
  StopLocked(s);
}

void StartLocked(Server& s) {
  fs::path folder = hu::SimFolder("ctl");
  std::string program = hu::ProgramName();
  fs::path path = folder / (program + ".sock");
  int fd = BindAt(path);
  if (fd < 0) {
    // A second instance of the program: <program>.<pid>.sock.
    path = folder / (program + "." + std::to_string(getpid()) + ".sock");
    fd = BindAt(path);
  }
  if (fd < 0) {
    std::fprintf(stderr, "control socket: cannot serve %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  int stopFd = eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    close(fd);
    return;
  }
  s.fd = fd;
  s.stopFd = stopFd;
  s.root = hu::DeviceRoot();
  s.path = path;
  s.done = false;
  s.running = true;
  s.thread = std::thread(ServeLoop, &s, fd, stopFd);
  if (!s.exitHookSet) {
    s.exitHookSet = true;
    std::atexit(StopAtExit);
  }
}

}  // namespace

namespace hu {

void RegisterControlTarget(const std::string& target, ControlHandler handler) {
  {
    Targets& t = TheTargets();
    std::lock_guard<std::mutex> guard(t.lock);
    t.handlers[target] = std::make_shared<Target>(std::move(handler));
  }
  Server& s = TheServer();
  std::lock_guard<std::mutex> guard(s.lock);
  // The socket lives in the current device root (tests move it).
  if (s.running && s.root != DeviceRoot()) StopLocked(s);
  if (!s.running) StartLocked(s);
}

void UnregisterControlTarget(const std::string& target) {
  bool empty;
  std::shared_ptr<Target> gone;
  {
    Targets& t = TheTargets();
    std::unique_lock<std::mutex> guard(t.lock);
    auto it = t.handlers.find(target);
    if (it != t.handlers.end()) {
      gone = std::move(it->second);
      t.handlers.erase(it);
    }
    empty = t.handlers.empty();
    // The calls still running the handler end first; the handler goes here.
    if (gone && tRunning != gone.get()) t.callEnded.wait(guard, [&] { return gone.use_count() == 1; });
  }
  gone.reset();
  if (!empty) return;
  Server& s = TheServer();
  std::lock_guard<std::mutex> guard(s.lock);
  StopLocked(s);
}

std::string RunControlCommand(const std::string& line) {
  std::string text = Trim(line);
  size_t cut = text.find_first_of(" \t");
  std::string target = text.substr(0, cut);
  std::string rest = cut == std::string::npos ? std::string() : Trim(text.substr(cut));
  cut = rest.find_first_of(" \t");
  std::string verb = rest.substr(0, cut);
  std::string args = cut == std::string::npos ? std::string() : Trim(rest.substr(cut));
  Targets& t = TheTargets();
  std::shared_ptr<Target> running;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handlers.find(target);
    if (it == t.handlers.end()) return kUnknownTarget;
    running = it->second;
  }
  const Target* outer = std::exchange(tRunning, running.get());
  std::string answer;
  try {
    answer = running->handler(verb, args);
  } catch (const std::exception& e) {
    answer = std::string("ERROR ") + e.what();
  } catch (...) {
    answer = "ERROR failed";
  }
  tRunning = outer;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    running.reset();
  }
  t.callEnded.notify_all();
  return answer;
}

}  // namespace hu
