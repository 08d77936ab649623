// The mission-archive side of the HMI presenter in the running shell: the
// real HMI facade and configuration module (its parser reads the
// downloaded answer the test writes), the real mission archive on the
// device root, the CAN, mission-fragment and transmission placeholders
// answering per case, and the real settings and popup pages.
#include <gtest/gtest.h>
#include <hmi/hmi_facade.h>
#include <hmi/hmi_presenter.h>
#include <hmi/settings_views.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <tqv/mission_archive.h>
#include <tqv/shared_types.h>
#include <xaml/xr_test.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "hmi_test_support.h"
#include "scripted_scores.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDriver[] = "D1234567890ABC01";

// What the placeholders answer; each hook reads them on the shell's thread.
struct Script {
  std::atomic<DWORD> conditionsAnswer{TM_SUCCESS};
  std::atomic<DWORD> k15{1};
  std::atomic<DWORD> valid{1};
  std::atomic<DWORD> servicesAnswer{TM_SUCCESS};
  std::atomic<DWORD> services{1};
  std::atomic<DWORD> downloadAnswer{TM_SUCCESS};
  std::atomic<DWORD> download{1};
  std::atomic<DWORD> stateAnswer{TM_SUCCESS};
  std::atomic<DWORD> state{4};
  std::atomic<DWORD> requestAnswer{TM_SUCCESS};
};
Script g_script;

