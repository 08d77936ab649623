/*
 * Handlers for the three fixed bars around the views. On load each bar looks up its named XAML
 * elements and keeps them, and the null checks in the small helpers let a page without some of
 * them still work. Data then flows two ways: button events on the command bar and the bottom bar
 * become function identifiers for the presenter, and DoCommand brings state back as a code with an
 * untyped pointer, whose target type depends on the code. The command bar also ties its reset
 * button to the second score button.
 */
#include <hmi/bars.h>

#include <platform/text.h>
#include <tqv/ids.h>
#include <trucomm3p/trucomm3p.h>

#include <string>

namespace {

// Collapsed elements give up their layout space too, so neighbouring icons in a stacking panel
// close the gap.
void SetShown(IXRUIElement* element, bool shown) {
  if (element != nullptr) element->SetVisibility(shown ? XRVisibility_Visible : XRVisibility_Collapsed);
}

void SetEnabled(IXRControl* control, bool enabled) {
  if (control != nullptr) control->SetIsEnabled(enabled);
}

void SetText(IXRTextBlock* block, const std::wstring& text) {
  if (block != nullptr) block->SetText(text.c_str());
}

// A record text: at most 260 characters, up to its terminator.
std::wstring RecordText(const char16_t (&field)[260]) { return hu::FromUtf16LE(field, 260); }

}  // namespace

// ---- main command bar -----------------------------------------------------------------

template <class Element>
void C_MainCommand::Attach(Element* element, HRESULT (Element::*add)(IXRDelegate<XRMouseButtonEventArgs>*),
                           Handler handler) {
  // `add` is a pointer to member, so one template serves checked, unchecked and click events.
  // Callers spell out Element because it can't be deduced from a smart pointer argument. The local
  // callback reference ends with the if statement, which leaves the element's event registration
  // to keep the delegate alive.
  if (element == nullptr) return;
  if (XRPtr<IXRDelegate<XRMouseButtonEventArgs>> callback = BindClick(this, handler)) (element->*add)(callback);
}

DWORD C_MainCommand::OnLoaded(void*) {
  // References from an earlier load are dropped first, so nothing of an old element tree lingers
  // when a name isn't found this time.
  m_calculating.Release();
  m_scoreA.Release();
  m_scoreB.Release();
  m_reset.Release();
  m_vkr.Release();
  m_settings.Release();
  Find(L"TQV_liv1_CALCULATING", m_calculating);
  // Checked before the presenter is set: the load raises no function.
  if (Find(L"VerdimarkARadioButton", m_scoreA)) {
    Attach<IXRToggleButton>(m_scoreA, &IXRToggleButton::AddCheckedEventHandler, &C_MainCommand::OnScoreAChecked);
    m_scoreA->SetIsChecked(true);
  }
  if (Find(L"VerdimarkBRadioButton", m_scoreB)) {
    Attach<IXRToggleButton>(m_scoreB, &IXRToggleButton::AddCheckedEventHandler, &C_MainCommand::OnScoreBChecked);
    Attach<IXRToggleButton>(m_scoreB, &IXRToggleButton::AddUncheckedEventHandler,
                            &C_MainCommand::OnScoreBUnchecked);
  }
  if (Find(L"VrmbResetRadioButton", m_reset)) {
    // Click comes with every press, while Checked comes only when the state changes; a reset can
    // therefore be repeated without another button being chosen in between.
    Attach<IXRButtonBase>(m_reset, &IXRButtonBase::AddClickEventHandler, &C_MainCommand::OnResetClick);
    // Score A is the one checked at load, so reset starts disabled; OnScoreBChecked enables it and
    // OnScoreBUnchecked disables it again.
    m_reset->SetIsEnabled(false);
  }
  if (Find(L"VkrRadioButton", m_vkr)) {
    Attach<IXRToggleButton>(m_vkr, &IXRToggleButton::AddCheckedEventHandler, &C_MainCommand::OnVkrChecked);
  }
  if (Find(L"SettingsRadioButton", m_settings)) {
    Attach<IXRToggleButton>(m_settings, &IXRToggleButton::AddCheckedEventHandler, &C_MainCommand::OnSettingsChecked);
  }
  return 0;
}

// The parameter points to a DWORD in which 1 disables the button and any other value enables it: 0
// and 2 both enable. A null parameter leaves both buttons as they are.
DWORD C_MainCommand::DoCommand(UINT code, void* parameter) {
  if (parameter == nullptr) return 0;
  const bool disable = *static_cast<const DWORD*>(parameter) == 1;
  if (code == kCmdMainCommandVkr) SetEnabled(m_vkr, !disable);
  if (code == kCmdMainCommandReset) SetEnabled(m_reset, !disable);
  return 0;
}

// Without a presenter the event is dropped, which is what keeps the SetIsChecked call in OnLoaded
// silent.
void C_MainCommand::Raise(DWORD functionId) {
  if (CBasePresenter* presenter = Presenter()) presenter->HandleFunction(functionId, nullptr);
}

HRESULT C_MainCommand::OnScoreAChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_SHOW_VERDIMARKA);
  return S_OK;
}

HRESULT C_MainCommand::OnScoreBChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The page change depends on the reset button: when that element wasn't found, the function
  // isn't raised either.
  if (!m_reset) return S_OK;
  m_reset->SetIsEnabled(true);
  Raise(FX_HMI_SHOW_VERDIMARKB);
  return S_OK;
}

// Raises nothing itself; the button that takes over the check reports its own page.
HRESULT C_MainCommand::OnScoreBUnchecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (m_reset) m_reset->SetIsEnabled(false);
  return S_OK;
}

