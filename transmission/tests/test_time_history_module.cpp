// The history module on a temporary device root: its real thread writes
// time-history files from payload files, numbers them from "PID.bin" and
// hands them on through a journalling model callback that stands in for the
// presenter's neighbours (fragment details, queue, clear, on-board events).
#include "history_fixture.h"
#include "test_files.h"

#include <tqv/mission_summary.h>
#include <tqv/record_files.h>

#include <platform/clock.h>
#include <platform/debug.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hu::test::HistorySettingsBuilder;
using hu::test::SetText;

struct Neighbours {
  TimeHistoryModule* module = nullptr;
  FragmentInfoRecord info{};
  DWORD onboardAnswer = TM_SUCCESS;
  std::mutex lock;
  std::vector<DWORD> codes;
  std::vector<QueueElement> queued;
  std::vector<FragmentRequestRecord> cleared;
  std::vector<FragmentRequestRecord> asked;
};

DWORD ModelCallback(void* context, DWORD code, void* data) {
  auto* n = static_cast<Neighbours*>(context);
  std::lock_guard<std::mutex> lock(n->lock);
  n->codes.push_back(code);
  switch (code) {
    case HISTORY_CB_GET_FRAGMENT: {
      auto* query = static_cast<FragmentRequestRecord*>(data);
      n->asked.push_back(*query);
      *query->result = n->info;
      return TM_SUCCESS;
    }
    case HISTORY_CB_NEXT_PROGRAM_ID:
      (void)n->module->GetNextProgramId(static_cast<DWORD*>(data));
      return TM_SUCCESS;
    case HISTORY_CB_ONBOARD_EVENTS:
      return *static_cast<DWORD*>(data) == 2 ? n->onboardAnswer : TM_ERR_GENERIC_ERROR;
    case HISTORY_CB_QUEUE_FILE:
      n->queued.push_back(*static_cast<QueueElement*>(data));
      return TM_SUCCESS;
    case HISTORY_CB_CLEAR_FRAGMENT:
      n->cleared.push_back(*static_cast<FragmentRequestRecord*>(data));
      return TM_SUCCESS;
  }
  return TM_ERR_GENERIC_ERROR;
}

void StoreProgramNumber(DWORD number) {
  IdentifierRecord record{};
  PlaceRecordMarker(record.marker, kProgramIdentifierMarker);
  record.identifier.Set(number);
  ASSERT_EQ(BinaryIdentifierDataSerialize(IDENTIFIER_TYPE_PROGRAM, &record), RECORD_OK);
}

DWORD StoredProgramNumber() {
  IdentifierRecord record{};
  EXPECT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_PROGRAM, &record), RECORD_OK);
  return record.identifier.Get();
}

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HistoryModule : public ::testing::Test {
 protected:
  HistoryModule() {
    fs::create_directories(root_ / "tmp/PAYLOAD");
    neighbours_.module = &module_;
    module_.SetCallback(ModelCallback);
    config_.Vehicle(L"Mass", 1, 2.0f);
    hu::DebugCapture::Start();
  }
  ~HistoryModule() override {
    (void)module_.StopWriteHistory();
    hu::DebugCapture::Stop();
  }

  tag_HistoryDetail Detail(DWORD instance, DWORD mission, DWORD fragment, DWORD last, const std::string& payload) {
    const std::string name = "p_" + std::to_string(instance) + "_" + std::to_string(mission) + "_" +
                             std::to_string(fragment);
    hu::test::WriteFile(root_ / ("tmp/PAYLOAD/" + name), payload);
    tag_HistoryDetail detail{};
    SetText(detail.payloadPath, L"\\tmp\\PAYLOAD\\" + std::wstring(name.begin(), name.end()));
    detail.instance = instance;
    detail.mission = mission;
    detail.fragment = fragment;
    detail.lastFragment = last;
    return detail;
  }
  size_t Queued() {
    std::lock_guard<std::mutex> lock(neighbours_.lock);
    return neighbours_.queued.size();
  }

  hu::TempDeviceRoot root_;
  Neighbours neighbours_;
  TimeHistoryModule module_{&neighbours_};
  HistorySettingsBuilder config_{L"Main"};
};

