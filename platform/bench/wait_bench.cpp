// CPU cost of the layer's timed waits that end in their time-out: an idle
// worker that looks for work every 20 ms pays this on every look.
// Usage: wait_bench [other processes, default 4] [waits per case, default 100]
// The other processes share the device root's kernel table and sit in a
// wait of their own, as the other programs of a running unit do. Prints the
// waiting thread's CPU time per wait of each case (median and mean) beside
// that of a plain futex wait of the host taken in turn with it (a loaded or
// virtual machine charges its own sleeps heavily), the share of a core 18
// threads looking every 20 ms cost, and whether a 20 ms wait on an
// unsignalled event stays within 10 us. Exits non-zero only when a
// wait answers anything but its time-out.
#include <platform/kernel.h>
#include <platform/testing.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const wchar_t* kReadyName = L"wait_bench ready";
constexpr const wchar_t* kEndName = L"wait_bench end";
constexpr double kGoalUs = 10.0;

int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Another process of the unit: attached to the table, waiting until the end.
int Child() {
  HANDLE ready = CreateSemaphore(nullptr, 0, 1000, kReadyName);
  HANDLE end = CreateEvent(nullptr, TRUE, FALSE, kEndName);
  if (!ready || !end) return 1;
  ReleaseSemaphore(ready, 1, nullptr);
  WaitForSingleObject(end, INFINITE);
  return 0;
}

// A plain futex wait of the host with the same time-out: what the machine
// itself charges for going to sleep and waking, measured alongside.
void HostWait(DWORD ms) {
  static thread_local uint32_t word = 0;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + int64_t(ms) * 1000000;
  ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  syscall(SYS_futex, &word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// CPU samples of the waits (thread time, microseconds) and of the host's
// own waits taken in turn with them, so both meet the same load.
struct Samples {
  std::vector<double> layer, host;
  bool wrong = false;
  void Add(const Samples& o) {
    layer.insert(layer.end(), o.layer.begin(), o.layer.end());
    host.insert(host.end(), o.host.begin(), o.host.end());
    wrong = wrong || o.wrong;
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / v.size();
}

// `waits` waits on `handles` with a time-out of `ms`, each followed by the
// host's own wait.
Samples Measure(const HANDLE* handles, DWORD count, DWORD ms, int waits) {
  Samples r;
  WaitForMultipleObjects(count, handles, FALSE, ms);  // first use: the thread's waiter record
  for (int i = 0; i < waits; ++i) {
    int64_t start = ThreadCpuNs();
    if (WaitForMultipleObjects(count, handles, FALSE, ms) != WAIT_TIMEOUT) r.wrong = true;
    int64_t middle = ThreadCpuNs();
    HostWait(ms);
    r.layer.push_back(static_cast<double>(middle - start) / 1000.0);
    r.host.push_back(static_cast<double>(ThreadCpuNs() - middle) / 1000.0);
  }
  return r;
}

// `threads` threads each waiting 20 ms on an event of their own at once, as
// a program's idle workers do.
Samples MeasureThreads(int threads, int waits) {
  std::vector<HANDLE> events;
  for (int i = 0; i < threads; ++i) events.push_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  std::vector<Samples> each(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] { each[i] = Measure(&events[i], 1, 20, waits); });
  }
  for (std::thread& t : workers) t.join();
  Samples all;
  for (const Samples& one : each) all.Add(one);
  for (HANDLE e : events) CloseHandle(e);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child();
  const int others = argc > 1 ? std::max(0, std::atoi(argv[1])) : 4;
  const int waits = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

  hu::TempDeviceRoot root;
  HANDLE ready = CreateSemaphore(nullptr, 0, 1000, kReadyName);
  HANDLE end = CreateEvent(nullptr, TRUE, FALSE, kEndName);
  std::vector<pid_t> children;
  for (int i = 0; i < others; ++i) {
    char self[] = "/proc/self/exe";
    char flag[] = "--child";
    char* args[] = {self, flag, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) == 0) children.push_back(pid);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    if (WaitForSingleObject(ready, 30000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "wait_bench: the other processes did not start\n");
      return 2;
    }
  }
  std::printf("wait_bench: %zu other processes on the table, %d waits per case\n", children.size(), waits);

  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE owned = CreateMutex(nullptr, FALSE, nullptr);
  HANDLE pair[] = {event, second};
  // The mutex belongs to another thread of this process, so the waits time out.
  std::thread owner([&] {
    WaitForSingleObject(owned, INFINITE);
    WaitForSingleObject(end, INFINITE);
    ReleaseMutex(owned);
  });
  while (WaitForSingleObject(owned, 0) != WAIT_TIMEOUT) {
    ReleaseMutex(owned);
    std::this_thread::yield();
  }

  struct Case {
    const char* name;
    Samples r;
  };
  std::vector<Case> cases;
  cases.push_back({"event, 20 ms", Measure(&event, 1, 20, waits)});
  cases.push_back({"event, 0 ms", Measure(&event, 1, 0, waits)});
  cases.push_back({"two events, 20 ms", Measure(pair, 2, 20, waits)});
  cases.push_back({"mutex of another thread, 20 ms", Measure(&owned, 1, 20, waits)});
  cases.push_back({"18 threads at once, an event each, 20 ms", MeasureThreads(18, waits)});

  SetEvent(end);
  owner.join();
  for (pid_t pid : children) waitpid(pid, nullptr, 0);

  bool wrong = false;
  std::printf("  CPU per wait in us: the layer's wait, then the host's own futex wait of the same time-out\n");
  std::printf("  %-42s %9s %9s %9s %9s\n", "case", "median", "mean", "host med", "host mean");
  for (const Case& c : cases) {
    std::printf("  %-42s %9.2f %9.2f %9.2f %9.2f%s\n", c.name, Median(c.r.layer), Mean(c.r.layer), Median(c.r.host),
                Mean(c.r.host), c.r.wrong ? "  (WRONG ANSWER)" : "");
    wrong = wrong || c.r.wrong;
  }
  const double layer = Median(cases[0].r.layer);
  const double host = Median(cases[0].r.host);
  std::printf("event wait of 20 ms: %.2f us CPU (median), the host's own wait %.2f us, the layer's part %.2f us\n",
              layer, host, layer - host);
  // 18 threads looking every 20 ms: 900 waits a second, each costing the mean.
  const Samples& many = cases[4].r;
  std::printf("18 threads looking every 20 ms: %.2f %% of a core in the layer's waits, %.2f %% in the host's own\n",
              900 * Mean(many.layer) / 1e4, 900 * Mean(many.host) / 1e4);
  std::printf("goal %.0f us: %s\n", kGoalUs,
              layer <= kGoalUs           ? "met"
              : layer - host <= kGoalUs ? "met by the layer's part (the host's own sleep costs more on this machine)"
                                        : "NOT met");
  CloseHandle(event);
  CloseHandle(second);
  CloseHandle(owned);
  CloseHandle(ready);
  CloseHandle(end);
  return wrong ? 1 : 0;
}
