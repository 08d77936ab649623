// The popups and the exit procedures of the HMI end to end in the running
// shell: the real HMI facade and the real popup-notification module, the
// real configuration module on a root laid out by scripts/install-config
// with the popup settings (28) answered by a script and the settings file
// (37) failing when a test asks, the TruComm3P stand-in, the other modules
// as placeholders. A journal follows the calls of both modules, the files
// of the mission archive and the head unit's calls in the order they
// happen. The tests that end the program run alone: when the shell of
// this process already ended, they run in a child process of their own.
#include <gtest/gtest.h>
#include <hmi/hmi_facade.h>
#include <hmi/hmi_presenter.h>
#include <hmi/popup_notification.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <tqv/config_records.h>
#include <tqv/main_application.h>
#include <tqv/shared_types.h>

#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "hmi_test_support.h"
#include "scripted_scores.h"
#include "shell_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---- the journal --------------------------------------------------------------------
// Entries: "hmi <id>" and "popup <id>" for a function a module called,
// "<file> written" / "<file> deleted" for the mission archive's folder,
// "hu <entry>" for a call the head-unit stand-in journalled (its name). File and head
// unit entries are collected before and after each module call, so they
// stand where they happened between the calls.
class ChainJournal {
 public:
  static void Watch(const fs::path& archiveFolder, const fs::path& headUnitLog) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inotify_ < 0) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(inotify_, archiveFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    headUnitLog_ = headUnitLog;
  }
  static void Note(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    CollectLocked();
    entries_.push_back(entry);
  }
  static void Collect() {
    std::lock_guard<std::mutex> lock(mutex_);
    CollectLocked();
  }
  static std::vector<std::string> Entries() {
    Collect();
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  static size_t Size() { return Entries().size(); }

 private:
  static void CollectLocked() {
    if (inotify_ >= 0) {
      alignas(inotify_event) char buffer[4096];
      ssize_t length = 0;
      while ((length = read(inotify_, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0) {
            entries_.push_back(std::string(event->name) + ((event->mask & IN_DELETE) != 0 ? " deleted" : " written"));
          }
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    if (headUnitLog_.empty()) return;
    // "<stamp> <pid> <tid> <call ...>" per line.
    std::ifstream in(headUnitLog_);
    in.seekg(static_cast<std::streamoff>(headUnitRead_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      headUnitRead_ += line.size() + 1;
      size_t field = 0;
      for (int i = 0; i < 3 && field != std::string::npos; ++i) field = line.find(' ', field + (i > 0 ? 1 : 0));
      if (field != std::string::npos) entries_.push_back("hu " + line.substr(field + 1, line.find(' ', field + 1) - field - 1));
    }
  }

  static inline std::mutex mutex_;
  static inline std::vector<std::string> entries_;
  static inline int inotify_ = -1;
  static inline fs::path headUnitLog_;
  static inline size_t headUnitRead_ = 0;
};

// Entries from `from` on that are one of `names` or begin with one and a
// space, in order.
std::vector<std::string> EntriesFrom(size_t from, const std::vector<std::string>& names) {
  const std::vector<std::string> all = ChainJournal::Entries();
  std::vector<std::string> kept;
  for (size_t i = from; i < all.size(); ++i) {
    for (const std::string& name : names) {
      if (all[i] == name || all[i].rfind(name + " ", 0) == 0) {
        kept.push_back(all[i]);
        break;
      }
    }
  }
  return kept;
}

// What a module's call carried, kept by the journalling callbacks.
std::mutex g_recordsLock;
std::map<DWORD, std::vector<std::array<DWORD, 14>>> g_requests;  // 28, 198: the record's words
std::vector<DWORD> g_hideValues;                                   // 239: the value

void KeepRecord(DWORD id, const void* parameter) {
  std::lock_guard<std::mutex> lock(g_recordsLock);
  if ((id == FX_SETTINGS_GET_POPUPSETTINGS || id == FX_POPUP_SHOW_EVENT_2) && parameter != nullptr) {
    std::array<DWORD, 14> words{};
    std::memcpy(words.data(), parameter, sizeof words);
    g_requests[id].push_back(words);
  }
  if (id == FX_HMI_HIDEPOPUP && parameter != nullptr) g_hideValues.push_back(*static_cast<const DWORD*>(parameter));
}

std::vector<DWORD> HideValues() {
  std::lock_guard<std::mutex> lock(g_recordsLock);
  return g_hideValues;
}

std::vector<std::array<DWORD, 14>> Requests(DWORD id) {
  std::lock_guard<std::mutex> lock(g_recordsLock);
  return g_requests[id];
}

DWORD HmiCalls(DWORD id, void* parameter) {
  ChainJournal::Note("hmi " + std::to_string(id));
  KeepRecord(id, parameter);
  const DWORD answer = CMainApplication::CallFunction(id, parameter);
  if (id == FX_POPUP_SHOW_EVENT_2 && parameter != nullptr) KeepRecord(id, parameter);  // as completed, answered
  ChainJournal::Collect();
  return answer;
}

DWORD PopupModuleCalls(DWORD id, void* parameter) {
  ChainJournal::Note("popup " + std::to_string(id));
  KeepRecord(id, parameter);
  const DWORD answer = CMainApplication::CallFunction(id, parameter);
  ChainJournal::Collect();
  return answer;
}

// The two real facades, their calls journalled on the way to the router.
class JournalledHmiFacade : public CHmiModuleFacade {
 public:
  void SetCallback(FxCallback) override { CHmiModuleFacade::SetCallback(HmiCalls); }
};
class JournalledPopupFacade : public CPopupNotificationModuleFacade {
 public:
  void SetCallback(FxCallback) override { CPopupNotificationModuleFacade::SetCallback(PopupModuleCalls); }
};

// ---- the configuration module with a scripted popup-settings answer --------------------
// The real module behind it serves everything else; function 37 reaches it
// unless a test makes it fail.
std::atomic<DWORD> g_settingsFileAnswer{0};    // 0: the real module answers
std::atomic<DWORD> g_popupSettingsAnswer{0};   // 0: the script answers

class ScriptedSettingsFacade : public CBaseModuleFacade {
 public:
  explicit ScriptedSettingsFacade(CBaseModuleFacade* real) : real_(real) {}
  ~ScriptedSettingsFacade() override { delete real_; }
  DWORD Init(HWND mainWindow) override {
    const DWORD answer = real_->Init(mainWindow);
    m_hMainWindow = mainWindow;
    m_hFacadeWindow = real_->FacadeWindow();
    return answer;
  }
  void SetCallback(FxCallback callback) override { real_->SetCallback(callback); }
  void DestroyPresenters() override { real_->DestroyPresenters(); }
  DWORD Command(DWORD id, void* parameter) override {
    if (id == FX_SETTINGS_GET_POPUPSETTINGS) return PopupSettings(static_cast<DWORD*>(parameter));
    if (id == FX_SETTINGS_SAVE && g_settingsFileAnswer != 0) return g_settingsFileAnswer;
    return real_->Command(id, parameter);
  }

 private:
  // Both confirmations go to the cluster and the display, with a tone.
  static DWORD PopupSettings(DWORD* record) {
    if (record == nullptr) return TM_NOT_MINE;
    if (g_popupSettingsAnswer != 0) return g_popupSettingsAnswer;
    if (record[1] != 980 && record[1] != 984) return TM_ERR_GENERIC_ERROR;
    record[4] = 1;
    record[5] = 1;
    record[6] = 2;
    record[7] = 1;
    return TM_SUCCESS;
  }
  CBaseModuleFacade* real_;
};

// ---- the shell --------------------------------------------------------------------
class PopupChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hmitest::InstallStandIns();
    shell_ = new tqvtest::ShellRunner(tqvtest::Configuration::Real);
    hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new JournalledHmiFacade()); });
    hu::SetFacadeFactory(FACADE_POPUPNOTIFICATION,
                         [] { return static_cast<CBaseModuleFacade*>(new JournalledPopupFacade()); });
    hu::SetFacadeFactory(FACADE_CONFIGURATION, [] {
      return static_cast<CBaseModuleFacade*>(new ScriptedSettingsFacade(NewConfigurationModuleFacade()));
    });
    hmitest::AnswerAlgorithmFromTable();
    shell_->Start();
    facade_ = dynamic_cast<CHmiModuleFacade*>(shell_->App()->Facade(FACADE_HMI));
    ASSERT_NE(facade_, nullptr);
    hmi_ = facade_->HmiPresenter();
    ASSERT_NE(dynamic_cast<CPopupNotificationModuleFacade*>(shell_->App()->Facade(FACADE_POPUPNOTIFICATION)), nullptr);
    // The tests tick the refresh themselves.
    OnShell([] { KillTimer(facade_->FacadeWindow(), WM_REFRESH_HMI); });
    // The archive's folder exists once the program has run; the driver file
    // comes with a driver's card after start-up.
    fs::create_directories(ArchiveFolder());
    ChainJournal::Watch(ArchiveFolder(), shell_->Root() / ".sim/trucomm3p/calls.log");
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(hmi_, nullptr); }

  static fs::path ArchiveFolder() { return shell_->Root() / "tmp/MissionArchive"; }
  static void OnShell(const std::function<void()>& work) {
    ASSERT_TRUE(hmitest::RunOnWindowThread(facade_->FacadeWindow(), work));
  }
  static DWORD Function(DWORD id, void* parameter = nullptr) {
    return hmitest::CallOnFacadeThread(facade_, id, parameter);
  }
  // The mission summary's call, from its own thread.
  static DWORD MissionSummaryCall(DWORD id, void* parameter) { return CMainApplication::CallFunction(id, parameter); }
  // A timer of the HMI presenter, as its window delivers it when due.
  static void TimerDue(UINT_PTR timer) { SendMessage(facade_->FacadeWindow(), WM_TIMER, timer, 0); }
  // Whether the HMI's timer was armed; it is not any more.
  static bool TakeTimer(UINT_PTR timer) {
    bool armed = false;
    OnShell([&] { armed = KillTimer(facade_->FacadeWindow(), timer) != FALSE; });
    return armed;
  }
  static void SetPopupState(DWORD foreground, DWORD display) {
    C_UiUtility::Instance().m_k15On = foreground;
    SetHmiDisplayState(display, display);
  }
  // A panel's visibility, read on the shell's thread (Here: the caller is on it).
  static std::wstring PanelVisibilityHere(const wchar_t* panel) {
    ITqvControl* view = C_UiUtility::Instance().Control(kPopupLayerDrivingStyle);
    XRPtr<IXRDependencyObject> element;
    BSTR value = nullptr;
    if (view == nullptr || FAILED(view->FindName(panel, &element)) ||
        FAILED(element->GetPropertyValue(L"Visibility", &value))) {
      return L"<none>";
    }
    std::wstring text = value;
    SysFreeString(value);
    return text;
  }
  static std::wstring PanelVisibility(const wchar_t* panel) {
    std::wstring text;
    OnShell([&] { text = PanelVisibilityHere(panel); });
    return text;
  }
  static int CurrentKind() {
    int kind = 0;
    OnShell([&] { kind = C_UiUtility::Instance().m_currentPopupKind; });
    return kind;
  }

  // A test that ends the program needs a shell of its own: when this
  // process's shell has ended already, the test runs in a child process.
  // True when the caller goes on here.
  static bool RunsHere() {
    if (!shell_->LoopEnded()) return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test->name() << " failed in its own process";
    return false;
  }

  static tqvtest::ShellRunner* shell_;
  static CHmiModuleFacade* facade_;
  static CBasePresenter* hmi_;
};

