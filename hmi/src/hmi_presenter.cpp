// C_HMI_Presenter: construction, start-up, configuration, module messages
// and timers. The function table is in hmi_functions.cpp, the gauges in
// gauge_data.cpp.
#include <hmi/hmi_presenter.h>

#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/format.h>

#include <atomic>

#include "hmi_presenter_texts.h"

namespace {

// Guards the summary tab, the informative popup mark and the reboot notice. The settings mark and
// the refresh counter are atomic and need no lock.
CRITICAL_SECTION g_hmiLock;
// The first presenter creates the lock and the last one deletes it, so no function that enters it
// may run outside a presenter's lifetime.
std::atomic<int> g_hmiLockUsers{0};
MissionSummaryTab g_summaryTab = MST_UNKNOWN;
DWORD g_informativePopup = 0;
DWORD g_rebootNotice = 0;
std::atomic<DWORD> g_settingsCommit{0};
std::atomic<DWORD> g_refreshCounter{0};

constexpr UINT kRefreshPeriodMs = 1000;
constexpr DWORD kDefaultSummaryTimeMs = 20000;

// The twenty popups the HMI shows and the panel of the popup view each uses.
constexpr std::pair<DWORD, int> kPopupKinds[] = {
    {901, 14}, {902, 16}, {903, 15}, {905, 10}, {910, 11}, {920, 1}, {925, 5}, {930, 3}, {935, 6}, {940, 0},
    {945, 4},  {950, 2},  {955, 7},  {960, 17}, {980, 12}, {984, 13}, {990, 8}, {995, 9}, {996, 18}, {997, 19},
};

// The messages the presenter follows, in subscription order.
constexpr UINT kSubscriptions[] = {TM_INT_PROPER_SHUTDOWN, TM_INT_HMI_ENDMISSION, TM_INT_STARTMISSION,
                                   TM_INT_HU_UNITSYSTEM, TM_INT_HU_TIMEDATEFORMAT};

void Log(const WCHAR* text) { OutputDebugStringW(text); }

}  // namespace

// Goes up by one with every refresh tick, about once a second, and wraps to 0 after the largest
// DWORD.
DWORD HmiRefreshCounter() { return g_refreshCounter.load(); }

MissionSummaryTab C_HMI_Presenter::CurrentTab() {
  EnterCriticalSection(&g_hmiLock);
  const MissionSummaryTab tab = g_summaryTab;
  LeaveCriticalSection(&g_hmiLock);
  return tab;
}

// For callers that need several steps under one lock. A critical section may be entered again by
// the thread that holds it, so CurrentTab and RebootNoticeUp can be called in between.
void C_HMI_Presenter::LockHmi() { EnterCriticalSection(&g_hmiLock); }
void C_HMI_Presenter::UnlockHmi() { LeaveCriticalSection(&g_hmiLock); }
// Takes no lock itself, like the plain accessors for the informative popup and the reboot notice;
// the caller has to hold it through LockHmi.
void C_HMI_Presenter::SetCurrentTab(MissionSummaryTab tab) { g_summaryTab = tab; }
DWORD C_HMI_Presenter::InformativePopup() { return g_informativePopup; }
void C_HMI_Presenter::SetInformativePopup(DWORD value) { g_informativePopup = value; }
DWORD C_HMI_Presenter::RebootNotice() { return g_rebootNotice; }
bool C_HMI_Presenter::RebootNoticeUp() {
  EnterCriticalSection(&g_hmiLock);
  const bool up = g_rebootNotice != 0;
  LeaveCriticalSection(&g_hmiLock);
  return up;
}

void C_HMI_Presenter::SetRebootNotice() {
  EnterCriticalSection(&g_hmiLock);
  g_rebootNotice = 1;
  LeaveCriticalSection(&g_hmiLock);
}

// Reads and clears under one lock, so of two threads asking at the same time just one gets true.
bool C_HMI_Presenter::TakeInformativePopup() {
  EnterCriticalSection(&g_hmiLock);
  const bool set = g_informativePopup != 0;
  g_informativePopup = 0;
  LeaveCriticalSection(&g_hmiLock);
  return set;
}

DWORD C_HMI_Presenter::SettingsCommitPending() { return g_settingsCommit.load(); }

void C_HMI_Presenter::SetSettingsCommit() { g_settingsCommit = 1; }

