// The mission summary report of C_HMI_Presenter: a finished mission's
// summary recorded in the mission archive, its figures computed for the
// summary pages (scores, the two lists, the header, the more-information
// lines), the pages shown and switched by their tabs, BACK, and the hide
// after the display time. Function 221 arrives on the mission summary's
// thread; the tab and the popup flags change under the HMI lock, which is
// never held across a call.
#include <hmi/hmi_presenter.h>

#include <hmi/conversions.h>
#include <hmi/summary_views.h>
#include <hmi/ui_utility.h>
#include <platform/format.h>
#include <platform/text.h>
#include <tqv/algo_requests.h>
#include <tqv/mission_summary.h>
#include <tqv/record_files.h>

#include <cmath>
#include <cstring>
#include <cwchar>

namespace {

constexpr UINT kBottomBarDeeper = 39;
// The three return codes must stay consecutive: ShowSummaryMain accepts a return by the range from
// kReturnPreventive to kReturnMoreInfo, and BackOnSummary picks the code from the view being left.
constexpr DWORD kReturnPreventive = 1;
constexpr DWORD kReturnGearShifting = 2;
constexpr DWORD kReturnMoreInfo = 3;
// Preset into a variable before a gauge lookup, so a lookup that writes nothing leaves a
// recognisable "no score". FillMoreInfo also compares algorithm outputs with it.
constexpr double kNoScore = -1000.0;
constexpr size_t kLineChars = 256;

namespace text {
constexpr WCHAR kNullRequest[] =
    L"(C_HMI_Presenter) ERROR - Invalid input pointer has been passed to the FX_HMI_TQV_SUMMARY_MAIN.\r\n";
constexpr WCHAR kBackFromTab[] = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_SUMMARYMAIN "
                                 L"coming back from one of its tabs.\r\n";
constexpr WCHAR kUnknownReturn[] = L"(C_HMI_Presenter) WARNING - Not a new summary to process, and the new menu to be "
                                   L"used to process back request is unknown.\r\n";
constexpr WCHAR kInformativeClosedForNew[] =
    L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to false as another Mission Summary "
    L"Report shall be displayed.\r\n";
constexpr WCHAR kValidTiming[] = L"(TQV_MissionArchive) INFO - Valid Timing data using new timing mechanism.\r\n";
constexpr WCHAR kNoValidTiming[] = L"(TQV_MissionArchive) WARNING - No Valid Timing data.\r\n";
constexpr WCHAR kDummyDriver[] = L"(TQV_MissionArchive) ERROR - Dummy Driver has been retrieved for Mission with ID %d.\r\n";
constexpr WCHAR kRebooting[] =
    L"(C_HMI_Presenter) WARNING - TQV is rebooting for remote calibration update event. The notification popup is "
    L"currently displayed, so Mission Summary Report will not be shown.\r\n";
constexpr WCHAR kInvalidScores[] =
    L"(C_HMI_Presenter) WARNING - Fuel Consumption index or Auxiliary Brakes Usage index has an invalid output value. "
    L"Mission Summary Report will not be shown.\r\n";
constexpr WCHAR kUnknownViaSummary[] =
    L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_UNKNOWN via FX_HMI_TQV_SUMMARY_MAIN.\r\n";
constexpr WCHAR kInformativeOffViaSummary[] =
    L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to FALSE via "
    L"FX_HMI_TQV_SUMMARY_MAIN.\r\n";
constexpr WCHAR kFirstTime[] = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_SUMMARYMAIN "
                               L"showing the mission summary report for the first time.\r\n";
constexpr WCHAR kOdometry[] = L"(CalculateFuelConsumptionL100Km) INFO - Odometry Start %f, Odometry End %f\r\n";
constexpr WCHAR kFuelUsed[] = L"(CalculateFuelConsumptionL100Km) INFO - TotalFuelUsed Start %f, TotalFuelUsed End %f\r\n";
constexpr WCHAR kTotalDistance[] = L"(CalculateFuelConsumptionL100Km) INFO - TotalDistance %f\r\n";
constexpr WCHAR kNoDistance[] =
    L"CalculateFuelConsumptionL100Km -> Difference not calculated due to incompatible odometry data.\r\n";
constexpr WCHAR kConsumption[] = L"(CalculateFuelConsumptionL100Km) INFO - FuelCons l/100Km %f\r\n";
constexpr WCHAR kNoConsumption[] =
    L"CalculateFuelConsumptionL100Km -> Fuel Cons not calculated due to incompatible FuelCons data.\r\n";
constexpr WCHAR kHashes[] = L"##############################################################\r\n";
constexpr WCHAR kMoreInfoSection[] = L"###################### MORE INFO SECTION #####################\r\n";
// Has no line end of its own, unlike kMoreInfoFailed; FillMoreInfo adds it when logging.
constexpr WCHAR kMoreInfoValue[] = L"MORE_INFO_ID %d ==> %f";
constexpr WCHAR kMoreInfoFailed[] = L"MORE_INFO_ID %d ==> FAILED\r\n";
constexpr WCHAR kPercentOutOfRange[] = L"(MoreInfo) WARNING - Percentage value is not in the expected range.\r\n";
constexpr WCHAR kPanelByTelematics[] =
    L"(C_HMI_Presenter) INFO - More Info panel should be enabled based on the Telematic Service flag.\r\n";
constexpr WCHAR kCalibrationReal[] =
    L"(C_HMI_Presenter) INFO - Remote Calibration Data successfully retrieved. Real data retrieved.\r\n";
constexpr WCHAR kCalibrationDefault[] =
    L"(C_HMI_Presenter) INFO - No real Remote Calibration Data, using default values.\r\n";
constexpr WCHAR kCalibrationFailed[] =
    L"(C_HMI_Presenter) WARNING - Failed to retrieve remote calibration data. Using default values.\r\n";
constexpr WCHAR kPanelDisabled[] =
    L"(C_HMI_Presenter) INFO - More Info panel should be disabled based on the TQV Service flag.\r\n";
constexpr WCHAR kTabMoreInfo[] = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_MOREINFO "
                                 L"clicking on the More Info button.\r\n";
constexpr WCHAR kTabPreventive[] = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to "
                                   L"MST_PREVENTIVE clicking on the Preventive Driving button.\r\n";
// The line names MST_PREVENTIVE although the tab becomes MST_GEARSHIFTING.
constexpr WCHAR kTabGearShifting[] = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to "
                                     L"MST_PREVENTIVE clicking on the Gearshifting button.\r\n";
constexpr WCHAR kBackUnknown[] =
    L"(C_HMI_Presenter) INFO - Processing BACK button, current Mission Summary Tab has been set to MST_UNKNOWN.\r\n";
constexpr WCHAR kBackInformativeOff[] = L"(C_HMI_Presenter) INFO - Processing BACK button, driving Style Informative "
                                        L"Popup flag has been set to FALSE.\r\n";
constexpr WCHAR kSkipRelease[] = L"(C_HMI_Presenter) INFO - Skipping the visualization request release operation, as "
                                 L"another mission summary report is about to be shown.\r\n";
constexpr WCHAR kUnknownViaHide[] =
    L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_UNKNOWN via HideSummaryReport.\r\n";
constexpr WCHAR kInformativeOffViaHide[] =
    L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to FALSE via HideSummaryReport.\r\n";
constexpr WCHAR kInformativeOffViaHidden[] =
    L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to false via "
    L"FX_HMI_TQV_POPUP_HIDDEN.\r\n";
constexpr WCHAR kDummyElement[] = L"Dummy element";
}  // namespace text

// The arguments go to a printf-like formatter, so each must match its format specifier; callers
// cast DWORD values to int for %d.
template <class... Args>
void Log(const WCHAR* format, Args... args) {
  OutputDebugStringW(hu::ms_wformat(format, args...).c_str());
}

// The more-information lines: algorithm output and kind (1 a percentage,
// 2 a time as a share of the mission, 3 a speed, 4 seconds).
struct MoreInfoSource {
  DWORD outputId;
  int kind;
};
// The order here is the order of the lines on the page: entry 0 fills moreInfo[0], which the page
// shows in its first text element. Moving an entry without its label would put a value beside the
// wrong caption.
constexpr MoreInfoSource kMoreInfoSources[kMoreInfoRows] = {{427, 3}, {405, 2}, {409, 1}, {408, 2}, {410, 4}};

}  // namespace

