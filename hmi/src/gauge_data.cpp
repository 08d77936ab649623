// The gauges of C_HMI_Presenter: configuration from the HMI gauge chain,
// filling from the gauge map, blanking, the driver-attention record and
// the refresh of the shown view.
#include <hmi/hmi_presenter.h>

#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/algo_requests.h>
#include <tqv/shared_types.h>

#include <cwchar>

#include "hmi_presenter_texts.h"

namespace {

constexpr UINT kCmdBlank = 1;
constexpr UINT kCmdGauge1 = 8;
constexpr UINT kCmdGauge2 = 9;
constexpr UINT kCmdGauge3 = 10;
constexpr UINT kCmdList = 11;
constexpr UINT kCmdVkr = 20;
constexpr UINT kCmdThresholds1 = 21;
constexpr UINT kCmdThresholds2 = 22;
constexpr UINT kCmdLiveData = 50;
constexpr DWORD kVkrStatusRequestCount = 4;

// The match is exact and case-sensitive, so a score block named "a" does not count as "A".
bool Named(const HmiScoreConfig& score, const wchar_t* name) { return std::wcscmp(score.idd, name) == 0; }

// wcsncpy writes no terminator when the source fills the space it is given, so the last character
// is set by hand. With chars = 8, at most 7 characters of text survive. chars must be at least 1,
// or chars - 1 wraps to a huge count.
void CopyText(wchar_t* target, size_t chars, const wchar_t* source) {
  std::wcsncpy(target, source, chars - 1);
  target[chars - 1] = L'\0';
}

// Only the reading is replaced; gaugeId, thresholds and texts stay, so the next FillGauge can find
// the gauge again without a new configuration.
void Blank(GaugeRecord& record) {
  record.filled = 1;
  record.level = kGaugeNoValue;
  record.maximum = 0;
}

// Unlike Blank, this also drops the validity and the centre mark, and it leaves maximum at its
// previous value.
void Unavailable(GaugeRecord& record) {
  record.level = kGaugeUnavailable;
  record.centreMark = 0;
  record.filled = 1;
  record.valid = 0;
}

// The score records of a level view (level 1: two, level 2: the first two;
// the lists are blanked whole).
void BlankLevel(ScoreViewData& score, DWORD level) {
  if (level == 1) {
    Blank(score.level1[0]);
    Blank(score.level1[1]);
  } else if (level == 2) {
    Blank(score.level2[0]);
    Blank(score.level2[1]);
  } else {
    // The whole array is blanked, unused records included. Any level other than 1, 2 or 3 lands on
    // the right list; callers pass 1 to 4.
    for (GaugeRecord& r : level == 3 ? score.left : score.right) Blank(r);
  }
}

}  // namespace

// Ties a display record to its live outputs: the record keeps only the gauge id, and the map entry
// under that id holds the addresses FillGauge reads later. With texts false, title and description
// are left alone.
void C_HMI_Presenter::ConfigureGauge(GaugeRecord& record, const HmiGaugeConfig& item, bool texts) {
  record.gaugeId = item.HMIid;
  // The Benefit fields become the entry's second value, its limit (value4) and its switch
  // (value5), from which FillGauge derives the centre mark. The map keeps the first entry for an
  // id, so a gauge id that appears twice in the chain stays bound to the score it had first.
  AddGaugeToMap(&m_gaugeMap, item.HMIid, item.ScoreId, item.BenefitId, item.ValidityId, item.BenefitThreshold,
                item.BenefitEnable, item.IndicatorsValid, item.MaxIndicatorId, item.MinIndicatorId);
  record.thresholds = {static_cast<LONG>(item.THYellow), static_cast<LONG>(item.THGreen)};
  if (texts) {
    CopyText(record.title, kGaugeTitleChars, item.GaugeName);
    CopyText(record.description, kGaugeDescriptionChars, item.Description);
  }
}

