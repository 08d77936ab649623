// Helper process of the kernel tests: its one argument is a command.
//   event-data NAME        wait for the named event, exit with its data
//   wait NAME READY        count READY up, wait 20 s for NAME, exit with the result
//   hold NAME READY        own mutex NAME, set READY, then stay 30 s
//   take NAME READY        take a unit of the process-bound semaphore NAME
//                          (1 of 1), set READY, then stay 30 s
//   section NAME           check the 2000-byte section, write its mirror
//   set NAME DATUM         set event data and the event
//   power READY            register a queue for power notifications, count
//                          READY up, exit with the flags of the first transition
#include <platform/kernel.h>
#include <platform/clock.h>
#include <platform/msgqueue.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint8_t Pattern(int i) { return static_cast<uint8_t>(i * 7 + 3); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 100;
  std::istringstream in(argv[1]);
  std::string verb, a, b;
  in >> verb >> a >> b;
  std::wstring name = Wide(a);
  if (verb == "event-data") {
    HANDLE e = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!e || WaitForSingleObject(e, 20000) != WAIT_OBJECT_0) ExitProcess(1000);
    ExitProcess(GetEventData(e));
  }
  if (verb == "wait") {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, name.c_str());
    HANDLE ready = CreateSemaphore(nullptr, 0, 10, Wide(b).c_str());
    ReleaseSemaphore(ready, 1, nullptr);
    ExitProcess(WaitForSingleObject(e, 20000));
  }
  if (verb == "hold") {
    HANDLE m = CreateMutex(nullptr, TRUE, name.c_str());
    if (!m || GetLastError() != ERROR_SUCCESS) ExitProcess(1);
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, Wide(b).c_str());
    SetEvent(ready);
    Sleep(30000);
    ExitProcess(0);
  }
  if (verb == "take") {
    HANDLE s = hu::CreateProcessBoundSemaphore(1, 1, name.c_str());
    if (!s || WaitForSingleObject(s, 0) != WAIT_OBJECT_0) ExitProcess(1);
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, Wide(b).c_str());
    SetEvent(ready);
    Sleep(30000);
    ExitProcess(0);
  }
  if (verb == "section") {
    HANDLE h = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2000, name.c_str());
    if (!h || GetLastError() != ERROR_ALREADY_EXISTS) ExitProcess(1);
    auto* p = static_cast<uint8_t*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!p) ExitProcess(2);
    for (int i = 0; i < 2000; ++i) {
      if (p[i] != Pattern(i)) ExitProcess(3);
    }
    for (int i = 0; i < 2000; ++i) p[i] = static_cast<uint8_t>(~Pattern(i));
    UnmapViewOfFile(p);
    CloseHandle(h);
    ExitProcess(0);
  }
  if (verb == "set") {
    HANDLE e = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!e) ExitProcess(1);
    SetEventData(e, static_cast<DWORD>(std::strtoul(b.c_str(), nullptr, 0)));
    SetEvent(e);
    ExitProcess(0);
  }
  if (verb == "power") {
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 3, 144, TRUE};
    HANDLE q = CreateMsgQueue(nullptr, &options);
    HANDLE n = q ? RequestPowerNotifications(q, POWER_NOTIFY_ALL) : nullptr;
    if (!n) ExitProcess(1);
    HANDLE ready = CreateSemaphore(nullptr, 0, 10, name.c_str());
    ReleaseSemaphore(ready, 1, nullptr);
    uint8_t buf[432];
    DWORD got = 0, flags = 0;
    if (!ReadMsgQueue(q, buf, sizeof buf, &got, 20000, &flags)) ExitProcess(2);
    auto u32 = [&](int at) { return Le32(buf + at); };
    const uint8_t on[6] = {'o', 0, 'n', 0, 0, 0};
    if (got != 18 || u32(0) != 1 || u32(8) != 6 || memcmp(buf + 12, on, 6) != 0) ExitProcess(3);
    StopPowerNotifications(n);
    CloseMsgQueue(q);
    ExitProcess(u32(4));
  }
  return 101;
}
