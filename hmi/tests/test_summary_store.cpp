// The mission summary report on manual time, in the running shell: the real
// HMI facade and configuration module, the real mission archive on the
// device root with a driver logged in, the power monitor's own queue fed
// with raw messages, and the language documents' texts the summary and
// archive pages show.
#include <gtest/gtest.h>
#include <hmi/hmi_facade.h>
#include <hmi/hmi_presenter.h>
#include <hmi/summary_views.h>
#include <hmi/ui_utility.h>
#include <platform/clock.h>
#include <platform/debug.h>
#include <platform/msgqueue.h>
#include <platform/text.h>
#include <tqv/mission_archive.h>
#include <tqv/mission_summary.h>
#include <tqv/shared_types.h>
#include <xaml/xr.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hmi_test_support.h"
#include "language_documents.h"
#include "scripted_scores.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

// ---- the language documents ------------------------------------------------------------
// Texts the pages' documents give in English, by key.
const std::map<std::string, std::wstring> kEnglishTexts = {
    {"HMI_TXT_0013", L"BACK"},
    {"HMI_TXT_0014", L"NAV"},
    {"TQV_TXT_06", L"Have a break!"},
    {"TQV_TXT_07", L"Caution!"},
    {"TQV_TXT_08", L"Careful driving"},
    {"TQV_TXT_09", L"Not active"},
    {"TQV_TXT_10", L"Not active"},
    {"TQV_TXT_11", L"Attention"},
    {"TQV_TXT_12", L"level"},
    {"TQV_TXT_14", L"Fuel"},
    {"TQV_TXT_15", L"saving"},
    {"TQV_TXT_16", L"Auxiliary"},
    {"TQV_TXT_17", L"brake"},
    {"TQV_TXT_18", L"YES"},
    {"TQV_TXT_19", L"NO"},
    {"TQV_TXT_31", L"YES"},
    {"TQV_TXT_32", L"NO"},
    {"TQV_TXT_40", L"RESTORE"},
    {"TQV_TXT_41", L"STATUS"},
    {"TQV_TXT_42", L"ARCHIVE"},
    {"TQV_TXT_43", L"MORE INFO"},
    {"TQV_TXT_49", L"Anticipation"},
    {"TQV_TXT_50", L"driving"},
    {"TQV_TXT_51", L"Gear"},
    {"TQV_TXT_52", L"shifting"},
    {"TQV_TXT_53", L"Driving Style SW Version:"},
    {"TQV_TXT_54", L"Verdimark:"},
    {"TQV_TXT_55", L"VKR:"},
    {"TQV_TXT_56", L"Send data to servers:"},
    {"TQV_TXT_57", L"Verdimark A transmission:"},
    {"TQV_TXT_58", L"Verdimark B transmission:"},
    {"TQV_TXT_59", L"Events transmission:"},
    {"TQV_TXT_60", L"Verdimark A archive download:"},
    {"TQV_TXT_61", L"Pending transmissions:"},
    {"TQV_TXT_62", L"ON"},
    {"TQV_TXT_63", L"OFF"},
    {"TQV_TXT_64", L"ERROR"},
    {"TQV_TXT_66", L"ANTICIPATION"},
    {"TQV_TXT_67", L"GEARSHIFTING"},
    {"TQV_TXT_68", L"Fuel saving"},
    {"TQV_TXT_69", L"Driving anticipation"},
    {"TQV_TXT_70", L"Gearshifting"},
    {"TQV_TXT_71", L"Auxiliary brake"},
    {"TQV_TXT_130", L"Average Speed:"},
    {"TQV_TXT_131", L"Idling Time:"},
    {"TQV_TXT_132", L"Cruise Control:"},
    {"TQV_TXT_133", L"Coasting:"},
    {"TQV_TXT_134", L"Over-revving:"},
    {"TQV_TXT_135", L"GSI (gear suggestion)"},
    {"TQV_TXT_136", L"GSI indication on screen"},
    {"TQV_TXT_137", L"TQV Popup on Cluster"},
    {"TQV_TXT_138", L"TQV Popup on Screen"},
    {"TQV_TXT_139", L"Driving Attention Support"},
    {"TQV_TXT_142", L" Date-Time"},
    {"TQV_TXT_143", L" Distance"},
    {"TQV_TXT_144", L" Last Week"},
    {"TQV_TXT_145", L" Last Month"},
    {"TQV_TXT_NONE", L"--"},
};

