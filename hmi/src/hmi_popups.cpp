// C_HMI_Presenter: the popups of the display (functions 236 to 239, 251 and
// the popup view's buttons), the confirmations, the remote-calibration
// reboot and the exit procedures.
#include <hmi/hmi_presenter.h>

#include <hmi/conversions.h>
#include <hmi/popup_view.h>
#include <hmi/ui_utility.h>
#include <missions/fragment_records.h>
#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/shared_types.h>

#include <atomic>
#include <string>

namespace {

constexpr DWORD kRebootedNotice = 996;
constexpr DWORD kRebootNotice = 997;
constexpr DWORD kUpshiftPopup = 910;
constexpr DWORD kDownshiftPopup = 905;
// These kinds must agree with the popup kind map of the presenter, which gives 980 the kind 12,
// 984 the 13, 901 the 14 and 997 the 19. ShowPopup chooses the timer by them.
constexpr int kKindScoreBReset = 12;
constexpr int kKindFactoryReset = 13;
constexpr int kKindInformative = 14;
constexpr int kKindRebootNotice = 19;
constexpr UINT kEventPopupMs = 3000;
constexpr UINT kInformativePopupMs = 30000;
constexpr UINT kModalPopupMs = 20000;
constexpr UINT kRebootNoticeMs = 20000;
constexpr DWORD kForceKeyOffWaitMs = 5000;
// Counts the terminating zero: a text of 49 characters fits, one of 50 does not.
constexpr size_t kFigureChars = 50;
constexpr size_t kRequestBufferWords = 16;

namespace text {
constexpr WCHAR kRebootOccurred[] =
    L"(C_HMI_Presenter) INFO - Notifying that a reboot occurred due to Remote Calibration Update...\r\n";
constexpr WCHAR kProperShutdown[] = L"(C_HMI_Presenter - HM) INFO - Performing the proper shutdown procedure...\r\n";
constexpr WCHAR kRebootAtTimeout[] =
    L"(C_HMI_Presenter - HM) INFO - TQV is in foreground and the display is ON. System will be rebooted at the "
    L"notification popup timeout expiration.\r\n";
constexpr WCHAR kRebootStealth[] =
    L"(C_HMI_Presenter - HM) INFO - TQV is in background or the display is not in ON state. System will be rebooted "
    L"using stealth procedure.\r\n";
constexpr WCHAR kRebootUnexpected[] =
    L"(C_HMI_Presenter - HM) ERROR - Unexpected return code trying to show the notification popup. Returned Code is "
    L"[%d].\r\n";
constexpr WCHAR kWriteSettingsFailed[] = L"WriteSettings File FAIL\r\n";
constexpr WCHAR kArchiveNotSaved[] = L"(TQV_MissionArchive) ERROR - MissionArchive has not been saved on disk...\r\n";
constexpr WCHAR kDriverFileFound[] =
    L"(TQV_MissionArchive) INFO - Driver Information file has been detected on FS. Deleting it...\r\n";
constexpr WCHAR kDriverFileNotDeleted[] =
    L"(TQV_MissionArchive) ERROR - An error occurred deleting Driver Information file...\r\n";
constexpr WCHAR kNotifyingShutdown[] = L"(TQV_MissionArchive) INFO - Notifying shutdown back to the Pelm Shell...\r\n";
constexpr WCHAR kForceKeyOff[] = L"(FX_HMI_FORCE_KEYOFF) - Stop received to TopBar send stop from C_HMI_Presenter\r\n";
constexpr WCHAR kInformativeCleared[] =
    L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to FALSE via WM_TIMER_POPUP.\r\n";
constexpr WCHAR kNotifyingStatus[] = L"(C_HMI_Presenter) INFO - Notifying the TrumoShell about the TQV Application status...\r\n";
constexpr WCHAR kForcingShutdown[] =
    L"(C_HMI_Presenter) INFO - Forcing application shutdown as the timeout for the reboot notification expired...\r\n";
constexpr WCHAR kScoreBInfoFailed[] =
    L"(C_HMI_Presenter) Previous FX_MISSIONFRAGMENT_GET_VERDIMARKB_INFO call failed with ret code %d\r\n";
constexpr WCHAR kNoPopupView[] =
    L"(C_HMI_Presenter) WARNING - TQV Popup object is NULL, cannot perform the requested operation...";
// The four tables are indexed by the unit system, 0 to 2, and must keep the same order. The index
// has to be checked before use.
constexpr const WCHAR* kConsumption[] = {L"%.1f l/100 km", L"%.1f UK mpg", L"%.1f US mpg"};
constexpr const WCHAR* kNoConsumption[] = {L"-- l/100 km", L"-- UK mpg", L"-- US mpg"};
constexpr const WCHAR* kDistance[] = {L"%.1f km", L"%.1f miles", L"%.1f miles"};
constexpr const WCHAR* kNoDistance[] = {L"-- km", L"-- miles", L"-- miles"};
}  // namespace text

void Log(const WCHAR* line) { OutputDebugStringW(line); }

// The text index of the popup view's instrument-cluster slots per kind (0: none).
DWORD TextIndexOfKind(int kind) {
  // Kinds 0 to 9 move up by one so that 0 can mean no text. The others do not follow that rule:
  // popup 905 has kind 10 and gets index 12, popup 910 has kind 11 and keeps 11, and 960 with kind
  // 17 gets 13.
  if (kind >= 0 && kind <= 9) return static_cast<DWORD>(kind) + 1;
  if (kind == 10) return 12;
  if (kind == 11) return 11;
  if (kind == 17) return 13;
  return 0;
}

}  // namespace