// Calls of one function to the first placeholder offered it.
size_t FunctionCalls(DWORD id) {
  size_t count = 0;
  std::string first;
  for (const auto& entry : hu::placeholder::Journal()) {
    if (entry.call != hu::placeholder::Call::Function || entry.id != id) continue;
    if (first.empty()) first = entry.name;
    count += entry.name == first;
  }
  return count;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A downloaded answer of `count` missions of the driver.
std::string DownloadedAnswer(int count) {
  std::string xml = std::string("<FCCP version=\"2.0\"><archive driverId=\"") + kDriver + "\">";
  for (int i = 0; i < count; ++i) {
    xml += "<item missionId=\"" + std::to_string(500 + i) + "\" distance=\"" + std::to_string(10 + i) +
           "\" fuelScore=\"71\" auxBrakeScore=\"41\" endtime=\"20260105123045\"/>";
  }
  return xml + "</archive></FCCP>";
}

// Three missions of the driver archived in an earlier run (1.0 to 3.0 km).
void SeedStoredArchive() {
  TQV_MissionArchive archive(1, 2, 1);
  BOOL empty = FALSE;
  BOOL missing = FALSE;
  archive.SetMaxItems(kArchiveCapacity);
  archive.LoadArchive(&empty, &missing);
  BOOL changed = FALSE;
  BOOL failure = FALSE;
  ASSERT_TRUE(archive.DriverID_SetLoggedInInfo(kDriver, 16, &changed, &failure));
  for (uint32_t i = 1; i <= 3; ++i) {
    MissionArchiveItem item{};
    item.missionId = i;
    item.endTime = {2026, 1, 0, static_cast<WORD>(i), 10, 0, 0, 0};
    item.distance = i;
    item.fuelScore = 80;
    item.auxBrakeScore = 70;
    ASSERT_TRUE(archive.AddMissionItem(&item));
  }
  ASSERT_TRUE(archive.SaveArchive());
}

// The service configuration's maximum of archive segments.
void AllowSegments(int maximum) {
  const fs::path file = fs::path(std::getenv("HEADUNIT_ROOT")) / "user/TQV_Pelmaris/Config/ServiceConfig.xml";
  std::string xml = hmitest::ReadFile(file);
  const size_t at = xml.find("id=\"5004\" value=\"");
  ASSERT_NE(at, std::string::npos);
  const size_t value = at + std::strlen("id=\"5004\" value=\"");
  xml.replace(value, xml.find('"', value) - value, std::to_string(maximum));
  WriteFile(file, xml);
}

class ArchivePresenter : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    hmitest::InstallStandIns();
    shell_ = new tqvtest::ShellRunner(tqvtest::Configuration::Real);
    hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new CHmiModuleFacade()); });
    SeedStoredArchive();
    AllowSegments(200);
    Hook("CCANPresenter", FX_CAN_CHECK_MISSARC_COND, [](LPARAM data) {
      auto* conditions = reinterpret_cast<MissArcConditions*>(data);
      if (g_script.conditionsAnswer != TM_SUCCESS) return g_script.conditionsAnswer.load();
      conditions->k15Status = g_script.k15;
      conditions->driverCardStatus = 1;
      std::memcpy(conditions->driverId, kDriver, 16);
      conditions->driverIdLength = 16;
      conditions->valid = g_script.valid;
      return TM_SUCCESS;
    });
    Hook("MissionFragmentInfoPresenter", FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, [](LPARAM data) {
      *reinterpret_cast<DWORD*>(data) = g_script.services;
      return g_script.servicesAnswer.load();
    });
    Hook("TxRxPresenter", FX_TXRX_GET_MISSIONARCHIVE_FLAG, [](LPARAM data) {
      *reinterpret_cast<DWORD*>(data) = g_script.download;
      return g_script.downloadAnswer.load();
    });
    Hook("TxRxPresenter", FX_TXRX_GET_MISSIONARCHIVE_STATE, [](LPARAM data) {
      if (g_script.stateAnswer == TM_SUCCESS) *reinterpret_cast<DWORD*>(data) = g_script.state;
      return g_script.stateAnswer.load();
    });
    Hook("TxRxPresenter", FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, [](LPARAM) { return g_script.requestAnswer.load(); });
    shell_->Start();
    facade_ = dynamic_cast<CHmiModuleFacade*>(shell_->App()->Facade(FACADE_HMI));
    ASSERT_NE(facade_, nullptr);
    OnShell([] {
      KillTimer(facade_->FacadeWindow(), WM_REFRESH_HMI);
      C_UiUtility::Instance().m_k15On = 1;
      SetHmiDisplayState(1, 1);
    });
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
  }
  template <class F>
  static void Hook(const char* presenter, DWORD id, F answer) {
    hu::placeholder::SetFunctionHook(presenter, id,
                                     [answer](CScriptedPresenter&, DWORD, LPARAM data) { return answer(data); });
  }
  static void OnShell(const std::function<void()>& work) {
    ASSERT_TRUE(hmitest::RunOnWindowThread(facade_->FacadeWindow(), work));
  }
  static DWORD Function(DWORD id, void* parameter = nullptr) {
    return hmitest::CallOnFacadeThread(facade_, id, parameter);
  }
  // One visit from view `from`: the panel of the popup it opened (-1 none),
  // the view shown afterwards, the first row's distance when the archive
  // page is shown, and the calls of functions 143, 144 it made.
  struct Visit {
    int panel;
    DWORD view;
    std::string firstRow;
    size_t stateCalls;
    size_t requests;
  };
  static Visit Open(DWORD from) {
    OnShell([&] {
      C_UiUtility& ui = C_UiUtility::Instance();
      ui.m_currentPopupKind = -1;
      ui.ShowView(from, true);
    });
    const size_t states = FunctionCalls(FX_TXRX_GET_MISSIONARCHIVE_STATE);
    const size_t requests = FunctionCalls(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST);
    DWORD caller = from;
    EXPECT_EQ(Function(FX_HMI_SHOW_SETTINGS_ARCHIVE, &caller), TM_SUCCESS);
    Visit visit{};
    OnShell([&] {
      C_UiUtility& ui = C_UiUtility::Instance();
      visit.panel = ui.m_currentPopupKind;
      visit.view = ui.GetCurrentView();
      DWORD panel = static_cast<DWORD>(ui.m_currentPopupKind);
      if (ui.m_currentPopupKind >= 0) ui.ClosePopUp(kPopupLayerDrivingStyle, &panel);
      ui.m_currentPopupKind = -1;
    });
    if (visit.view == 17) {
      const std::string row = hu::xaml::Command("get @TQV_Settings_Archive[0]/TQV_ItemPos0/TQV_KmText Text");
      visit.firstRow = row.rfind("OK ", 0) == 0 ? row.substr(3) : row;
    }
    visit.stateCalls = FunctionCalls(FX_TXRX_GET_MISSIONARCHIVE_STATE) - states;
    visit.requests = FunctionCalls(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST) - requests;
    return visit;
  }
  static DWORD DriverCheck(DWORD value) {
    EXPECT_EQ(Function(FX_HMI_MISSARC_DRIVER_CHECK, &value), TM_SUCCESS);
    return value;
  }
  static fs::path Root() { return shell_->Root(); }
  static void WriteAnswer(int items) {
    WriteFile(Root() / "tmp/MissionArchive/HTTPArchive.xml", DownloadedAnswer(items));
  }

  static tqvtest::ShellRunner* shell_;
  static CHmiModuleFacade* facade_;
};
tqvtest::ShellRunner* ArchivePresenter::shell_ = nullptr;
CHmiModuleFacade* ArchivePresenter::facade_ = nullptr;