TEST_F(HistoryModule, TurnsAFragmentIntoANumberedFileAndHandsItOn) {
  hu::ManualClock clock(1000, SYSTEMTIME{2012, 11, 3, 28, 17, 43, 49, 0});
  StoreProgramNumber(57);
  neighbours_.info.deviceValid = 0;
  SetText(neighbours_.info.deviceId, L"HU1");
  ASSERT_EQ(module_.ConfigureTimeHistory(&config_.settings), TM_SUCCESS);
  ASSERT_EQ(module_.StartWriteHistory(), TM_SUCCESS);
  EXPECT_EQ(module_.StartWriteHistory(), TM_ERR_GENERIC_ERROR);
  const std::string payload = hu::test::RandomBytes(777, 3);
  EXPECT_TRUE(module_.AddHistoryDetail(Detail(0, 12, 3, 1, payload)));
  ASSERT_TRUE(hu::WaitUntil([&] { return Queued() == 1; }));
  ASSERT_TRUE(hu::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(neighbours_.lock);
    return neighbours_.cleared.size() == 1;
  }));

  const std::string name = "T_0_M12_2012-11-28T174349Z_F3_Main_P57";
  EXPECT_EQ(Files(root_ / "tmp/HISTORY"), std::vector<std::string>{name});
  const std::string file = hu::test::ReadFile(root_ / ("tmp/HISTORY/" + name));
  const size_t headerEnd = file.find("</FCCP>") + 7;
  EXPECT_NE(file.find("progId=\"57\" partial=\"0\" part=\"3\""), std::string::npos);
  EXPECT_NE(file.find("onboardEvents=\"2\""), std::string::npos);
  EXPECT_EQ(file.substr(headerEnd), payload);
  EXPECT_TRUE(Files(root_ / "tmp/PAYLOAD").empty());
  EXPECT_TRUE(Files(root_ / "tmp/XML").empty());
  EXPECT_EQ(StoredProgramNumber(), 58u);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(HistoryHeader) WARNING - No Valid Timing data.\r\n"));

  std::lock_guard<std::mutex> lock(neighbours_.lock);
  const QueueElement& element = neighbours_.queued[0];
  EXPECT_EQ(std::wstring(element.filePath), L"\\tmp\\HISTORY\\" + std::wstring(name.begin(), name.end()));
  EXPECT_EQ(std::wstring(element.fileName), std::wstring(name.begin(), name.end()));
  EXPECT_EQ(std::wstring(element.label), L"Main");
  EXPECT_EQ(element.missionNumber, 12u);
  EXPECT_EQ(element.fragmentNumber, 3u);
  EXPECT_EQ(element.reportType, 1);
  ASSERT_EQ(neighbours_.asked.size(), 1u);
  const FragmentRequestRecord& cleared = neighbours_.cleared[0];
  EXPECT_EQ(cleared.reserved, 1u);
  EXPECT_EQ(cleared.instance, 0u);
  EXPECT_EQ(cleared.mission, 12u);
  EXPECT_EQ(cleared.fragment, 3u);
  // Queued before cleared.
  const auto queuedAt = std::find(neighbours_.codes.begin(), neighbours_.codes.end(), HISTORY_CB_QUEUE_FILE);
  EXPECT_LT(queuedAt - neighbours_.codes.begin(),
            std::find(neighbours_.codes.begin(), neighbours_.codes.end(), HISTORY_CB_CLEAR_FRAGMENT) -
                neighbours_.codes.begin());
}

TEST_F(HistoryModule, WritesTheFragmentsTimesPositionDriverAndDevice) {
  FragmentInfoRecord& info = neighbours_.info;
  info.timesValid = 1;
  info.startTime = {2020, 1, 0, 2, 3, 4, 5, 0};
  info.endTime = {2020, 1, 0, 2, 4, 5, 6, 0};
  info.position = {48.5, 9.25, 180.0f, 300.0f, 15, 2, 1, 0};
  std::strcpy(info.driverId, "DRV\xE9");
  info.driverIdLength = 4;
  SetText(info.deviceId, L"VIN123");
  info.deviceValid = 1;
  neighbours_.onboardAnswer = TM_ERR_GENERIC_ERROR;
  ASSERT_EQ(module_.ConfigureTimeHistory(&config_.settings), TM_SUCCESS);
  ASSERT_EQ(module_.StartWriteHistory(), TM_SUCCESS);
  module_.AddHistoryDetail(Detail(0, 4, 1, 0, "x"));
  ASSERT_TRUE(hu::WaitUntil([&] { return Queued() == 1; }));
  const std::vector<std::string> names = Files(root_ / "tmp/HISTORY");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("T_VIN123_M4_2020-01-02T040506Z_F1_Main_P", 0), 0u) << names[0];
  const std::string file = hu::test::ReadFile(root_ / ("tmp/HISTORY/" + names[0]));
  EXPECT_NE(file.find("deviceId=\"VIN123\""), std::string::npos);
  EXPECT_NE(file.find("start=\"20200102030405\" gmt=\"20200102040506\" gps=\"1\" x=\"48.500000\" y=\"9.250000\" "
                      "a=\"300.000000\" h=\"180.000000\""),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("driverId=\"DRV\xE9\" onboardEvents=\"0\""), std::string::npos);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(HistoryHeader) INFO - Valid Timing data using new timing mechanism.\r\n"));
}

