// The transmission model without a back office: the working folders, the
// settings and media table, the distribution of queued reports to the USB
// stick (the folder <root>/USBDisk), the USB pending folder and the GPRS
// queue folder, and the main thread's time-outs on the manual clock.
#include "txrx_fixture.h"

#include <platform/clock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hu::test::MediaList;
using hu::test::MediumSpec;
using hu::test::ReadFile;
using hu::test::Service;
using hu::test::WriteFile;

constexpr wchar_t kSummaryName[] = L"S_dev_M12_2012-11-28T174349Z_P57";
const std::string kSummaryRel = "S_dev_M12_2012-11-28T174349Z_P57";

MediumSpec Usb(LONG compression, std::vector<LONG> contents = {kContentSummary}, const wchar_t* url = L"\\USBDisk\\TQV\\") {
  return {L"USB", url, compression, 10, std::move(contents)};
}
MediumSpec Gprs(std::vector<LONG> contents = {kContentSummary}, LONG compression = 0) {
  return {L"GPRS", L"", compression, 10, std::move(contents)};
}

class TxRxModel : public hu::test::TxRxTest {};

TEST_F(TxRxModel, ConstructionPreparesTheFoldersAndKeepsPendingFiles) {
  for (const char* rel : {"tmp/XML/a.xml", "tmp/PAYLOAD/TQV_PAYLOAD_0_1_1_0.dat", "tmp/GPRS_QUEUE/Zip/S_x_P1.txt.gz",
                          "tmp/MST_Report_M3.dat", "tmp/keep.txt", "tmp/GPRS_QUEUE/S_x_P1",
                          "tmp/USB_PENDING/E_y_P2"}) {
    fs::create_directories(Host(rel).parent_path());
    WriteFile(Host(rel), "x");
  }
  Construct();

  for (const char* gone : {"tmp/XML/a.xml", "tmp/PAYLOAD/TQV_PAYLOAD_0_1_1_0.dat", "tmp/GPRS_QUEUE/Zip/S_x_P1.txt.gz",
                           "tmp/MST_Report_M3.dat"}) {
    EXPECT_FALSE(fs::exists(Host(gone))) << gone;
  }
  for (const char* kept : {"tmp/keep.txt", "tmp/GPRS_QUEUE/S_x_P1", "tmp/USB_PENDING/E_y_P2"}) {
    EXPECT_TRUE(fs::exists(Host(kept))) << kept;
  }
  for (const char* folder : {"tmp/SUMMARY", "tmp/EVENT", "tmp/GPRS_QUEUE/Zip", "tmp/USB_PENDING"}) {
    EXPECT_TRUE(fs::is_directory(Host(folder))) << folder;
  }
  EXPECT_TRUE(Logged(L"(EraseOldFolder) INFO - File \\tmp\\XML\\a.xml deleted correctly\r\n"));
  EXPECT_TRUE(Logged(L"(EraseOldFolder) INFO - File \\tmp\\MST_Report_M3.dat deleted correctly\r\n"));

  // A second model finds the folders empty and says so.
  model_.reset();
  Construct();
  EXPECT_TRUE(Logged(L"(EraseOldFolder) INFO - Folder \\tmp\\XML\\ is Empty\r\n"));
  EXPECT_TRUE(Logged(L"(EraseOldFolder) INFO - Not found tracking file in \\tmp\\ Folder \r\n"));
}

