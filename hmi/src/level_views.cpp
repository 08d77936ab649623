// The first-level view and the driver-attention view.
#include <hmi/level_views.h>

#include <tqv/ids.h>

namespace {

// Loads a gauge of a level page and gives it the views' colours and level 0.
template <class Gauge>
void LoadGauge(Gauge* gauge) {
  if (gauge == nullptr) return;
  gauge->OnLoaded(nullptr);
  gauge->SetColors(kGaugeRed, kGaugeAmber, kGaugeGreen, kGaugeGrey);
  gauge->SetLevel(0, 0, true, true, false);
}

}  // namespace

// ---- first level --------------------------------------------------------------

DWORD C_TQV_Lev1::OnLoaded(void*) {
  if (Find(L"TQV_Btn_fuelEconomyDetails", m_details)) AttachClick<FX_HMI_SHOW_LEVEL2>(m_details);
  if (Find(L"TQV_GaugePreventingDriving", m_firstElement)) m_first = C_TrumoGauge::From(m_firstElement);
  LoadGauge(m_first);
  if (Find(L"TQV_GaugeGearShifting", m_secondElement)) m_second = C_TrumoGauge::From(m_secondElement);
  LoadGauge(m_second);
  return 0;
}

DWORD C_TQV_Lev1::Show(bool visible) {
  CTqvControl::Show(visible);
  if (m_first != nullptr && m_second != nullptr) {
    m_first->Show(visible);
    m_second->Show(visible);
  }
  return 0;
}

DWORD C_TQV_Lev1::DoCommand(UINT code, void* parameter) {
  const bool both = m_first != nullptr && m_second != nullptr;
  const auto* record = static_cast<const GaugeRecord*>(parameter);
  const auto* thresholds = static_cast<const ThresholdPair*>(parameter);
  switch (code) {
    case kCmdResetGauges:
      if (!both) break;
      m_first->SetCentreMark(false);
      m_first->ResetTick();
      m_first->SetLevel(0, 0, false, true, true);
      m_second->ResetTick();
      m_second->SetLevel(0, 0, false, true, true);
      break;
    case kCmdGreyGauges:
      if (!both) break;
      m_first->GreyValueText();
      m_second->GreyValueText();
      m_first->SetCentreMark(false);
      break;
    case kCmdFirstGauge:
      if (m_first != nullptr) m_first->ApplyRecord(record);
      break;
    case kCmdSecondGauge:
      if (m_second != nullptr) m_second->ApplyRecord(record);
      break;
    case kCmdFirstThresholds:
      if (m_first != nullptr && thresholds != nullptr) m_first->SetThresholds(thresholds->yellow, thresholds->green);
      break;
    case kCmdSecondThresholds:
      if (m_second != nullptr && thresholds != nullptr) m_second->SetThresholds(thresholds->yellow, thresholds->green);
      break;
    default:
      break;
  }
  return 0;
}

// ---- driver attention -------------------------------------------------------------

namespace {

constexpr LONG kAttentionLow = 50;
constexpr LONG kAttentionHigh = 80;

// The visual state of a computed attention state; null for one without.
const WCHAR* AttentionState(DWORD state) {
  switch (state) {
    case 0: return L"NotActive";
    case 4: return L"Calculating";
    case 5: return L"Stop";
    case 6: return L"Caution";
    case 7: return L"Normal";
    default: return nullptr;
  }
}

}  // namespace

void C_Vkr::GoToState(const WCHAR* state) {
  XRPtr<IXRCustomUserControlBase> base(PeekCustomUserControlBase());
  if (base) VisualStateManager::GoToState(base, state, false);
}

DWORD C_Vkr::OnLoaded(void*) {
  GoToState(L"NotActive");
  m_lowThreshold = kAttentionLow;
  m_highThreshold = kAttentionHigh;
  return 0;
}

DWORD C_Vkr::DoCommand(UINT code, void* parameter) {
  if (parameter == nullptr) return 0;
  if (code == kCmdAttentionThresholds) {
    const auto* thresholds = static_cast<const ThresholdPair*>(parameter);
    m_lowThreshold = thresholds->yellow;
    m_highThreshold = thresholds->green;
  } else if (code == kCmdAttention) {
    VkrIndicatorRecord record = *static_cast<const VkrIndicatorRecord*>(parameter);
    if (record.k15 == 0) {
      record.valid = 0;
      record.state = 0;
    }
    if (record.valid == 1 && record.state == 3) {
      record.state = record.level <= m_lowThreshold ? 7 : record.level <= m_highThreshold ? 6 : 5;
    }
    // A state without a picture of its own keeps the current one.
    if (const WCHAR* state = AttentionState(record.state)) GoToState(state);
  }
  return 0;
}