// True means the function is done and the answer is set. False leaves the answer alone, and
// HandleFunction goes on with its own table.
bool C_HMI_Presenter::HandlePopupFunction(DWORD functionId, void* parameter, DWORD* answer) {
  switch (functionId) {
    case FX_HMI_REMOTECALIB_REBOOT_NOTIFY:
      Log(text::kRebootOccurred);
      *answer = ShowPopupById(kRebootedNotice);
      return true;
    case FX_HMI_VERDIMARKB_RESET:
      *answer = AskConfirmation(710, 980);
      return true;
    case FX_HMI_SETTINGS_LEFT:
      *answer = AskConfirmation(715, 984);
      return true;
    case FX_HMI_EXIT_APPLICATION:
      *answer = ExitApplication();
      return true;
    case FX_HMI_SHOWPOPUP:
      *answer = ShowPopup(static_cast<const HmiPopupRequest*>(parameter), 0);
      return true;
    case FX_HMI_SHOWPOPUP_UPSHIFTGEAR:
      *answer = ShowPopup(static_cast<const HmiPopupRequest*>(parameter), kUpshiftPopup);
      return true;
    case FX_HMI_SHOWPOPUP_DOWNSHIFTGEAR:
      *answer = ShowPopup(static_cast<const HmiPopupRequest*>(parameter), kDownshiftPopup);
      return true;
    case FX_HMI_HIDEPOPUP:
      *answer = HidePopup(static_cast<const DWORD*>(parameter));
      return true;
    case FX_HMI_POPUP_BUTTON_1:
    case FX_HMI_POPUP_BUTTON_3:
      // The YES answers go on to their own rows after the modal timer.
      StopTimer(WM_HIDEMODAL_POPUP);
      return false;
    case FX_HMI_POPUP_BUTTON_2:
      StopTimer(WM_HIDEMODAL_POPUP);
      *answer = Call(FX_POPUP_CLOSE_2, nullptr);
      return true;
    case FX_HMI_POPUP_BUTTON_4:
      StopTimer(WM_HIDEMODAL_POPUP);
      *answer = Call(FX_POPUP_CLOSE_3, nullptr);
      return true;
    case FX_HMI_POPUP_COMMAND_43:
      *answer = PopupCommand(kCmdPopupDownshiftText, parameter);
      return true;
    case FX_HMI_POPUP_COMMAND_44:
      *answer = PopupCommand(kCmdPopupUpshiftText, parameter);
      return true;
    case FX_HMI_GET_POPUP_TEXT:
      *answer = GetPopupText(static_cast<HmiPopupTextRequest*>(parameter));
      return true;
    case FX_HMI_FORCE_KEYOFF:
      *answer = ForceKeyOff();
      return true;
    default:
      return false;
  }
}

