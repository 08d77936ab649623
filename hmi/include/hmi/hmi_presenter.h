// C_HMI_Presenter: the presenter of the HMI facade that holds everything
// the pages show and answers the HMI functions 205 to 259. It reaches the
// pages only through C_UiUtility and the rest of the program only through
// its FxCallback and published messages.
//
// Threads: module messages and timers run on the main thread (the facade
// window's); functions run on their callers' threads (views on the main
// thread, the configuration thread for 207, other modules' threads). The
// HMI lock guards the summary tab and the two popup flags and is never
// held across a call into another module. The refresh takes the UI lock
// with TryLock. Later pages (summary, archive, popups, power monitor)
// extend this class through its protected members.
#pragma once

#include <hmi/gauge_data.h>
#include <hmi/gauge_map.h>
#include <hmi/settings_views.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>
#include <tqv/mission_archive.h>
#include <tqv/mission_summary.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

// Window timers of the presenter on the facade window.
inline constexpr UINT_PTR WM_REFRESH_HMI = 1025;
inline constexpr UINT_PTR WM_TIMER_POPUP = 1027;
inline constexpr UINT_PTR WM_HIDEMODAL_POPUP = 1028;
inline constexpr UINT_PTR WM_HIDE_REMOTE_CALIB_REBOOT_POPUP = 1029;
inline constexpr UINT_PTR WM_SETTINGS_REFRESH_TIMER = 1030;
inline constexpr UINT_PTR WM_HIDESUMMARY_HMI = 1123;

// Which summary page is up.
enum MissionSummaryTab : DWORD {
  MST_UNKNOWN = 0,
  MST_PREVENTIVE = 1,
  MST_GEARSHIFTING = 2,
  MST_MOREINFO = 3,
  MST_SUMMARYMAIN = 4,
};

inline constexpr WCHAR kApplicationVersion[] = L"5.9.3.9";

// The refresh counter, read by the gauge controls of the level views.
DWORD HmiRefreshCounter();

// The display-on and visualization-allowed words of the HMI (0 at start),
// kept by the power monitor from the power-state transitions; no popup
// reaches the display while the display is off. Setting them is a seam for
// tests.
DWORD HmiDisplayOn();
DWORD HmiVisualizationAllowed();
void SetHmiDisplayState(DWORD displayOn, DWORD visualizationAllowed);
// The power monitor's queue is unnamed; a test names it before the monitor
// starts (null: unnamed again) to open a writing end of its own.
void SetPowerMonitorQueueName(const WCHAR* name);

struct HmiPopupRequest;
struct MissArcConditions;
struct HmiPopupTextRequest;

class C_HMI_Presenter : public CBasePresenter {
 public:
  C_HMI_Presenter();
  ~C_HMI_Presenter() override;
  C_HMI_Presenter(const C_HMI_Presenter&) = delete;
  C_HMI_Presenter& operator=(const C_HMI_Presenter&) = delete;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  // Read by tests and the later pages.
  const HmiViewData& ViewData() const { return m_viewData; }
  DWORD UnitSystem() const { return m_unitSystem; }
  DWORD DateFormat() const { return m_dateFormat; }
  DWORD TwelveHour() const { return m_twelveHour; }
  DWORD MaxArchiveItems() const { return m_maxArchiveItems; }
  DWORD SummaryDisplayTime() const { return m_summaryDisplayTimeMs; }
  bool ShellBuilt() const { return m_shellBuilt; }
  const std::map<DWORD, int>& PopupKinds() const { return m_popupKindMap; }
  static MissionSummaryTab CurrentTab();
  static DWORD SettingsCommitPending();

  // ---- power monitor and visualization request (process-wide) ----
  // Whether the display is asked for (the flags are HmiDisplayOn and
  // HmiVisualizationAllowed).
  static DWORD VisualizationActive();
  // A message of the power notifications: one of at least 16 bytes whose
  // type is a transition sets the flags by the state it names.
  static void OnPowerMessage(const BYTE* message, DWORD size);
  // Asks the power manager for the display while the unit dozes, and
  // gives it back; the summary pages call them on the main thread.
  static void RequestVisualization();
  static void ReleaseVisualization();

 protected:
  // ---- shell and views (no-ops while the shell is not built) ----
  void ShowView(DWORD viewId);
  void SendCommand(DWORD viewId, UINT code, void* parameter);
  void BottomBar(UINT code);
  void MainCommand(UINT code, void* parameter);
  DWORD Call(DWORD functionId, void* parameter) const;
  void RequestShutdownWithoutShell();

  // ---- function table ----
  DWORD ApplySettingsRefreshRule(DWORD functionId);
  DWORD CommitSettings(DWORD answer);
  static void SetSettingsCommit();
  DWORD ShowVerdimarkA();
  DWORD ShowVerdimarkB();
  DWORD ShowVkr();
  DWORD ShowSettings();
  DWORD ShowLevel2();
  DWORD ShowLevel3(bool left);
  DWORD Back(void* parameter);
  DWORD ShowSettingsStatus();
  DWORD RestoreFactorySettings();
  DWORD ResetScoreB();
  void SendSettingsRows();

  // ---- mission archive (hmi_archive.cpp) ----
  DWORD ShowSettingsArchive(const DWORD* callingView);
  DWORD CheckMissionArchiveDriver(DWORD* value);
  bool CheckK15AndDriver(MissArcConditions* conditions) const;
  bool CheckArchiveDownload();
  void RequestArchiveDownload();
  DWORD DownloadedArchiveMode();
  void ShowArchiveList(DWORD mode, DWORD callingView);
  void ArchiveNotShown(DWORD popupId, DWORD callingView);
  void FillSettingsStatus();