// The popup bodies of the two mission-archive notes.
constexpr const char* kArchiveNotes[] = {"TQV_TXT_140", "TQV_TXT_141"};

std::map<std::string, std::wstring> Texts(const std::string& suffix) {
  const std::string xml = hmitest::ReadFile(std::string(TQV_CONFIG_SET_DIR) + "/App" + suffix + ".xaml");
  std::map<std::string, std::wstring> texts;
  for (const auto& [key, text] : tqvtest::DocumentTexts(xml)) texts[key] = hu::Utf8ToWide(text);
  return texts;
}

TEST(LanguageTexts, EveryDocumentKeepsEachKeysMeaning) {
  const auto english = Texts("_EN_UK");
  for (const auto& [key, text] : kEnglishTexts) EXPECT_EQ(english.at(key), text) << key;
  for (const char* suffix : {"_EN_UK", "_FR_FR", "_ES_ES", "_IT_IT", "_DE_DE", "_PT_BR", "_PT_PT", "_NL_NL", "_PL_PL"}) {
    const auto texts = Texts(suffix);
    for (const auto& [key, own] : kEnglishTexts) {
      ASSERT_TRUE(texts.count(key)) << suffix << " " << key;
      EXPECT_TRUE(!texts.at(key).empty() || tqvtest::MayBeEmpty(key, suffix)) << suffix << " " << key;
      // No key carries the English text of another key with another meaning.
      for (const auto& [other, text] : kEnglishTexts) {
        if (text != own) {
          EXPECT_NE(texts.at(key), text) << suffix << " " << key << " holds the text of " << other;
        }
      }
    }
    // The archive notes are sentences of their own, not column heads.
    for (const char* note : kArchiveNotes) {
      for (const auto& [key, text] : kEnglishTexts) EXPECT_NE(texts.at(note), text) << suffix << " " << note;
    }
    EXPECT_NE(texts.at(kArchiveNotes[0]), texts.at(kArchiveNotes[1])) << suffix;
  }
}

// ---- the shell on manual time -------------------------------------------------------------
constexpr char kDriver[] = "D1234567890ABC01";
constexpr wchar_t kPowerQueue[] = L"TQV Pm Monitor test queue";
constexpr DWORD kDisplayTimeMs = 20000;  // function 27 of the shipped configuration