TEST_F(HistoryModule, KeepsTheLatestFiftyDetailsAndSkipsAnInstanceWithoutSettings) {
  ASSERT_EQ(module_.ConfigureTimeHistory(&config_.settings), TM_SUCCESS);
  for (DWORD fragment = 1; fragment <= 51; ++fragment) module_.AddHistoryDetail(Detail(0, 1, fragment, 0, "p"));
  ASSERT_EQ(module_.StartWriteHistory(), TM_SUCCESS);
  ASSERT_TRUE(hu::WaitUntil([&] { return Queued() == 50; }));
  EXPECT_EQ(Files(root_ / "tmp/HISTORY").size(), 50u);
  // The oldest detail was dropped; its payload stays.
  EXPECT_EQ(Files(root_ / "tmp/PAYLOAD"), std::vector<std::string>{"p_0_1_1"});

  module_.AddHistoryDetail(Detail(1, 1, 1, 0, "q"));
  ASSERT_TRUE(hu::WaitUntil([&] {
    return hu::DebugCapture::Contains(L"(HistoryHeader) ERROR - No time-history configuration for instance 1. "
                                      L"Detail skipped.\r\n");
  }));
  EXPECT_EQ(Queued(), 50u);
  EXPECT_EQ(Files(root_ / "tmp/PAYLOAD"), (std::vector<std::string>{"p_0_1_1", "p_1_1_1"}));
  EXPECT_EQ(module_.StopWriteHistory(), TM_SUCCESS);
  EXPECT_EQ(module_.StopWriteHistory(), TM_ERR_GENERIC_ERROR);
}

TEST_F(HistoryModule, ProgramNumbersNeverRepeatWhateverPidBinHolds) {
  StoreProgramNumber(57);
  DWORD number = 0;
  EXPECT_TRUE(module_.GetNextProgramId(&number));
  EXPECT_EQ(number, 57u);
  EXPECT_TRUE(module_.GetNextProgramId(&number));
  EXPECT_EQ(number, 58u);
  EXPECT_EQ(StoredProgramNumber(), 59u);

  hu::test::WriteFile(root_ / "tmp/PID.bin", std::string(76, 'z'));
  EXPECT_FALSE(module_.GetNextProgramId(&number));
  EXPECT_EQ(number, 59u);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(HistoryHeader) ERROR - PID File de-serialization failed...reported "
                                         L"error code is "));
  EXPECT_EQ(StoredProgramNumber(), 60u);

  StoreProgramNumber(3);  // an older file: still a fresh number
  EXPECT_TRUE(module_.GetNextProgramId(&number));
  EXPECT_EQ(number, 60u);

  fs::create_directories(root_ / "tmp/PID.bin.~new/x");
  EXPECT_FALSE(module_.GetNextProgramId(&number));
  EXPECT_EQ(number, 61u);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(HistoryHeader) ERROR - PID File serialization failed...reported "
                                         L"error code is "));
}