// gearPopup: 910 or 905 in place of the request's popup (functions 237, 238).
DWORD C_HMI_Presenter::ShowPopup(const HmiPopupRequest* request, DWORD gearPopup) {
  // A request is needed even for the gear popups: its popup id is then replaced, but its report
  // flag and token are still used.
  if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const DWORD popupId = gearPopup != 0 ? gearPopup : request->popupId;
  const bool rebootNotice = popupId == kRebootNotice;
  // While the reboot notice is up, all further popups are refused, a second notice included, so
  // nothing can cover it before its timer ends the program.
  if (RebootNoticeUp()) return TM_ERR_POPUP_REBOOT_NOTICE_UP;

  C_UiUtility& ui = C_UiUtility::Instance();
  const auto found = m_popupKindMap.find(popupId);
  const bool foreground = ui.m_k15On != 0;
  const bool displayOn = HmiDisplayOn() != 0;
  if (found == m_popupKindMap.end() || !foreground || !displayOn) {
    // The notice has its own code, tested ahead of the general ones, because OnProperShutdown
    // takes that code as the sign to shut down without a popup.
    if (rebootNotice) return TM_ERR_POPUP_REBOOT_NOT_SHOWN;
    if (!foreground) return TM_ERR_POPUP_K15_OFF;
    if (!displayOn) return TM_ERR_POPUP_DISPLAY_OFF;
    return TM_ERR_GENERIC_ERROR;
  }
  const int kind = found->second;
  // The figures must be in the popup view before it opens, or the driver would see the previous
  // ones.
  if (kind == kKindScoreBReset) FillScoreBFigures();
  DWORD panel = static_cast<DWORD>(kind);
  const DWORD answer = ui.OpenPopUp(kPopupLayerDrivingStyle, &panel);
  // A popup that did not open sets no kind and starts no timer, so the state of an earlier popup
  // stays as it was.
  if (answer != TM_SUCCESS) {
    if (request->reportFlag != 0) SignalDisplayOutcome(*request, answer);
    return answer;
  }

  // HidePopup reads this to know which panel it has to close.
  ui.m_currentPopupKind = kind;
  // The gear test comes first, so popups 905 and 910 get three seconds without a look at their
  // kind. Confirmations use the modal timer instead, which the popup's buttons stop.
  if (gearPopup != 0) {
    StartTimer(WM_TIMER_POPUP, kEventPopupMs);
  } else if (kind == kKindScoreBReset || kind == kKindFactoryReset) {
    StartTimer(WM_HIDEMODAL_POPUP, kModalPopupMs);
  } else if (kind == kKindInformative) {
    StartTimer(WM_TIMER_POPUP, kInformativePopupMs);
    // Restarts the summary timer so that the report outlasts this popup: with the default of 20000
    // ms it runs 50000 ms, that is 20 seconds beyond the popup's own 30.
    StartTimer(WM_HIDESUMMARY_HMI, m_summaryDisplayTimeMs + kInformativePopupMs);
  } else if (kind == kKindRebootNotice) {
    StartTimer(WM_HIDE_REMOTE_CALIB_REBOOT_POPUP, kRebootNoticeMs);
    // Set only once the notice has opened. Set earlier, a failed opening would block later popups
    // with nothing on the display.
    SetRebootNotice();
  } else {
    StartTimer(WM_TIMER_POPUP, kEventPopupMs);
  }
  // Reported once the popup is complete: whoever hears of it (and may close
  // it at once) finds its kind and its timer set.
  if (request->reportFlag != 0) SignalDisplayOutcome(*request, answer);
  return answer;
}

// Only an answer of the popup layer itself is reported; the token travels
// as the event's data, set before the event.
void C_HMI_Presenter::SignalDisplayOutcome(const HmiPopupRequest& request, DWORD answer) const {
  HANDLE event = answer == TM_SUCCESS ? m_shownOnDisplay : m_failedOnDisplay;
  // Creating the event may have failed, in which case there is nobody to tell.
  if (event == nullptr) return;
  SetEventData(event, request.token);
  SetEvent(event);
}

DWORD C_HMI_Presenter::ShowPopupById(DWORD popupId) {
  // The zeroed request leaves the report flag at 0, so popups shown this way signal no event.
  HmiPopupRequest request{};
  request.popupId = popupId;
  return ShowPopup(&request, 0);
}

