// Pending-file recovery of the transmission model: the files left in the
// USB pending folder, the GPRS queue folder and the recovered-summary
// folder, queued again at start and filtered by program counter in the
// periodic check, on the manual clock.
#include "txrx_fixture.h"

#include <platform/clock.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hu::test::MediumSpec;
using hu::test::Service;
using hu::test::WriteFile;

MediumSpec Usb(std::vector<LONG> contents = {kContentSummary}) {
  return {L"USB", L"\\USBDisk\\TQV\\", 0, 10, std::move(contents)};
}
MediumSpec Gprs(std::vector<LONG> contents) { return {L"GPRS", L"", 0, 10, std::move(contents)}; }

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Summary(int counter) {
  std::string name = "S_a_M1_x_P";
  return name.append(std::to_string(counter));
}

class PendingRecovery : public hu::test::TxRxTest {
 protected:
  void PlaceSummaries(const std::string& folder, int first, int last) {
    fs::create_directories(Host(folder));
    for (int p = first; p <= last; ++p) WriteFile(Host(folder + "/" + Summary(p)), Summary(p));
  }
  std::set<std::string> Summaries(int first, int last) {
    std::set<std::string> names;
    for (int p = first; p <= last; ++p) names.insert(Summary(p));
    return names;
  }
  // Starts the model and lets a wake set the periodic check's 30 s time-out.
  void StartAndWake(hu::ManualClock& clock) {
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
    ASSERT_TRUE(clock.Advance(0));
    model_->WakeMainThread();
    ASSERT_TRUE(clock.Advance(0));
  }
};

TEST_F(PendingRecovery, ThePeriodicCheckKeepsTheHighestProgramCountersTheQueueHolds) {
  for (const bool stick : {false, true}) {
    SCOPED_TRACE(stick ? "stick plugged" : "no stick");
    FreshTmp();
    fs::remove_all(Host("USBDisk"));
    hu::DebugCapture::Clear();
    hu::ManualClock clock;
    model_.reset();
    ASSERT_EQ(Configure({Usb()}, Service(), 1, false), TM_SUCCESS);
    StartAndWake(clock);
    PlaceSummaries("tmp/USB_PENDING", 1, 12);
    if (stick) fs::create_directories(Host("USBDisk"));
    ASSERT_TRUE(clock.Advance(30000));
    if (!stick) {
      EXPECT_TRUE(Logged(L"(TxRx_USB) INFO - Pending files to be processed [12], maximum queue size is set to "
                         L"[10].\r\n"));
      EXPECT_TRUE(Logged(L"(TxRx_USB) INFO - Filtering old file mechanism has been successfully applied.\r\n"));
      EXPECT_EQ(Names(Host("tmp/USB_PENDING")), Summaries(3, 12));
      ASSERT_TRUE(clock.Advance(250));
      EXPECT_EQ(Names(Host("tmp/USB_PENDING")), Summaries(3, 12)) << "nothing was queued";
    } else {
      ASSERT_TRUE(clock.Advance(250));
      std::set<std::string> copied;
      for (const std::string& name : Summaries(3, 12)) copied.insert(name + ".txt");
      EXPECT_EQ(Names(Host("USBDisk/TQV")), copied);
      EXPECT_TRUE(Names(Host("tmp/USB_PENDING")).empty());
    }
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  }
}

TEST_F(PendingRecovery, AtStartFilesAreTakenFromTheirNamesOrLeft) {
  hu::ManualClock clock;
  ASSERT_EQ(Configure({Usb({kContentSummary, kContentEvent}), Gprs({kContentSummary, kContentTimeHistory})},
                      Service(), 1, false),
            TM_SUCCESS);
  ASSERT_EQ(GprsContext().gprsConfigured, 1u);
  PlaceSummaries("tmp/GPRS_QUEUE", 1, 12);
  WriteFile(Host("tmp/GPRS_QUEUE/E_a_M1_x_P40"), "event");
  WriteFile(Host("tmp/GPRS_QUEUE/X_a_P1"), "other");
  fs::create_directories(Host("tmp/USB_PENDING"));
  WriteFile(Host("tmp/USB_PENDING/S_no_counter"), "s");
  fs::create_directories(Host("tmp/TQVRecovered"));
  WriteFile(Host("tmp/TQVRecovered/S_r_M2_x_P30"), "r1");
  WriteFile(Host("tmp/TQVRecovered/S_r_M2_x_P31"), "r2");

  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  ASSERT_TRUE(clock.Advance(250));

  // GPRS: the two lowest summaries went, the event file (not carried) and
  // the unknown name stay untouched.
  const std::set<std::string> gprs = Names(Host("tmp/GPRS_QUEUE"));
  EXPECT_EQ(gprs.count(Summary(1)) + gprs.count(Summary(2)), 0u);
  EXPECT_EQ(gprs.count("E_a_M1_x_P40"), 1u);
  EXPECT_EQ(gprs.count("X_a_P1"), 1u);
  EXPECT_TRUE(Logged(L"(TxRx_Gprs) INFO - Pending files to be processed [13], maximum queue size is set to [10].\r\n"));
  // USB pending: a name without program counter is skipped and kept.
  EXPECT_TRUE(Logged(
      L"(TxRx_USB) ERROR - An error occurred while trying to get the Program Counter Value from file name.\r\n"));
  EXPECT_TRUE(fs::exists(Host("tmp/USB_PENDING/S_no_counter")));
  // Only the first recovered summary moved and was queued (parked for the
  // missing stick); the second waits for the next start.
  EXPECT_EQ(Names(Host("tmp/TQVRecovered")), std::set<std::string>{"S_r_M2_x_P31"});
  EXPECT_TRUE(fs::exists(Host("tmp/USB_PENDING/S_r_M2_x_P30")));
  EXPECT_FALSE(fs::exists(Host("tmp/SUMMARY/S_r_M2_x_P30")));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

}  // namespace
