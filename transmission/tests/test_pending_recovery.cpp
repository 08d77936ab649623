// Pending-file recovery of the transmission model: the files left in the
// USB pending folder, the GPRS queue folder and the recovered-summary
// folder, queued again at start and filtered by program counter in the
// periodic check, on the manual clock.
#include "http_sink.h"
#include "txrx_fixture.h"

#include <platform/clock.h>
#include <platform/sim.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hu::test::MediumSpec;
using hu::test::Service;
using hu::test::ReadFile;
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
  // Whether the folders come to hold no file within 20 s; names those that still do.
  bool AllEmptySoon(const std::vector<std::string>& folders) {
    const auto empty = [&] {
      return std::all_of(folders.begin(), folders.end(),
                         [&](const std::string& f) { return Names(Host(f)).empty(); });
    };
    if (hu::WaitUntil(empty, 20000)) return true;
    for (const std::string& folder : folders) {
      for (const std::string& name : Names(Host(folder))) ADD_FAILURE() << "left in " << folder << ": " << name;
    }
    return false;
  }
  // Whether the GPRS worker has ended the transfer of a report the back
  // office received, by the queue copy it deletes afterwards.
  bool SentAndDeleted(const std::string& report) {
    return hu::WaitUntil([&] { return !fs::exists(Host("tmp/GPRS_QUEUE/" + report)); }, 20000);
  }
  // Starts the model and lets a wake set the periodic check's 30 s time-out.
  void StartAndWake(hu::ManualClock& clock) {
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
    ASSERT_TRUE(clock.Advance(0));
    model_->WakeMainThread();
    ASSERT_TRUE(clock.Advance(0));
  }

  // Starts the model with the summary's GPRS copy and the event's USB copy
  // refused by a full folder: each report reaches one medium, the event the
  // back office (its first record).
  void StartWithFullFolders(hu::test::HttpSink& sink, const std::vector<MediumSpec>& media,
                            const std::string& summary, const std::string& summaryText, const std::string& event,
                            const std::string& eventText) {
    ASSERT_TRUE(sink.Started());
    ASSERT_EQ(Configure(media, Service()), TM_SUCCESS);
    ASSERT_EQ(modemAnswer_, TM_SUCCESS);
    ASSERT_EQ(hu::RunControlCommand("hnifdll endpoint " + sink.Endpoint()), "OK");
    fs::create_symlink("/dev/full", Host("tmp/GPRS_QUEUE/" + summary + ".~new"));
    fs::create_symlink("/dev/full", Host("tmp/USB_PENDING/" + event + ".~new"));
    // Both queued before the start, so that one wake hands them on.
    Queue(2, hu::Utf8ToWide(summary), summaryText);
    Queue(3, hu::Utf8ToWide(event), eventText);
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
    ASSERT_TRUE(WaitLogged(L"(TxRx_WD_4_GPRS) ERROR - CopyFile failed with GLE Code 112.\r\n"));
    ASSERT_TRUE(WaitLogged(L"(TxRx_WD_4_USB) ERROR - CopyFile failed with GLE Code 112.\r\n"));
    ASSERT_TRUE(sink.WaitForRecords(1, 20000));
    EXPECT_EQ(sink.Body(1), eventText);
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
  WriteFile(Host("tmp/USB_PENDING/X_a_P1"), "other");
  fs::create_directories(Host("tmp/TQVRecovered"));
  WriteFile(Host("tmp/TQVRecovered/S_r_M2_x_P30"), "r1");
  WriteFile(Host("tmp/TQVRecovered/S_r_M2_x_P31"), "r2");
  // Copies still being made (or left by a kill) are never taken.
  const std::vector<std::string> unfinished = {"tmp/GPRS_QUEUE/S_a_M1_x_P20.~new", "tmp/USB_PENDING/S_a_M1_x_P21.~new",
                                               "tmp/TQVRecovered/S_r_M2_x_P29.~new"};
  for (const std::string& file : unfinished) WriteFile(Host(file), "half");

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
  EXPECT_TRUE(fs::exists(Host("tmp/USB_PENDING/X_a_P1"))) << "not a report name";
  // Only the first recovered summary moved and was queued (parked for the
  // missing stick); the second waits for the next start.
  EXPECT_EQ(Names(Host("tmp/TQVRecovered")), (std::set<std::string>{"S_r_M2_x_P29.~new", "S_r_M2_x_P31"}));
  EXPECT_TRUE(fs::exists(Host("tmp/USB_PENDING/S_r_M2_x_P30")));
  EXPECT_FALSE(fs::exists(Host("tmp/SUMMARY/S_r_M2_x_P30")));
  for (const std::string& file : unfinished) EXPECT_EQ(ReadFile(Host(file)), "half") << file;
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

// Twelve summaries waiting in the GPRS queue folder at start, a GPRS queue
// of ten: the two lowest program counters go, the back office receives the
// others in ascending order.
TEST_F(PendingRecovery, PendingGprsFilesReachTheBackOfficeInProgramOrder) {
  hu::test::HttpSink sink;
  ASSERT_TRUE(sink.Started());
  ASSERT_EQ(Configure({Gprs({kContentSummary}), Usb({kContentEvent})}, Service()), TM_SUCCESS);
  ASSERT_EQ(modemAnswer_, TM_SUCCESS);
  ASSERT_EQ(hu::RunControlCommand("hnifdll endpoint " + sink.Endpoint()), "OK");
  // Written in an order of their own, so that only the counters can order them.
  fs::create_directories(Host("tmp/GPRS_QUEUE"));
  for (const int p : {7, 12, 1, 9, 3, 10, 5, 2, 11, 4, 8, 6}) WriteFile(Host("tmp/GPRS_QUEUE/" + Summary(p)), Summary(p));

  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(sink.WaitForRecords(10, 60000));
  std::vector<std::string> bodies;
  for (int n = 1; n <= 10; ++n) bodies.push_back(sink.Body(n));
  std::vector<std::string> expected;
  for (int p = 3; p <= 12; ++p) expected.push_back(Summary(p));
  EXPECT_EQ(bodies, expected);
  ASSERT_TRUE(hu::WaitUntil([&] { return Names(Host("tmp/GPRS_QUEUE")).empty(); }, 20000));
  EXPECT_EQ(sink.Records().size(), 10u);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}


// Full queue folders: the summary's GPRS copy and the event's USB pending
// copy fail for want of room. Neither folder holds an empty or short file,
// both reports stay in their folders, and once there is room again every
// report reaches the back office once and the pending folder whole.
TEST_F(PendingRecovery, ReportsHeldBackByAFullFolderArriveOnceAndWhole) {
  hu::test::HttpSink sink;
  const std::string summary = "S_a_M1_x_P4", event = "E_a_M1_x_P5";
  const std::string summaryText(64 * 1024, 'S'), eventText(64 * 1024, 'E');
  StartWithFullFolders(sink, {Gprs({kContentSummary, kContentEvent}), Usb({kContentSummary, kContentEvent})},
                       summary, summaryText, event, eventText);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("tmp/GPRS_QUEUE/" + summary))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("tmp/USB_PENDING/" + event))));
  EXPECT_EQ(ReadFile(Host("tmp/SUMMARY/" + summary)), summaryText);
  EXPECT_EQ(ReadFile(Host("tmp/EVENT/" + event)), eventText);

  // The next wake finds room and hands both on; each source then goes.
  model_->WakeMainThread();
  ASSERT_TRUE(sink.WaitForRecords(2, 20000));
  EXPECT_EQ(sink.Body(2), summaryText);
  ASSERT_TRUE(hu::WaitUntil([&] { return Names(Host("tmp/GPRS_QUEUE")).empty(); }, 20000));
  ASSERT_TRUE(hu::WaitUntil([&] { return Names(Host("tmp/EVENT")).empty(); }, 20000));
  EXPECT_TRUE(Names(Host("tmp/SUMMARY")).empty());
  EXPECT_EQ(Names(Host("tmp/USB_PENDING")), (std::set<std::string>{summary, event}));
  EXPECT_EQ(ReadFile(Host("tmp/USB_PENDING/" + summary)), summaryText);
  EXPECT_EQ(ReadFile(Host("tmp/USB_PENDING/" + event)), eventText);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  EXPECT_EQ(sink.Records().size(), 2u) << "each report once";
}

