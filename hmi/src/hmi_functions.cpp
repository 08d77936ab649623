// The function table of C_HMI_Presenter: navigation between the score
// levels, the settings and status pages, and the small functions.
#include <hmi/hmi_presenter.h>

#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/algo_requests.h>

#include <cstring>

#include "hmi_presenter_texts.h"

namespace {

// View commands of the score, settings and status pages.
constexpr UINT kCmdLeftList = 15;
constexpr UINT kCmdRightList = 16;
constexpr UINT kCmdRightListTitles = 17;
constexpr UINT kCmdLeftListTitles = 18;
constexpr UINT kCmdListRecords = 19;
constexpr UINT kCmdThresholds1 = 21;
constexpr UINT kCmdThresholds2 = 22;
constexpr UINT kCmdThresholds3 = 23;
constexpr UINT kCmdVkrThresholds = 25;
constexpr UINT kCmdStatusRecord = 30;
constexpr UINT kCmdShown = 225;
constexpr UINT kBottomBarBranch = 38;
constexpr UINT kBottomBarDeeper = 39;
constexpr UINT kCmdMainCommandUpdate = 49;

// On is 1 and off is 2, so a zero left in a cleared record stands for neither.
constexpr DWORD kStatusOn = 1;
constexpr DWORD kStatusOff = 2;
// The flag offset 438 must stay below this size, because the status page indexes a buffer of this
// many bytes with it.
constexpr size_t kEolRecordBytes = 440;
constexpr size_t kEolScoreFlagOffset = 438;

// Functions not served here; the interface presenter is asked next.
bool NotServedHere(DWORD id) {
  switch (id) {
    case 206: case 217: case 219: case 225: case 228: case 229: case 230: case 231: case 232: case 233:
    case FX_HMI_RELEASE_VIDEO: case FX_HMI_REQUEST_NAVIGATION: case FX_HMI_SYSPOPUP_BUTTON:
      return true;
    default:
      // The listed numbers are refused first, then the default bounds the table: 259 is still
      // accepted, 260 is not.
      return id < FX_HMI_FIRST || id > 259;
  }
}

// Rows whose behaviour is built by the summary, archive and popup pages.
bool NotBuiltYet(DWORD id) {
  switch (id) {
    case 205: case 210: case 211: case 227: case 236: case 237: case 238: case 239: case 242:
    case 244: case 249: case 250: case 251: case 257:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works as a chain in which a stage either answers the id or lets it fall to the next one.
// TM_NOT_MINE hands the id back to the caller, while an id inside the range that no stage knows
// ends in the default and counts as success. The page methods call back into this function to
// redirect, so the whole chain runs again for the new id.
DWORD C_HMI_Presenter::HandleFunction(DWORD functionId, void* parameter) {
  // The end of start-up (served by the interface presenter) is when a
  // program without pages leaves.
  if (functionId == FX_HMI_INIT_COMPLETED && !m_shellBuilt) RequestShutdownWithoutShell();
  if (NotServedHere(functionId)) return TM_NOT_MINE;
  // Has to run before the popup functions and before Back. Exit, button 4 and the forced key-off
  // are answered by the popup functions and would leave the status timer running, and the rule for
  // Back needs the view that is still current.
  ApplySettingsRefreshRule(functionId);
  if (DWORD answer = 0; HandlePopupFunction(functionId, parameter, &answer)) return answer;
  // Comes after the popup functions because some ids, such as 237 and 238, are in this list and
  // yet served there; asked earlier, this check would refuse them.
  if (NotBuiltYet(functionId)) return TM_NOT_MINE;
  AbandonReportIfLeft(functionId);
  switch (functionId) {
    case FX_HMI_TQV_SUMMARY_MAIN:
      return ShowSummaryMain(parameter);
    case FX_HMI_SHOW_MOREINFO:
    case FX_HMI_SHOW_PREVENTIVE:
    case FX_HMI_SHOW_GEARSHIFTING:
      return ShowSummaryTab(functionId);
    case FX_HMI_TQV_POPUP_HIDDEN:
      return SummaryPopupHidden();
    case FX_HMI_TQV_SUMMARYLIST_INFO_CLICKEVENT:
      return SummaryListInfo(parameter);
    case FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT:
      return SummaryMainInfo(parameter);
    case FX_HMI_RESTART_SUMMARY_TIMER:
      StartTimer(WM_HIDESUMMARY_HMI, m_summaryDisplayTimeMs);
      return TM_SUCCESS;
    case FX_HMI_MAINCOMMAND_UPDATE:
      if (parameter != nullptr) MainCommand(kCmdMainCommandUpdate, parameter);
      return TM_SUCCESS;
    case FX_HMI_SHOW_VERDIMARKA:
      // The page is shown first, as the argument, and pending display flags are applied
      // afterwards. If the page redirects to level 2, the inner call has already taken the pending
      // mark, so the outer CommitSettings just passes the answer on.
      return CommitSettings(ShowVerdimarkA());
    case FX_HMI_SHOW_VERDIMARKB:
      return CommitSettings(ShowVerdimarkB());
    case FX_HMI_SHOW_VKR:
      return CommitSettings(ShowVkr());
    case FX_HMI_SHOW_SETTINGS:
      return ShowSettings();
    case FX_HMI_SHOW_LEVEL2:
      return CommitSettings(ShowLevel2());
    case FX_HMI_SHOW_LEVEL3_LEFT:
      return CommitSettings(ShowLevel3(true));
    case FX_HMI_SHOW_LEVEL3_RIGHT:
      return CommitSettings(ShowLevel3(false));
    case FX_HMI_SHOW_SETTINGS_STATUS:
      return ShowSettingsStatus();
    case FX_HMI_SHOW_SETTINGS_ARCHIVE:
      return ShowSettingsArchive(static_cast<const DWORD*>(parameter));
    case FX_HMI_MISSARC_DRIVER_CHECK:
      return CheckMissionArchiveDriver(static_cast<DWORD*>(parameter));
    case FX_HMI_BACK:
      return Back(parameter);
    case FX_HMI_SHOW_WINDOW:
      Call(FX_INT_SHOW_MAINWINDOW, nullptr);
      return TM_SUCCESS;
    case FX_HMI_SET_SETTINGS_SWITCHES:
      // Copies the full size of m_switches, so the caller's record must be at least that large.
      // With a null parameter the switches already held are sent again.
      if (parameter != nullptr) std::memcpy(&m_switches, parameter, sizeof(m_switches));
      Call(FX_SETTINGS_SET_DISPLAYFLAGS, &m_switches);
      return TM_SUCCESS;
    case FX_HMI_GET_SETTINGS_SWITCHES:
      // Writes into the caller's record; m_switches keeps its values.
      return Call(FX_SETTINGS_GET_DISPLAYFLAGS, parameter);
    case FX_HMI_POPUP_BUTTON_1:
      return ResetScoreB();
    case FX_HMI_POPUP_BUTTON_3:
      return RestoreFactorySettings();
    case FX_HMI_NAVIGATION_BUTTON:
      Call(FX_HMI_REQUEST_NAVIGATION, nullptr);
      return TM_SUCCESS;
    case FX_HMI_APPLY_PRESHUTDOWN_PROC:
      OutputDebugStringW(hmi_presenter_text::kPreShutdown);
      Call(FX_MISSIONID_FORCE_KEYOFF, nullptr);
      return TM_SUCCESS;
    case FX_HMI_REMOTECALIB_SIMULATION:
      OutputDebugStringW(hmi_presenter_text::kRemoteCalibSimulation);
      Publish(TM_INT_PROPER_SHUTDOWN, 0, TM_PUBLISH_POST);
      return TM_SUCCESS;
    default:
      return TM_SUCCESS;
  }
}

// Reopens score A at the level it was left on. For a deeper level the current view is first set to
// the parent page, because ShowLevel2 and ShowLevel3 choose score and side from it. Level 3, for
// example, sets view 2 and asks for the left list, which ShowLevel3 turns into view 3.
DWORD C_HMI_Presenter::ShowVerdimarkA() {
  C_UiUtility& ui = C_UiUtility::Instance();
  switch (ui.LevelA()) {
    case 1:
      BottomBar(kBottomBarBranch);
      ShowView(1);
      RefreshView();
      return TM_SUCCESS;
    case 2:
      ui.SetCurrentView(1);
      BottomBar(kBottomBarDeeper);
      return HandleFunction(FX_HMI_SHOW_LEVEL2, nullptr);
    case 3:
    case 4:
      ui.SetCurrentView(2);
      BottomBar(kBottomBarDeeper);
      return HandleFunction(ui.LevelA() == 3 ? FX_HMI_SHOW_LEVEL3_LEFT : FX_HMI_SHOW_LEVEL3_RIGHT, nullptr);
    default:
      return TM_SUCCESS;
  }
}

// The same scheme as score A with views 5 to 8: level 8 sets view 6, asks for the right list and
// ends on view 8. The first level also needs the thresholds of its two gauges, sent after the page
// is shown and before the refresh.
DWORD C_HMI_Presenter::ShowVerdimarkB() {
  C_UiUtility& ui = C_UiUtility::Instance();
  switch (ui.LevelB()) {
    case 5:
      BottomBar(kBottomBarBranch);
      ShowView(5);
      SendCommand(5, kCmdThresholds1, &m_viewData.b.level1[0].thresholds);
      SendCommand(5, kCmdThresholds2, &m_viewData.b.level1[1].thresholds);
      RefreshView();
      return TM_SUCCESS;
    case 6:
      ui.SetCurrentView(5);
      BottomBar(kBottomBarDeeper);
      return HandleFunction(FX_HMI_SHOW_LEVEL2, nullptr);
    case 7:
    case 8:
      ui.SetCurrentView(6);
      BottomBar(kBottomBarDeeper);
      return HandleFunction(ui.LevelB() == 7 ? FX_HMI_SHOW_LEVEL3_LEFT : FX_HMI_SHOW_LEVEL3_RIGHT, nullptr);
    default:
      return TM_SUCCESS;
  }
}

DWORD C_HMI_Presenter::ShowVkr() {
  BottomBar(kBottomBarBranch);
  ShowView(9);
  // Yellow goes first, green second. The pair lives on the stack, so its address is good only
  // until this method returns.
  ThresholdPair pair{m_viewData.vkr.yellow, m_viewData.vkr.green};
  SendCommand(9, kCmdVkrThresholds, &pair);
  RefreshView();
  return TM_SUCCESS;
}

DWORD C_HMI_Presenter::ShowLevel2() {
  // View 1 selects score A and any other current view selects B, so a caller must set 1 or 5
  // beforehand. Back from view 7 sets 5, for example, and lands on view 6.
  const bool scoreA = C_UiUtility::Instance().GetCurrentView() == 1;
  const DWORD view = scoreA ? 2 : 6;
  GaugeRecord* level2 = scoreA ? m_viewData.a.level2 : m_viewData.b.level2;
  BottomBar(kBottomBarDeeper);
  ShowView(view);
  SendCommand(view, kCmdThresholds1, &level2[0].thresholds);
  SendCommand(view, kCmdThresholds2, &level2[1].thresholds);
  SendCommand(view, kCmdThresholds3, &level2[2].thresholds);
  RefreshView();
  return TM_SUCCESS;
}

// A list opens from its parent page or from the opposite list, so the driver can swap sides
// directly: with view 8 current, left gives score B and view 7. From any other view no score is
// chosen, and the call comes down to a refresh.
DWORD C_HMI_Presenter::ShowLevel3(bool left) {
  const DWORD current = C_UiUtility::Instance().GetCurrentView();
  ScoreViewData* score = nullptr;
  DWORD view = 0;
  if (left) {
    if (current == 2 || current == 4) score = &m_viewData.a, view = 3;
    if (current == 6 || current == 8) score = &m_viewData.b, view = 7;
  } else {
    if (current == 2 || current == 3) score = &m_viewData.a, view = 4;
    if (current == 6 || current == 7) score = &m_viewData.b, view = 8;
  }
  if (score != nullptr) {
    BottomBar(kBottomBarDeeper);
    ShowView(view);
    GaugeRecord* list = left ? score->left : score->right;
    SendCommand(view, left ? kCmdLeftList : kCmdRightList, list);
    SendCommand(view, left ? kCmdLeftListTitles : kCmdRightListTitles, list);
    SendCommand(view, kCmdListRecords, list);
    // The left list belongs to the first level 2 gauge and the right list to the second, so the
    // thresholds must come from the same side as the list.
    SendCommand(view, kCmdThresholds3, &score->level2[left ? 0 : 1].thresholds);
  }
  RefreshView();
  return TM_SUCCESS;
}

// Climbs one level from the current view. The state the target page reads has to be set before the
// redirect, otherwise that page would choose the wrong score or level.
DWORD C_HMI_Presenter::Back(void* parameter) {
  C_UiUtility& ui = C_UiUtility::Instance();
  switch (ui.GetCurrentView()) {
    case 11: case 12: case 13: case 14:
      return BackOnSummary(ui.GetCurrentView(), parameter);
    case 1: case 5: case 9: case 15:
      Call(FX_HMI_RELEASE_VIDEO, nullptr);
      return TM_SUCCESS;
    case 2:
      // ShowVerdimarkA picks its page by level. It must read 1 here; a 2 would lead straight back
      // to the page being left.
      ui.SetLastLevelA(1);
      return HandleFunction(FX_HMI_SHOW_VERDIMARKA, nullptr);
    case 3: case 4:
      ui.SetCurrentView(1);
      return HandleFunction(FX_HMI_SHOW_LEVEL2, nullptr);
    case 6:
      ui.SetLastLevelB(5);
      return HandleFunction(FX_HMI_SHOW_VERDIMARKB, nullptr);
    case 7: case 8:
      ui.SetCurrentView(5);
      return HandleFunction(FX_HMI_SHOW_LEVEL2, nullptr);
    // The refresh timer of view 16 is already stopped by now, since the refresh rule ran at the
    // start of HandleFunction.
    case 16: case 17:
      return HandleFunction(FX_HMI_SHOW_SETTINGS, nullptr);
    default:
      return TM_SUCCESS;
  }
}

DWORD C_HMI_Presenter::ShowSettings() {
  DWORD answer = TM_SUCCESS;
  BottomBar(kBottomBarBranch);
  ShowView(15);
  // The switches are read again only when a reload was asked for; otherwise the rows are built
  // from the values held. The mark is dropped whatever the call answers.
  if (m_settingsReload != 0) {
    answer = Call(FX_SETTINGS_GET_DISPLAYFLAGS, &m_switches);
    m_settingsReload = 0;
  }
  SendSettingsRows();
  // Arms the commit: the next score page opened through CommitSettings applies the display flags.
  SetSettingsCommit();
  return answer;
}

DWORD C_HMI_Presenter::RestoreFactorySettings() {
  StopTimer(WM_HIDEMODAL_POPUP);
  // The defaults must be restored before the flags are read back, because the rows sent below are
  // built from m_switches.
  Call(FX_SETTINGS_RESTORE_DEFAULTS, nullptr);
  Call(FX_POPUP_CLOSE_3, nullptr);
  BottomBar(kBottomBarBranch);
  ShowView(15);
  const DWORD answer = Call(FX_SETTINGS_GET_DISPLAYFLAGS, &m_switches);
  SendSettingsRows();
  return answer;
}

DWORD C_HMI_Presenter::ShowSettingsStatus() {
  BottomBar(kBottomBarDeeper);
  ShowView(16);
  // The record is filled before it is sent, so the page has its values at once instead of after
  // the first timer tick.
  FillSettingsStatus();
  SendCommand(16, kCmdStatusRecord, &m_statusCache);
  SendCommand(16, kCmdShown, nullptr);
  StartTimer(WM_SETTINGS_REFRESH_TIMER, 5000);
  // OnTimer refills and resends the record every five seconds while this is set.
  // ApplySettingsRefreshRule clears it and stops the timer when the page is left.
  m_settingsRefresh = 1;
  OutputDebugStringW(hmi_presenter_text::kStatusTimerActivated);
  return TM_SUCCESS;
}

void C_HMI_Presenter::FillSettingsStatus() {
  // A function that does not answer 1174 counts as 0.
  auto value = [this](DWORD id) {
    DWORD result = 0;
    return Call(id, &result) == TM_SUCCESS ? result : 0;
  };
  auto onOff = [](bool on) { return on ? kStatusOn : kStatusOff; };
  // Version and status flags are collected on the first call and kept. Later calls, such as the
  // timer ticks, ask just for the pending count.
  if (!m_statusCacheFilled) {
    SettingsStatusRecord& r = m_statusCache;
    r = {};
    if (hu::ms_snwprintf(r.version, std::size(r.version), hmi_presenter_text::kVersionFormat, kApplicationVersion,
                         value(FX_TQV_GET_VERSION), value(FX_VKR_GET_VERSION)) < 0) {
      r.version[0] = L'\0';
    }
    BYTE eol[kEolRecordBytes] = {};
    const bool eolRead = Call(FX_MISSIONFRAGMENT_GET_EOLDATA_CHECKED, eol) == TM_SUCCESS;
    // The byte counts only if the read succeeded; otherwise the status is off.
    r.status[0] = onOff(eolRead && eol[kEolScoreFlagOffset] != 0);
    r.status[1] = onOff(value(FX_GETCONFIG_VKRENABLED) != 0);
    // The GPRS values are on for exactly 1, while the configuration values are on for anything but
    // 0. A value of 2 therefore shows as off here and as on in the entry above.
    r.status[2] = onOff(value(FX_TXRX_GET_GPRS_ENABLED) == 1);
    r.status[3] = onOff(value(FX_TXRX_GET_GPRS_SUMMARY_FLAG) == 1);
    r.status[4] = kStatusOff;
    r.status[5] = onOff(value(FX_TXRX_GET_GPRS_EVENT_FLAG) == 1);
    r.status[6] = onOff(value(FX_GETCONFIG_OFFBOARDARCHIVE) != 0);
    m_statusCacheFilled = true;
  }
  m_statusCache.pendingCount = value(FX_TXRX_GET_PENDING_COUNT);
  if (hu::ms_snwprintf(m_statusCache.pendingText, std::size(m_statusCache.pendingText),
                       hmi_presenter_text::kPendingFormat, m_statusCache.pendingCount) < 0) {
    m_statusCache.pendingText[0] = L'\0';
  }
}