constexpr wchar_t kFirstLogin[] =
    L"(TQV_MissionArchive) INFO - A different driver ID from the previous one has been detected (or first login "
    L"scenario occurred).\r\n";
constexpr wchar_t kSameDriver[] = L"(TQV_MissionArchive) INFO - Driver ID did not changed from the previous one.\r\n";
constexpr wchar_t kInvalidArchive[] =
    L"(MissionArchive) WARNING - An invalid Mission Archive has been received. Parsing of this file failed, so the "
    L"Archive will not be parsed (and will not be downloaded) anymore.\r\n";

// Each test runs in a process of its own: the download check and the
// consumed answer live for one run.
TEST_F(ArchivePresenter, DriverCheckLogsTheDriverOnceAndReportsChanges) {
  const size_t callsBefore = FunctionCalls(FX_CAN_CHECK_MISSARC_COND);
  EXPECT_EQ(DriverCheck(0), 0u);
  EXPECT_EQ(Function(FX_HMI_MISSARC_DRIVER_CHECK, nullptr), TM_SUCCESS);
  EXPECT_EQ(FunctionCalls(FX_CAN_CHECK_MISSARC_COND), callsBefore) << "value 0 and null call nothing";
  g_script.conditionsAnswer = TM_ERR_GENERIC_ERROR;
  EXPECT_EQ(DriverCheck(1), 0u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(TQV_MissionArchive) ERROR - FX_CAN_CHECK_MISSARC_COND returned with error...\r\n"),
            1u);
  g_script.conditionsAnswer = TM_SUCCESS;
  g_script.valid = 0;
  EXPECT_EQ(DriverCheck(1), 0u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(TQV_MissionArchive) WARNING - No valid driver ID from CAN Layer\r\n"), 1u);
  g_script.valid = 1;
  EXPECT_EQ(DriverCheck(1), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(kFirstLogin), 1u);
  const std::string logged = hmitest::ReadFile(Root() / "tmp/MissionArchive/LoggedDriverID.bin");
  ASSERT_EQ(logged.size(), sizeof(LoggedDriverRecord));
  EXPECT_NE(logged.find(kDriver), std::string::npos);
  EXPECT_EQ(DriverCheck(1), 0u);
  EXPECT_EQ(tqvtest::CountDebugText(kSameDriver), 1u);
}

struct VisitCase {
  const char* what;
  std::function<void()> setUp;
  DWORD from;
  int panel;             // -1: no popup
  DWORD view;            // shown afterwards
  const char* firstRow;  // "km 3.0" the stored archive, "km 10.0" the downloaded one
  size_t stateCalls;
  size_t requests;
};

void RunVisits(const std::vector<VisitCase>& cases, ArchivePresenter::Visit (*open)(DWORD)) {
  for (const VisitCase& c : cases) {
    c.setUp();
    const ArchivePresenter::Visit visit = open(c.from);
    EXPECT_EQ(visit.panel, c.panel) << c.what;
    EXPECT_EQ(visit.view, c.view) << c.what;
    EXPECT_EQ(visit.firstRow, c.firstRow) << c.what;
    EXPECT_EQ(visit.stateCalls, c.stateCalls) << c.what;
    EXPECT_EQ(visit.requests, c.requests) << c.what;
  }
}

TEST_F(ArchivePresenter, FailedChecksAndServicesOffShowTheStoredArchiveOrAPopup) {
  RunVisits({{"no driver logged: nothing to list", [] { g_script.services = 0; }, 15, 15, 15, "", 0, 0}}, &Open);
  DriverCheck(1);
  RunVisits(
      {
          {"K15 off", [] { g_script.k15 = 0; }, 16, 16, 16, "", 0, 0},
          {"no valid driver", [] { g_script.k15 = 1, g_script.valid = 0; }, 15, 16, 15, "", 0, 0},
          {"services off: the stored archive", [] { g_script.valid = 1; }, 15, -1, 17, "km 3.0", 0, 0},
          {"the result is kept: never asked again", [] { g_script.services = 1; }, 16, -1, 17, "km 3.0", 0, 0},
      },
      &Open);
  EXPECT_EQ(FunctionCalls(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG), 2u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MissionArchive) WARNING - Check on K15 and Driver card status failed.\r\n"), 2u);
}

TEST_F(ArchivePresenter, DownloadStatesOverRepeatedVisits) {
  DriverCheck(1);
  RunVisits(
      {
          {"download flag unanswered: asked again next time",
           [] { g_script.downloadAnswer = TM_ERR_NO_DATA; }, 15, -1, 17, "km 3.0", 0, 0},
          {"state not available", [] { g_script.downloadAnswer = TM_SUCCESS, g_script.stateAnswer = TM_ERR_NO_DATA; },
           15, -1, 17, "km 3.0", 1, 0},
          {"not forwarded: requested", [] { g_script.stateAnswer = TM_SUCCESS, g_script.state = 0; }, 16, 15, 16, "", 1, 1},
          {"request refused", [] { g_script.requestAnswer = TM_ERR_GENERIC_ERROR; }, 15, 15, 15, "", 1, 1},
          {"forwarded", [] { g_script.state = 1; }, 15, 15, 15, "", 1, 0},
          {"pending", [] { g_script.state = 2; }, 15, 15, 15, "", 1, 0},
          {"valid data with an unreadable end time: stored, parsed again",
           [] {
             g_script.state = 3;
             WriteFile(Root() / "tmp/MissionArchive/HTTPArchive.xml",
                       std::string("<FCCP version=\"2.0\"><archive driverId=\"") + kDriver +
                           "\"><item missionId=\"9\" distance=\"5\" fuelScore=\"1\" auxBrakeScore=\"2\" "
                           "endtime=\"never\"/></archive></FCCP>");
           },
           15, -1, 17, "km 3.0", 1, 0},
          {"valid data of 12 missions: downloaded", [] { WriteAnswer(12); }, 16, -1, 17, "km 10.0", 1, 0},
          {"consumed: not parsed again", [] { fs::remove(Root() / "tmp/MissionArchive/HTTPArchive.xml"); }, 15, -1,
           17, "km 10.0", 1, 0},
          {"empty archive: stored", [] { g_script.state = 4; }, 15, -1, 17, "km 3.0", 1, 0},
          {"invalid data: requested again", [] { g_script.state = 5, g_script.requestAnswer = TM_SUCCESS; }, 15, 15,
           15, "", 1, 1},
      },
      &Open);
  EXPECT_EQ(FunctionCalls(FX_TXRX_GET_MISSIONARCHIVE_FLAG), 2u);
  EXPECT_EQ(tqvtest::CountDebugText(kInvalidArchive), 0u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_HMI_Presenter) WARNING - Download request for Mission Archive has not been "
                                    L"accepted into the GPRS Queue.\r\n"),
            1u);
}

