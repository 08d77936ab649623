/*
 * Runs the popup page: finds its named elements when it is loaded, shows one feedback or question
 * panel at a time, and writes texts into it. DoCommand stores code and argument in m_pending and
 * Update applies them, while a text request is answered at once from the texts kept since loading.
 * Clicks go the other way, through Raise to the presenter as function IDs. OnLoaded has to run
 * before the commands; an element it did not find stays null and is skipped.
 */
#include <hmi/popup_view.h>

#include <platform/text.h>
#include <tqv/ids.h>
#include <tqv/shared_types.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace {

constexpr UINT kCmdShowPanel = 41;
constexpr UINT kCmdHidePanel = 42;
constexpr UINT kCmdSummaryTitle = 45;
constexpr UINT kCmdSummaryContent = 46;
constexpr UINT kCmdResetKm = 47;
constexpr UINT kCmdResetVelocityKm = 48;
constexpr UINT kCmdFillText = 54;
constexpr size_t kSummaryTitleChars = 49;
constexpr size_t kTextChars = 259;  // a 260-character field less its terminator

// Panels 0 to 11, then the ones OnLoaded finds after the questions.
constexpr const WCHAR* kFeedbackPanels[] = {
    L"TQV_AUX_BR_complex_KO", L"TQV_AUX_BR_complex_OK",        L"TQV_DELAY_complex_KO",
    L"TQV_DELAY_complex_OK",  L"TQV_Stop_approach_complex_KO", L"TQV_Stop_approach_complex_OK",
    L"TQV_GSI_complex_KO",    L"TQV_ACC_STYLE_simplex",        L"TQV_VKR_popup_simplex",
    L"TQV_VKR_HaveABreak",    L"TQV_GSI_downshift_simplex",    L"TQV_GSI_upshift_simplex",
};

// The instrument-cluster text blocks by slot, and each slot's text index.
struct IcText {
  const WCHAR* block;
  DWORD textIndex;
};
// Commands for the downshift and upshift texts rely on slots 0 and 1, so these two rows must stay
// first. The text index is not the slot: index 7 stands in slot 11, which is why FillText
// searches.
constexpr IcText kIcTexts[kIcTextSlots] = {
    {L"TQV_Downshift_ICText", 12},
    {L"TQV_Upshift_ICText", 11},
    {L"TQV_AUX_BR_complex_KO_ICText", 1},
    {L"TQV_AUX_BR_complex_OK_ICText", 2},
    {L"TQV_DELAY_complex_KO_ICText", 3},
    {L"TQV_DELAY_complex_OK_ICText", 4},
    {L"TQV_Stop_approach_complex_KO_ICText", 5},
    {L"TQV_Stop_approach_complex_OK_ICText", 6},
    {L"TQV_ACC_STYLE_simplex_ICText", 8},
    {L"TQV_VKR_popup_simplex_ICText", 9},
    {L"TQV_VKR_HaveABreak_ICText", 10},
    {L"TQV_GSI_complex_KO_ICText", 7},
    {L"TQV_ECO_CC_simplex_ICText", 13},
};

std::wstring Text(IXRTextBlock* block) {
  // GetText hands over a BSTR that the caller has to free, so it is copied first and released
  // before returning. A missing block, a failed call and a null BSTR all give an empty text.
  BSTR value = nullptr;
  if (block == nullptr || FAILED(block->GetText(&value)) || value == nullptr) return {};
  std::wstring text = value;
  SysFreeString(value);
  return text;
}

void SetText(IXRTextBlock* block, const std::wstring& text) {
  if (block != nullptr) block->SetText(text.c_str());
}

void Collapse(IXRUIElement* element) {
  if (element != nullptr) element->SetVisibility(XRVisibility_Collapsed);
}

// wcsnlen stops at the limit, so a field without a terminator is not read past it.
std::wstring Bounded(const WCHAR* text, size_t chars) { return std::wstring(text, wcsnlen(text, chars)); }

}  // namespace