class SummaryOnManualTime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clock_ = new hu::ManualClock();
    hmitest::InstallStandIns();
    shell_ = new tqvtest::ShellRunner(tqvtest::Configuration::Real);
    hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new CHmiModuleFacade()); });
    // Score A's first two levels by the shipped gauges: the top score (235,
    // its flag 237, its maximum 239), the auxiliary-brake score (250, flag
    // 251), the driving and gear groups (225, 230).
    hmitest::SetAlgorithmOutputs({{{235, 71.9}, {239, 100.0}, {250, 41.2}, {225, 55.0}, {230, 12.5}},
                                  {{237, 1}, {251, 1}, {227, 1}, {232, 1}},
                                  {}});
    hmitest::AnswerAlgorithmFromTable();
    hu::placeholder::SetFunctionHook("CCANPresenter", FX_CAN_CHECK_MISSARC_COND,
                                     [](CScriptedPresenter&, DWORD, LPARAM data) {
                                       auto* conditions = reinterpret_cast<MissArcConditions*>(data);
                                       conditions->k15Status = 1;
                                       conditions->driverCardStatus = 1;
                                       std::memcpy(conditions->driverId, kDriver, 16);
                                       conditions->driverIdLength = 16;
                                       conditions->valid = 1;
                                       return TM_SUCCESS;
                                     });
    SetPowerMonitorQueueName(kPowerQueue);
    shell_->Start();
    facade_ = dynamic_cast<CHmiModuleFacade*>(shell_->App()->Facade(FACADE_HMI));
    ASSERT_NE(facade_, nullptr);
    hmi_ = dynamic_cast<C_HMI_Presenter*>(facade_->HmiPresenter());
    ASSERT_NE(hmi_, nullptr);
    OnShell([] {
      KillTimer(facade_->FacadeWindow(), WM_REFRESH_HMI);
      C_UiUtility::Instance().m_k15On = 1;
    });
  }
  // The shell's stop waits for threads that wait on manual time: the clock
  // moves on while a thread of its own stops the shell.
  static void TearDownTestSuite() {
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      delete shell_;
      stopped = true;
    });
    while (!stopped) {
      clock_->Advance(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopper.join();
    shell_ = nullptr;
    SetPowerMonitorQueueName(nullptr);
    delete clock_;
    clock_ = nullptr;
  }

  // Runs `work` on the shell's thread; its carrying timer falls due after
  // a few manual milliseconds.
  static void OnShell(const std::function<void()>& work) {
    ASSERT_TRUE(hmitest::RunOnWindowThread(facade_->FacadeWindow(), work, 20000, [] { clock_->Advance(10); }));
  }
  template <class F>
  static auto OnShellRead(F read) {
    decltype(read()) value{};
    OnShell([&] { value = read(); });
    return value;
  }
  static DWORD Function(DWORD id, void* parameter = nullptr) {
    return hmitest::CallOnFacadeThread(facade_, id, parameter, [] { clock_->Advance(10); });
  }
  static DWORD CurrentView() {
    return OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); });
  }
  static std::wstring Text(DWORD view, const wchar_t* name) {
    return OnShellRead([&] {
      XRPtr<IXRTextBlock> text;
      std::wstring shown = L"?";
      if (FAILED(C_UiUtility::Instance().Control(view)->FindName(name, &text)) || !text) return shown;
      BSTR value = nullptr;
      text->GetText(&value);
      shown = value != nullptr ? value : L"";
      SysFreeString(value);
      return shown;
    });
  }
  static MissionSummaryRecord Summary(uint32_t missionId, bool timing = true) {
    MissionSummaryRecord summary{};
    summary.missionId = missionId;
    std::memcpy(summary.driverId, "DRIVER01", 8);
    summary.driverIdLength = 8;
    summary.firstOdometer = 1000;
    summary.lastOdometer = 51500;
    summary.firstFuel = 10;
    summary.lastFuel = 25;
    summary.timingValid = timing ? 1 : 0;
    summary.endTime = {2026, 12, 2, 15, 4, 30, 12, 0};
    summary.duration.hours = 1;
    summary.duration.minutes = 5;
    summary.newSummary = 1;
    return summary;
  }
  // Function 221 as the mission summary calls it: from a thread of its own.
  static DWORD Report(MissionSummaryRecord summary) {
    DWORD answer = 0;
    std::thread mission([&] { answer = hmi_->HandleFunction(FX_HMI_TQV_SUMMARY_MAIN, &summary); });
    mission.join();
    return answer;
  }
  static void LogDriverIn() {
    DWORD check = 1;
    ASSERT_EQ(Function(FX_HMI_MISSARC_DRIVER_CHECK, &check), TM_SUCCESS);
  }

  static hu::ManualClock* clock_;
  static tqvtest::ShellRunner* shell_;
  static CHmiModuleFacade* facade_;
  static C_HMI_Presenter* hmi_;
};

hu::ManualClock* SummaryOnManualTime::clock_ = nullptr;
tqvtest::ShellRunner* SummaryOnManualTime::shell_ = nullptr;
CHmiModuleFacade* SummaryOnManualTime::facade_ = nullptr;
C_HMI_Presenter* SummaryOnManualTime::hmi_ = nullptr;

TEST_F(SummaryOnManualTime, MoreInformationPageShowsItsFiveLabels) {
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  ASSERT_EQ(Report(Summary(4711)), TM_SUCCESS);
  ASSERT_EQ(Function(FX_HMI_SHOW_MOREINFO), TM_SUCCESS);
  ASSERT_EQ(CurrentView(), 12u);
  const std::array<std::wstring, 5> labels = {Text(12, L"TQV_Label1"), Text(12, L"TQV_Label2"), Text(12, L"TQV_Label3"),
                                              Text(12, L"TQV_Label4"), Text(12, L"TQV_Label5")};
  EXPECT_EQ(labels, (std::array<std::wstring, 5>{L"Average Speed:", L"Idling Time:", L"Cruise Control:", L"Coasting:",
                                                 L"Over-revving:"}));
  // The main page's four score captions.
  ASSERT_EQ(Function(FX_HMI_BACK), TM_SUCCESS);
  ASSERT_EQ(CurrentView(), 11u);
  EXPECT_EQ(Text(11, L"TQV_ItemText0"), L"Fuel saving");
  EXPECT_EQ(Text(11, L"TQV_ItemText3"), L"Auxiliary brake");
}