  // ---- gauges ----
  void ConfigureGauges();
  void ConfigureFromChain(const HmiScoreConfig& config);
  void ConfigureScore(ScoreViewData& score, const HmiScoreConfig& config, bool isA);
  void ConfigureGauge(GaugeRecord& record, const HmiGaugeConfig& item, bool texts);
  void FillGauge(GaugeRecord& record);
  void FillList(GaugeRecord* list, GaugeRecord& summary);
  void FillVkr();
  void RefreshView();
  void RefreshLevelView(DWORD view);
  void ResetViewsAfterMission();
  void FillPopupKindMap();

  // ---- mission summary report ----
  DWORD ShowSummaryMain(void* parameter);
  DWORD ShowSummaryTab(DWORD functionId);
  DWORD BackOnSummary(DWORD view, void* parameter);
  void HideSummaryReport(bool release);
  void LeaveReport(DWORD functionId);
  void AbandonReportIfLeft(DWORD functionId);
  DWORD SummaryPopupHidden();
  DWORD SummaryListInfo(void* parameter);
  DWORD SummaryMainInfo(void* parameter);
  DWORD ShowInformativePopup(const GaugeRecord* gauge, const WCHAR* line);
  void ArchiveMission(const MissionSummaryRecord& summary);
  void FillSummaryScores();
  void FillSummaryList(const GaugeRecord* list, SummaryListItem* items);
  DWORD FillSummaryHeader(const MissionSummaryRecord& summary);
  void FillMoreInfo(DWORD durationSeconds);
  bool MoreInfoPanelEnabled();
  void SetTab(MissionSummaryTab tab, const WCHAR* line, bool clearInformative, const WCHAR* informativeLine);
  void SetInformativePopupFlag(DWORD value, const WCHAR* line);
  // The HMI lock and what it guards (the accessors only under the lock).
  static void LockHmi();
  static void UnlockHmi();
  static void SetCurrentTab(MissionSummaryTab tab);
  static DWORD InformativePopup();
  static void SetInformativePopup(DWORD value);
  static DWORD RebootNotice();

  // ---- power threads (started by the module's start, stopped by its stop) ----
  static DWORD StartPowerMonitor();
  static DWORD StopPowerMonitor();
  static DWORD StartVisualizationThread();
  static DWORD StopVisualizationThread();
  // ---- popups and the shut-down (hmi_popups.cpp) ----
  bool HandlePopupFunction(DWORD functionId, void* parameter, DWORD* answer);
  DWORD ShowPopup(const HmiPopupRequest* request, DWORD gearPopup);
  DWORD ShowPopupById(DWORD popupId);
  DWORD HidePopup(const DWORD* value);
  DWORD AskConfirmation(DWORD priority, DWORD popupId);
  DWORD PopupCommand(UINT code, void* record);
  DWORD GetPopupText(HmiPopupTextRequest* request);
  void FillScoreBFigures();
  DWORD ExitApplication();
  DWORD ForceKeyOff();
  DWORD OnProperShutdown();
  bool OnPopupTimer(UINT_PTR timer);
  void SignalDisplayOutcome(const HmiPopupRequest& request, DWORD answer) const;
  static bool RebootNoticeUp();
  static void SetRebootNotice();
  static bool TakeInformativePopup();

  // ---- messages ----
  DWORD OnTimeDateFormat();
  void OnTimer(UINT_PTR timer);
  void StartTimer(UINT_PTR timer, UINT periodMs);
  void StopTimer(UINT_PTR timer);

  // Fields in the order the pages rely on them.
  DWORD m_settingsRefresh = 0;
  SettingsStatusRecord m_statusCache{};
  bool m_statusCacheFilled = false;
  DWORD m_liveDataNotice = 0;
  std::unique_ptr<MissionArchiveItem[]> m_archiveItems;
  DWORD m_archiveCapacity = kArchiveItemBufferCount;
  DWORD m_archiveCount = 0;
  ArchivePageRecord m_archivePage{};
  std::unique_ptr<TQV_MissionArchive> m_archive;
  DWORD m_maxArchiveItems = kArchiveCapacity;
  BOOL m_archiveEmpty = FALSE;
  BOOL m_archiveMissing = FALSE;
  bool m_downloadChecked = false;   // both download flags answered once
  bool m_downloadAllowed = false;
  bool m_responseConsumed = false;  // the downloaded answer loaded or proved invalid
  HANDLE m_shownOnDisplay = nullptr;
  HANDLE m_failedOnDisplay = nullptr;
  DWORD m_unitSystem = 0;
  DWORD m_unitSystemCopy = 0;
  DWORD m_dateFormat = 0;
  DWORD m_twelveHour = 0;
  WCHAR m_languageFile[MAX_PATH] = {};
  GaugeMapHolder m_gaugeMap;
  DWORD m_summaryDisplayTimeMs = 20000;
  DWORD m_viewDataFresh = 0;
  DWORD m_settingsReload = 1;
  std::map<DWORD, int> m_popupKindMap;
  HmiViewData m_viewData;
  SettingsSwitches m_switches{};
  std::vector<_SETTINGSMAINSTRUCT> m_settingsRows;
  MissionSummaryRecord m_summaryReturn{};
  DWORD m_newSummary = 0;
  DWORD m_returnFunction = FX_HMI_SHOW_VERDIMARKA;
  std::atomic<bool> m_leavingReport{false};  // BACK or the hide leaving the report its own way
  bool m_shellBuilt = false;
  bool m_subscribed = false;
};

// The presenters the HMI facade makes by default: this class and the
// head-unit interface presenter.
CBasePresenter* NewHmiPresenter();