TEST_F(HistoryModule, UpdatesOnlyTheTauNodesThatExist) {
  config_.Tau(L"a", 1, L"old a").Tau(L"b", 2, L"old b");
  ASSERT_EQ(module_.ConfigureTimeHistory(&config_.settings), TM_SUCCESS);
  TauParameterRecord record{};
  for (size_t i = 0; i < TAU_ENTRIES; ++i) {
    SetText(record.entries[i].idd, L"idd" + std::to_wstring(i));
    record.entries[i].id = 9000 + static_cast<DWORD>(i);
    SetText(record.entries[i].value, L"v" + std::to_wstring(i));
  }
  TauParameter* list = module_.InstanceTauParameters(0);
  EXPECT_TRUE(module_.UpdateTauParameters(list, record));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::wstring(list->text), L"v0");
  EXPECT_EQ(list->next->id, 9001);
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_EQ(module_.InstanceTauParameters(1), nullptr);
  // The caller's configuration keeps its own values.
  EXPECT_EQ(std::wstring(config_.settings.tauParameters->text), L"old a");
}

// ---- the append rule ------------------------------------------------------------------------------

// A full disk while the file is built (its temporary written into
// /dev/full): no time history under its name, both sources kept, nothing
// queued, and a line names the file and the error.
TEST_F(HistoryModule, AFileThatCannotBeWrittenLeavesNothingBehindAndSaysWhy) {
  hu::ManualClock clock(1000, SYSTEMTIME{2012, 11, 3, 28, 17, 43, 49, 0});
  StoreProgramNumber(57);
  const std::string name = "T_0_M12_2012-11-28T174349Z_F3_Main_P57";
  fs::create_directories(root_ / "tmp/HISTORY");
  fs::create_symlink("/dev/full", root_ / ("tmp/HISTORY/" + name + ".~new"));
  ASSERT_EQ(module_.ConfigureTimeHistory(&config_.settings), TM_SUCCESS);
  ASSERT_EQ(module_.StartWriteHistory(), TM_SUCCESS);
  EXPECT_TRUE(module_.AddHistoryDetail(Detail(0, 12, 3, 1, hu::test::RandomBytes(100 * 1000, 4))));
  const std::wstring line = L"(HistoryHeader) ERROR - Time History File <" + std::wstring(name.begin(), name.end()) +
                            L"> has not been created. Error code is 112.\r\n";
  ASSERT_TRUE(hu::WaitUntil([&] { return hu::DebugCapture::Contains(line); }, 20000));
  EXPECT_TRUE(hu::DebugCapture::Contains(L"ERROR - Error creating Time History\r\n"));
  EXPECT_TRUE(Files(root_ / "tmp/HISTORY").empty());
  EXPECT_EQ(Files(root_ / "tmp/PAYLOAD"), std::vector<std::string>{"p_0_12_3"});
  EXPECT_EQ(Files(root_ / "tmp/XML").size(), 1u);
  EXPECT_EQ(Queued(), 0u);
}