// The same full folders, then a stop before room comes back (key off and
// power down): the event went only to GPRS, the summary only to the USB
// pending folder, and "\tmp\TXRX_TAKEN\" says so. At the next start, with
// room again and a stick plugged, each report goes to the medium it missed:
// the back office receives each once, the stick holds both.
TEST_F(PendingRecovery, ReportsHeldBackByAFullFolderReachTheMediaTheyMissedAfterARestart) {
  hu::test::HttpSink sink;
  const std::vector<MediumSpec> media = {Gprs({kContentSummary, kContentEvent}),
                                         Usb({kContentSummary, kContentEvent})};
  const std::string summary = "S_a_M1_x_P4", event = "E_a_M1_x_P5";
  const std::string summaryText(64 * 1024, 'S'), eventText(64 * 1024, 'E');
  StartWithFullFolders(sink, media, summary, summaryText, event, eventText);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hu::WaitUntil([&] { return Names(Host("tmp/GPRS_QUEUE")).empty(); }, 20000));
  EXPECT_EQ(Names(Host("tmp/USB_PENDING")), std::set<std::string>{summary});
  EXPECT_EQ(Names(Host("tmp/TXRX_TAKEN")), (std::set<std::string>{event + ".GPRS", summary + ".USB"}));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  model_.reset();

  fs::create_directories(Host("USBDisk"));
  hu::DebugCapture::Clear();
  ASSERT_EQ(Configure(media, Service()), TM_SUCCESS);
  ASSERT_EQ(modemAnswer_, TM_SUCCESS);
  ASSERT_EQ(hu::RunControlCommand("hnifdll endpoint " + sink.Endpoint()), "OK");
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(sink.WaitForRecords(2, 20000)) << "the summary's GPRS copy";
  EXPECT_EQ(sink.Body(2), summaryText);
  ASSERT_TRUE(hu::WaitUntil(
      [&] { return Names(Host("USBDisk/TQV")) == std::set<std::string>{event + ".txt", summary + ".txt"}; }, 20000));
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + event + ".txt")), eventText);
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + summary + ".txt")), summaryText);
  EXPECT_TRUE(AllEmptySoon({"tmp/GPRS_QUEUE", "tmp/SUMMARY", "tmp/EVENT", "tmp/USB_PENDING", "tmp/TXRX_TAKEN"}));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  EXPECT_EQ(sink.Records().size(), 2u) << "each report once";
}