tqvtest::ShellRunner* PopupChain::shell_ = nullptr;
CHmiModuleFacade* PopupChain::facade_ = nullptr;
CBasePresenter* PopupChain::hmi_ = nullptr;

constexpr wchar_t kShownEvent[] = L"DAVE.Popup.ShownOnDisplay";

// A driving-style event of the mission summary goes to the display through
// the popup module's thread, is reported shown with its token, and its
// timer closes it through the popup module again.
TEST_F(PopupChain, AnEventPopupIsShownReportedAndClosedByItsTimer) {
  SetPopupState(1, 1);
  HANDLE shown = CreateEvent(nullptr, FALSE, FALSE, kShownEvent);  // opens the presenter's
  WaitForSingleObject(shown, 0);
  DWORD request[14] = {};
  request[0] = 5;       // priority
  request[1] = 920;     // popup
  request[3] = 0x1234;  // token
  request[7] = 1;       // display
  request[8] = 1;       // report
  // The popup is looked at while its timer is still armed; the test then
  // takes the timer over and delivers it. A machine too slow to look
  // within the timer's 3000 ms gets another try.
  bool looked = false;
  for (int attempt = 0; attempt < 3 && !looked; ++attempt) {
    const size_t from = ChainJournal::Size();
    request[13] = 0;
    EXPECT_EQ(MissionSummaryCall(FX_POPUP_SHOW_EVENT, request), TM_SUCCESS);
    EXPECT_EQ(request[13], 2u);  // the display only
    ASSERT_EQ(WaitForSingleObject(shown, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(GetEventData(shown), 0x1234u);
    std::wstring visibility;
    int kind = 0;
    OnShell([&] {
      if (KillTimer(facade_->FacadeWindow(), WM_TIMER_POPUP) == FALSE) return;  // it was due already
      looked = true;
      visibility = PanelVisibilityHere(L"TQV_AUX_BR_complex_OK");
      kind = C_UiUtility::Instance().m_currentPopupKind;
    });
    if (!looked) continue;
    EXPECT_EQ(visibility, L"Visible");
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(EntriesFrom(from, {"popup 236"}).size(), 1u);

    const size_t hides = HideValues().size();
    TimerDue(WM_TIMER_POPUP);
    EXPECT_EQ(EntriesFrom(from, {"hmi 201", "popup 239"}), (std::vector<std::string>{"hmi 201", "popup 239"}));
    ASSERT_EQ(HideValues().size(), hides + 1);
    EXPECT_EQ(HideValues().back(), 1u);
    EXPECT_EQ(PanelVisibility(L"TQV_AUX_BR_complex_OK"), L"Collapsed");
    EXPECT_EQ(CurrentKind(), -1);
  }
  ASSERT_TRUE(looked) << "the popup's timer was always due before the popup could be looked at";

  // The display slot is free again: an event of a lower priority shows.
  request[0] = 1;
  request[1] = 925;
  request[3] = 0x5678;
  request[13] = 0;
  EXPECT_EQ(MissionSummaryCall(FX_POPUP_SHOW_EVENT, request), TM_SUCCESS);
  ASSERT_EQ(WaitForSingleObject(shown, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(GetEventData(shown), 0x5678u);
  TimerDue(WM_TIMER_POPUP);
  EXPECT_EQ(CurrentKind(), -1);
  CloseHandle(shown);
  SetPopupState(0, 0);
}

// The shipped driving-style and driver-attention events as the driver meets
// them: the popup that the shipped information rows (function 25) give each
// event's output shows the panel that says what to do about it, and the
// instrument cluster gets the same advice (function 251), padded so its lines
// of 17 characters break between words. A warning is never shown as praise.
TEST_F(PopupChain, EachShippedDrivingEventShowsWhatItMeans) {
  const struct {
    LONG output;
    const char* event;
    const wchar_t* panel;
    std::u16string cluster;
  } cases[] = {
      {303, "poor anticipation", L"TQV_ACC_STYLE_simplex", u"Anticipate"},
      {304, "gear hunting up-down", L"TQV_DELAY_complex_KO", u"Avoid needless   shifts"},
      {305, "gear hunting down-up", L"TQV_DELAY_complex_KO", u"Avoid needless   shifts"},
      {306, "poor stop approach", L"TQV_Stop_approach_complex_KO", u"Coast to the stop"},
      {307, "high engine speed", L"TQV_GSI_complex_KO", u"Mind the engine  speed"},
      {308, "auxiliary brake neglected", L"TQV_AUX_BR_complex_KO", u"Use aux brake"},
      {314, "uneven accelerator", L"TQV_ECO_CC_simplex", u"Use cruise       control"},
      {391, "driver attention warning", L"TQV_VKR_HaveABreak", u"Have a break"},
  };
  InfoParameterItem items{};
  ASSERT_EQ(MissionSummaryCall(FX_GETCONFIG_INFOITEMS, &items), TM_SUCCESS);
  std::map<LONG, std::vector<LONG>> popupsOf;
  for (const InfoParameterItem* item = &items; item != nullptr; item = item->next) {
    popupsOf[item->dllValueId].push_back(item->popupId);
  }
  FreeSettings(&items);

  SetPopupState(1, 1);
  for (const auto& c : cases) {
    ASSERT_EQ(popupsOf[c.output].size(), 1u) << c.event;
    const DWORD popup = static_cast<DWORD>(popupsOf[c.output][0]);
    HmiPopupTextRequest text{};
    text.popup = popup;
    EXPECT_EQ(Function(FX_HMI_GET_POPUP_TEXT, &text), TM_SUCCESS) << c.event;
    EXPECT_EQ(std::u16string(text.text), c.cluster) << c.event << ", popup " << popup;
    // Looked at while its timer is still armed; then closed by the timer.
    bool looked = false;
    for (int attempt = 0; attempt < 3 && !looked; ++attempt) {
      HmiPopupRequest request{};
      request.popupId = popup;
      ASSERT_EQ(Function(FX_HMI_SHOWPOPUP, &request), TM_SUCCESS) << c.event;
      std::wstring visibility;
      OnShell([&] {
        if (KillTimer(facade_->FacadeWindow(), WM_TIMER_POPUP) == FALSE) return;  // it was due already
        looked = true;
        visibility = PanelVisibilityHere(c.panel);
      });
      if (!looked) continue;
      EXPECT_EQ(visibility, L"Visible") << c.event << ", popup " << popup;
      TimerDue(WM_TIMER_POPUP);
      EXPECT_EQ(PanelVisibility(c.panel), L"Collapsed") << c.event;
    }
    EXPECT_TRUE(looked) << c.event << ": the popup's timer was always due before it could be looked at";
  }
  SetPopupState(0, 0);
}

// The confirmations ask for their popup settings, then raise the completed
// request through the popup module; NO closes each through the module.
TEST_F(PopupChain, ConfirmationsGoThroughTheirSettingsAndThePopupModule) {
  SetPopupState(1, 1);
  struct Case {
    DWORD function;
    DWORD priority;
    DWORD popup;
    const wchar_t* panel;
    DWORD noButton;
    DWORD close;
  } cases[] = {
      {FX_HMI_VERDIMARKB_RESET, 710, 980, L"TQV_Verdimark_RESET", FX_HMI_POPUP_BUTTON_2, FX_POPUP_CLOSE_2},
      {FX_HMI_SETTINGS_LEFT, 715, 984, L"TQV_RESTORE_factory", FX_HMI_POPUP_BUTTON_4, FX_POPUP_CLOSE_3},
  };
  for (const Case& c : cases) {
    const size_t from = ChainJournal::Size();
    const size_t settingsBefore = Requests(FX_SETTINGS_GET_POPUPSETTINGS).size();
    const size_t showsBefore = Requests(FX_POPUP_SHOW_EVENT_2).size();
    EXPECT_EQ(Function(c.function), TM_SUCCESS) << c.popup;
    EXPECT_EQ(EntriesFrom(from, {"hmi 28", "hmi 198"}), (std::vector<std::string>{"hmi 28", "hmi 198"})) << c.popup;

    // 28 got {priority, popup} and nothing else.
    const auto settings = Requests(FX_SETTINGS_GET_POPUPSETTINGS);
    ASSERT_EQ(settings.size(), settingsBefore + 1);
    std::array<DWORD, 14> asked{};
    asked[0] = c.priority;
    asked[1] = c.popup;
    EXPECT_EQ(settings.back(), asked) << c.popup;
    // 198 got the record as 28 completed it, and wrote both targets back.
    const auto shows = Requests(FX_POPUP_SHOW_EVENT_2);
    ASSERT_EQ(shows.size(), showsBefore + 2);
    std::array<DWORD, 14> completed = asked;
    completed[4] = 1;
    completed[5] = 1;
    completed[6] = 2;
    completed[7] = 1;
    EXPECT_EQ(shows[showsBefore], completed) << c.popup;
    completed[13] = 3;
    EXPECT_EQ(shows[showsBefore + 1], completed) << c.popup;

    ASSERT_TRUE(tqvtest::WaitFor([&] { return PanelVisibility(c.panel) == L"Visible"; }, 20000)) << c.popup;
    // The question's modal timer runs (taken over here, armed again for NO to stop).
    EXPECT_TRUE(TakeTimer(WM_HIDEMODAL_POPUP)) << c.popup;
    OnShell([] { SetTimer(facade_->FacadeWindow(), WM_HIDEMODAL_POPUP, 20000, nullptr); });
    // The same question again while it is up: both targets discard it,
    // and the popup module's answer is the answer.
    EXPECT_EQ(Function(c.function), TM_ERR_POPUP_DISCARDED_BOTH) << c.popup;

    const size_t hides = HideValues().size();
    const size_t beforeNo = ChainJournal::Size();
    EXPECT_EQ(Function(c.noButton), TM_SUCCESS) << c.popup;
    EXPECT_EQ(EntriesFrom(beforeNo, {"hmi 200", "hmi 201", "popup 239"}),
              (std::vector<std::string>{"hmi " + std::to_string(c.close), "popup 239"}))
        << c.popup;
    ASSERT_EQ(HideValues().size(), hides + 1);
    EXPECT_EQ(HideValues().back(), 1u);
    EXPECT_EQ(PanelVisibility(c.panel), L"Collapsed") << c.popup;
    EXPECT_FALSE(TakeTimer(WM_HIDEMODAL_POPUP)) << c.popup << ": NO stops the modal timer";
    // The cluster keeps the question until its context is restored.
    EXPECT_EQ(MissionSummaryCall(FX_POPUP_IC_CONTEXT_RESTORE, nullptr), TM_SUCCESS);

    // Without its settings the question is not raised; their failure is the answer.
    g_popupSettingsAnswer = TM_ERR_EMPTY_SETTINGS_LIST;
    const size_t unset = ChainJournal::Size();
    EXPECT_EQ(Function(c.function), TM_ERR_EMPTY_SETTINGS_LIST) << c.popup;
    EXPECT_EQ(EntriesFrom(unset, {"hmi 28", "hmi 198"}), std::vector<std::string>{"hmi 28"}) << c.popup;
    g_popupSettingsAnswer = 0;
  }
  SetPopupState(0, 0);
}

// The exit: the data logger's shut-down, the settings file, the archive
// written, the driver file deleted, the shut-down request and the head
// unit told, in this order; a failing settings file is logged, the steps
// go on, and its answer is the answer.
TEST_F(PopupChain, ExitRunsItsStepsInOrderAndAnswersTheSettingsFile) {
  if (!RunsHere()) return;
  std::ofstream(ArchiveFolder() / "LoggedDriverID.bin") << "driver";
  g_settingsFileAnswer = TM_ERR_EMPTY_SETTINGS_LIST;
  const size_t from = ChainJournal::Size();
  EXPECT_EQ(Function(FX_HMI_EXIT_APPLICATION), TM_ERR_EMPTY_SETTINGS_LIST);
  EXPECT_EQ(tqvtest::CountDebugText(L"WriteSettings File FAIL\r\n"), 1u);
  ASSERT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 60000));
  EXPECT_EQ(EntriesFrom(from, {"hmi 139", "hmi 37", "MArc.bin", "LoggedDriverID.bin", "hmi 6", "hmi 232",
                               "hu ReadyForShutdown"}),
            (std::vector<std::string>{"hmi 139", "hmi 37", "MArc.bin written", "LoggedDriverID.bin deleted", "hmi 6",
                                      "hmi 232", "hu ReadyForShutdown"}));
  EXPECT_TRUE(fs::exists(ArchiveFolder() / "MArc.bin"));
  EXPECT_FALSE(fs::exists(ArchiveFolder() / "LoggedDriverID.bin"));
  g_settingsFileAnswer = 0;
}

// A remote-calibration update in the foreground with the display on: the
// reboot notice, the mission ended, and when the notice's timer is due the
// video released and the exit.
TEST_F(PopupChain, ARebootNoticeInTheForegroundEndsTheMissionThenExitsWhenItsTimerIsDue) {
  if (!RunsHere()) return;
  SetPopupState(1, 1);
  const size_t from = ChainJournal::Size();
  EXPECT_EQ(SendMessage(facade_->FacadeWindow(), TM_INT_PROPER_SHUTDOWN, reinterpret_cast<WPARAM>(hmi_), 0),
            static_cast<LRESULT>(TM_SUCCESS));
  EXPECT_EQ(PanelVisibility(L"TQV_RemoteCalibrationRebootNotif"), L"Visible");
  EXPECT_EQ(EntriesFrom(from, {"hmi 258", "hmi 57", "hmi 252", "hmi 227", "hmi 6"}),
            (std::vector<std::string>{"hmi 258", "hmi 57"}));
  EXPECT_FALSE(shell_->LoopEnded());

  EXPECT_TRUE(TakeTimer(WM_HIDE_REMOTE_CALIB_REBOOT_POPUP));
  TimerDue(WM_HIDE_REMOTE_CALIB_REBOOT_POPUP);
  ASSERT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 60000));
  EXPECT_EQ(EntriesFrom(from, {"hmi 258", "hmi 57", "hmi 252", "hmi 227", "hmi 139", "hmi 37", "hmi 6", "hmi 232",
                               "hu ReadyForShutdown"}),
            (std::vector<std::string>{"hmi 258", "hmi 57", "hmi 252", "hmi 227", "hmi 139", "hmi 37", "hmi 6", "hmi 232",
                                      "hu ReadyForShutdown"}));
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_HMI_Presenter) INFO - Forcing application shutdown as the timeout for the "
                                    L"reboot notification expired...\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"WriteSettings File FAIL\r\n"), 0u);
}