// Walks the configuration chains of one score. Each level takes at most the first two items of its
// chain, and a missing first item skips that level. Only score A gets its level texts and the
// threshold commands.
void C_HMI_Presenter::ConfigureScore(ScoreViewData& score, const HmiScoreConfig& config, bool isA) {
  const DWORD view = isA ? 1 : 5;
  if (const HmiGaugeConfig* first = config.Liv1) {
    ConfigureGauge(score.level1[0], *first, isA);
    // The third level 2 record repeats the first gauge of level 1. Sharing the id is enough,
    // because FillGauge looks the value up by id; no second map entry is needed.
    score.level2[2].gaugeId = score.level1[0].gaugeId;
    score.level2[2].thresholds = score.level1[0].thresholds;
    if (isA) SendCommand(view, kCmdThresholds1, &score.level1[0].thresholds);
    if (const HmiGaugeConfig* second = first->next) {
      ConfigureGauge(score.level1[1], *second, isA);
      if (isA) SendCommand(view, kCmdThresholds2, &score.level1[1].thresholds);
    }
  }
  if (const HmiGaugeConfig* first = config.Liv2) {
    ConfigureGauge(score.level2[0], *first, isA);
    // The summary above each list shows the level 2 gauge that the list belongs to: left for the
    // first, right for the second.
    score.leftSummary.gaugeId = score.level2[0].gaugeId;
    score.leftSummary.thresholds = score.level2[0].thresholds;
    if (const HmiGaugeConfig* second = first->next) {
      ConfigureGauge(score.level2[1], *second, isA);
      score.rightSummary.gaugeId = score.level2[1].gaugeId;
      score.rightSummary.thresholds = score.level2[1].thresholds;
    }
  }
  // Fills a list from the front without gaps, which FillList relies on when it stops at the first
  // unused record. Items beyond kGaugeListRecords are dropped.
  auto configureList = [&](GaugeRecord* list, const HmiGaugeConfig* item) {
    // All records are cleared first, so a shorter chain leaves no old gauges marked as in use.
    for (size_t i = 0; i < kGaugeListRecords; ++i) list[i] = {};
    for (size_t i = 0; i < kGaugeListRecords && item != nullptr; ++i, item = item->next) {
      // The texts are copied separately here because lists need the title for both scores but the
      // description only for A.
      ConfigureGauge(list[i], *item, false);
      list[i].inUse = 1;
      CopyText(list[i].title, kGaugeTitleChars, item->GaugeName);
      if (isA) CopyText(list[i].description, kGaugeDescriptionChars, item->Description);
    }
  };
  configureList(score.left, config.Liv3Sx);
  configureList(score.right, config.Liv3Dx);
}

void C_HMI_Presenter::ConfigureGauges() {
  // The callback must be in place before the first AddGaugeToMap, which asks the host for output
  // addresses through it while configuring.
  m_gaugeMap.callback = m_pfnCallback;
  for (ScoreViewData* score : {&m_viewData.a, &m_viewData.b}) {
    for (GaugeRecord* r : {&score->level1[0], &score->level1[1], &score->level2[0], &score->level2[1],
                           &score->level2[2], &score->leftSummary, &score->rightSummary}) {
      // These fixed records count as in use even when the configuration has no gauge for them; a
      // record whose id is not in the map is later shown as unavailable.
      r->inUse = 1;
    }
  }
  FillPopupKindMap();

  // The records are this presenter's copy; nothing keeps pointers into it.
  HmiScoreConfig config{};
  if (Call(FX_GETCONFIG_HMIGAUGES, &config) == TM_SUCCESS) ConfigureFromChain(config);
  // Freed whether or not the call succeeded; config starts zeroed, so a call that wrote nothing
  // leaves no stray pointers in it.
  FreeHmiChain(&config);
}

// The chain must come in the order A, B, VKR, and reading stops at the first block that is absent
// or has another name. A chain of A followed by VKR therefore configures A alone.
void C_HMI_Presenter::ConfigureFromChain(const HmiScoreConfig& config) {
  if (!Named(config, L"A")) return;
  ConfigureScore(m_viewData.a, config, true);
  const HmiScoreConfig* scoreB = config.next;
  if (scoreB == nullptr || !Named(*scoreB, L"B")) return;
  ConfigureScore(m_viewData.b, *scoreB, false);
  const HmiScoreConfig* vkr = scoreB->next;
  if (vkr == nullptr || !Named(*vkr, L"VKR") || vkr->VkrBlock == nullptr) return;
  const HmiVkrConfig& block = *vkr->VkrBlock;
  m_viewData.vkr.gaugeId = block.HMIid;
  // The short overload registers no maximum, and the zeros for second id and value5 leave the
  // second value without an address.
  AddGaugeToMap(&m_gaugeMap, block.HMIid, block.ScoreId, 0, block.ValidityId, 0, 0);
  m_viewData.vkr.configured = 1;
  m_viewData.vkr.yellow = static_cast<LONG>(block.THYellow);
  m_viewData.vkr.green = static_cast<LONG>(block.THRed);
}