// ---- figures ---------------------------------------------------------------------------

void C_HMI_Presenter::FillSummaryScores() {
  // Level-1 gauge 1, level-2 gauges 1 and 2, level-1 gauge 2 of score A.
  const GaugeRecord* sources[4] = {&m_viewData.a.level1[0], &m_viewData.a.level2[0], &m_viewData.a.level2[1],
                                   &m_viewData.a.level1[1]};
  // A gauge value of 80 gives percent 80 and 8 half stars, which is four full stars. A gauge
  // without a value keeps -1000, and its -100 half stars are outside the range SetRating accepts,
  // so the bar stays empty.
  for (int i = 0; i < 4; ++i) {
    double value = kNoScore;
    GaugeMapGetValue64(&m_gaugeMap, sources[i]->gaugeId, &value);
    SummaryScore& score = m_viewData.summaryScores.scores[i];
    score.percent = TruncateScore(value);
    score.halfStars = TruncateScore(value / 10.0);
  }
}

// Packs the used records at the front of items and leaves the rest zeroed with valid at 0. The
// list page counts the valid items and then reads that many from the start, so there must be no
// gap between them.
void C_HMI_Presenter::FillSummaryList(const GaugeRecord* list, SummaryListItem* items) {
  std::memset(items, 0, sizeof(SummaryListItem) * kSummaryListItems);
  size_t k = 0;
  for (size_t i = 0; i < kGaugeListRecords; ++i) {
    // A record without a gauge or not in use takes no place in the output, which is why k advances
    // separately from i.
    if (list[i].gaugeId == 0 || list[i].inUse == 0) continue;
    double value = kNoScore;
    GaugeMapGetValue64(&m_gaugeMap, list[i].gaugeId, &value);
    SummaryListItem& item = items[k++];
    // StringCchCopyW also fails when the title is too long, so such a title is replaced as a whole
    // instead of being shown cut off.
    if (FAILED(StringCchCopyW(item.text, kSummaryTextChars, list[i].title))) {
      (void)StringCchCopyW(item.text, kSummaryTextChars, text::kDummyElement);
    }
    item.halfStars = TruncateScore(value / 10.0);
    item.percent = TruncateScore(value);
    item.valid = 1;
  }
}