TEST_F(TxRxModel, SettingsBuildTheMediaTable) {
  struct Row {
    const char* what;
    std::vector<MediumSpec> media;
    DWORD configured;  // the presenter sequence's answer
    std::vector<DWORD> types;
    DWORD summaryFlag, enabledFlag, eventFlag;
    const wchar_t* line;  // a debug line that must appear, or null
  };
  const std::vector<Row> rows = {
      {"first medium without content", {Gprs({}), Usb(0)}, TM_ERR_CONFIG_INCOMPLETE, {}, 0, 0, 0,
       L"ERROR TQV TXRX MODULE :  ERROR - FillTxRxSetting Error Content List not valid\r\n"},
      {"USB listed before GPRS", {Usb(0), Gprs({kContentSummary})}, TM_SUCCESS, {2, 1}, 1, 1, 0, nullptr},
      {"GPRS with events", {Gprs({kContentEvent}), Usb(0)}, TM_SUCCESS, {2, 1}, 0, 1, 1, nullptr},
      {"GPRS with time histories only", {Gprs({kContentTimeHistory}), Usb(0)}, TM_SUCCESS, {2, 1}, 0, 1, 0, nullptr},
      {"GPRS only", {Gprs()}, 1330, {}, 1, 0, 0, nullptr},
      {"a media type that only begins like GPRS", {{L"GP", L"", 0, 10, {kContentSummary}}, Usb(0)}, TM_SUCCESS,
       {0, 1}, 0, 0, 0, nullptr},
      {"three media", {Gprs(), Usb(0), {L"USB", L"\\Other\\", 0, 10, {kContentEvent}}}, TM_SUCCESS, {2, 1}, 1, 1, 0,
       L"(TxRx) WARNING - Only two transmission media are supported. Medium <USB> is ignored.\r\n"},
      {"a USB destination without mount point", {Usb(0, {kContentSummary}, L"TQV")}, TM_SUCCESS, {1}, 0, 0, 0,
       L"(TxRx) WARNING - USB destination <TQV> has no mount point. Files for USB stay pending.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    hu::DebugCapture::Start();
    Construct();
    EXPECT_EQ(Configure(row.media, Service(), 1, false), row.configured);
    const TxRxMediaTable& table = TxRxMedia();
    if (!row.types.empty()) {
      ASSERT_EQ(table.mediaCount, row.types.size());
      for (size_t i = 0; i < row.types.size(); ++i) EXPECT_EQ(table.entries[i].mediumType, row.types[i]) << i;
    }
    EXPECT_EQ(model_->GetGprsSummaryFlag(), row.summaryFlag);
    EXPECT_EQ(model_->GetGprsEnabledFlag(), row.enabledFlag);
    EXPECT_EQ(model_->GetGprsEventFlag(), row.eventFlag);
    if (row.line) {
      EXPECT_TRUE(Logged(row.line));
    }
    model_.reset();
  }

  // A medium that names an item twice still counts as one carrier of it.
  Construct();
  EXPECT_EQ(Configure({Usb(0, {kContentSummary, kContentSummary})}, Service(), 0), TM_SUCCESS);
  EXPECT_EQ(TxRxMedia().summaryMedia, 1u);
  model_.reset();

  Construct();
  EXPECT_EQ(model_->FillTxRxSetting(nullptr), TM_ERR_GENERIC_ERROR);
  // The USB entry keeps its destination; a GPRS queue exists only with its
  // events; the constructor of the next model clears the process-wide state.
  EXPECT_EQ(Configure({Usb(1), Gprs()}, Service(), 1, false), TM_SUCCESS);
  EXPECT_EQ(std::wstring(TxRxMedia().entries[1].destination), L"\\USBDisk\\TQV\\");
  EXPECT_EQ(TxRxMedia().entries[1].compress, 1u);
  EXPECT_EQ(TxRxMedia().entries[1].pathValid, 1u);
  EXPECT_EQ(GprsContext().gprsConfigured, 1u);
  EXPECT_STREQ(GprsContext().host, "backoffice.example");
  model_.reset();
  Construct();
  EXPECT_EQ(TxRxMedia().mediaCount, 0u);
  EXPECT_EQ(GprsContext().gprsConfigured, 0u);
  EXPECT_EQ(GprsContext().host[0], '\0');
}

TEST_F(TxRxModel, HttpSettingsThatDoNotFitFailAndTheDumpHidesTheCredentials) {
  Construct();
  ServiceEndpointSettings tooLong = Service();
  std::wstring host(259, L'h');
  wcscpy(tooLong.host, host.c_str());
  tooLong.host[259] = L'h';  // 260 characters, no terminator inside the field
  EXPECT_FALSE(model_->InitHttpConfiguration(&tooLong));
  ServiceEndpointSettings invalid = Service();
  invalid.valid = 0;
  EXPECT_FALSE(model_->InitHttpConfiguration(&invalid));

  const ServiceEndpointSettings service = Service();
  ASSERT_TRUE(model_->InitHttpConfiguration(&service));
  hu::DebugCapture::Start();
  TXRXModel::DumpGprsConfiguration();
  const std::wstring rule = std::wstring(91, L'@') + L"\r\n";
  const std::vector<std::wstring> expected = {
      rule,
      L"                 TxRx_GPRS INFO - GPRS Worker Thread Configuration\r\n",
      rule,
      L"Basic Authorization Specifier: ENABLED\r\n",
      L"Credentials: <hidden>\r\n",
      L"Host: backoffice.example\r\n",
      L"Endpoint: /tqv/upload\r\n",
      L"Source Port: 8000\r\n",
      L"Destination Port: 80\r\n",
      L"HTTP Protocol Version: HTTP v1.1\r\n",
      L"HTTP Request Timeout (seconds): 30\r\n",
      L"HTTP Retransmission Threshold: 3\r\n",
      L"HTTP Retransmission Timeout (seconds): 1\r\n",
      rule,
  };
  EXPECT_EQ(hu::test::CapturedTexts(), expected);
}

TEST_F(TxRxModel, ReportNamesGiveKindAndProgramCounter) {
  struct Row {
    const wchar_t* name;
    LONG kind, pendingKind;
    bool counted;
    DWORD counter;
  };
  const Row rows[] = {
      {L"S_dev_M12_2012-11-28T174349Z_P57", 2, 5, true, 57},
      {L"E_x_P0012", 3, 6, true, 12},
      {L"T_x_P1234567890", 1, 4, true, 1234567890},
      {L"T_x_P12345678901", 1, 4, false, 0},  // more than ten characters after "P"
      {L"S_x_P12.txt", 2, 5, true, 12},
      {L"S_noCounter", 2, 5, false, 0},
      {L"X_y_P3", 0, 0, true, 3},
      {L"S", 0, 0, false, 0},
      {L"_P5", 0, 0, true, 5},  // the scan reaches the second character
      {L"S_x_P4.~new", 0, 0, true, 4},  // a copy being made is no report
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
    EXPECT_EQ(ReportKindFromFileName(row.name, false), row.kind);
    EXPECT_EQ(ReportKindFromFileName(row.name, true), row.pendingKind);
    DWORD counter = 99;
    EXPECT_EQ(ProgramCounterFromFileName(row.name, &counter), row.counted);
    EXPECT_EQ(counter, row.counter);
  }
}

// ---- distribution --------------------------------------------------------------------------

struct DistributionRow {
  const char* what;
  LONG kind;
  const wchar_t* name;
  LONG usbCompression;
  bool mount;        // <root>/USBDisk exists
  bool gprs;         // GPRS medium configured (else telematic services off)
  bool usbOnly;
  std::vector<std::string> stickBefore;  // files already on the stick
  std::vector<std::string> present;      // below the root, afterwards
  std::vector<std::string> absent;
  const wchar_t* line;
};

class Distribution : public hu::test::TxRxTest, public testing::WithParamInterface<DistributionRow> {};

TEST_P(Distribution, HandsAReportToEveryMediumThatCarriesIt) {
  const DistributionRow& row = GetParam();
  hu::ManualClock clock;
  if (row.mount) fs::create_directories(Host("USBDisk"));
  for (const std::string& rel : row.stickBefore) {
    fs::create_directories(Host(rel).parent_path());
    WriteFile(Host(rel), "old");
  }
  std::vector<MediumSpec> media = {Usb(row.usbCompression, {kContentSummary, kContentTimeHistory})};
  if (!row.usbOnly) media.push_back(Gprs({kContentSummary, kContentTimeHistory}));
  ASSERT_EQ(Configure(media, Service(), row.gprs ? 1 : 0, false), TM_SUCCESS);
  ASSERT_EQ(GprsContext().gprsConfigured, row.gprs && !row.usbOnly ? 1u : 0u);
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));

  const std::string content = hu::test::RandomBytes(3000, 7) + std::string(3000, 'a');
  Queue(row.kind, row.name, content);
  ASSERT_TRUE(clock.Advance(0));

  for (const std::string& rel : row.present) {
    ASSERT_TRUE(fs::exists(Host(rel))) << rel;
    if (rel.ends_with(".gz")) {
      EXPECT_EQ(hu::test::Inflated(Host(rel)), std::optional<std::string>(content)) << rel;
    } else if (rel.rfind("USBDisk", 0) == 0 && row.stickBefore.empty()) {
      EXPECT_EQ(ReadFile(Host(rel)), content) << rel;
    }
  }
  for (const std::string& rel : row.absent) EXPECT_FALSE(fs::exists(Host(rel))) << rel;
  if (row.line) {
    EXPECT_TRUE(Logged(row.line));
  }
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