// Reads the live values through the addresses stored at configuration, so a refresh needs no host
// call per gauge. A missing entry or address makes the gauge unavailable.
void C_HMI_Presenter::FillGauge(GaugeRecord& record) {
  GaugeMapEntry entry{};
  if (GaugeMapGetEntry(&m_gaugeMap, record.gaugeId, &entry) != TM_SUCCESS) {
    Unavailable(record);
    return;
  }
  if (entry.scoreValue == nullptr) {
    OutputDebugStringW(hmi_presenter_text::kDllIdNotFound);
    Unavailable(record);
    return;
  }
  record.filled = 1;
  record.valid = entry.validity != nullptr ? *entry.validity : 0;
  record.level = TruncateScore(*entry.scoreValue);
  // The test runs on the truncated score. Returning here skips the maximum, which keeps its
  // earlier value.
  if (record.level == kGaugeNoValue) {
    record.centreMark = 0;
    record.valid = 0;
    return;
  }
  if (entry.hasMaximum != 0 && entry.maximumValue != nullptr) {
    record.maximum = TruncateScore(*entry.maximumValue);
  } else {
    record.maximum = 0;
    OutputDebugStringW(hu::ms_wformat(hmi_presenter_text::kNoMaximum, record.gaugeId).c_str());
  }
  if (entry.value5 == 0 || entry.secondValue == nullptr) {
    record.centreMark = 0;
  } else {
    // Reached only with the switch on and an address present. With a limit of 50, a second value
    // of 50.0 gives mark 1 and 49.9 gives mark 2; 0 means no mark.
    record.centreMark = *entry.secondValue >= static_cast<double>(entry.value4) ? 1 : 2;
  }
}

void C_HMI_Presenter::FillList(GaugeRecord* list, GaugeRecord& summary) {
  FillGauge(summary);
  for (size_t i = 0; i < kGaugeListRecords && list[i].inUse != 0; ++i) FillGauge(list[i]);
}

void C_HMI_Presenter::FillVkr() {
  VkrIndicatorRecord& vkr = m_viewData.vkr;
  // Preset so that status holds a defined value even if the call fails without writing to the
  // buffer.
  DWORD status = kVkrStatusInitial;
  AlgoListRequest request{};
  request.buffer = &status;
  request.count = kVkrStatusRequestCount;
  const DWORD answer = Call(FX_VKR_GET_STATUS, &request);
  m_viewData.vkrStatus = status;
  DWORD value = 0;
  if (answer != TM_SUCCESS || status == kVkrStatusNotActive) {
    vkr.level = kGaugeUnavailable, vkr.valid = 0, vkr.state = 0;
  } else if (GaugeMapGetValue32(&m_gaugeMap, vkr.gaugeId, &value) != TM_SUCCESS) {
    vkr.level = kGaugeUnavailable, vkr.valid = 0, vkr.state = 0;
  } else if (status <= 3) {
    vkr.valid = 1;
    vkr.level = static_cast<LONG>(value);
    // Status 0 and 3 keep their number, while the ones between become 4.
    vkr.state = status == 0 ? 0 : status == 3 ? 3 : 4;
  }
}

// Views 1 to 4 show levels 1 to 4 of score A, views 5 to 8 those of B: view 6 gives (6 - 1) % 4 +
// 1 = 2, level 2 of B. The caller must keep view within 1 to 8. Records are filled before they are
// sent, since the commands carry pointers to them.
void C_HMI_Presenter::RefreshLevelView(DWORD view) {
  ScoreViewData& score = view <= 4 ? m_viewData.a : m_viewData.b;
  switch ((view - 1) % 4 + 1) {
    case 1:
      FillGauge(score.level1[0]);
      FillGauge(score.level1[1]);
      SendCommand(view, kCmdGauge1, &score.level1[0]);
      SendCommand(view, kCmdGauge2, &score.level1[1]);
      break;
    case 2:
      for (GaugeRecord& r : score.level2) FillGauge(r);
      SendCommand(view, kCmdGauge1, &score.level2[0]);
      SendCommand(view, kCmdGauge2, &score.level2[1]);
      SendCommand(view, kCmdGauge3, &score.level2[2]);
      break;
    case 3:
      FillList(score.left, score.leftSummary);
      SendCommand(view, kCmdList, score.left);
      SendCommand(view, kCmdGauge3, &score.leftSummary);
      break;
    default:
      FillList(score.right, score.rightSummary);
      SendCommand(view, kCmdList, score.right);
      SendCommand(view, kCmdGauge3, &score.rightSummary);
      break;
  }
}