TEST_F(SummaryOnManualTime, AFinishedMissionIsReadBackThroughTheStore) {
  LogDriverIn();
  OnShell([] { C_UiUtility::Instance().m_k15On = 0; });  // archived, not shown
  ASSERT_EQ(Report(Summary(4711)), TM_SUCCESS);
  ASSERT_EQ(Report(Summary(4712, false)), TM_SUCCESS);
  MissionSummaryRecord dummy = Summary(4713);
  dummy.driverPending = 1;
  ASSERT_EQ(Report(dummy), TM_SUCCESS);

  TQV_MissionArchive store(1, 2, 1);
  BOOL empty = FALSE;
  BOOL missing = FALSE;
  ASSERT_TRUE(store.LoadArchive(&empty, &missing));
  BOOL changed = FALSE;
  BOOL failure = FALSE;
  ASSERT_TRUE(store.DriverID_SetLoggedInInfo(kDriver, 16, &changed, &failure));
  EXPECT_FALSE(changed) << "the driver the HMI logged";
  ASSERT_TRUE(store.PrepareItemList(ARCHIVE_LIST_OWN_MISSIONS));
  std::array<MissionArchiveItem, 4> items{};
  DWORD count = 0;
  BOOL cut = FALSE;
  ASSERT_TRUE(store.GetArchiveItems(items.data(), static_cast<DWORD>(items.size()), &count, &cut));
  ASSERT_EQ(count, 2u) << "the dummy driver's mission is not archived";
  // Newest first: without timing the end time is zeros.
  EXPECT_EQ(items[0].missionId, 4712u);
  EXPECT_EQ(items[0].endTime.wYear, 0);
  const MissionArchiveItem& item = items[1];
  EXPECT_EQ(item.kind, 0);
  EXPECT_EQ(item.missionId, 4711u);
  EXPECT_EQ(item.hasDriver, 1u);
  EXPECT_EQ(std::string(item.driverId, item.driverIdLength), kDriver) << "stamped with the logged driver";
  EXPECT_EQ(item.endTime.wYear, 2026);
  EXPECT_EQ(item.endTime.wHour, 4);
  EXPECT_EQ(item.endTime.wMinute, 30);
  EXPECT_DOUBLE_EQ(item.distance, 50.5) << "kilometres";
  EXPECT_EQ(item.fuelScore, 71);
  EXPECT_EQ(item.auxBrakeScore, 41);
  OnShell([] { C_UiUtility::Instance().m_k15On = 1; });
}

TEST_F(SummaryOnManualTime, TheReportHidesAfterItsDisplayTime) {
  OnShell([] { C_UiUtility::Instance().ShowView(9, true); });
  const std::wstring viaHide =
      L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_UNKNOWN via HideSummaryReport.\r\n";
  ASSERT_EQ(Report(Summary(4711)), TM_SUCCESS);
  ASSERT_EQ(C_HMI_Presenter::CurrentTab(), MST_SUMMARYMAIN);
  // The hide timer started when the report came, on the shell's manual time.
  ASSERT_TRUE(clock_->Advance(kDisplayTimeMs - 10));
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_SUMMARYMAIN);
  EXPECT_EQ(tqvtest::CountDebugText(viaHide), 0u);
  ASSERT_TRUE(clock_->Advance(10));
  EXPECT_EQ(tqvtest::CountDebugText(viaHide), 1u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
  EXPECT_EQ(CurrentView(), 9u) << "the return function of the driver-attention page";
  // The timer is gone: another display time changes nothing.
  ASSERT_TRUE(clock_->Advance(kDisplayTimeMs));
  EXPECT_EQ(tqvtest::CountDebugText(viaHide), 1u);
  EXPECT_EQ(CurrentView(), 9u);
}