const std::string kS = "S_dev_M12_2012-11-28T174349Z_P57";
const std::string kT = "T_dev_M12_2012-11-28T174349Z_F1_I0_P58";

INSTANTIATE_TEST_SUITE_P(
    TxRxModel, Distribution,
    testing::Values(
        DistributionRow{"compressed onto the stick and into the GPRS queue", 2, kSummaryName, 1, true, true, false,
                        {},
                        {"USBDisk/TQV/" + kS + ".txt.gz", "tmp/GPRS_QUEUE/" + kS},
                        {"tmp/SUMMARY/" + kS, "tmp/USB_PENDING/" + kS},
                        nullptr},
        DistributionRow{"copied plain", 2, kSummaryName, 0, true, true, false, {},
                        {"USBDisk/TQV/" + kS + ".txt", "tmp/GPRS_QUEUE/" + kS}, {"tmp/SUMMARY/" + kS}, nullptr},
        DistributionRow{"a time history plain", 1, L"T_dev_M12_2012-11-28T174349Z_F1_I0_P58", 0, true, true, false,
                        {}, {"USBDisk/TQV/" + kT + ".bin", "tmp/GPRS_QUEUE/" + kT}, {"tmp/HISTORY/" + kT}, nullptr},
        DistributionRow{"a time history compressed", 1, L"T_dev_M12_2012-11-28T174349Z_F1_I0_P58", 1, true, true,
                        false, {}, {"USBDisk/TQV/" + kT + ".bin.gz"}, {"tmp/HISTORY/" + kT}, nullptr},
        DistributionRow{"no stick: parked in the pending folder", 2, kSummaryName, 1, false, true, false, {},
                        {"tmp/USB_PENDING/" + kS, "tmp/GPRS_QUEUE/" + kS},
                        {"tmp/SUMMARY/" + kS, "USBDisk"},
                        L"(TxRx) WARNING - Path <\\USBDisk\\> does not exist.\r\n"},
        DistributionRow{"already on the stick, USB the only medium", 2, kSummaryName, 0, true, true, true,
                        {"USBDisk/TQV/" + kS + ".txt"}, {"tmp/SUMMARY/" + kS}, {},
                        L"(TxRx_WD_4_USB) WARNING - Summary File <S_dev_M12_2012-11-28T174349Z_P57> has been skipped "
                        L"as it is already present.\r\n"},
        DistributionRow{"from the pending folder once the stick is plugged", 5, kSummaryName, 0, true, true, false,
                        {}, {"USBDisk/TQV/" + kS + ".txt"}, {"tmp/USB_PENDING/" + kS, "tmp/GPRS_QUEUE/" + kS},
                        nullptr},
        DistributionRow{"GPRS not configured, both media carry summaries", 2, kSummaryName, 0, true, false, false,
                        {}, {"USBDisk/TQV/" + kS + ".txt"}, {"tmp/SUMMARY/" + kS, "tmp/GPRS_QUEUE/" + kS},
                        nullptr}),
    [](const testing::TestParamInfo<DistributionRow>& info) { return "Row" + std::to_string(info.index); });