DWORD C_HMI_Presenter::HidePopup(const DWORD* value) {
  C_UiUtility& ui = C_UiUtility::Instance();
  if (value == nullptr) return TM_SUCCESS;
  // The value 1 closes the panel. Any other value just forgets the current kind, and a null
  // pointer changes nothing at all.
  if (*value == 1) {
    // -1 when no kind is current: the view collapses and no panel is touched.
    DWORD kind = static_cast<DWORD>(ui.m_currentPopupKind);
    ui.ClosePopUp(kPopupLayerDrivingStyle, &kind);
  }
  ui.m_currentPopupKind = -1;
  return TM_SUCCESS;
}

// Works in two steps on one buffer: the settings are asked for with the priority and popup id in
// the first two words, then the same buffer goes on to show the popup. If the first step fails,
// its answer is returned and nothing is shown.
DWORD C_HMI_Presenter::AskConfirmation(DWORD priority, DWORD popupId) {
  DWORD request[kRequestBufferWords] = {};
  request[0] = priority;
  request[1] = popupId;
  const DWORD answer = Call(FX_SETTINGS_GET_POPUPSETTINGS, request);
  if (answer != TM_SUCCESS) return answer;
  return Call(FX_POPUP_SHOW_EVENT_2, request);
}

// The record's words 0 to 11 are skipped: the view reads word 12.
DWORD C_HMI_Presenter::PopupCommand(UINT code, void* record) {
  if (record == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // Without a shell there are no controls to ask for, so the lookup is skipped and the null case
  // below covers both situations.
  ITqvControl* view = m_shellBuilt ? C_UiUtility::Instance().Control(kPopupLayerDrivingStyle) : nullptr;
  if (view == nullptr) {
    Log(text::kNoPopupView);
    return TM_ERR_GENERIC_ERROR;
  }
  // The offset counts DWORDs, so the view gets the address 48 bytes into the record. The caller's
  // record must reach beyond that.
  view->DoCommand(code, static_cast<DWORD*>(record) + 12);
  return TM_SUCCESS;
}

// Turns the popup id into a kind and the kind into a text index, then lets the popup view fill the
// request. An unknown popup and a kind without a text, such as 12, give the same error.
DWORD C_HMI_Presenter::GetPopupText(HmiPopupTextRequest* request) {
  if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const auto found = m_popupKindMap.find(request->popup);
  if (found == m_popupKindMap.end()) return TM_ERR_GENERIC_ERROR;
  const DWORD textIndex = TextIndexOfKind(found->second);
  if (textIndex == 0) return TM_ERR_GENERIC_ERROR;
  request->textIndex = textIndex;
  // Cleared first, so that a 1 left in the caller's request cannot pass for a text found by the
  // view.
  request->found = 0;
  C_UiUtility::Instance().FillPopUpText(request);
  return request->found == 1 ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

void C_HMI_Presenter::FillScoreBFigures() {
  VerdimarkBInfo info{};
  const DWORD answer = Call(FX_MISSIONFRAGMENT_GET_VERDIMARKB_INFO, &info);
  if (answer != TM_SUCCESS) {
    Log(hu::ms_wformat(text::kScoreBInfoFailed, answer).c_str());
    // Leaves before SetPopUpValues, so the values in the view are not touched.
    return;
  }
  // Falls back to 0, because the value indexes tables of three entries.
  const DWORD units = m_unitSystem <= 2 ? m_unitSystem : 0;
  const double distance = C_MRepConvUtils::CalculateDelta(info.baseline.odometry, info.current.odometry);
  const double consumption =
      C_MRepConvUtils::CalculateFuelConsumptionL100Km(distance, info.baseline.fuelLevel, info.current.fuelLevel);
  // The limits are tested in l/100 km, before conversion, so they hold for all unit systems alike.
  // Exactly 4.0 or 99.0 already gives the dashes.
  const std::wstring consumptionText =
      consumption > 4.0 && consumption < 99.0
          ? hu::ms_wformat(text::kConsumption[units], C_MRepConvUtils::ConvertFuelConsumption(consumption, units))
          : std::wstring(text::kNoConsumption[units]);
  const std::wstring distanceText =
      distance > 0 ? hu::ms_wformat(text::kDistance[units], C_MRepConvUtils::ConvertDistance(distance, units))
                   : std::wstring(text::kNoDistance[units]);
  // Both fit in their 50 characters, or neither is shown.
  const bool fit = distanceText.size() < kFigureChars && consumptionText.size() < kFigureChars;
  C_UiUtility::Instance().SetPopUpValues(fit ? distanceText.c_str() : L"", fit ? consumptionText.c_str() : L"");
}

// The steps do not depend on each other: a failed save is logged and the shutdown goes on. The
// final call, that the HMI is ready, comes after the settings and the archive have had their turn.
// The answer is that of saving the settings.
DWORD C_HMI_Presenter::ExitApplication() {
  Call(FX_TXRX_SHUTDOWN, nullptr);
  const DWORD answer = Call(FX_SETTINGS_SAVE, nullptr);
  if (answer != TM_SUCCESS) Log(text::kWriteSettingsFailed);
  if (!m_archive->SaveArchive()) Log(text::kArchiveNotSaved);
  if (m_archive->IsLoggedDriverIDPresent()) {
    Log(text::kDriverFileFound);
    if (!m_archive->ResetLoggedDriverID()) Log(text::kDriverFileNotDeleted);
  }
  Call(FX_INT_REQUEST_SHUTDOWN, nullptr);
  Log(text::kNotifyingShutdown);
  Call(FX_HMI_READY_FOR_SHUTDOWN, nullptr);
  return answer;
}

// The wait lets the mission end and its summary run on their own threads.
DWORD C_HMI_Presenter::ForceKeyOff() {
  Log(text::kForceKeyOff);
  // Cleared before the mission is ended, so that from here on ShowPopup refuses with
  // TM_ERR_POPUP_K15_OFF.
  C_UiUtility::Instance().m_k15On = 0;
  Call(FX_MISSIONID_FORCE_KEYOFF, nullptr);
  // Blocks the calling thread for the full five seconds.
  Sleep(kForceKeyOffWaitMs);
  return ExitApplication();
}

// The answer of the reboot notice decides the way out. If it is shown, its 20 second timer ends
// the program; if it cannot be shown, the forced key-off does so now. Any other answer is logged
// and nothing is shut down, which also covers a second request while the notice is up.
DWORD C_HMI_Presenter::OnProperShutdown() {
  Log(text::kProperShutdown);
  const DWORD answer = ShowPopupById(kRebootNotice);
  if (answer == TM_SUCCESS) {
    Log(text::kRebootAtTimeout);
    Call(FX_HMI_APPLY_PRESHUTDOWN_PROC, nullptr);
  } else if (answer == TM_ERR_POPUP_REBOOT_NOT_SHOWN) {
    Log(text::kRebootStealth);
    Call(FX_HMI_FORCE_KEYOFF, nullptr);
  } else {
    Log(hu::ms_wformat(text::kRebootUnexpected, answer).c_str());
  }
  return answer;
}

// Windows timers repeat until they are killed, so each case stops its own timer first; otherwise
// the popup would be closed again and again. False means the timer is not one of the popups'.
bool C_HMI_Presenter::OnPopupTimer(UINT_PTR timer) {
  switch (timer) {
    case WM_TIMER_POPUP:
      StopTimer(WM_TIMER_POPUP);
      Call(FX_POPUP_CLOSE_3, nullptr);
      if (TakeInformativePopup()) Log(text::kInformativeCleared);
      return true;
    case WM_HIDEMODAL_POPUP:
      StopTimer(WM_HIDEMODAL_POPUP);
      Call(FX_POPUP_CLOSE_3, nullptr);
      return true;
    case WM_HIDE_REMOTE_CALIB_REBOOT_POPUP:
      StopTimer(WM_HIDE_REMOTE_CALIB_REBOOT_POPUP);
      // The video is given back before the exit procedure starts, as that one saves files and
      // takes its time.
      Call(FX_HMI_RELEASE_VIDEO, nullptr);
      Log(text::kNotifyingStatus);
      Log(text::kForcingShutdown);
      Call(FX_HMI_EXIT_APPLICATION, nullptr);
      return true;
    default:
      return false;
  }
}