C_HMI_Presenter::C_HMI_Presenter() {
  C_UiUtility::Instance().SetPresenter(this);
  // Must come before the first EnterCriticalSection below, which needs an initialised lock.
  if (g_hmiLockUsers++ == 0) InitializeCriticalSection(&g_hmiLock);
  EnterCriticalSection(&g_hmiLock);
  g_summaryTab = MST_UNKNOWN;
  g_informativePopup = 0;
  g_rebootNotice = 0;
  LeaveCriticalSection(&g_hmiLock);
  g_settingsCommit = 0;
  C_UiUtility::Instance().m_noMissionRunning = 1;

  // Both sides (this presenter and the mission summary) create or open them.
  m_shownOnDisplay = CreateEvent(nullptr, FALSE, FALSE, hmi_presenter_text::kShownOnDisplayEvent);
  // Both events reset themselves and start unsignalled, so one signal releases a single waiter.
  m_failedOnDisplay = CreateEvent(nullptr, FALSE, FALSE, hmi_presenter_text::kFailedOnDisplayEvent);
  m_archiveItems = std::make_unique<MissionArchiveItem[]>(kArchiveItemBufferCount);
  // The page record holds a plain pointer into the buffer owned by m_archiveItems and copies of
  // the unit and format values. Whoever changes those values later has to update the record too.
  m_archivePage = {m_unitSystem, m_dateFormat, m_twelveHour, m_archiveItems.get(), 0};
  m_archive = std::make_unique<TQV_MissionArchive>(1, 2, 1);
  m_maxArchiveItems = kArchiveCapacity;

  // Removes a driver file left from an earlier run; ExitApplication does the same on the way out.
  if (m_archive->IsLoggedDriverIDPresent()) {
    Log(hmi_presenter_text::kDriverFileDetected);
    if (!m_archive->ResetLoggedDriverID()) Log(hmi_presenter_text::kDriverFileDeleteFailed);
  }
}

C_HMI_Presenter::~C_HMI_Presenter() {
  m_archive.reset();
  m_archiveItems.reset();
  if (IsValidHandle(m_shownOnDisplay)) CloseHandle(m_shownOnDisplay);
  if (IsValidHandle(m_failedOnDisplay)) CloseHandle(m_failedOnDisplay);
  // Ends the subscriptions if Configure made any; after an earlier Deinit it does nothing.
  Deinit();
  GaugeMapClear();
  C_UiUtility::Instance().SetPresenter(nullptr);
  // The lock goes last, and only with the last presenter, because the steps above may still use
  // it.
  if (--g_hmiLockUsers == 0) DeleteCriticalSection(&g_hmiLock);
}

// The gauge map keeps its own copy of the callback, so both must be set together.
void C_HMI_Presenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  m_gaugeMap.callback = callback;
}

DWORD C_HMI_Presenter::Call(DWORD functionId, void* parameter) const {
  // Without a callback the call fails like any other, and callers fall back to their defaults.
  return m_pfnCallback != nullptr ? m_pfnCallback(functionId, parameter) : TM_ERR_GENERIC_ERROR;
}

DWORD C_HMI_Presenter::Init(HWND facadeWindow) {
  // Timers are tied to this window, so it is stored before anything can start one.
  m_hFacadeWindow = facadeWindow;
  C_UiUtility& ui = C_UiUtility::Instance();
  // Zero means the language file was found. Only then is m_shellBuilt set, which the view, command
  // and bar helpers test before they touch a control.
  if (C_UiUtility::GetLanguageFile(m_languageFile) == 0) {
    ui.InitXaml(m_languageFile);
    ui.SetupShell();
    m_shellBuilt = true;
  } else {
    MessageBoxW(nullptr, hu::ms_wformat(hmi_presenter_text::kLanguageFileMissing, m_languageFile).c_str(),
                hmi_presenter_text::kErrorCaption, MB_OK);
    // Without pages the program cannot serve the driver: it ends once its
    // start-up is over (RequestShutdownWithoutShell).
    return TM_SUCCESS;
  }
  BottomBar(VIEW_CMD_BOTTOMBAR_START);
  // Takes both popup layers through one opening and closing with no panel named, then hides them,
  // so that start-up ends without a popup.
  for (DWORD layer : {kPopupLayerDrivingStyle, kPopupLayerSystem}) {
    ui.OpenPopUp(layer, nullptr);
    ui.ClosePopUp(layer, nullptr);
  }
  ui.HidePopUp(kPopupLayerSystem);
  ui.HidePopUp(kPopupLayerDrivingStyle);
  // Creating the views hidden records each as the current one; the driver
  // still sees the view the shell showed, which the refresh and the page
  // buttons must follow.
  const DWORD shown = ui.GetCurrentView();
  for (DWORD view : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 11, 12, 13, 14}) ui.ShowView(view, false);
  ui.SetCurrentView(shown);
  Log(hmi_presenter_text::kPreloadApplied);
  return TM_SUCCESS;
}

