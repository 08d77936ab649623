// Fuzz target: the summary and event records built from a mission's
// summary record, whose driver identification comes from the vehicle bus,
// and the score section built from score elements. The input's first bytes
// are the summary record (texts of the program's own terminated), the rest
// score elements. The driver field must never carry a field separator or a
// control character, and a record never exceeds its 299 characters.
#include "report_writer.h"

#include <platform/testing.h>
#include <platform/win32.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <vector>

// The seeds place the driver identification here.
static_assert(sizeof(MissionSummaryRecord) == 640);
static_assert(offsetof(MissionSummaryRecord, driverId) == 264);
static_assert(offsetof(MissionSummaryRecord, driverIdLength) == 424);
static_assert(offsetof(MissionSummaryRecord, driverPending) == 428);

namespace {

const hu::TempDeviceRoot& Root() {
  static hu::TempDeviceRoot* root = [] {
    auto* made = new hu::TempDeviceRoot();
    std::filesystem::create_directories(*made / "tmp/EVENT");
    return made;
  }();
  return *root;
}

DWORD Neighbours(DWORD function, void* parameter) {
  if (function == FX_HISTORY_GET_NEXT_PROGRAMID || function == FX_SETTINGS_GET_DSPOPUPS_ENABLED) {
    *static_cast<DWORD*>(parameter) = 1;
    return TM_SUCCESS;
  }
  return TM_ERR_GENERIC_ERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)Root();
  MissionSummaryRecord record{};
  std::memcpy(&record, data, std::min(size, sizeof(record)));
  record.appVersion[kSummaryVersionChars - 1] = L'\0';
  record.deviceId[kSummaryDeviceIdChars - 1] = L'\0';
  std::vector<VarX> scores;
  for (size_t at = sizeof(record); at + sizeof(VarX) <= size; at += sizeof(VarX)) {
    VarX score{};
    std::memcpy(&score, data + at, sizeof(score));
    scores.push_back(score);
  }
  ReportDevice device{};
  std::wmemcpy(device.deviceId, L"A1B2C3", 7);
  device.valid = (record.deviceValid & 1) != 0;

  const std::wstring driver = ReportDriverText(record);
  if (driver.empty() || driver.size() > 49) std::abort();
  for (wchar_t c : driver) {
    if (c == L'|' || c < 0x20 || c == 0x7F) std::abort();
  }
  if (FormatSummaryRecord(device, record, 7, 1).size() > 299) std::abort();
  (void)FormatScoreSection(scores);
  if (WriteEventReport(Neighbours, device, &record, nullptr) != TM_SUCCESS) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(Root() / "tmp/EVENT", ec);
  std::filesystem::create_directories(Root() / "tmp/EVENT", ec);
  return 0;
}
