// The mission tracking report inside the real shell with the real mission
// module: at ignition off the fragment presenter writes the samples still
// queued and closes the report before the summary presenter, which hears
// the end of the mission after it, copies the report into the summary.
#include "mission_fixture.h"

#include <platform/clock.h>
#include <tqv/mission_summary.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace missiontest {
namespace {

constexpr char kSample[] = "86400,,,,7;";

TEST(MissionTracking, TheSummaryCarriesEverySampleTakenUpToTheEnd) {
  hu::ManualClock clock;
  MissionShell shell;
  std::filesystem::create_directories(shell.Root() / "tmp");
  // A tracking period of one second.
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_VALUEITEMS,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     reinterpret_cast<InfoValueItem*>(data)->info = 1;
                                     return TM_SUCCESS;
                                   });
  shell.CanFunction(FX_CAN_GET_K15STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *static_cast<DWORD*>(reinterpret_cast<SignalValueRequest*>(data)->buffer) = 1;
    return TM_SUCCESS;
  });
  shell.CanFunction(FX_CAN_GET_DRIVERCARDSTATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *reinterpret_cast<DWORD*>(data) = 0;
    return TM_SUCCESS;
  });
  // A good fix every second: time and satellites.
  shell.CanFunction(FX_GPS_GET_TRACKINGRECORD, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* sample = static_cast<GpsTrackingRecord*>(reinterpret_cast<SignalValueRequest*>(data)->buffer);
    sample->utc = {1970, 1, 0, 2, 0, 0, 0, 0};
    sample->satellites = 7;
    sample->fixQuality = 1;
    sample->valid = GPS_TRACK_UTC | GPS_TRACK_SATELLITES;
    return TM_SUCCESS;
  });
  hu::placeholder::SetFunctionHook("CTQVPresenter", FX_TQV_GET_MISSIONID, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *reinterpret_cast<DWORD*>(data) = 1;
    return TM_SUCCESS;
  });
  shell.Start();
  ASSERT_TRUE(shell.WaitForDeliveries(TM_INT_STARTMISSION, 1));

  for (int second = 0; second < 3; ++second) ASSERT_TRUE(clock.Advance(1000));  // three samples, below a batch
  shell.CanEvent(TM_INT_CAN_KEYOFF);
  std::filesystem::path summary;
  for (int step = 0; step < 100 && summary.empty(); ++step) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(shell.Root() / "tmp/SUMMARY", ec)) {
      summary = entry.path();
    }
    if (summary.empty()) {
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_FALSE(summary.empty());
  std::ifstream in(summary, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t copied = 0;
  for (size_t at = content.find(kSample); at != std::string::npos; at = content.find(kSample, at + 1)) ++copied;
  EXPECT_EQ(copied, 3u) << content;
  EXPECT_EQ(content.substr(content.size() - 2), "||") << content;
  // The summary took the report over.
  EXPECT_FALSE(std::filesystem::exists(shell.Root() / "tmp/MST_Report_M1.dat"));
}

}  // namespace
}  // namespace missiontest