TEST_F(SummaryOnManualTime, TheInformativePopupExtendsTheDisplayTime) {
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  const std::wstring viaHide =
      L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_UNKNOWN via HideSummaryReport.\r\n";
  const std::wstring popupTimer = L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to "
                                  L"FALSE via WM_TIMER_POPUP.\r\n";
  ASSERT_EQ(Report(Summary(4711)), TM_SUCCESS);
  // The fuel-saving score's icon, a few seconds into the report.
  ASSERT_TRUE(clock_->Advance(5000));
  ASSERT_EQ(Function(FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT, nullptr), TM_SUCCESS);
  ASSERT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_currentPopupKind; }), 14);
  // The popup closes after its 30 s; the report stays for its display time
  // and 30 s more from the tap.
  ASSERT_TRUE(clock_->Advance(kDisplayTimeMs + 30000 - 1000));
  EXPECT_EQ(tqvtest::CountDebugText(popupTimer), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(viaHide), 0u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_SUMMARYMAIN);
  ASSERT_TRUE(clock_->Advance(1000));
  EXPECT_EQ(tqvtest::CountDebugText(viaHide), 1u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
  EXPECT_EQ(CurrentView(), 1u);
}

TEST_F(SummaryOnManualTime, RawMessagesOnTheMonitorsQueueSetTheDisplayWords) {
  ASSERT_TRUE(tqvtest::WaitFor([] { return tqvtest::CountDebugText(L"(TQV Pm Monitor) INFO - Starting now...\r\n") == 1; }));
  ASSERT_TRUE(clock_->Advance(0));
  ASSERT_EQ(HmiDisplayOn(), 1u) << "a fresh root starts on";
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, 144, FALSE};
  HANDLE writer = CreateMsgQueue(kPowerQueue, &options);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the monitor's own queue";
  auto pamCalls = [] {
    std::vector<std::string> calls;
    std::ifstream in(shell_->Root() / ".sim/pam1/calls.log");
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) {
      if (rest.rfind(" DeviceIoControl ", 0) == 0) calls.push_back(rest.substr(17));
    }
    return calls;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> message;
    DWORD displayOn, allowed;
    size_t deviceCalls;  // of a request and a release made afterwards
  } cases[] = {
      {"doze", hmitest::PowerMessage(PBT_TRANSITION, 0x10060), 0, 1, 2},
      {"too short", hmitest::PowerMessage(PBT_TRANSITION, 0x10030, 12), 0, 1, 2},
      {"another type", hmitest::PowerMessage(PBT_RESUME, 0x10030), 0, 1, 2},
      {"a state of no row", hmitest::PowerMessage(PBT_TRANSITION, 0x10040), 0, 1, 2},
      {"on, 16 bytes", hmitest::PowerMessage(PBT_TRANSITION, 0x10030, 16), 1, 0, 0},
      {"off", hmitest::PowerMessage(PBT_TRANSITION, 0x100C0), 0, 0, 0},
      {"on", hmitest::PowerMessage(PBT_TRANSITION, 0x10070), 1, 0, 0},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(WriteMsgQueue(writer, c.message.data(), static_cast<DWORD>(c.message.size()), 0, 0)) << c.what;
    // The monitor takes the message and waits again.
    ASSERT_TRUE(clock_->Advance(0)) << c.what;
    EXPECT_EQ(HmiDisplayOn(), c.displayOn) << c.what;
    EXPECT_EQ(HmiVisualizationAllowed(), c.allowed) << c.what;
    // The visualization request follows the words.
    const size_t before = pamCalls().size();
    C_HMI_Presenter::RequestVisualization();
    C_HMI_Presenter::ReleaseVisualization();
    ASSERT_TRUE(clock_->Advance(0)) << c.what;
    ASSERT_TRUE(tqvtest::WaitFor([&] { return pamCalls().size() == before + c.deviceCalls; })) << c.what;
    EXPECT_EQ(pamCalls().size(), before + c.deviceCalls) << c.what;
  }
  EXPECT_TRUE(CloseMsgQueue(writer));
}

}  // namespace