// Fills the header from the mission's first and last readings and returns the duration in seconds,
// which FillMoreInfo needs as the divisor for its time shares. Without valid timing the text is
// "--h:--m" and the result is 0.
DWORD C_HMI_Presenter::FillSummaryHeader(const MissionSummaryRecord& summary) {
  SummaryHeaderRecord& header = m_viewData.summaryHeader;
  // The record is reused between missions, so it is cleared first. A distance or consumption still
  // at 0 afterwards means "not computed", and the page shows "--" for it.
  header = SummaryHeaderRecord{};
  header.missionNumber = summary.missionId;
  header.unitSystem = m_unitSystem;
  DWORD seconds = 0;
  if (summary.timingValid != 0) {
    if (FAILED(StringCchPrintfW(header.duration, kSummaryTextChars, L"%02dh:%02dm",
                                static_cast<int>(summary.duration.hours), static_cast<int>(summary.duration.minutes)))) {
      (void)StringCchCopyW(header.duration, kSummaryTextChars, L"--h:--m");
    }
    // The seconds count here although the text leaves them out: 2 h 5 min 30 s shows as "02h:05m"
    // and returns 30 + 300 + 7200 = 7530.
    seconds = summary.duration.seconds + 60u * summary.duration.minutes + 3600u * summary.duration.hours;
  } else {
    (void)StringCchCopyW(header.duration, kSummaryTextChars, L"--h:--m");
  }
  // Distance and average consumption over the mission.
  Log(text::kOdometry, summary.firstOdometer, summary.lastOdometer);
  Log(text::kFuelUsed, summary.firstFuel, summary.lastFuel);
  // Equal or falling odometer readings give no distance. The test also protects the division
  // below, since the consumption is computed only for a distance above 0.
  if (summary.lastOdometer > summary.firstOdometer) {
    header.distanceKm = (summary.lastOdometer - summary.firstOdometer) / 1000.0;
    Log(text::kTotalDistance, header.distanceKm);
  } else {
    OutputDebugStringW(text::kNoDistance);
  }
  if (header.distanceKm > 0.0) {
    if (summary.lastFuel > summary.firstFuel) {
      // With odometer readings 150000 apart the distance is 150 km; 45 units of fuel over it give
      // 45 / 150 * 100 = 30 per 100 km.
      header.consumptionL100Km = (summary.lastFuel - summary.firstFuel) / header.distanceKm * 100.0;
      Log(text::kConsumption, header.consumptionL100Km);
    } else {
      OutputDebugStringW(text::kNoConsumption);
    }
  }
  return seconds;
}