// The record that GPRS took a held report cannot be written (a folder in
// the place of its temporary file, as a full folder refuses it): the
// report's GPRS copy waits in the GPRS queue folder, unsent, and the report
// after it goes first. Once there is room, the next try writes the record
// and sends the copy; the report leaves its folder when the USB pending
// folder takes it too. The back office has each report once.
TEST_F(PendingRecovery, AGprsCopyWaitsUnsentForTheRecordOfItsReport) {
  hu::ManualClock clock;
  hu::test::HttpSink sink;
  ASSERT_TRUE(sink.Started());
  ASSERT_EQ(Configure({Gprs({kContentSummary}), Usb()}, Service()), TM_SUCCESS);
  ASSERT_EQ(modemAnswer_, TM_SUCCESS);
  ASSERT_EQ(hu::RunControlCommand("hnifdll endpoint " + sink.Endpoint()), "OK");
  const std::string held = Summary(4), next = Summary(5);
  const fs::path usbBlocker = Host("tmp/USB_PENDING/" + held + ".~new");
  const fs::path recordBlocker = Host("tmp/TXRX_TAKEN/" + held + ".GPRS.~new");
  fs::create_directories(usbBlocker);
  fs::create_directories(recordBlocker);
  Queue(2, hu::Utf8ToWide(held), "held");
  Queue(2, hu::Utf8ToWide(next), "next");
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  ASSERT_TRUE(sink.WaitForRecords(1, 20000));
  EXPECT_EQ(sink.Body(1), "next");
  // The modem waits for the answer on this clock: the transfer must be over
  // before the clock moves on, or its time-out fires and it is sent again.
  ASSERT_TRUE(SentAndDeleted(next));
  EXPECT_TRUE(Logged(L"(TxRx) ERROR - An error occurred recording that a medium took file <" +
                     hu::Utf8ToWide(held) + L">. GLE Code is 5.\r\n"));
  EXPECT_EQ(ReadFile(Host("tmp/GPRS_QUEUE/" + held)), "held");

  // Room for the record: the periodic check, then the try 250 ms later.
  fs::remove(recordBlocker);
  ASSERT_TRUE(clock.Advance(30000));
  ASSERT_TRUE(clock.Advance(250));
  ASSERT_TRUE(sink.WaitForRecords(2, 20000));
  EXPECT_EQ(sink.Body(2), "held");
  ASSERT_TRUE(SentAndDeleted(held));
  EXPECT_EQ(Names(Host("tmp/TXRX_TAKEN")), std::set<std::string>{held + ".GPRS"});
  EXPECT_EQ(ReadFile(Host("tmp/SUMMARY/" + held)), "held");

  fs::remove(usbBlocker);
  ASSERT_TRUE(clock.Advance(30000));
  ASSERT_TRUE(clock.Advance(250));
  EXPECT_TRUE(AllEmptySoon({"tmp/GPRS_QUEUE", "tmp/SUMMARY", "tmp/TXRX_TAKEN"}));
  EXPECT_EQ(Names(Host("tmp/USB_PENDING")), (std::set<std::string>{held, next}));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  EXPECT_EQ(sink.Records().size(), 2u) << "each report once";
}

