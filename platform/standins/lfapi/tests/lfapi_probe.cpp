// Binds the Location Framework as a program of the head unit would, in a
// process of its own: loaded by name, entries found by name. Waits for the
// first position of HEADUNIT_NMEA and prints "report" and its 400 bytes in
// hexadecimal on one line, then frees the library; exits 1 with a reason
// otherwise. After the unload, with an argument:
//   advance  the process runs on manual time, moved two hours on after the
//            unload (a replay thread still waiting for its next epoch would
//            wake there); prints "advanced".
//   stream   HEADUNIT_NMEA is a FIFO this program writes the sentences into;
//            after the unload nobody may still read it: prints "no reader".
#include <fcntl.h>
#include <lfapi/lfapi.h>
#include <platform/clock.h>
#include <platform/win32.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using OpenFn = HANDLE (*)(DWORD, DWORD, DWORD);
using RegisterFn = DWORD (*)(HANDLE, HANDLE, HANDLE, const GUID *, DWORD);
using GetReportFn = DWORD (*)(HANDLE, const GUID *, DWORD, BYTE *, DWORD *, DWORD);
using CloseFn = DWORD (*)(HANDLE);

int Fail(const char *why) {
  std::printf("failed %s\n", why);
  return 1;
}

bool WriteAll(int fd, const std::string &text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::unique_ptr<hu::ManualClock> clock;
  if (mode == "advance") clock = std::make_unique<hu::ManualClock>();
  std::signal(SIGPIPE, SIG_IGN);

  HMODULE library = LoadLibraryW(L"LFAPI.dll");
  if (library == nullptr) return Fail("to load LFAPI");
  auto open = reinterpret_cast<OpenFn>(GetProcAddressA(library, "LocationOpen"));
  auto registerFor = reinterpret_cast<RegisterFn>(GetProcAddressA(library, "LocationRegisterForReport"));
  auto getReport = reinterpret_cast<GetReportFn>(GetProcAddressA(library, "LocationGetReport"));
  auto close = reinterpret_cast<CloseFn>(GetProcAddressA(library, "LocationClose"));
  if (!open || !registerFor || !getReport || !close) return Fail("to find the entries");
  HANDLE location = open(1, 0, 0);
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (location == nullptr || registerFor(location, event, second, &LOCATION_REPORT_TYPE_POSITION, 0) != 0)
    return Fail("to open and register");

  // The receiver of the stream mode: blocks until the library's reader has
  // opened the FIFO. The sentences come from the environment.
  int receiver = -1;
  if (mode == "stream") {
    receiver = ::open(std::getenv("HEADUNIT_NMEA"), O_WRONLY | O_CLOEXEC);
    const char *sentences = std::getenv("LFAPI_PROBE_SENTENCES");
    if (receiver < 0 || sentences == nullptr || !WriteAll(receiver, sentences)) return Fail("to feed the FIFO");
  }

  BYTE report[LOCATION_REPORT_BYTES];
  DWORD size = sizeof report;
  if (getReport(location, &LOCATION_REPORT_TYPE_POSITION, 10000, report, &size, 0) != 0 || size != 400)
    return Fail("to get a report");
  std::printf("report");
  for (BYTE b : report) std::printf(" %02x", b);
  std::printf("\n");
  std::fflush(stdout);
  close(location);
  if (!FreeLibrary(library)) return Fail("to free LFAPI");

  if (clock) {
    if (!clock->Advance(2 * 3600 * 1000)) return Fail("to settle the threads after the unload");
    std::printf("advanced\n");
  }
  if (receiver >= 0) {
    // The library's reader has closed the FIFO when its thread ended: a
    // write finds no reader.
    const bool written = WriteAll(receiver, "\r\n");
    if (written || errno != EPIPE) return Fail("the library still reads the FIFO after its unload");
    ::close(receiver);
    std::printf("no reader\n");
  }
  return 0;
}