DWORD C_HMI_Presenter::Configure() {
  ConfigureGauges();

  InfoValueItem branch{};
  // Replaces the capacity set in the constructor if the branch settings answer. The limit is
  // handed to the archive before loading.
  if (Call(FX_GETCONFIG_BRANCHITEMS, &branch) == TM_SUCCESS) m_maxArchiveItems = static_cast<DWORD>(branch.info);
  m_archive->SetMaxItems(m_maxArchiveItems);
  m_archive->LoadArchive(&m_archiveEmpty, &m_archiveMissing);

  DWORD seconds = 0;
  // The setting is in seconds and the timer in milliseconds: 15 gives 15000. A failed call or a 0
  // gives the default of 20000.
  m_summaryDisplayTimeMs =
      Call(FX_GETCONFIG_REPORTTIME, &seconds) == TM_SUCCESS && seconds != 0 ? seconds * 1000 : kDefaultSummaryTimeMs;

  for (UINT message : kSubscriptions) (void)Subscribe(message);
  // Lets Deinit know there is something to undo.
  m_subscribed = true;
  return TM_SUCCESS;
}

void C_HMI_Presenter::Deinit() {
  if (!m_subscribed) return;
  // Cleared first, so a second call, such as the one from the destructor, returns at once.
  m_subscribed = false;
  for (UINT message : kSubscriptions) Unsubscribe(message);
}

DWORD C_HMI_Presenter::HandleMessage(UINT messageId, LPARAM data) {
  C_UiUtility& ui = C_UiUtility::Instance();
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      return Configure();
    case TM_INT_STARTMODULE:
      StartTimer(WM_REFRESH_HMI, kRefreshPeriodMs);
      StartPowerMonitor();
      StartVisualizationThread();
      return TM_SUCCESS;
    case TM_INT_STOPMODULE:
      StopPowerMonitor();
      StopVisualizationThread();
      return TM_SUCCESS;
    case TM_INT_STARTMISSION:
      ui.m_noMissionRunning = 0;
      return TM_SUCCESS;
    case TM_INT_HMI_ENDMISSION:
      ui.m_noMissionRunning = 1;
      // Shows the end of the mission right away instead of at the next refresh tick.
      RefreshView();
      return TM_SUCCESS;
    case TM_INT_HU_UNITSYSTEM:
      // A value outside 0 to 2 is ignored but still answered with success, so the last good unit
      // system stays in use.
      if (data >= 0 && data <= 2) {
        m_unitSystem = m_unitSystemCopy = static_cast<DWORD>(data);
        m_archivePage.unitSystem = m_unitSystem;
      }
      return TM_SUCCESS;
    case TM_INT_HU_TIMEDATEFORMAT:
      return OnTimeDateFormat();
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(data));
      return TM_SUCCESS;
    case TM_INT_PROPER_SHUTDOWN:
      return OnProperShutdown();
    default:
      return TM_ERR_GENERIC_ERROR;
  }
}

// The first word is the time format and the second the date format: 1 and 2 give the twelve-hour
// clock and date format 2. A date format above 3 keeps the old one, and a failed call changes
// nothing.
DWORD C_HMI_Presenter::OnTimeDateFormat() {
  DWORD formats[2] = {};
  const DWORD answer = Call(FX_HMI_GET_TIMEDATE_FORMAT, formats);
  if (answer != TM_SUCCESS) {
    Log(hmi_presenter_text::kTimeDateFormatFailed);
    return answer;
  }
  m_twelveHour = formats[0] == 1 ? 1 : 0;
  if (formats[1] <= 3) m_dateFormat = formats[1];
  m_archivePage.dateFormat = m_dateFormat;
  m_archivePage.timeFormat = m_twelveHour;
  return answer;
}

void C_HMI_Presenter::OnTimer(UINT_PTR timer) {
  switch (timer) {
    case WM_REFRESH_HMI:
      ++g_refreshCounter;
      RefreshView();
      break;
    case WM_SETTINGS_REFRESH_TIMER:
      // A tick already in the message queue still arrives after the timer was killed. The flag
      // keeps it from sending to a page that has been left.
      if (m_settingsRefresh != 0) {
        FillSettingsStatus();
        SendCommand(16, 30, &m_statusCache);
      } else {
        Log(hmi_presenter_text::kStatusTimerWithoutFlag);
      }
      break;
    case WM_HIDESUMMARY_HMI:
      HideSummaryReport(true);
      break;
    default:
      // Timers that are not popup timers either are dropped here, as the result is not used.
      OnPopupTimer(timer);
      break;
  }
}

// Starting a timer that is already running replaces it and counts from the beginning, which
// ShowPopup uses to extend the summary time.
void C_HMI_Presenter::StartTimer(UINT_PTR timer, UINT periodMs) { SetTimer(m_hFacadeWindow, timer, periodMs, nullptr); }

