// Device notifications for serial ports: an inotify watch on <root>/dev/
// reports the COMn entries present at the request, then every arrival and
// removal, into the caller's message queue.
#include "queue_records.h"

#include <platform/root.h>

#include <cctype>
#include <filesystem>
#include <poll.h>
#include <set>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace hu::kernel {
namespace {

bool IsSerialPortName(const std::string& name) {
  // At least one digit must follow the prefix, so "COM" alone fails while "com12" passes.
  if (name.size() < 4 || toupper(name[0]) != 'C' || toupper(name[1]) != 'O' || toupper(name[2]) != 'M') {
    return false;
  }
  for (size_t i = 3; i < name.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Ties one inotify watch and its thread to one message queue. The creator fills in seg, index and
// generation and counts itself as a queue writer before calling Start; Stop gives that count back.
class DeviceWatch : public HandleObject {
 public:
  ~DeviceWatch() override { Stop(); }
  void OnClose() override { Stop(); }

  bool Start(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    // Failure paths in Start just return; Stop, run by the destructor, closes whatever was opened.
    if (inotifyFd_ < 0 || stopFd_ < 0) return false;
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF;
    if (inotify_add_watch(inotifyFd_, folder.c_str(), mask) < 0) return false;
    // Watching first, then listing: an entry made in between is seen once.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      Report(entry.path().filename().string(), true);
    }
    try {
      // The thread starts last, so Start and Run do not touch present_ at the same time.
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Stop() {
    // Both OnClose and the destructor come here; the exchange lets only the first caller clean up,
    // so nothing is closed or uncounted twice.
    if (stopped_.exchange(true)) return;
    if (stopFd_ >= 0) {
      uint64_t one = 1;
      (void)!write(stopFd_, &one, sizeof one);
    }
    // Join before closing the descriptors, because the thread is still polling them until it sees
    // the stop event.
    if (thread_.joinable()) thread_.join();
    if (inotifyFd_ >= 0) close(inotifyFd_);
    if (stopFd_ >= 0) close(stopFd_);
    // seg is null when no queue was resolved, and then there is no writer count to return.
    if (seg && !seg->detached) {
      Lock lock(*seg);
      CountQueueWriter(*seg, index, generation, -1);
    }
  }

  SegmentPtr seg;
  uint32_t index = 0;
  uint32_t generation = 0;

 private:
  void Report(const std::string& name, bool attached) {
    if (!IsSerialPortName(name)) return;
    // present_ filters repeats: a port created between adding the watch and listing shows up in
    // both, but the second insert fails and sends nothing. Removal of an unknown name is dropped
    // likewise.
    if (attached ? !present_.insert(name).second : present_.erase(name) == 0) return;
    // Widening byte by byte is enough, since the name check has let through only ASCII letters and
    // digits.
    std::u16string name16(name.begin(), name.end());
    QueuePutIfAlive(*seg, index, generation, DeviceDetailRecord(attached, name16));
  }

  void Run() {
    // The events are read in place from this buffer, so it needs the alignment of inotify_event.
    alignas(inotify_event) char buf[4096];
    for (;;) {
      pollfd fds[2] = {{stopFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      // The stop event is checked first, so a stop wins over file events still waiting.
      if (fds[0].revents) return;
      // The descriptor is non-blocking; a failed read gives -1 and the loop below does not run.
      ssize_t n = read(inotifyFd_, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Records vary in length: a 16-byte header with len 16 moves at on by 32. Advancing before
        // the handling keeps the continue statements below from looping on one record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_DELETE_SELF) {
          // When the folder goes, each port still present is reported as removed. The loop walks a
          // copy because Report erases from present_.
          for (const std::string& name : std::set<std::string>(present_)) Report(name, false);
          continue;
        }
        // Events without a name concern the folder itself, not an entry in it.
        if (!ev->len) continue;
        Report(ev->name, (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0);
      }
    }
  }

  int inotifyFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  std::set<std::string> present_;  // touched by Start, then only by the thread
};

}  // namespace
}  // namespace hu::kernel

using namespace hu::kernel;

HANDLE RequestDeviceNotifications(const GUID* deviceClass, HANDLE msgQueue, BOOL) {
  if (!deviceClass || !(*deviceClass == kSerialDeviceClass)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto watch = std::make_shared<DeviceWatch>();
  if (!ResolveQueue(msgQueue, &watch->seg, &watch->index, &watch->generation)) return nullptr;
  {
    // The writer is counted before Start, because Start already puts records for the ports
    // present, and Stop subtracts one even when Start fails.
    Lock lock(*watch->seg);
    CountQueueWriter(*watch->seg, watch->index, watch->generation, +1);
  }
  if (!watch->Start(hu::DeviceRoot() / "dev")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;  // the watch's destructor undoes the writer count
  }
  return hu::InsertHandle(watch);
}

BOOL StopDeviceNotifications(HANDLE notifications) {
  // Only a handle made by RequestDeviceNotifications passes; other kinds stay open.
  if (!hu::ReferenceHandleAs<DeviceWatch>(notifications)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(notifications);
}
