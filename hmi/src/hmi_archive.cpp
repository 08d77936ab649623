// The mission-archive side of C_HMI_Presenter: whether the archive page
// may open (K15 and the driver card), whether it shows the archive stored
// on the head unit or the one downloaded from the back office, the popups
// that explain why it cannot open, and the logged driver kept current for
// the driver-identification daemon.
#include <hmi/hmi_presenter.h>

#include <platform/debug.h>
#include <tqv/shared_types.h>

#include <algorithm>
#include <cstring>

namespace {

// Shown when K15 or the driver card forbids the page; 903 is used when the page is permitted but
// there is nothing to list yet.
constexpr DWORD kPopupArchiveNotAllowed = 902;
constexpr DWORD kPopupArchiveNotAvailable = 903;
constexpr UINT kBottomBarDeeper = 39;
constexpr DWORD kArchiveView = 17;
constexpr DWORD kStatusView = 16;
constexpr DWORD kSettingsView = 15;

// Download states of the transmission module.
enum : DWORD {
  HADS_REQ_NOT_FORWARDED = 0,
  HADS_REQ_FORWARDED = 1,
  HADS_RESP_PENDING = 2,
  HADS_VALID_DATA = 3,
  HADS_EMPTY_ARCHIVE = 4,
  HADS_INVALID_DATA = 5,
};

namespace text {
constexpr WCHAR kRequestAccepted[] =
    L"(C_HMI_Presenter) INFO - Download request for Mission Archive has been accepted into the GPRS Queue.\r\n";
constexpr WCHAR kRequestRefused[] =
    L"(C_HMI_Presenter) WARNING - Download request for Mission Archive has not been accepted into the GPRS Queue.\r\n";
constexpr WCHAR kK15Failed[] = L"(MissionArchive) WARNING - Check on K15 and Driver card status failed.\r\n";
constexpr WCHAR kK15Passed[] = L"(MissionArchive) INFO - Check on K15 and Driver card status passed.\r\n";
constexpr WCHAR kDownloadFailed[] =
    L"(MissionArchive) WARNING - Check on Telematic Services and Mission Archive Download status failed.\r\n";
constexpr WCHAR kDownloadPassed[] =
    L"(MissionArchive) INFO - Check on Telematic Services and Mission Archive Download status passed.\r\n";
constexpr WCHAR kStateFailed[] = L"(MissionArchive) WARNING - Check on the HTTP Mission Archive configuration failed\r\n";
constexpr WCHAR kStatePassed[] = L"(MissionArchive) INFO - Check on the HTTP Mission Archive configuration passed\r\n";
constexpr WCHAR kNotForwarded[] = L"(MissionArchive) INFO - Mission Archive status is HADS_REQ_NOT_FORWARDED\r\n";
constexpr WCHAR kPending[] =
    L"(MissionArchive) INFO - Mission Archive status is HADS_REQ_FORWARDED || HADS_RESP_PENDING\r\n";
constexpr WCHAR kValidData[] = L"(MissionArchive) INFO - Mission Archive status is HADS_VALID_DATA\r\n";
constexpr WCHAR kInvalidArchive[] =
    L"(MissionArchive) WARNING - An invalid Mission Archive has been received. Parsing of this file failed, so the "
    L"Archive will not be parsed (and will not be downloaded) anymore.\r\n";
constexpr WCHAR kEmptyArchive[] = L"(MissionArchive) INFO - Mission Archive status is HADS_EMPTY_ARCHIVE\r\n";
constexpr WCHAR kInvalidData[] = L"(MissionArchive) INFO - Mission Archive status is HADS_INVALID_DATA\r\n";
constexpr WCHAR kDriverChecking[] =
    L"(TQV_MissionArchive) INFO - C_HMI_Presenter is checking for Driver ID information from CAN Layer\r\n";
constexpr WCHAR kDriverCondError[] =
    L"(TQV_MissionArchive) ERROR - FX_CAN_CHECK_MISSARC_COND returned with error...\r\n";
constexpr WCHAR kNoValidDriver[] = L"(TQV_MissionArchive) WARNING - No valid driver ID from CAN Layer\r\n";
constexpr WCHAR kDriverChanged[] =
    L"(TQV_MissionArchive) INFO - A different driver ID from the previous one has been detected (or first login "
    L"scenario occurred).\r\n";
constexpr WCHAR kDriverSame[] = L"(TQV_MissionArchive) INFO - Driver ID did not changed from the previous one.\r\n";
}  // namespace text

}  // namespace