void C_HMI_Presenter::StopTimer(UINT_PTR timer) { KillTimer(m_hFacadeWindow, timer); }

// ---- shell and views ---------------------------------------------------------------

void C_HMI_Presenter::ShowView(DWORD viewId) {
  if (m_shellBuilt) C_UiUtility::Instance().ShowView(viewId, true);
}

void C_HMI_Presenter::SendCommand(DWORD viewId, UINT code, void* parameter) {
  if (!m_shellBuilt) return;
  // A view without a control is passed over silently, so callers need no check of their own.
  if (ITqvControl* view = C_UiUtility::Instance().Control(viewId)) view->DoCommand(code, parameter);
}

void C_HMI_Presenter::BottomBar(UINT code) {
  if (!m_shellBuilt) return;
  if (ITqvControl* bar = C_UiUtility::Instance().BottomBar()) bar->DoCommand(code, nullptr);
}

void C_HMI_Presenter::MainCommand(UINT code, void* parameter) {
  if (!m_shellBuilt) return;
  if (ITqvControl* bar = C_UiUtility::Instance().MainCommand()) bar->DoCommand(code, parameter);
}

void C_HMI_Presenter::FillPopupKindMap() {
  // Should an id appear twice in the table, the first entry counts, because emplace does not
  // overwrite.
  for (const auto& [popup, kind] : kPopupKinds) m_popupKindMap.emplace(popup, kind);
}

// Stops the status page's timer when a function leads away from that page. The score pages are
// tested as a range, so the numbers from FX_HMI_SHOW_VERDIMARKA to FX_HMI_SHOW_LEVEL3_RIGHT must
// stay together. Back counts only on view 16. The result is 0 in all cases and carries no meaning.
DWORD C_HMI_Presenter::ApplySettingsRefreshRule(DWORD functionId) {
  const bool listed = (functionId >= FX_HMI_SHOW_VERDIMARKA && functionId <= FX_HMI_SHOW_LEVEL3_RIGHT) ||
                      functionId == FX_HMI_EXIT_APPLICATION || functionId == FX_HMI_POPUP_BUTTON_3 ||
                      functionId == FX_HMI_POPUP_BUTTON_4 || functionId == FX_HMI_FORCE_KEYOFF;
  const bool back = functionId == FX_HMI_BACK && C_UiUtility::Instance().GetCurrentView() == 16;
  if (m_settingsRefresh == 0 || (!listed && !back)) return 0;
  m_settingsRefresh = 0;
  StopTimer(WM_SETTINGS_REFRESH_TIMER);
  Log(back ? hmi_presenter_text::kStatusTimerDisabledBack : hmi_presenter_text::kStatusTimerDisabled);
  return 0;
}

DWORD C_HMI_Presenter::CommitSettings(DWORD answer) {
  // Reads and clears the mark in one step, so one visit to the settings leads to one commit even
  // when page calls are nested. With nothing pending the page's own answer is returned; otherwise
  // the commit's answer takes its place.
  if (g_settingsCommit.exchange(0) == 0) return answer;
  return Call(FX_SETTINGS_APPLY_DISPLAYFLAGS, nullptr);
}

void C_HMI_Presenter::SendSettingsRows() {
  m_settingsRows.clear();
  SettingsLabelRecord labels{};
  // The view fills in the labels here, so this has to come before the rows are built from them.
  SendCommand(15, 28, &labels);
  for (size_t i = 0; i < 5; ++i) {
    _SETTINGSMAINSTRUCT row{};
    // Copies at most 31 characters into a zeroed row, so the zeros behind the text end it.
    wcsncpy(row.label, labels.labels[i], 31);
    row.optionCount = 2;
    // The five rows use words 4 to 8 of the switches, and the option order is reversed: a switch
    // of 0 selects option 1, any other value option 0. Row 2, for example, reads word 6.
    row.selectedOption = m_switches.words[4 + i] == 0 ? 1 : 0;
    m_settingsRows.push_back(row);
  }
  // The rows are a member, so the address sent stays valid after this method returns; their
  // content changes with the next call.
  SendCommand(15, 26, &m_settingsRows);
  SendCommand(15, 27, nullptr);
  SendCommand(15, 225, nullptr);
}

void C_HMI_Presenter::RequestShutdownWithoutShell() {
  // The shell's own shut-down path, as function 6 asks for it; requested
  // only when start-up is over, so the start-up thread never meets
  // modules that are being deleted.
  PostMessage(m_hRegistryWindow, WM_CLOSE, FX_INT_REQUEST_SHUTDOWN, 0);
}

// Ownership passes to the caller.
CBasePresenter* NewHmiPresenter() { return new C_HMI_Presenter(); }