// Replaces the first %d by value and %% by %, and copies everything else as it stands. With value
// 3, "100%% in %d of %d" becomes "100% in 3 of %d". The text comes from the page, and since it
// never serves as a printf format here, other specifiers in it can't ask for missing arguments.
std::wstring FormatCountText(const std::wstring& text, LONG value) {
  std::wstring out;
  bool counted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%' && i + 1 < text.size()) {
      if (text[i + 1] == L'%') {
        out += L'%';
        ++i;
        continue;
      }
      if (text[i + 1] == L'd' && !counted) {
        out += std::to_wstring(value);
        counted = true;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void C_TQV_PopUp::AttachClick(IXRButtonBase* button,
                              HRESULT (C_TQV_PopUp::*handler)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
  if (button == nullptr) return;
  if (XRPtr<IXRDelegate<XRMouseButtonEventArgs>> callback = BindClick(this, handler)) {
    button->AddClickEventHandler(callback);
  }
}

DWORD C_TQV_PopUp::OnLoaded(void*) {
  // The position in the array is the panel number that ShowPanel and HidePanel receive, so the
  // order of the names matters.
  for (size_t i = 0; i < std::size(kFeedbackPanels); ++i) Find(kFeedbackPanels[i], m_panels[i]);
  Find(L"TQV_Verdimark_RESET", m_panels[kPopupPanelResetQuestion]);
  Find(L"TQV_Verdimark_RESET_QuestionMessage", m_question);
  if (Find(L"TQV_Verdimark_RESET_Km", m_resetKm)) m_resetKm->SetText(L"");
  if (Find(L"TQV_Verdimark_RESET_VelocityKm", m_resetVelocityKm)) m_resetVelocityKm->SetText(L"");
  Find(L"TQV_SummaryTitle", m_summaryTitle);
  Find(L"TQV_SummaryContent", m_summaryContent);
  if (Find(L"TQV_Verdimark_RESET_Yes", m_resetYes)) AttachClick(m_resetYes, &C_TQV_PopUp::OnResetYes);
  if (Find(L"TQV_Verdimark_RESET_No", m_resetNo)) AttachClick(m_resetNo, &C_TQV_PopUp::OnResetNo);
  Find(L"TQV_RESTORE_factory", m_panels[kPopupPanelFactoryQuestion]);
  if (Find(L"TQV_TQV_RESTORE_factory_Yes", m_factoryYes)) AttachClick(m_factoryYes, &C_TQV_PopUp::OnFactoryYes);
  if (Find(L"TQV_RESTORE_factory_No", m_factoryNo)) AttachClick(m_factoryNo, &C_TQV_PopUp::OnFactoryNo);
  Find(L"TQV_PopUp_Summary", m_panels[kPopupPanelSummary]);
  if (Find(L"TQV_TouchMe", m_touchMe)) {
    if (XRPtr<IXRDelegate<XRMouseButtonEventArgs>> callback = BindClick(this, &C_TQV_PopUp::OnTouch)) {
      m_touchMe->AddMouseLeftButtonDownEventHandler(callback);
    }
  }
  Find(L"TQV_ECO_CC_simplex", m_panels[17]);
  Find(L"TQV_MissionArchive_NA", m_panels[15]);
  Find(L"TQV_MissionArchive_K15OFF_DNL", m_panels[16]);
  Find(L"TQV_RemoteCalibrationRebootedNotif", m_panels[18]);
  Find(L"TQV_RemoteCalibrationRebootNotif", m_panels[19]);

  for (size_t slot = 0; slot < kIcTextSlots; ++slot) {
    m_icTexts[slot].clear();
    // The text is kept apart from its block because the shift commands write the finished text
    // into the block; a %d would be gone the second time.
    if (Find(kIcTexts[slot].block, m_icBlocks[slot])) m_icTexts[slot] = Text(m_icBlocks[slot]).substr(0, kTextChars);
  }
  for (XRPtr<IXRGrid>& panel : m_panels) Collapse(panel);
  m_current = -1;
  return 0;
}

DWORD C_TQV_PopUp::DoCommand(UINT code, void* parameter) {
  // Answered directly into the caller's record, without touching m_pending.
  if (code == kCmdFillText) {
    FillText(static_cast<HmiPopupTextRequest*>(parameter));
    return 0;
  }
  m_pending.code = code;
  if (parameter != nullptr) {
    switch (code) {
      case kCmdShowPanel:
      case kCmdHidePanel:
        m_pending.value = *static_cast<const DWORD*>(parameter);
        break;
      case kCmdPopupDownshiftText:
      case kCmdPopupUpshiftText:
        m_pending.text = FormatCountText(m_icTexts[code == kCmdPopupDownshiftText ? 0 : 1],
                                         *static_cast<const LONG*>(parameter));
        break;
      case kCmdSummaryTitle:
        m_pending.text = Bounded(static_cast<const WCHAR*>(parameter), kSummaryTitleChars);
        break;
      case kCmdSummaryContent:
      case kCmdResetKm:
      case kCmdResetVelocityKm:
        m_pending.text = Bounded(static_cast<const WCHAR*>(parameter), kTextChars);
        break;
      default:
        break;
    }
  }
  Update();
  return 0;
}

void C_TQV_PopUp::Update() {
  switch (m_pending.code) {
    case kCmdShowPanel: ShowPanel(m_pending.value); break;
    case kCmdHidePanel: HidePanel(m_pending.value); break;
    case kCmdPopupDownshiftText: SetText(m_icBlocks[0], m_pending.text); break;
    case kCmdPopupUpshiftText: SetText(m_icBlocks[1], m_pending.text); break;
    case kCmdSummaryTitle: SetText(m_summaryTitle, m_pending.text); break;
    case kCmdSummaryContent: SetText(m_summaryContent, m_pending.text); break;
    case kCmdResetKm: SetText(m_resetKm, m_pending.text); break;
    case kCmdResetVelocityKm: SetText(m_resetVelocityKm, m_pending.text); break;
    default: break;
  }
}

// Indexes compare unsigned: -1 (no kind) or 20 and more name no panel.
void C_TQV_PopUp::ShowPanel(DWORD index) {
  // The old panel goes before the index is checked: with panel 3 open, index 20 collapses it, sets
  // m_current to -1 and shows nothing.
  if (m_current >= 0 && static_cast<DWORD>(m_current) != index) {
    Collapse(m_panels[m_current]);
    m_current = -1;
  }
  if (index >= kPopupPanelCount) return;
  m_current = static_cast<LONG>(index);
  if (m_panels[index]) m_panels[index]->SetVisibility(XRVisibility_Visible);
}

void C_TQV_PopUp::HidePanel(DWORD index) {
  // An index other than the current one collapses that panel and leaves the control's own
  // visibility alone; the current one also collapses the whole control; -1 collapses the control
  // but leaves m_current, so the page still knows its panel.
  if (index < kPopupPanelCount) Collapse(m_panels[index]);
  if (index == static_cast<DWORD>(-1)) SetVisibility(XRVisibility_Collapsed);
  if (m_current >= 0 && static_cast<DWORD>(m_current) == index) {
    m_current = -1;
    SetVisibility(XRVisibility_Collapsed);
  }
}

void C_TQV_PopUp::FillText(HmiPopupTextRequest* request) const {
  if (request == nullptr) return;
  // Cleared first, so an index that no slot has gives an empty text and not what the caller left
  // there.
  std::fill(std::begin(request->text), std::end(request->text), u'\0');
  for (size_t slot = 0; slot < kIcTextSlots; ++slot) {
    if (kIcTexts[slot].textIndex != request->textIndex) continue;
    hu::ToUtf16LE(m_icTexts[slot], request->text, HMI_POPUP_TEXT_CHARS);
    break;
  }
  // The copy cannot fail: a text longer than the field is cut.
  request->found = 1;
}

void C_TQV_PopUp::Raise(DWORD functionId) {
  // Without a presenter the click is dropped; the handlers return S_OK all the same.
  if (CBasePresenter* presenter = Presenter()) presenter->HandleFunction(functionId, nullptr);
}

HRESULT C_TQV_PopUp::OnResetYes(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Closes no panel itself; it only reports the button, as the three handlers below do.
  Raise(FX_HMI_POPUP_BUTTON_1);
  return S_OK;
}

HRESULT C_TQV_PopUp::OnResetNo(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_POPUP_BUTTON_2);
  return S_OK;
}

HRESULT C_TQV_PopUp::OnFactoryYes(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_POPUP_BUTTON_3);
  return S_OK;
}

HRESULT C_TQV_PopUp::OnFactoryNo(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  Raise(FX_HMI_POPUP_BUTTON_4);
  return S_OK;
}

HRESULT C_TQV_PopUp::OnTouch(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The touch area reports only while the summary is the current panel; a touch during another
  // panel is ignored.
  if (m_current == static_cast<LONG>(kPopupPanelSummary)) Raise(FX_HMI_TQV_POPUP_HIDDEN);
  return S_OK;
}