// Asks for one algorithm output per line and formats it by its kind. A row becomes valid once its
// output has been read and loses that again if the value cannot be shown, so a failure affects
// that line alone. Needs m_unitSystem for the speed and the duration from FillSummaryHeader for
// the time shares.
void C_HMI_Presenter::FillMoreInfo(DWORD durationSeconds) {
  // Clearing first makes every row invalid with empty text, which is what a row whose call fails
  // below is left with.
  std::memset(m_viewData.moreInfo, 0, sizeof(m_viewData.moreInfo));
  OutputDebugStringW(text::kHashes);
  OutputDebugStringW(text::kMoreInfoSection);
  OutputDebugStringW(text::kHashes);
  for (size_t k = 0; k < kMoreInfoRows; ++k) {
    MoreInfoRow& row = m_viewData.moreInfo[k];
    const MoreInfoSource& source = kMoreInfoSources[k];
    double value = 0;
    AlgoOutputRequest request{};
    request.outputId = source.outputId;
    // The output is delivered through this address into the local value, which starts at 0 again
    // for each row.
    request.address = &value;
    if (Call(FX_ALGO_GET_OUTPUT_DOUBLE, &request) != TM_SUCCESS) {
      Log(text::kMoreInfoFailed, static_cast<int>(source.outputId));
      continue;
    }
    Log(L"%s\r\n", hu::ms_wformat(text::kMoreInfoValue, static_cast<int>(source.outputId), value).c_str());
    row.valid = 1;
    // An exact comparison is enough, because -1000 is a set marker that a double holds exactly and
    // not a computed result.
    if (value == kNoScore) {
      row.valid = 0;
      continue;
    }
    HRESULT written = S_OK;
    int kind = source.kind;
    if (kind == 2) {
      // Without a valid duration a share cannot be computed, so the line is withdrawn before the
      // division by zero.
      if (durationSeconds == 0) {
        row.valid = 0;
        continue;
      }
      // 900 s of a 7200 s mission become 900 / 7200 * 100 = 12.5. Setting kind to 1 then sends the
      // result through the percentage branch below, with its range check and its "12.5 %" format.
      value = value / durationSeconds * 100.0;
      kind = 1;
    }
    if (kind == 1) {
      // Tested after the division: 100.0 is a percentage, 100.5 is not.
      if (value < 0.0 || value > 100.0) {
        row.valid = 0;
        OutputDebugStringW(text::kPercentOutOfRange);
        continue;
      }
      written = StringCchPrintfW(row.value, kMoreInfoTextChars, L"%.1f %s", value, L"%");
    } else if (kind == 3) {
      // Unit system 0 shows the value as km/h, 1 and 2 convert it to mph. With any other unit
      // system nothing is written, and the row keeps the empty text from the clearing above.
      if (m_unitSystem == 0) {
        written = StringCchPrintfW(row.value, kMoreInfoTextChars, L"%.0f km/h", value);
      } else if (m_unitSystem <= 2) {
        written = StringCchPrintfW(row.value, kMoreInfoTextChars, L"%.0f mph", C_MRepConvUtils::KmToMiles(value));
      }
    } else {
      written = StringCchPrintfW(row.value, kMoreInfoTextChars, L"%.0f s", value);
    }
    // A failed print can leave a cut-off text in the buffer, so the text is emptied along with the
    // valid mark.
    if (FAILED(written)) {
      row.valid = 0;
      row.value[0] = L'\0';
    }
  }
  OutputDebugStringW(text::kHashes);
}