// RefreshView calls this on each refresh without a mission. The flag limits the host reset and the
// blanking of all of A to the first such refresh after live data was shown; the current view is
// blanked each time.
void C_HMI_Presenter::ResetViewsAfterMission() {
  C_UiUtility& ui = C_UiUtility::Instance();
  if (m_viewDataFresh != 0) {
    m_viewDataFresh = 0;
    Call(FX_TQV_RESET_MISSION, nullptr);
    for (DWORD level = 1; level <= 4; ++level) {
      BlankLevel(m_viewData.a, level);
      // The records are already blank at this point; only the commands depend on the view having a
      // control.
      if (ui.Control(level) == nullptr) continue;
      if (level == 3) SendCommand(level, kCmdList, m_viewData.a.left);
      if (level == 4) SendCommand(level, kCmdList, m_viewData.a.right);
      SendCommand(level, kCmdBlank, nullptr);
    }
  }
  const DWORD view = ui.GetCurrentView();
  if (view < 1 || view > 8) return;
  ScoreViewData& score = view <= 4 ? m_viewData.a : m_viewData.b;
  const DWORD level = (view - 1) % 4 + 1;
  BlankLevel(score, level);
  if (level >= 3) SendCommand(view, kCmdList, level == 3 ? score.left : score.right);
  SendCommand(view, kCmdBlank, nullptr);
}

// Gives up when the lock is taken instead of waiting, leaving the update to a later refresh. Past
// this point the lock is held, so a new early return would have to unlock first.
void C_HMI_Presenter::RefreshView() {
  C_UiUtility& ui = C_UiUtility::Instance();
  if (!m_shellBuilt || !ui.TryLock()) return;
  const DWORD view = ui.GetCurrentView();
  if (view == 9 && ui.Control(9) != nullptr) {
    FillVkr();
    SignalValueRequest k15{};
    // The host writes straight into the record that is sent below, which is why a failed call
    // resets it to 0.
    k15.buffer = &m_viewData.vkr.k15;
    const DWORD answer = Call(FX_CAN_GET_K15STATUS, &k15);
    if (answer != TM_SUCCESS) {
      m_viewData.vkr.k15 = 0;
      OutputDebugStringW(hmi_presenter_text::kK15Unknown);
    } else if (m_viewData.vkr.k15 == 0) {
      OutputDebugStringW(hmi_presenter_text::kK15Off);
    }
    SendCommand(9, kCmdVkr, &m_viewData.vkr);
  }
  if (ui.m_noMissionRunning == 0) {
    // The notice goes out once, at the first refresh of a B view during a mission; the branch
    // without a mission arms it again.
    if (view >= 5 && view <= 8 && m_liveDataNotice == 0) {
      DWORD running = 0;
      MainCommand(kCmdLiveData, &running);
      m_liveDataNotice = 1;
    }
    if (view >= 1 && view <= 8) {
      RefreshLevelView(view);
      // Tells ResetViewsAfterMission that there is live data to clear once the mission ends.
      m_viewDataFresh = 1;
    }
  } else {
    DWORD stopped = 1;
    MainCommand(kCmdLiveData, &stopped);
    m_liveDataNotice = 0;
    ResetViewsAfterMission();
  }
  ui.Unlock();
}

DWORD C_HMI_Presenter::ResetScoreB() {
  StopTimer(WM_HIDEMODAL_POPUP);
  Call(FX_MISSIONFRAGMENT_RESET_VERDIMARKB, nullptr);
  Call(FX_TQV_RESET_TRIP, nullptr);
  for (DWORD view = 5; view <= 8; ++view) {
    if (!m_shellBuilt || C_UiUtility::Instance().Control(view) == nullptr) continue;
    // Views 5 to 8 map to levels 1 to 4. Levels whose view has no control are skipped before this
    // and keep their records.
    BlankLevel(m_viewData.b, view - 4);
    SendCommand(view, kCmdBlank, nullptr);
  }
  // The answer is that of closing the popup alone; the two reset calls do not influence it.
  return Call(FX_POPUP_CLOSE, nullptr);
}