HRESULT C_MainCommand::OnResetClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_VERDIMARKB_RESET);
  return S_OK;
}

HRESULT C_MainCommand::OnVkrChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_SHOW_VKR);
  return S_OK;
}

HRESULT C_MainCommand::OnSettingsChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_SHOW_SETTINGS);
  return S_OK;
}

// ---- bottom bar ------------------------------------------------------------------------

DWORD C_BottomBar::OnLoaded(void*) {
  Find(L"LayoutRoot", m_layoutRoot);
  Find(L"footer", m_footer);
  if (Find(L"ButtonBack", m_back)) AttachClick<FX_HMI_BACK>(m_back);
  Find(L"GridBack", m_gridBack);
  Find(L"ButtonBack1", m_backShadow);
  Find(L"ButtonBack2", m_backText);
  if (Find(L"ButtonNav", m_nav)) {
    // Hidden and disabled until kCmdBottomBarNavigation arrives with a nonzero value, so the
    // button can't be pressed before navigation is known to be available.
    m_nav->SetVisibility(XRVisibility_Collapsed);
    m_nav->SetIsEnabled(false);
    AttachClick<FX_HMI_NAVIGATION_BUTTON>(m_nav);
  }
  Find(L"GridNav", m_gridNav);
  Find(L"ButtonNavText1", m_navShadow);
  Find(L"ButtonNavText2", m_navText);
  Find(L"TaskManager", m_taskManager);
  Find(L"backTask", m_backTask);
  Find(L"Memory", m_memory);
  Find(L"Processor", m_processor);
  Find(L"ProcessorMedium", m_processorMedium);
  return 0;
}

DWORD C_BottomBar::DoCommand(UINT code, void* parameter) {
  switch (code) {
    case kCmdBottomBarDeeper:
      // Full opacity is the one change made to this grid here; repeating the command has no
      // further effect.
      if (m_gridBack) m_gridBack->SetOpacity(1.0f);
      break;
    case kCmdBottomBarNavigation:
      if (parameter != nullptr) {
        // One flag drives both visibility and the enabled state, so the two can't drift apart. Any
        // nonzero value, negative ones included, counts as available.
        const bool available = *static_cast<const int32_t*>(parameter) != 0;
        SetShown(m_nav, available);
        SetEnabled(m_nav, available);
      }
      break;
    default:  // 38 and the rest: the bar looks the same on every page
      break;
  }
  return 0;
}

// ---- top bar ---------------------------------------------------------------------------

DWORD C_TopBar::OnLoaded(void*) {
  Find(L"TopSMS", m_sms);
  Find(L"TopSMSHarbinet", m_smsFleet);
  Find(L"TopAllSMS", m_allSms);
  Find(L"Title", m_title);
  Find(L"TitleShadow", m_titleShadow);
  Find(L"TopAlarm", m_alarm);
  Find(L"TopGsmSignal", m_gsmSignal);
  Find(L"TopBT", m_bluetooth);
  Find(L"TopMissed", m_missed);
  Find(L"TopCall", m_call);
  Find(L"TopMute", m_mute);
  Find(L"Level1", m_level1);
  Find(L"Level2", m_level2);
  Find(L"Level3", m_level3);
  Find(L"Time", m_time);
  Find(L"TimeShadow", m_timeShadow);
  Find(L"Text_Temperature", m_temperature);
  Find(L"Text_TemperatureShadow", m_temperatureShadow);
  return 0;
}

// The record is read during the call and its pointer isn't kept, so the caller may reuse the
// memory afterwards.
DWORD C_TopBar::DoCommand(UINT code, void* parameter) {
  if (code == kCmdTopBarState && parameter != nullptr) Apply(*static_cast<const TopBarInfo*>(parameter));
  return 0;
}

void C_TopBar::Apply(const TopBarInfo& r) {
  SetShown(m_mute, r.mute != 0);
  // A call status or signal strength out of range keeps its icons as they are.
  if (r.callStatus >= 0 && r.callStatus <= 2) {
    // Status 0 hides both icons, 1 shows the call icon alone, and 2 shows the call icon together
    // with the missed-call icon.
    SetShown(m_call, r.callStatus != 0);
    SetShown(m_missed, r.callStatus == 2);
  }
  const bool message = r.messageState == 1;
  const bool fleetMessage = r.messageState == 2 || r.messageState == 3;
  // The common message icon accompanies either kind: state 1 shows it with m_sms, states 2 and 3
  // with m_smsFleet. Unlike the call status, any other state hides all three.
  SetShown(m_allSms, message || fleetMessage);
  SetShown(m_sms, message);
  SetShown(m_smsFleet, fleetMessage);
  SetShown(m_bluetooth, r.bluetooth != 0);
  if (r.signalStrength >= 0 && r.signalStrength <= 4) {
    // The bars build up from strength 2: strength 1 shows the bare signal icon, 3 adds levels 1
    // and 2, and 4 adds level 3. Strength 0 hides the icon and every level.
    SetShown(m_gsmSignal, r.signalStrength != 0);
    SetShown(m_level1, r.signalStrength >= 2);
    SetShown(m_level2, r.signalStrength >= 3);
    SetShown(m_level3, r.signalStrength >= 4);
  }
  SetShown(m_alarm, r.alarm != 0);
  // Each text is converted once and given to the block and its shadow, which must stay identical
  // or the shadow shows different characters.
  const std::wstring time = RecordText(r.dateTime);
  SetText(m_time, time);
  SetText(m_timeShadow, time);
  const std::wstring temperature = RecordText(r.temperature);
  SetText(m_temperature, temperature);
  SetText(m_temperatureShadow, temperature);
}