// What a stop between a copy onto the stick and the removal of its report
// leaves: the whole copy there, plain or compressed by gzip(1). It counts
// as taken and the report leaves its folder; a compressed copy cut short
// is none, and the report stays (USB the only medium).
TEST_F(TxRxModel, AWholeCopyAlreadyOnTheStickCountsAsTaken) {
  struct Row {
    const char* what;
    LONG compression;
    size_t cut;  // bytes missing at the end of the gzip copy
    bool taken;
  };
  const Row rows[] = {{"plain", 0, 0, true}, {"compressed", 1, 0, true}, {"compressed, cut short", 1, 8, false}};
  const std::string content = hu::test::RandomBytes(5000, 11);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshTmp();
    fs::remove_all(Host("USBDisk"));
    hu::DebugCapture::Clear();
    model_.reset();
    hu::ManualClock clock;
    const fs::path plain = Host("USBDisk/TQV/" + kSummaryRel + ".txt");
    fs::create_directories(plain.parent_path());
    WriteFile(plain, content);
    if (row.compression) {  // gzip replaces the plain copy with its ".gz"
      ASSERT_EQ(std::system(("gzip -n '" + plain.string() + "'").c_str()), 0);
      const std::string compressed = ReadFile(plain.string() + ".gz");
      WriteFile(plain.string() + ".gz", compressed.substr(0, compressed.size() - row.cut));
    }
    ASSERT_EQ(Configure({Usb(row.compression)}, Service(), 0, false), TM_SUCCESS);
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
    ASSERT_TRUE(clock.Advance(0));
    Queue(2, kSummaryName, content);
    ASSERT_TRUE(clock.Advance(0));
    EXPECT_EQ(fs::exists(Host("tmp/SUMMARY/" + kSummaryRel)), !row.taken);
    EXPECT_EQ(Logged(L"(TxRx_WD_4_USB) INFO - Summary File <" + std::wstring(kSummaryName) +
                     L"> is already present whole and counts as transferred.\r\n"),
              row.taken);
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  }
}