// The panel is enabled unless two things hold together: the telematics flag is read and is not 0,
// and the calibration word for the TQV service equals 1. If the flag cannot be read or is 0, the
// calibration is not asked for at all.
bool C_HMI_Presenter::MoreInfoPanelEnabled() {
  DWORD telematics = 0;
  if (Call(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &telematics) != TM_SUCCESS || telematics == 0) {
    OutputDebugStringW(text::kPanelByTelematics);
    return true;
  }
  RemoteCalibrationRecord calibration{};
  const DWORD answer = Call(FX_REMOTECALIB_GET, &calibration);
  if (answer == TM_SUCCESS) {
    OutputDebugStringW(calibration.received.Get() != 0 ? text::kCalibrationReal : text::kCalibrationDefault);
  } else {
    // A failed read does not end the method: the word tested below then comes from the record as
    // it was set up before the call.
    OutputDebugStringW(text::kCalibrationFailed);
  }
  if (calibration.block.words[kCalibrationTqvService].Get() == 1) {
    OutputDebugStringW(text::kPanelDisabled);
    return false;
  }
  return true;
}

// ---- the report ---------------------------------------------------------------------------

void C_HMI_Presenter::SetTab(MissionSummaryTab tab, const WCHAR* line, bool clearInformative,
                             const WCHAR* informativeLine) {
  // The tab and, on request, the popup flag change under one lock, so another thread that takes
  // the lock does not see the one changed without the other. Without clearInformative the flag
  // stays as it is.
  LockHmi();
  SetCurrentTab(tab);
  OutputDebugStringW(line);
  if (clearInformative) {
    SetInformativePopup(0);
    if (informativeLine != nullptr) OutputDebugStringW(informativeLine);
  }
  UnlockHmi();
}

// Reads the two scores straight from the gauge map and not from m_viewData.summaryScores, because
// ShowSummaryMain archives the mission before FillSummaryScores runs; the summary scores would
// still be those of an earlier report. The gauges are the ones behind summary scores 0 and 3.
void C_HMI_Presenter::ArchiveMission(const MissionSummaryRecord& summary) {
  MissionArchiveItem item{};
  item.kind = 0;
  item.missionId = summary.missionId;
  item.hasDriver = 1;
  // Stops the build if the summary's driver id ever outgrows the archive's field, which the memcpy
  // below would otherwise overrun.
  static_assert(sizeof(item.driverId) >= sizeof(summary.driverId));
  std::memcpy(item.driverId, summary.driverId, sizeof(summary.driverId));
  item.driverIdLength = summary.driverIdLength;
  // Without valid timing the mission is still archived, with the end time left at its initial
  // value.
  if (summary.timingValid != 0) {
    item.endTime = summary.endTime;
    OutputDebugStringW(text::kValidTiming);
  } else {
    OutputDebugStringW(text::kNoValidTiming);
  }
  item.distance = C_MRepConvUtils::CalculateDelta(summary.firstOdometer, summary.lastOdometer);
  double fuel = kNoScore;
  double auxBrake = kNoScore;
  GaugeMapGetValue64(&m_gaugeMap, m_viewData.a.level1[0].gaugeId, &fuel);
  GaugeMapGetValue64(&m_gaugeMap, m_viewData.a.level1[1].gaugeId, &auxBrake);
  item.fuelScore = TruncateScore(fuel);
  item.auxBrakeScore = TruncateScore(auxBrake);
  m_archive->AddMissionItem(&item);
}