// Needs three things at once: an answer from the host, K15 on and a valid driver. The struct is
// cleared first, so the caller sees zeros in fields that the host did not write.
bool C_HMI_Presenter::CheckK15AndDriver(MissArcConditions* conditions) const {
  std::memset(conditions, 0, sizeof(*conditions));
  return Call(FX_CAN_CHECK_MISSARC_COND, conditions) == TM_SUCCESS && conditions->k15Status != 0 &&
         conditions->valid != 0;
}

// Asks the host until both flags have been answered once, then repeats the stored result. A
// refusal is stored too: services 1 with download 0 gives false, and later visits do not ask
// again.
bool C_HMI_Presenter::CheckArchiveDownload() {
  if (!m_downloadChecked) {
    DWORD services = 0;
    DWORD download = 0;
    // Both must answer; a failed answer asks again at the next visit.
    if (Call(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &services) != TM_SUCCESS ||
        Call(FX_TXRX_GET_MISSIONARCHIVE_FLAG, &download) != TM_SUCCESS) {
      return false;
    }
    m_downloadAllowed = services != 0 && download != 0;
    m_downloadChecked = true;
  }
  return m_downloadAllowed;
}

// The outcome is only logged; callers go on to show the same popup whether or not the request was
// accepted.
void C_HMI_Presenter::RequestArchiveDownload() {
  OutputDebugStringW(Call(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, nullptr) == TM_SUCCESS ? text::kRequestAccepted
                                                                                       : text::kRequestRefused);
}

void C_HMI_Presenter::ArchiveNotShown(DWORD popupId, DWORD callingView) {
  ShowPopupById(popupId);
  // Restores the tabs of the view the user came from. Any caller other than the status view is
  // treated as the settings view.
  SendCommand(callingView == kStatusView ? kStatusView : kSettingsView, kCmdSettingsTabs, nullptr);
}

// Builds the list for the given mode and opens the archive view only if there is at least one
// item. Otherwise the user stays on the calling view and gets the popup.
void C_HMI_Presenter::ShowArchiveList(DWORD mode, DWORD callingView) {
  m_archivePage.unitSystem = m_unitSystem;
  m_archivePage.dateFormat = m_dateFormat;
  m_archivePage.timeFormat = m_twelveHour;
  // DownloadedArchiveMode uses this same buffer for parsing, so leftovers are wiped before the
  // list is written into it.
  std::memset(m_archiveItems.get(), 0, kArchiveItemBufferCount * sizeof(MissionArchiveItem));
  m_archivePage.items = m_archiveItems.get();
  DWORD count = 0;
  BOOL cut = FALSE;
  // PrepareItemList must come first, as it selects what GetArchiveItems returns; when it fails,
  // the second call is not made.
  if (!m_archive->PrepareItemList(mode) ||
      !m_archive->GetArchiveItems(m_archiveItems.get(), kArchiveItemBufferCount, &count, &cut)) {
    // GetArchiveItems may have set a count before failing, so a failure is turned into an empty
    // list.
    count = 0;
  }
  m_archiveCount = count;
  m_archivePage.itemCount = count;
  if (count == 0) {
    ArchiveNotShown(kPopupArchiveNotAvailable, callingView);
    return;
  }
  BottomBar(kBottomBarDeeper);
  ShowView(kArchiveView);
  SendCommand(kArchiveView, kCmdArchiveList, &m_archivePage);
  SendCommand(kArchiveView, kCmdSettingsTabs, nullptr);
}

// A downloaded answer is parsed until it loaded items or proved invalid.
DWORD C_HMI_Presenter::DownloadedArchiveMode() {
  // Once the response is consumed, later visits skip the parser and go straight to the combined
  // list.
  if (!m_responseConsumed) {
    std::memset(m_archiveItems.get(), 0, kArchiveItemBufferCount * sizeof(MissionArchiveItem));
    // The parser fills at most the capacity it is given: the whole buffer.
    ArchiveRequest request{m_archiveItems.get(), static_cast<uint32_t>(kArchiveItemBufferCount), 0};
    const DWORD answer = Call(FX_GETCONFIG_ARCHIVERESPONSE, &request);
    // Success with no items is not final: the flag stays false, this visit lists the own missions
    // only, and the next visit parses again.
    if (answer == TM_SUCCESS && request.filled > 0) {
      // The count reported by the parser is capped at the buffer size, so no items beyond the
      // buffer are handed on.
      m_archive->SetArchiveResponse(m_archiveItems.get(),
                                    std::min<DWORD>(request.filled, static_cast<DWORD>(kArchiveItemBufferCount)));
      m_responseConsumed = true;
    } else if (answer == TM_ERR_NO_DATA) {
      // This answer marks the response as invalid for good. Setting the flag stops further
      // parsing, and the combined mode is returned from then on.
      OutputDebugStringW(text::kInvalidArchive);
      m_responseConsumed = true;
    }
  }
  return m_responseConsumed ? ARCHIVE_LIST_COMBINED : ARCHIVE_LIST_OWN_MISSIONS;
}

