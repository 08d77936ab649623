// The mission-archive answer for the HMI (function 47): the back office's
// stored answer read at every call into the caller's archive slots.
#include "parser_fixture.h"

#include <cstring>
#include <thread>

namespace {

std::string Mission(int id, const std::string& endtime = "20240105123045") {
  return "<item missionId=\"" + std::to_string(id) + "\" distance=\"" + std::to_string(id) + ".5\" fuelScore=\"" +
         std::to_string(70 + id) + "\" auxBrakeScore=\"" + std::to_string(40 + id) + "\" endtime=\"" + endtime + "\"/>";
}
const std::string kLastWeek = "<item period=\"LASTWEEK\" distance=\"500\" fuelScore=\"61\" auxBrakeScore=\"51\"/>";
const std::string kLastMonth = "<item period=\"LASTMONTH\" distance=\"2000\" fuelScore=\"62\" auxBrakeScore=\"52\"/>";

std::string Answer(const std::string& items) {
  return "<FCCP version=\"2.0\"><archive driverId=\"DRV42\">" + items + "</archive></FCCP>";
}
std::string Missions(int count) {
  std::string items;
  for (int i = 1; i <= count; ++i) items += Mission(i);
  return items;
}

class ArchiveAnswer : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    ASSERT_EQ(Parse(), TM_SUCCESS);
    SetMaximum(10);
    hu::DebugCapture::Clear();
  }
  void SetMaximum(LONG maximum) {
    for (ServiceItem* item = records_.service.items; item != nullptr; item = item->next) {
      if (item->id == 5004) item->value = maximum;
    }
  }
  void WriteAnswer(const std::string& xml) { WriteFile("tmp/MissionArchive/HTTPArchive.xml", xml); }
  // Function 47 into `capacity` zeroed slots.
  DWORD Fill(uint32_t capacity) {
    slots_.assign(capacity + 1, MissionArchiveItem{});
    slots_[capacity].missionId = 0xCAFE;  // beyond the caller's array
    request_ = ArchiveRequest{slots_.data(), capacity, 0};
    return parser_.FillArchiveResponse(&request_);
  }

  std::vector<MissionArchiveItem> slots_;
  ArchiveRequest request_{};
};

void ExpectSummary(const MissionArchiveItem& slot, uint8_t kind, int fuel, int aux, double distance) {
  EXPECT_EQ(slot.kind, kind);
  EXPECT_EQ(slot.fuelScore, fuel);
  EXPECT_EQ(slot.auxBrakeScore, aux);
  EXPECT_EQ(slot.distance, distance);
}

TEST_F(ArchiveAnswer, AFullListKeepsItsLastTwoSlotsForTheSummaries) {
  WriteAnswer(Answer(Missions(10) + kLastWeek + kLastMonth));
  EXPECT_EQ(Fill(150), TM_SUCCESS);
  EXPECT_EQ(request_.filled, 10u);
  const MissionArchiveItem& first = slots_[0];
  EXPECT_EQ(first.kind, kArchiveKindMission);
  EXPECT_EQ(first.missionId, 1u);
  EXPECT_EQ(first.hasDriver, 1u);
  EXPECT_STREQ(first.driverId, "DRV42");
  EXPECT_EQ(first.driverIdLength, 5u);
  EXPECT_EQ(first.distance, 1.5);
  EXPECT_EQ(first.fuelScore, 71);
  EXPECT_EQ(first.auxBrakeScore, 41);
  SYSTEMTIME end = first.endTime;
  EXPECT_EQ((std::vector<WORD>{end.wYear, end.wMonth, end.wDay, end.wHour, end.wMinute, end.wSecond}),
            (std::vector<WORD>{2024, 1, 5, 12, 30, 45}));
  EXPECT_EQ(slots_[7].missionId, 8u);
  ExpectSummary(slots_[8], kArchiveKindLastWeek, 61, 51, 500.0);
  ExpectSummary(slots_[9], kArchiveKindLastMonth, 62, 52, 2000.0);
  EXPECT_EQ(slots_[10].missionId, 0u);
  EXPECT_EQ(slots_[150].missionId, 0xCAFEu);
}

TEST_F(ArchiveAnswer, NeverMoreSlotsThanTheCallerHas) {
  WriteAnswer(Answer(Missions(10) + kLastWeek + kLastMonth));
  EXPECT_EQ(Fill(5), TM_SUCCESS);
  EXPECT_EQ(request_.filled, 5u);
  EXPECT_EQ(slots_[2].missionId, 3u);
  ExpectSummary(slots_[3], kArchiveKindLastWeek, 61, 51, 500.0);
  ExpectSummary(slots_[4], kArchiveKindLastMonth, 62, 52, 2000.0);
  EXPECT_EQ(slots_[5].missionId, 0xCAFEu);
}