TEST_F(TxRxModel, DestinationFoldersAreCreatedBelowAPresentMountOnly) {
  hu::ManualClock clock;
  fs::create_directories(Host("USBDisk"));
  ASSERT_EQ(Configure({Usb(0, {kContentSummary}, L"\\USBDisk\\A\\\\B\\")}, Service(), 0, false), TM_SUCCESS);
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  Queue(2, kSummaryName, "s");
  ASSERT_TRUE(clock.Advance(0));
  EXPECT_TRUE(Logged(L"ERROR TXRXModel ::  ERROR - An error occurred trying to create the destination path on the "
                     L"File System.\r\n"));
  EXPECT_TRUE(fs::exists(Host("tmp/SUMMARY/" + kSummaryRel))) << "the file stays for a later try";
}

// ---- main thread ----------------------------------------------------------------------------

TEST_F(TxRxModel, WithoutStickOrTelematicServicesFilesWaitForTheNextWake) {
  hu::ManualClock clock;
  ASSERT_EQ(Configure({Usb(0)}, Service(), 0), TM_SUCCESS);
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  Queue(2, kSummaryName, "summary");
  ASSERT_TRUE(clock.Advance(0));
  ASSERT_TRUE(clock.Advance(120000));
  EXPECT_TRUE(fs::exists(Host("tmp/SUMMARY/" + kSummaryRel)));
  EXPECT_FALSE(fs::exists(Host("tmp/USB_PENDING/" + kSummaryRel)));
  EXPECT_FALSE(hu::DebugCapture::Contains(L"Periodic check"));

  // The stick arrives; the next wake takes the file that stayed queued.
  fs::create_directories(Host("USBDisk"));
  model_->WakeMainThread();
  ASSERT_TRUE(clock.Advance(0));
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + kSummaryRel + ".txt")), "summary");
  EXPECT_FALSE(fs::exists(Host("tmp/SUMMARY/" + kSummaryRel)));
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