// Serves two requests that share one record. With newSummary at 0 it is the way back from a tab to
// the main page, and the figures already computed stay in use. Otherwise a mission has finished:
// it is archived, the figures are computed into m_viewData, from which the tab pages are filled
// later, and the main page is shown for the display time.
DWORD C_HMI_Presenter::ShowSummaryMain(void* parameter) {
  m_newSummary = 0;
  if (parameter == nullptr) {
    OutputDebugStringW(text::kNullRequest);
    return TM_ERR_MISSING_ARGUMENT;
  }
  MissionSummaryRecord summary;
  // The request is copied, so the rest of the method does not depend on the caller's memory while
  // it calls out.
  std::memcpy(&summary, parameter, sizeof(summary));
  m_newSummary = summary.newSummary;
  const bool panel = MoreInfoPanelEnabled();

  if (m_newSummary == 0) {
    // A return must name the tab it comes from; 0 or 4, for example, is logged and changes
    // nothing, yet still answers TM_SUCCESS.
    if (summary.returnTab < kReturnPreventive || summary.returnTab > kReturnMoreInfo) {
      OutputDebugStringW(text::kUnknownReturn);
      return TM_SUCCESS;
    }
    BottomBar(kBottomBarDeeper);
    ShowView(11);
    // The two list pages only store this setting; it takes effect on their tabs at the next header
    // or tabs command, which ShowSummaryTab sends when a list is opened.
    for (DWORD view : {13u, 14u}) SendCommand(view, panel ? kCmdListMoreInfoEnable : kCmdListMoreInfoDisable, nullptr);
    SendCommand(11, kCmdSummaryTabs, nullptr);
    SetTab(MST_SUMMARYMAIN, text::kBackFromTab, false, nullptr);
    StartTimer(WM_HIDESUMMARY_HMI, m_summaryDisplayTimeMs);
    return TM_SUCCESS;
  }

  LockHmi();
  const DWORD informative = InformativePopup();
  UnlockHmi();
  // The flag was read under the lock, but the popup is closed with the lock released, and the lock
  // is taken again only to clear the flag.
  if (informative != 0) {
    Call(FX_POPUP_CLOSE_3, nullptr);
    StopTimer(WM_TIMER_POPUP);
    LockHmi();
    SetInformativePopup(0);
    OutputDebugStringW(text::kInformativeClosedForNew);
    UnlockHmi();
  }
  // An earlier report that is still open is closed before the current view is read below, because
  // the views of the report itself (11 to 14) do not choose a return function. Passing false skips
  // the release in HideSummaryReport, as a new report follows.
  if (CurrentTab() != MST_UNKNOWN) HideSummaryReport(false);
  LockHmi();
  const DWORD rebooting = RebootNotice();
  UnlockHmi();
  // Archiving comes before the tests for the reboot notice, for m_k15On and for missing scores, so
  // a mission whose report is not shown is recorded all the same. Only a mission with its driver
  // still pending is left out, and that does not stop its report.
  if (summary.driverPending == 0) {
    ArchiveMission(summary);
  } else {
    Log(text::kDummyDriver, static_cast<int>(summary.missionId));
  }
  if (rebooting != 0) {
    OutputDebugStringW(text::kRebooting);
    return TM_SUCCESS;
  }
  C_UiUtility& ui = C_UiUtility::Instance();
  if (ui.m_k15On == 0) return TM_SUCCESS;
  const DWORD current = ui.GetCurrentView();
  // Remembers where BACK leads when the report is left: view 3 returns by FX_HMI_SHOW_VERDIMARKA,
  // view 16 by FX_HMI_SHOW_SETTINGS_STATUS. A view not named here, such as 10, leaves the earlier
  // choice in force.
  if (current >= 1 && current <= 4) m_returnFunction = FX_HMI_SHOW_VERDIMARKA;
  if (current >= 5 && current <= 8) m_returnFunction = FX_HMI_SHOW_VERDIMARKB;
  if (current == 9) m_returnFunction = FX_HMI_SHOW_VKR;
  if (current == 15 || current == 17) m_returnFunction = FX_HMI_SHOW_SETTINGS;
  if (current == 16) m_returnFunction = FX_HMI_SHOW_SETTINGS_STATUS;

  FillSummaryScores();
  FillSummaryList(m_viewData.a.left, m_viewData.preventive);
  FillSummaryList(m_viewData.a.right, m_viewData.gearShifting);
  // The header must come before the more-information lines, since its duration is the divisor for
  // their time shares.
  const DWORD seconds = FillSummaryHeader(summary);
  FillMoreInfo(seconds);

  const SummaryScoresRecord& scores = m_viewData.summaryScores;
  // Both scores have to be missing for the report to be dropped, although the logged line says
  // "or"; with one of them present the page is shown and the other bar stays empty.
  if (scores.scores[0].percent == static_cast<LONG>(kNoScore) && scores.scores[3].percent == static_cast<LONG>(kNoScore)) {
    OutputDebugStringW(text::kInvalidScores);
    SetTab(MST_UNKNOWN, text::kUnknownViaSummary, true, text::kInformativeOffViaSummary);
    ReleaseVisualization();
    return TM_SUCCESS;
  }
  BottomBar(kBottomBarDeeper);
  ShowView(11);
  // Sent before the header and the tabs, because the main page only stores this setting and
  // applies it to its MORE INFO tab when one of those two commands arrives.
  SendCommand(11, panel ? kCmdMoreInfoEnable : kCmdMoreInfoDisable, nullptr);
  SendCommand(11, kCmdSummaryHeader, &m_viewData.summaryHeader);
  SendCommand(11, kCmdSummaryScores, &m_viewData.summaryScores);
  RequestVisualization();
  SendCommand(11, kCmdSummaryTabs, nullptr);
  SetTab(MST_SUMMARYMAIN, text::kFirstTime, false, nullptr);
  StartTimer(WM_HIDESUMMARY_HMI, m_summaryDisplayTimeMs);
  return TM_SUCCESS;
}