// What an earlier run left in "\tmp\HISTORY\": a whole time history (written,
// then killed before it was queued) is queued as the module queues its
// own; one cut short or empty is removed with a line; other files stay.
TEST_F(HistoryModule, AtStartAWholeLeftTimeHistoryIsQueuedAndAnIncompleteOneRemoved) {
  fs::create_directories(root_ / "tmp/HISTORY");
  TimeHistoryHeaderData data{};
  SetText(data.deviceId, L"0");
  SetText(data.driverId, L"0");
  ASSERT_EQ(WriteHeaderXml(L"\\tmp\\h.xml", config_.settings, &data, 2, 0, 0, 7, 40), TM_SUCCESS);
  const std::string header = hu::test::ReadFile(root_ / "tmp/h.xml");
  const std::string payload = hu::test::RandomBytes(5000, 5);
  struct Left {
    std::string name;
    std::string content;
    bool whole;
  };
  const Left left[] = {
      {"T_0_M7_2024-03-05T081400Z_F2_Main_P40", header + payload, true},
      {"T_0_M7_2024-03-05T081500Z_F3_Main_P41", "", false},
      {"T_0_M7_2024-03-05T081600Z_F4_Main_P42", header.substr(0, header.size() - 10), false},
      {"T_0_M7_2024-03-05T081700Z_F5_Main_P43", header, false},
  };
  for (const Left& file : left) hu::test::WriteFile(root_ / ("tmp/HISTORY/" + file.name), file.content);
  hu::test::WriteFile(root_ / "tmp/HISTORY/notes.txt", "n");

  ASSERT_EQ(module_.ConfigureTimeHistory(&config_.settings), TM_SUCCESS);
  ASSERT_EQ(module_.StartWriteHistory(), TM_SUCCESS);
  ASSERT_TRUE(hu::WaitUntil([&] { return Queued() == 1; }, 20000));
  for (const Left& file : left) {
    SCOPED_TRACE(file.name);
    const std::wstring name(file.name.begin(), file.name.end());
    const std::wstring line =
        file.whole
            ? L"(HistoryHeader) INFO - Time History File <" + name + L"> left by an earlier run has been queued.\r\n"
            : L"(HistoryHeader) WARNING - Incomplete Time History File <" + name + L"> has been removed.\r\n";
    EXPECT_TRUE(hu::WaitUntil([&] { return hu::DebugCapture::Contains(line); }, 20000));
    EXPECT_EQ(fs::exists(root_ / ("tmp/HISTORY/" + file.name)), file.whole);
  }
  EXPECT_EQ(hu::test::ReadFile(root_ / ("tmp/HISTORY/" + left[0].name)), header + payload);
  EXPECT_TRUE(fs::exists(root_ / "tmp/HISTORY/notes.txt"));

  // A second start in the same run finds nothing new to queue.
  EXPECT_EQ(module_.StopWriteHistory(), TM_SUCCESS);
  ASSERT_EQ(module_.StartWriteHistory(), TM_SUCCESS);
  std::lock_guard<std::mutex> lock(neighbours_.lock);
  ASSERT_EQ(neighbours_.queued.size(), 1u);
  const QueueElement& element = neighbours_.queued[0];
  EXPECT_EQ(std::wstring(element.filePath), L"\\tmp\\HISTORY\\T_0_M7_2024-03-05T081400Z_F2_Main_P40");
  EXPECT_EQ(std::wstring(element.fileName), L"T_0_M7_2024-03-05T081400Z_F2_Main_P40");
  EXPECT_EQ(std::wstring(element.label), L"Main");
  EXPECT_EQ(element.missionNumber, 7u);
  EXPECT_EQ(element.fragmentNumber, 2u);
  EXPECT_EQ(element.reportType, 1);
  EXPECT_TRUE(neighbours_.cleared.empty());
}

TEST(AppendPayload, DropsOnlyTheLineEndThatClosesTheHeader) {
  struct Case {
    std::string header;
    std::string expected;  // the header part of the output
  };
  const std::string fifty(48, 'h');
  const Case cases[] = {
      {std::string(98, 'h') + "\r\n", std::string(98, 'h')},
      {fifty + "\r\n" + "tail", fifty + "\r\n" + "tail"},
      {fifty + "\r\n" + std::string(48, 't') + "\r\n", fifty + "\r\n" + std::string(48, 't')},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    hu::TempDeviceRoot root;
    fs::create_directories(root / "tmp/XML");
    hu::test::WriteFile(root / "tmp/XML/h.xml", c.header);
    hu::test::WriteFile(root / "tmp/p", "PAYLOAD");
    EXPECT_TRUE(TimeHistoryModule::AppendPayload(L"\\tmp\\HISTORY\\out", L"\\tmp\\XML\\h.xml", L"\\tmp\\p"));
    EXPECT_EQ(hu::test::ReadFile(root / "tmp/HISTORY/out"), c.expected + "PAYLOAD");
    EXPECT_FALSE(fs::exists(root / "tmp/p"));
    EXPECT_FALSE(fs::exists(root / "tmp/XML/h.xml"));
  }
}

TEST(AppendPayload, KeepsBothSourcesWhenTheOutputExists) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "tmp/HISTORY");
  hu::test::WriteFile(root / "tmp/h.xml", "h");
  hu::test::WriteFile(root / "tmp/p", "p");
  hu::test::WriteFile(root / "tmp/HISTORY/out", "there");
  hu::DebugCapture::Start();
  EXPECT_FALSE(TimeHistoryModule::AppendPayload(L"\\tmp\\HISTORY\\out", L"\\tmp\\h.xml", L"\\tmp\\p"));
  EXPECT_TRUE(hu::DebugCapture::Contains(L"ERROR TIMEHISTORY ::  ERROR - Error Create OUT file\r\n"));
  hu::DebugCapture::Stop();
  EXPECT_TRUE(fs::exists(root / "tmp/p"));
  EXPECT_TRUE(fs::exists(root / "tmp/h.xml"));
  EXPECT_EQ(hu::test::ReadFile(root / "tmp/HISTORY/out"), "there");
}

}  // namespace