// A full USB pending folder (the copy's temporary written into /dev/full):
// the copy fails with 112, nothing is left under the report's name, the
// summary stays where it was and the periodic check tries it again.
TEST_F(TxRxModel, ACopyIntoAFullFolderLeavesTheReportAndIsTriedAgain) {
  hu::ManualClock clock;
  ASSERT_EQ(Configure({Usb(0)}, Service(), 1, false), TM_SUCCESS);
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  const std::string summary(100 * 1000, 's');
  fs::create_symlink("/dev/full", Host("tmp/USB_PENDING/" + kSummaryRel + ".~new"));
  Queue(2, kSummaryName, summary);
  ASSERT_TRUE(clock.Advance(0));
  EXPECT_TRUE(Logged(L"(TxRx_WD_4_USB) ERROR - CopyFile failed with GLE Code 112.\r\n"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("tmp/USB_PENDING/" + kSummaryRel))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("tmp/USB_PENDING/" + kSummaryRel + ".~new"))));
  EXPECT_EQ(ReadFile(Host("tmp/SUMMARY/" + kSummaryRel)), summary);

  // Room again: the next periodic check queues it, handled 250 ms later.
  ASSERT_TRUE(clock.Advance(30000));
  ASSERT_TRUE(clock.Advance(250));
  EXPECT_EQ(ReadFile(Host("tmp/USB_PENDING/" + kSummaryRel)), summary);
  EXPECT_FALSE(fs::exists(Host("tmp/SUMMARY/" + kSummaryRel)));
  EXPECT_EQ(LoggedCount(L"(TxRx_WD_4_USB) ERROR - CopyFile failed with GLE Code 112.\r\n"), 1u);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
}

TEST_F(TxRxModel, WithoutStickThePeriodicCheckRunsEveryThirtySeconds) {
  hu::ManualClock clock;
  ASSERT_EQ(Configure({Usb(0)}, Service(), 1, false), TM_SUCCESS);
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  Queue(2, kSummaryName, "summary");
  ASSERT_TRUE(clock.Advance(0));
  EXPECT_TRUE(fs::exists(Host("tmp/USB_PENDING/" + kSummaryRel)));
  const std::wstring periodic =
      L"(TxRx) WARNING - Periodic check on USB destination detected that path <\\USBDisk\\> does not exist. Not an "
      L"error if no pen-drive is plugged.\r\n";
  ASSERT_TRUE(clock.Advance(29999));
  EXPECT_EQ(LoggedCount(periodic), 0u);
  ASSERT_TRUE(clock.Advance(1));
  EXPECT_EQ(LoggedCount(periodic), 1u);
  ASSERT_TRUE(clock.Advance(30000));
  EXPECT_EQ(LoggedCount(periodic), 2u);

  // With the stick plugged the next check queues the parked file and hands it on at 250 ms.
  fs::create_directories(Host("USBDisk"));
  ASSERT_TRUE(clock.Advance(30000));
  EXPECT_TRUE(Logged(L"(TxRx) INFO - Pending files to be processed. Setting an internal timeout.\r\n"));
  ASSERT_TRUE(clock.Advance(250));
  EXPECT_EQ(ReadFile(Host("USBDisk/TQV/" + kSummaryRel + ".txt")), "summary");
  EXPECT_FALSE(fs::exists(Host("tmp/USB_PENDING/" + kSummaryRel)));
  ASSERT_TRUE(clock.Advance(30000));
  EXPECT_TRUE(Logged(L"(TxRx) INFO - No pending files to be processed. Going to sleep.\r\n"));

  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS) << "a second shutdown finds nothing running";
}

}  // namespace