// Shows one of the three tab pages from the figures that ShowSummaryMain left in m_viewData;
// nothing is computed again. Each switch starts the display time anew. An id that is neither more
// information nor preventive is treated as gear shifting.
DWORD C_HMI_Presenter::ShowSummaryTab(DWORD functionId) {
  StartTimer(WM_HIDESUMMARY_HMI, m_summaryDisplayTimeMs);
  BottomBar(kBottomBarDeeper);
  if (functionId == FX_HMI_SHOW_MOREINFO) {
    ShowView(12);
    SendCommand(12, kCmdMoreInfoRows, m_viewData.moreInfo);
    SetTab(MST_MOREINFO, text::kTabMoreInfo, false, nullptr);
    SendCommand(12, kCmdSummaryTabs, nullptr);
    return TM_SUCCESS;
  }
  const bool preventive = functionId == FX_HMI_SHOW_PREVENTIVE;
  const DWORD view = preventive ? 13 : 14;
  DWORD kind = preventive ? kCmdPreventiveList : kCmdGearShiftingList;
  ShowView(view);
  // The kind goes first: it tells the page which list it stands for and checks the matching tab.
  // The same code is sent again with the tabs command at the end.
  SendCommand(view, kind, nullptr);
  SendCommand(view, kCmdSummaryItems, preventive ? m_viewData.preventive : m_viewData.gearShifting);
  SendCommand(view, kCmdSummaryHeader, &m_viewData.summaryHeader);
  // Asked anew on each switch, so a changed service setting shows up here. The tabs command below
  // is what applies it to the MORE INFO tab.
  SendCommand(view, MoreInfoPanelEnabled() ? kCmdListMoreInfoEnable : kCmdListMoreInfoDisable, nullptr);
  SetTab(preventive ? MST_PREVENTIVE : MST_GEARSHIFTING, preventive ? text::kTabPreventive : text::kTabGearShifting,
         false, nullptr);
  SendCommand(view, kCmdSummaryTabs, &kind);
  return TM_SUCCESS;
}