// What the next start makes of reports left in their folders, by what
// shows that a medium took them: nothing (the hand-over never took place),
// a copy in the GPRS queue folder without its record (a stop came between
// the two), or a record. A record whose report is gone is removed. A time
// history left in "\tmp\HISTORY\", which its module queues again, goes
// by its record too.
TEST_F(PendingRecovery, AtStartALeftReportGoesToEachMediumThatShowsNoCopyOfIt) {
  hu::test::HttpSink sink;
  ASSERT_TRUE(sink.Started());
  const std::vector<LONG> all = {kContentSummary, kContentEvent, kContentTimeHistory};
  ASSERT_EQ(Configure({Gprs(all), Usb(all)}, Service()), TM_SUCCESS);
  ASSERT_EQ(modemAnswer_, TM_SUCCESS);
  ASSERT_EQ(hu::RunControlCommand("hnifdll endpoint " + sink.Endpoint()), "OK");
  fs::create_directories(Host("USBDisk"));
  fs::create_directories(Host("tmp/TXRX_TAKEN"));
  const std::string untaken = "E_a_M1_x_P1", queued = "E_a_M1_x_P2", recorded = "S_a_M1_x_P3";
  WriteFile(Host("tmp/EVENT/" + untaken), "untaken");
  WriteFile(Host("tmp/EVENT/" + queued), "queued");
  WriteFile(Host("tmp/GPRS_QUEUE/" + queued), "queued");
  WriteFile(Host("tmp/SUMMARY/" + recorded), "recorded");
  WriteFile(Host("tmp/TXRX_TAKEN/" + recorded + ".GPRS"), "");
  WriteFile(Host("tmp/TXRX_TAKEN/E_a_M1_x_P9.USB"), "");
  WriteFile(Host("tmp/TXRX_TAKEN/E_a_M1_x_P8.GPRS.~new"), "");

  const std::string history = "T_a_M1_x_F1_Main_P4";
  WriteFile(Host("tmp/TXRX_TAKEN/" + history + ".GPRS"), "");

  Queue(1, hu::Utf8ToWide(history), "history");
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  const std::set<std::string> onStick = {untaken + ".txt", queued + ".txt", recorded + ".txt", history + ".bin"};
  ASSERT_TRUE(hu::WaitUntil([&] { return Names(Host("USBDisk/TQV")) == onStick; }, 20000));
  ASSERT_TRUE(sink.WaitForRecords(2, 20000));
  EXPECT_TRUE(AllEmptySoon(
      {"tmp/GPRS_QUEUE", "tmp/SUMMARY", "tmp/EVENT", "tmp/HISTORY", "tmp/USB_PENDING", "tmp/TXRX_TAKEN"}));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  std::multiset<std::string> bodies;
  for (size_t n = 1; n <= sink.Records().size(); ++n) bodies.insert(sink.Body(static_cast<int>(n)));
  EXPECT_EQ(bodies, (std::multiset<std::string>{"untaken", "queued"}));
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + untaken + ".txt")), "untaken");
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + queued + ".txt")), "queued");
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + recorded + ".txt")), "recorded");
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + history + ".bin")), "history");
  EXPECT_TRUE(Logged(L"(TxRx) INFO - File <" + hu::Utf8ToWide(untaken) +
                     L"> held back at an earlier run is handed to the media that have not taken it.\r\n"));
}

}  // namespace
