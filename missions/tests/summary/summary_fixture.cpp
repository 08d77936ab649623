/*
 * Runs one real mission summary presenter against scripted neighbours. Harness routes the
 * presenter's own functions back to it and gives the rest fixed answers through FxRecorder, whose
 * scripts are static state shared by the whole test program. The Script helpers replace one answer
 * at a time, so a test can change a neighbour after the harness is built. A test then calls
 * ScriptConfiguration, Configure, Start and StartMission in that order and reads the results from
 * the report folders, the recorder's call counts and the captured debug lines.
 */
#include "summary_fixture.h"

#include <platform/debug.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

namespace summarytest {

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as written, for byte-exact comparisons. A file that cannot be
  // opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

size_t CountDebug(const std::wstring& text) {
  size_t count = 0;
  // The whole line has to match, including its closing "\r\n".
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) count += line.text == text ? 1 : 0;
  return count;
}

void ScriptProgramCounter(DWORD first) {
  // The counter is shared so that copies of the script go on counting together, and atomic because
  // presenter threads may call it. From 37 the answers are 37, 38, 39.
  auto next = std::make_shared<std::atomic<DWORD>>(first);
  FxRecorder::Script(FX_HISTORY_GET_NEXT_PROGRAMID, [next](void* parameter) {
    *static_cast<DWORD*>(parameter) = (*next)++;
    return TM_SUCCESS;
  });
}

void ScriptTiming(const SYSTEMTIME& start, const SYSTEMTIME& end) {
  for (DWORD function : {FX_MISSIONTIME_GET_MISSIONRECORD, FX_MISSIONTIME_GET_MISSIONTIMING}) {
    FxRecorder::Script(function, [start, end](void* parameter) {
      auto* timing = static_cast<MissionTimingRecord*>(parameter);
      timing->startTime = start;
      timing->endTime = end;
      // The duration is fixed and not computed from the arguments: 1, 15, 2 fits 07:00:00 to
      // 08:15:02, and other windows get the same value.
      timing->duration = MissionDuration{0, 1, 15, 2, 0};
      timing->valid = 1;
      return TM_SUCCESS;
    });
  }
}

void ScriptDevice(const wchar_t* deviceId) {
  const std::wstring text = deviceId;
  FxRecorder::Script(FX_MISSIONFRAGMENT_GET_DEVICEID, [text](void* parameter) {
    auto* fragment = static_cast<FragmentInfoRecord*>(parameter);
    // The extra character copies the terminator.
    std::wmemcpy(fragment->deviceId, text.c_str(), text.size() + 1);
    fragment->deviceValid = 1;
    return TM_SUCCESS;
  });
}

SYSTEMTIME Utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

VarX DoubleScore(uint32_t id, double value, uint32_t valid) {
  VarX score{};
  score.signalId = id;
  score.typeCode = TYPE_VAL_DOUBLE;
  score.valid = valid;
  score.valDouble = value;
  return score;
}

MissionSummaryRecord SampleRecord() {
  MissionSummaryRecord record{};
  record.missionId = 12;
  record.tqvBuild = 175;
  record.vkrBuild = 143;
  // The count of 8 is seven characters and the terminator, while the driver identification below
  // is copied without one and relies on its length of 6.
  std::wmemcpy(record.appVersion, L"5.9.3.9", 8);
  record.versionsRead = 1;
  record.position.latitude = 45.0;
  record.position.longitude = 9.0;
  record.position.altitude = 120.5f;
  record.position.heading = 90.0f;
  record.position.fixIndicator = 1;
  std::memcpy(record.driverId, "DRV001", 6);
  record.driverIdLength = 6;
  record.driverPending = 0;
  record.firstOdometer = 123400.2;
  record.lastOdometer = 123456.7;
  record.odometerTaken = 1;
  record.firstFuel = 50.0;
  record.lastFuel = 40.5;
  record.fuelTaken = 1;
  std::wmemcpy(record.deviceId, L"A1B2C3", 7);
  record.deviceValid = 1;
  record.startTime = Utc(2024, 3, 5, 7, 0, 0);
  record.endTime = Utc(2024, 3, 5, 8, 15, 2);
  record.timingValid = 1;
  return record;
}

ReportDevice Device(const wchar_t* deviceId) {
  ReportDevice device{};
  if (deviceId != nullptr) {
    std::wmemcpy(device.deviceId, deviceId, std::wcslen(deviceId) + 1);
    device.valid = true;
  }
  return device;
}

// ---- Harness --------------------------------------------------------------------------------------

Harness::Harness() {
  FxRecorder::Reset();
  hu::DebugCapture::Start();
  std::filesystem::create_directories(root_ / "tmp/SUMMARY");
  std::filesystem::create_directories(root_ / "tmp/EVENT");
  presenter_ = std::make_unique<MissionSummaryEventPresenter>();
  presenter_->SetCallback(FxRecorder::Callback);
  MissionSummaryEventPresenter* presenter = presenter_.get();
  // The presenter reaches its own functions through the callback, so these calls are recorded and
  // counted like those to neighbours. The scripts hold a plain pointer, which is why the
  // destructor has to drop them after the presenter.
  for (DWORD function = FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS; function <= FX_MISSIONSUMMARY_PUSH_RTEVENT;
       ++function) {
    FxRecorder::Script(function, [presenter, function](void* parameter) {
      return presenter->HandleFunction(function, parameter);
    });
  }
  FxRecorder::Script(FX_TQV_GET_VERSION, WordAnswer(175));
  FxRecorder::Script(FX_VKR_GET_VERSION, WordAnswer(143));
  FxRecorder::Script(FX_SETTINGS_GET_DSPOPUPS_ENABLED, WordAnswer(1));
  FxRecorder::Answer(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, TM_ERR_NO_TRACKING_REPORT);
  ScriptProgramCounter(37);
  ScriptDevice(L"A1B2C3");
}

Harness::~Harness() {
  presenter_.reset();  // stops its threads while the routes still stand
  FxRecorder::Reset();
  hu::DebugCapture::Stop();
}

void Harness::ScriptConfiguration(const std::vector<LONG>& itemIds, DWORD tqvCount, DWORD vkrCount) {
  FxRecorder::Script(FX_GETCONFIG_CONNECTIONITEMS, [itemIds](void* parameter) {
    auto* item = static_cast<InfoItemRef*>(parameter);
    for (size_t i = 0; i < itemIds.size(); ++i) {
      // The first id goes into the caller's own node and each further one into a new node linked
      // behind it, so {401} allocates nothing.
      if (i > 0) item = item->next = new InfoItemRef{};
      item->id = itemIds[i];
    }
    return TM_SUCCESS;
  });
  FxRecorder::Script(FX_TQV_GETSCORELISTSIZE, WordAnswer(tqvCount));
  if (vkrCount != 0xFFFFFFFFu) FxRecorder::Script(FX_VKR_GETSCORELISTSIZE, WordAnswer(vkrCount));
}

DWORD Harness::Configure() { return presenter_->HandleMessage(TM_INT_CONFIGUREMODULE, 0); }
DWORD Harness::Start() { return presenter_->HandleMessage(TM_INT_STARTMODULE, 0); }

void Harness::StartMission(DWORD missionId) {
  // The presenter gets the address of the parameter, which is valid only during this call. A
  // failed assertion leaves this method but does not stop the calling test.
  ASSERT_EQ(presenter_->HandleMessage(TM_INT_STARTMISSION, reinterpret_cast<LPARAM>(&missionId)), TM_SUCCESS);
}

DWORD Harness::EndMission() { return presenter_->HandleMessage(TM_INT_ENDMISSION, 0); }

}  // namespace summarytest
