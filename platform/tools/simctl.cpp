// simctl: drives a running process of the system through its control
// socket, or the layer itself.
//   simctl <program>[.<pid>] <target> <verb> [args...]   one command, prints the answer
//   simctl event set|reset <name> [datum]                 a named event of the machine
//   simctl system power <flags> [name]                    the system power state
//   simctl registry dword <key> <name> <value>            a value of HKEY_LOCAL_MACHINE
//   simctl registry text <key> <name>                     prints a text value of it
// Exit 0 with an answer; 1 when no process serves that name, none answers
// or the layer refuses; 2 on a usage error.
#include <platform/clock.h>
#include <platform/kernel.h>
#include <platform/msgqueue.h>
#include <platform/registry.h>
#include <platform/root.h>
#include <platform/text.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The program answers once its own thread has run the command, which may be
// busy for seconds (a start-up under a sanitizer on a loaded machine): host
// time, longer than the XAML verbs' own bound, whatever the time scale.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
constexpr size_t kMaxAnswer = 1024 * 1024;

int Usage() {
  std::fprintf(stderr,
               "usage: simctl <program> <target> <verb> [args...]\n"
               "       simctl event set|reset <name> [datum]\n"
               "       simctl system power <flags> [name]\n"
               "       simctl registry dword <key> <name> <value>\n"
               "       simctl registry text <key> <name>\n");
  return 2;
}

bool ParseWord(const char* text, DWORD& out) {
  if (!*text || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  out = static_cast<DWORD>(v);
  return true;
}

// Sets (with its datum first, so a woken waiter reads it) or resets a
// named event some process of the machine holds; simctl never creates one.
int EventCommand(int argc, char** argv) {
  if (argc < 4 || argc > 5) return Usage();
  std::string verb = argv[2];
  bool set = verb == "set";
  if (!set && verb != "reset") return Usage();
  DWORD datum = 0;
  bool hasDatum = argc == 5;
  if (hasDatum && (!set || !ParseWord(argv[4], datum))) return Usage();
  std::wstring name = hu::Utf8ToWide(argv[3]);
  HANDLE h = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
  if (!h) {
    std::fprintf(stderr, "simctl: no event named %s (error %u)\n", argv[3], GetLastError());
    return 1;
  }
  BOOL ok = set ? ((!hasDatum || SetEventData(h, datum)) && SetEvent(h)) : ResetEvent(h);
  CloseHandle(h);
  if (!ok) {
    std::fprintf(stderr, "simctl: event %s %s failed (error %u)\n", verb.c_str(), argv[3], GetLastError());
    return 1;
  }
  std::printf("OK\n");
  return 0;
}

int SendToProgram(const std::string& program, const std::string& command) {
  std::string path = (hu::DeviceRoot() / ".sim" / "ctl" / (program + ".sock")).string();
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  if (path.size() >= sizeof to.sun_path) {
    std::fprintf(stderr, "simctl: path too long: %s\n", path.c_str());
    return 1;
  }
  std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // An address of our own (autobound) so the answer can find us.
  sockaddr_un self{};
  self.sun_family = AF_UNIX;
  int big = static_cast<int>(kMaxAnswer);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) {
    std::perror("simctl: socket");
    return 1;
  }
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  if (sendto(fd, command.data(), command.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    std::fprintf(stderr, "simctl: no control socket for %s (%s)\n", program.c_str(), std::strerror(errno));
    close(fd);
    return 1;
  }
  auto deadline = hu::Clock::steady::now() + kAnswerTimeout;
  std::string answer(kMaxAnswer, '\0');
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - hu::Clock::steady::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = recv(fd, answer.data(), answer.size(), 0);
    if (n < 0) break;
    answer.resize(static_cast<size_t>(n));
    std::printf("%s\n", answer.c_str());
    close(fd);
    return 0;
  }
  std::fprintf(stderr, "simctl: no answer from %s\n", program.c_str());
  close(fd);
  return 1;
}

// Moves the machine's power state; every registered queue of every process
// gets the transition.
int SystemCommand(int argc, char** argv) {
  if (argc < 4 || argc > 5 || std::string(argv[2]) != "power") return Usage();
  DWORD flags = 0;
  if (!ParseWord(argv[3], flags)) return Usage();
  std::wstring name = argc == 5 ? hu::Utf8ToWide(argv[4]) : std::wstring();
  DWORD result = SetSystemPowerState(argc == 5 ? name.c_str() : nullptr, flags, POWER_FORCE);
  if (result != ERROR_SUCCESS) {
    std::fprintf(stderr, "simctl: system power %s failed (error %u)\n", argv[3], result);
    return 1;
  }
  std::printf("OK\n");
  return 0;
}

// Prints a text (REG_SZ) value of HKEY_LOCAL_MACHINE as the layer's
// registry holds it: 1 when the key or the value is missing or holds
// another type.
int RegistryTextCommand(char** argv) {
  std::wstring text;
  LONG rc = hu::RegReadString(HKEY_LOCAL_MACHINE, hu::Utf8ToWide(argv[3]), hu::Utf8ToWide(argv[4]), text);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "simctl: registry %s\\%s: no text (error %ld)\n", argv[3], argv[4], static_cast<long>(rc));
    return 1;
  }
  std::printf("%s\n", hu::WideToUtf8(text).c_str());
  return 0;
}

// "dword" sets a DWORD value of HKEY_LOCAL_MACHINE through the layer's
// registry, creating its key when missing (the key's other values stay);
// "text" reads one.
int RegistryCommand(int argc, char** argv) {
  if (argc == 5 && std::string(argv[2]) == "text") return RegistryTextCommand(argv);
  DWORD number = 0;
  if (argc != 6 || std::string(argv[2]) != "dword" || !ParseWord(argv[5], number)) return Usage();
  LONG rc = hu::RegWriteDword(HKEY_LOCAL_MACHINE, hu::Utf8ToWide(argv[3]), hu::Utf8ToWide(argv[4]), number);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "simctl: registry %s\\%s failed (error %ld)\n", argv[3], argv[4], static_cast<long>(rc));
    return 1;
  }
  std::printf("OK\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string first = argv[1];
  if (first == "event") return EventCommand(argc, argv);
  if (first == "system") return SystemCommand(argc, argv);
  if (first == "registry") return RegistryCommand(argc, argv);
  if (first.empty() || first.find('/') != std::string::npos || first[0] == '.') return Usage();
  std::string command;
  for (int i = 2; i < argc; ++i) {
    if (!command.empty()) command += ' ';
    command += argv[i];
  }
  return SendToProgram(first, command);
}