TEST_F(ArchiveAnswer, SummariesAmongTheCopiedItemsStayWhereTheyAre) {
  WriteAnswer(Answer(kLastMonth + kLastWeek + Missions(10)));
  EXPECT_EQ(Fill(150), TM_SUCCESS);
  EXPECT_EQ(request_.filled, 10u);
  ExpectSummary(slots_[0], kArchiveKindLastMonth, 62, 52, 2000.0);
  ExpectSummary(slots_[1], kArchiveKindLastWeek, 61, 51, 500.0);
  EXPECT_EQ(slots_[0].hasDriver, 1u);
  EXPECT_EQ(slots_[9].missionId, 8u);
  EXPECT_EQ(slots_[9].kind, kArchiveKindMission);
}

TEST_F(ArchiveAnswer, AShortEndTimeIsReportedAfterEverySlotWasFilled) {
  WriteAnswer(Answer(Mission(1) + Mission(2, "2024010512") + Mission(3)));
  EXPECT_EQ(Fill(150), TM_ERR_ARCHIVE_ENDTIME);
  EXPECT_EQ(request_.filled, 3u);
  EXPECT_EQ(slots_[1].endTime.wHour, 12);
  EXPECT_EQ(slots_[1].endTime.wMinute, 0);
  EXPECT_EQ(slots_[2].missionId, 3u);
  EXPECT_EQ(slots_[2].fuelScore, 73);
}

TEST_F(ArchiveAnswer, EveryCallReadsTheFileAgain) {
  WriteAnswer(Answer(Missions(2)));
  EXPECT_EQ(Fill(150), TM_SUCCESS);
  EXPECT_EQ(request_.filled, 2u);
  WriteAnswer(Answer(Missions(4)));
  EXPECT_EQ(Fill(150), TM_SUCCESS);
  EXPECT_EQ(request_.filled, 4u);
  EXPECT_EQ(records_.archiveResponse->next, nullptr);  // nothing kept between calls
}

TEST_F(ArchiveAnswer, RefusedRequestsAndAnswers) {
  struct Case {
    const char* name;
    bool file;
    LONG maximum;
    bool serviceItems;
    uint32_t capacity;
    DWORD answer;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"NoFile", false, 10, true, 10, TM_ERR_NO_DATA,
       L"(ParserModule) ERROR - MissionArchive DataStructure is NULL\r\n"},
      {"NoSlots", true, 10, true, 0, TM_ERR_MISSING_ARGUMENT, nullptr},
      {"ZeroMaximum", true, 0, true, 10, TM_ERR_NO_DATA,
       L"(ParserModule) INFO - MissionArchive DataStructure have zero Item\r\n"},
      {"NegativeMaximum", true, -1, true, 10, TM_ERR_NO_DATA,
       L"(ParserModule) INFO - MissionArchive DataStructure have zero Item\r\n"},
      {"NoServiceItems", true, 10, false, 10, TM_ERR_NO_DATA,
       L"(ParserModule) ERROR - FillMaxSegmentArchive return zero\r\n"},
  };
  for (const Case& c : cases) {
    hu::DebugCapture::Clear();
    std::filesystem::remove(root_ / "tmp/MissionArchive/HTTPArchive.xml");
    if (c.file) WriteAnswer(Answer(Missions(3)));
    SetMaximum(c.maximum);
    ServiceItem* items = records_.service.items;
    if (!c.serviceItems) records_.service.items = nullptr;
    EXPECT_EQ(Fill(c.capacity), c.answer) << c.name;
    records_.service.items = items;
    EXPECT_EQ(request_.filled, 0u) << c.name;
    if (c.line != nullptr) {
      EXPECT_EQ(CountLine(c.line), 1u) << c.name;
    }
  }
  EXPECT_EQ(parser_.FillArchiveResponse(nullptr), TM_ERR_NO_DATA);
}

// The HMI calls from its own threads, whatever COM they run.
TEST_F(ArchiveAnswer, WorksOnAnyThreadAndLeavesItsComAsItWas) {
  WriteAnswer(Answer(Missions(3)));
  for (int model : {-1, int(COINIT_MULTITHREADED), int(COINIT_APARTMENTTHREADED)}) {
    DWORD answer = 0;
    int before = -1;
    int after = -1;
    std::thread caller([&] {
      if (model >= 0) {
        EXPECT_EQ(CoInitializeEx(nullptr, DWORD(model)), S_OK);
      }
      before = hu::ComInitCount();
      answer = Fill(150);
      after = hu::ComInitCount();
      if (model >= 0) CoUninitialize();
      EXPECT_EQ(hu::ComExtraUninitializeCount(), 0);
    });
    caller.join();
    EXPECT_EQ(answer, TM_SUCCESS) << model;
    EXPECT_EQ(request_.filled, 3u) << model;
    EXPECT_EQ(after, before) << model;
  }
}

}  // namespace