// The same update in the background: no notice can be shown, so the
// program goes the stealth way, the forced key-off and its exit.
TEST_F(PopupChain, ARebootInTheBackgroundForcesKeyOffAndExits) {
  if (!RunsHere()) return;
  SetPopupState(0, 1);
  const size_t from = ChainJournal::Size();
  // The presenter answers the notice's answer (its window answers 1174 for any module message).
  DWORD answer = 0;
  OnShell([&] { answer = hmi_->HandleMessage(TM_INT_PROPER_SHUTDOWN, 0); });
  EXPECT_EQ(answer, TM_ERR_POPUP_REBOOT_NOT_SHOWN);
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_HMI_Presenter - HM) INFO - TQV is in background or the display is not in ON "
                                    L"state. System will be rebooted using stealth procedure.\r\n"),
            1u);
  ASSERT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 60000));
  EXPECT_EQ(EntriesFrom(from, {"hmi 258", "hmi 257", "hmi 57", "hmi 139", "hmi 37", "hmi 6", "hmi 232",
                               "hu ReadyForShutdown"}),
            (std::vector<std::string>{"hmi 257", "hmi 57", "hmi 139", "hmi 37", "hmi 6", "hmi 232",
                                      "hu ReadyForShutdown"}));
}

// The forced key-off: the foreground flag cleared, the mission ended, the
// wait in which popups already find the program in the background, then
// the exit's steps.
TEST_F(PopupChain, AForcedKeyOffEndsTheMissionWaitsThenExits) {
  if (!RunsHere()) return;
  SetPopupState(1, 1);
  const size_t from = ChainJournal::Size();
  // During the wait an event reaches the popup module: the display is
  // refused for the background.
  std::thread summary([from] {
    if (!tqvtest::WaitFor([from] { return !EntriesFrom(from, {"hmi 57"}).empty(); }, 20000)) return;
    DWORD request[14] = {};
    request[0] = 5;
    request[1] = 920;
    request[7] = 1;
    MissionSummaryCall(FX_POPUP_SHOW_EVENT, request);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Function(FX_HMI_FORCE_KEYOFF), TM_SUCCESS);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  summary.join();
  ASSERT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 60000));
  // The refused popup gives the display slot up again (239 with 0).
  EXPECT_EQ(EntriesFrom(from, {"hmi 57", "popup 236", "popup 239", "hmi 139", "hmi 37", "hmi 6", "hmi 232",
                               "hu ReadyForShutdown"}),
            (std::vector<std::string>{"hmi 57", "popup 236", "popup 239", "hmi 139", "hmi 37", "hmi 6", "hmi 232",
                                      "hu ReadyForShutdown"}));
  ASSERT_FALSE(HideValues().empty());
  EXPECT_EQ(HideValues().back(), 0u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(PopupNotifPres) - Popup has not been shown on the Pelm display as TQV is in "
                                    L"background.\r\n"),
            1u);
}

}  // namespace