// On the main page (view 11) BACK ends the report. On a tab page it leads to the main page, unless
// the parameter points to 1, the value HideSummaryReport sends to leave the report from any page.
DWORD C_HMI_Presenter::BackOnSummary(DWORD view, void* parameter) {
  if (view == 11) {
    LeaveReport(m_returnFunction);
    StopTimer(WM_HIDESUMMARY_HMI);
    SetTab(MST_UNKNOWN, text::kBackUnknown, true, text::kBackInformativeOff);
    ReleaseVisualization();
    return TM_SUCCESS;
  }
  // Only the page changes here. The timer, the tab and the visualization are left to
  // HideSummaryReport, which handles them around its own BACK.
  if (parameter != nullptr && *static_cast<const DWORD*>(parameter) == 1) {
    LeaveReport(m_returnFunction);
    return TM_SUCCESS;
  }
  // Back to the summary's main page, as a return from this tab.
  m_summaryReturn = MissionSummaryRecord{};
  // View 12 gives 3, view 13 gives 1 and any other view gives 2, so the code always lies in the
  // range ShowSummaryMain accepts.
  m_summaryReturn.returnTab = view == 12 ? kReturnMoreInfo : view == 13 ? kReturnPreventive : kReturnGearShifting;
  return HandleFunction(FX_HMI_TQV_SUMMARY_MAIN, &m_summaryReturn);
}

void C_HMI_Presenter::LeaveReport(DWORD functionId) {
  // The report's own way out: not a driver leaving it for another page.
  m_leavingReport = true;
  // While the flag is set, AbandonReportIfLeft ignores the page change that this call causes;
  // otherwise it would end the report a second time.
  HandleFunction(functionId, nullptr);
  m_leavingReport = false;
}

// Ends the report without the driver: the timer is stopped first, then BACK with the value 1
// leaves the report's pages, and last the tab becomes unknown and the popup flag is cleared. With
// release false the release step is skipped, for the case where a new report is about to take
// over.
void C_HMI_Presenter::HideSummaryReport(bool release) {
  StopTimer(WM_HIDESUMMARY_HMI);
  DWORD one = 1;
  m_leavingReport = true;
  HandleFunction(FX_HMI_BACK, &one);
  m_leavingReport = false;
  if (release) {
    ReleaseVisualization();
  } else {
    OutputDebugStringW(text::kSkipRelease);
  }
  SetTab(MST_UNKNOWN, text::kUnknownViaHide, true, text::kInformativeOffViaHide);
}

void C_HMI_Presenter::AbandonReportIfLeft(DWORD functionId) {
  // A driver who leaves the report for another page ends it here: the hide
  // would otherwise apply BACK later to whatever page is then shown.
  if (m_leavingReport || CurrentTab() == MST_UNKNOWN) return;
  switch (functionId) {
    case FX_HMI_SHOW_VERDIMARKA:
    case FX_HMI_SHOW_VERDIMARKB:
    case FX_HMI_SHOW_VKR:
    case FX_HMI_SHOW_SETTINGS:
      // Does what HideSummaryReport does but without BACK, since the driver has already chosen the
      // next page. Function ids not listed, among them those of the report's own tabs, leave the
      // report running.
      StopTimer(WM_HIDESUMMARY_HMI);
      ReleaseVisualization();
      SetTab(MST_UNKNOWN, text::kUnknownViaHide, true, text::kInformativeOffViaHide);
      break;
    default:
      break;
  }
}

// Once the popup is gone the report gets its full display time again, counted from now.
DWORD C_HMI_Presenter::SummaryPopupHidden() {
  Call(FX_POPUP_CLOSE_3, nullptr);
  StartTimer(WM_HIDESUMMARY_HMI, m_summaryDisplayTimeMs);
  SetInformativePopupFlag(0, text::kInformativeOffViaHidden);
  return TM_SUCCESS;
}

// Changes the popup flag alone; SetTab is the way to clear it together with a change of the tab.
void C_HMI_Presenter::SetInformativePopupFlag(DWORD value, const WCHAR* line) {
  LockHmi();
  SetInformativePopup(value);
  OutputDebugStringW(line);
  UnlockHmi();
}
