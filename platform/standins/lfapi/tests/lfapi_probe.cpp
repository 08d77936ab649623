// Binds the Location Framework as a program of the head unit would, in a
// process of its own: loaded by name, entries found by name. Waits for the
// first position of HEADUNIT_NMEA and prints "report" and its 400 bytes in
// hexadecimal on one line; exits 1 with a reason otherwise.
#include <lfapi/lfapi.h>

#include <platform/win32.h>

#include <cstdio>

namespace {

using OpenFn = HANDLE (*)(DWORD, DWORD, DWORD);
using RegisterFn = DWORD (*)(HANDLE, HANDLE, HANDLE, const GUID*, DWORD);
using GetReportFn = DWORD (*)(HANDLE, const GUID*, DWORD, BYTE*, DWORD*, DWORD);
using CloseFn = DWORD (*)(HANDLE);

int Fail(const char* why) {
  std::printf("failed %s\n", why);
  return 1;
}

}  // namespace

int main() {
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
  BYTE report[LOCATION_REPORT_BYTES];
  DWORD size = sizeof report;
  if (getReport(location, &LOCATION_REPORT_TYPE_POSITION, 10000, report, &size, 0) != 0 || size != 400)
    return Fail("to get a report");
  std::printf("report");
  for (BYTE b : report) std::printf(" %02x", b);
  std::printf("\n");
  close(location);
  FreeLibrary(library);
  return 0;
}