// Runs three checks in order: K15 and driver, download permission, then the download state. A
// failed first check blocks the page, whereas a failure of the other two falls back to the
// missions stored on the unit. The return value is TM_SUCCESS in all cases, so the result is
// visible only on screen and in the log. A null parameter counts as a call from the settings view.
DWORD C_HMI_Presenter::ShowSettingsArchive(const DWORD* callingViewParameter) {
  const DWORD callingView = callingViewParameter != nullptr ? *callingViewParameter : kSettingsView;
  MissArcConditions conditions;
  if (!CheckK15AndDriver(&conditions)) {
    OutputDebugStringW(text::kK15Failed);
    ArchiveNotShown(kPopupArchiveNotAllowed, callingView);
    return TM_SUCCESS;
  }
  OutputDebugStringW(text::kK15Passed);
  if (!CheckArchiveDownload()) {
    OutputDebugStringW(text::kDownloadFailed);
    // Without download permission the stored missions can still be shown, so this is no reason for
    // a popup.
    ShowArchiveList(ARCHIVE_LIST_OWN_MISSIONS, callingView);
    return TM_SUCCESS;
  }
  OutputDebugStringW(text::kDownloadPassed);
  DWORD state = 0;
  if (Call(FX_TXRX_GET_MISSIONARCHIVE_STATE, &state) != TM_SUCCESS) {
    OutputDebugStringW(text::kStateFailed);
    ShowArchiveList(ARCHIVE_LIST_OWN_MISSIONS, callingView);
    return TM_SUCCESS;
  }
  OutputDebugStringW(text::kStatePassed);
  switch (state) {
    case HADS_REQ_NOT_FORWARDED:
      OutputDebugStringW(text::kNotForwarded);
      // The download has only been asked for, so there is nothing to show on this visit; the next
      // one reads the state again.
      RequestArchiveDownload();
      ArchiveNotShown(kPopupArchiveNotAvailable, callingView);
      break;
    case HADS_REQ_FORWARDED:
    case HADS_RESP_PENDING:
      OutputDebugStringW(text::kPending);
      ArchiveNotShown(kPopupArchiveNotAvailable, callingView);
      break;
    case HADS_VALID_DATA:
      OutputDebugStringW(text::kValidData);
      // The mode is worked out before ShowArchiveList starts, so parsing is over by the time that
      // method clears the shared buffer.
      ShowArchiveList(DownloadedArchiveMode(), callingView);
      break;
    case HADS_EMPTY_ARCHIVE:
      OutputDebugStringW(text::kEmptyArchive);
      // The downloaded archive has no items, which leaves only the missions stored on the unit.
      ShowArchiveList(ARCHIVE_LIST_OWN_MISSIONS, callingView);
      break;
    case HADS_INVALID_DATA:
      OutputDebugStringW(text::kInvalidData);
      // Unusable data is requested again, just as if no request had been sent.
      RequestArchiveDownload();
      ArchiveNotShown(kPopupArchiveNotAvailable, callingView);
      break;
    // Any other state leaves the screen as it is.
    default:
      break;
  }
  return TM_SUCCESS;
}

// The parameter works both ways: 1 on entry asks for the check, and on return 1 means a new driver
// while 0 means the same driver, no valid one or a failed call. With null or another entry value
// nothing happens. Since the answer is TM_SUCCESS throughout, the caller has to read *value.
DWORD C_HMI_Presenter::CheckMissionArchiveDriver(DWORD* value) {
  if (value == nullptr || *value != 1) return TM_SUCCESS;
  OutputDebugStringW(text::kDriverChecking);
  MissArcConditions conditions{};
  // K15 is not considered here, unlike in CheckK15AndDriver; a valid driver is enough.
  if (Call(FX_CAN_CHECK_MISSARC_COND, &conditions) != TM_SUCCESS) {
    OutputDebugStringW(text::kDriverCondError);
    *value = 0;
    return TM_SUCCESS;
  }
  if (conditions.valid == 0) {
    OutputDebugStringW(text::kNoValidDriver);
    *value = 0;
    return TM_SUCCESS;
  }
  BOOL changed = FALSE;
  BOOL firstLogin = FALSE;
  m_archive->DriverID_SetLoggedInInfo(conditions.driverId, conditions.driverIdLength, &changed, &firstLogin);
  // Either flag is enough: a first login with changed still FALSE also reports 1.
  const bool newDriver = changed != FALSE || firstLogin != FALSE;
  *value = newDriver ? 1 : 0;
  OutputDebugStringW(newDriver ? text::kDriverChanged : text::kDriverSame);
  return TM_SUCCESS;
}