// What the parser makes of a stored answer that holds no item: an
// unreadable file, an archive of no item and a missing file all answer
// 1175, which counts as an invalid archive: never parsed again this run.
class InvalidAnswer : public ArchivePresenter, public ::testing::WithParamInterface<const char*> {};

TEST_P(InvalidAnswer, IsNeverParsedAgain) {
  DriverCheck(1);
  g_script.state = 3;
  const fs::path answer = Root() / "tmp/MissionArchive/HTTPArchive.xml";
  const std::string what = GetParam();
  if (what == "unreadable") WriteFile(answer, "<FCCP");
  if (what == "no item") WriteFile(answer, DownloadedAnswer(0));
  if (what == "missing") fs::remove(answer);
  // Consumed without items: the downloaded list holds nothing of this run.
  RunVisits({{"invalid answer", [] {}, 15, 15, 15, "", 1, 0},
             {"a valid one later is not read", [] { WriteAnswer(12); }, 16, 15, 16, "", 1, 0}},
            &Open);
  EXPECT_EQ(tqvtest::CountDebugText(kInvalidArchive), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, InvalidAnswer, ::testing::Values("unreadable", "no item", "missing"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, ' ');
                           return name;
                         });

TEST_F(ArchivePresenter, AnAnswerLargerThanTheBufferFillsAtMostItsSlots) {
  DriverCheck(1);
  g_script.state = 3;
  WriteAnswer(170);
  // The service configuration allows 200 segments: the parser is still
  // held to the 150 slots it is given (the address sanitizer watches the
  // buffer), and the store refuses an answer of more than 50 items.
  const Visit visit = Open(15);
  EXPECT_EQ(visit.panel, 15);
  EXPECT_EQ(visit.view, 15u);
}

}  // namespace
