// The program's page: building it from resource 129 and the language file,
// the button handlers, the states of the page and the top bar.
#include <assistance/assistance_app.h>

#include <platform/clock.h>
#include <platform/modules.h>
#include <platform/sim.h>

#include <cstring>

namespace {

constexpr UINT kPageResource = 129;
constexpr size_t kTextChars = 127;  // a 128-character buffer
// The longest number the editor holds; the same limit as kNumberChars in the driver's commands.
constexpr size_t kEditChars = 19;
constexpr float kInformativeFontSize = 40;
constexpr float kQuestionFontSize = 30;

// Panels by their mask bit.
struct Panel {
  uint16_t bit;
  const wchar_t* name;
};
constexpr Panel kPanels[] = {
    {kPanelBackground, L"Background"},   {kPanelUpperBar, L"UpperBar"},
    {kPanelBottomBar, L"BottomBar"},     {kPanelMainMenu, L"MainMenu"},
    {kPanelPopUp, L"PopUp"},             {kPanelSettingMenu, L"SettingMenu"},
    {kPanelPopUpYesNo, L"PopUp_YesNo"},  {kPanelInfoScreen, L"InfoScreen"},
    {kPanelPhoneNumberSetup, L"PhoneNumberSetup"},
};

// Buttons that store a command and wake the worker.
struct CommandButton {
  const wchar_t* name;
  Command command;
};
constexpr CommandButton kCommandButtons[] = {
    {L"btnBack", kCmdBack},           {L"btnFull", kCmdBack},
    {L"btnNav", kCmdNavigation},      {L"btnAssistanceRequest", kCmdAssistance},
    {L"btnInfo", kCmdInformation},    {L"btnPhoneSetup", kCmdPhoneSettings},
    {L"btnDriverSetup", kCmdDriverPhone}, {L"btnOwnerSetup", kCmdOwnerPhone},
    {L"btnYes", kCmdYes},             {L"btnNo", kCmdNo},
    {L"btnNumSave", kCmdSave},
};

// Every named element the program uses.
constexpr const wchar_t* kElementNames[] = {
    L"Background", L"UpperBar", L"BottomBar", L"MainMenu", L"PopUp", L"SettingMenu", L"PopUp_YesNo",
    L"InfoScreen", L"PhoneNumberSetup", L"PVNicon",
    L"btnBack", L"btnNav", L"btnAssistanceRequest", L"btnInfo", L"btnPhoneSetup", L"btnDriverSetup",
    L"btnOwnerSetup", L"btnNum0", L"btnNum1", L"btnNum2", L"btnNum3", L"btnNum4", L"btnNum5", L"btnNum6",
    L"btnNum7", L"btnNum8", L"btnNum9", L"btnNumPlus", L"btnNumCanc", L"btnNumSave", L"btnYes", L"btnNo",
    L"btnFull",
    L"NumberSetupTitle", L"NumberSetupText", L"PopUp_YesNo_Text", L"PopUpText", L"InfoVersion", L"NavTxt",
    L"NavTxt_Shadow",
    L"Title", L"TitleShadow", L"TopAlarm", L"TopGsmSignal", L"TopBT", L"TopSMS", L"TopSMSHarbinet", L"TopAllSMS",
    L"TopMissed", L"TopCall", L"TopMute", L"Level1", L"Level2", L"Level3", L"Time", L"TimeShadow",
    L"Text_Temperature", L"Text_TemperatureShadow",
    L"PopUpContainer",
};

// The twenty-five texts the program reads at start-up.
constexpr const wchar_t* kTextKeys[] = {
    L"PVN_TXT_07", L"PVN_TXT_08", L"PVN_TXT_09", L"PVN_TXT_10", L"PVN_TXT_11", L"PVN_TXT_12", L"PVN_TXT_13",
    L"PVN_TXT_14", L"PVN_TXT_15", L"PVN_TXT_16", L"PVN_TXT_17", L"PVN_TXT_18", L"PVN_TXT_21", L"PVN_TXT_22",
    L"PVN_TXT_23", L"PVN_TXT_24", L"PVN_TXT_25", L"PVN_TXT_26", L"PVN_TXT_27", L"PVN_TXT_28", L"PVN_TXT_29",
    L"PVN_TXT_32", L"PVN_TXT_35", L"PVN_TXT_36", L"PVN_TXT_39",
};

// Widens a narrow text for display, the opposite direction to the function of this name in the
// driver's commands.
std::wstring Narrowed(const char* text) { return hu::AcpToWide(text); }

// A text field of the top-bar record, which may fill its 260 characters.
template <size_t N>
std::wstring FieldText(const char16_t (&field)[N]) {
  // The bound on length is needed because a full field has no terminator; the length found is then
  // passed on explicitly.
  size_t length = 0;
  while (length < N && field[length] != 0) ++length;
  return hu::FromUtf16LE(field, length);
}

}  // namespace

const wchar_t* LanguageCode(LANGID langId) {
  // The result becomes part of the language file's name, so each code needs its PVN_ file;
  // BuildScreen takes the English one when it is missing.
  switch (langId) {
    case 1031: return L"DE_DE";
    case 1033: return L"EN_UK";
    case 1034: return L"ES_ES";
    case 1036: return L"FR_FR";
    case 1040: return L"IT_IT";
    case 1043: return L"NL_NL";
    case 1045: return L"PL_PL";
    case 1046: return L"PT_BR";
    case 2070: return L"PT_PT";
    default: return L"EN_UK";
  }
}

std::wstring FillMarkers(const std::wstring& text, std::initializer_list<std::wstring> values) {
  std::wstring out;
  auto next = values.begin();
  for (size_t i = 0; i < text.size() && out.size() < kTextChars; ++i) {
    // Each "%s" takes the next value in turn. Once the values are used up, further markers are
    // copied as they stand; surplus values are ignored. "A %s" with "7" gives "A 7".
    if (next != values.end() && text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L's') {
      out += *next++;
      ++i;
    } else {
      out += text[i];
    }
  }
  // The loop checks the length only before each step, so a long value can overshoot the limit and
  // is cut here.
  if (out.size() > kTextChars) out.resize(kTextChars);
  return out;
}

// ---- building the page ----------------------------------------------------------------

int AssistanceApp::BuildScreen(HINSTANCE instance) {
  // Each step that can fail has its own negative result, so the caller can tell from the number
  // how far the building came; 0 means the page is ready.
  if (!XamlRuntimeInitialize()) return -1;
  if (FAILED(GetXRApplicationInstance(&m_pApplication))) return -2;
  m_pApplication->AddResourceModule(instance);

  // The language file of the system's language, else the English one.
  std::wstring file = hu::ms_wformat(L"%sPVN_%s.xaml", L"/user/PVN/", LanguageCode(m_langId));
  // The file is tested beforehand because a failed load of the dictionary ends the building with
  // -3.
  if (GetFileAttributes(file.c_str()) == INVALID_FILE_ATTRIBUTES) file = L"/user/PVN/PVN_EN_UK.xaml";
  XRXamlSource language;
  language.SetFile(file.c_str());
  if (FAILED(m_pApplication->LoadResourceDictionary(&language))) return -3;

  XRXamlSource page;
  // A page file, when one is named, replaces the page built into the program.
  if (m_pageFile.empty()) {
    page.SetResource(instance, L"XAML", kPageResource);
  } else {
    page.SetFile(m_pageFile.c_str());
  }
  XRWindowCreateParams params;
  params.Style = WS_POPUP | WS_VISIBLE;
  params.pTitle = L"PVN";
  params.Width = kScreenWidth;
  params.Height = kScreenHeight;
  // The worker thread changes elements through SetState while clicks arrive on the UI thread, so
  // the host must accept calls from more than one thread.
  params.AllowsMultipleThreadAccess = true;
  if (FAILED(m_pApplication->CreateHostFromXaml(&page, &params, &m_pHost))) return -4;
  m_pHost->GetContainerHWND(&m_hHostWnd);
  XRPtr<IXRFrameworkElement> root;
  if (FAILED(m_pHost->GetRootElement(&root))) return -5;

  // All elements are looked up once, and a single missing one ends the building. Later code relies
  // on this where it uses Element() without a null test.
  for (const wchar_t* name : kElementNames) {
    XRPtr<IXRDependencyObject> found;
    XRPtr<IXRFrameworkElement> element;
    if (FAILED(root->FindName(name, &found)) || found == nullptr ||
        FAILED(found->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element)))) {
      return -6;
    }
    // Stores the element under its name; Element() hands out plain pointers that stay valid as
    // long as this entry does.
    m_elements[name] = element;
  }
  if (FAILED(CreateDelegate(this, &AssistanceApp::OnButtonClick, &m_pClickHandler))) return -7;
  // The command buttons and the keypad's keys.
  std::vector<const wchar_t*> clickable;
  for (const CommandButton& button : kCommandButtons) clickable.push_back(button.name);
  for (const wchar_t* key : {L"btnNum0", L"btnNum1", L"btnNum2", L"btnNum3", L"btnNum4", L"btnNum5", L"btnNum6",
                             L"btnNum7", L"btnNum8", L"btnNum9", L"btnNumPlus", L"btnNumCanc"}) {
    clickable.push_back(key);
  }
  for (const wchar_t* name : clickable) {
    XRPtr<IXRButtonBase> base;
    // Every clickable name is also in kElementNames, so Element() finds it here. A new button has
    // to be added to both lists.
    if (FAILED(Element(name)->QueryInterface(IID_IXRButtonBase, reinterpret_cast<void**>(&base))) ||
        FAILED(base->AddClickEventHandler(m_pClickHandler))) {
      return -8;
    }
  }
  // Navigation stays hidden and disabled until UpdateTopBar reports it as available.
  SetVisible(L"NavTxt", false);
  SetVisible(L"NavTxt_Shadow", false);
  SetEnabled(L"btnNav", false);
  SetText(L"InfoVersion", kAssistanceVersion);

  XRPtr<IXRResourceDictionary> resources;
  if (FAILED(m_pApplication->GetResourceDictionary(&resources))) return -9;
  for (const wchar_t* key : kTextKeys) {
    BSTR text = nullptr;
    // A text that is missing from the language file becomes empty and doesn't stop the start-up.
    m_texts[key] = SUCCEEDED(resources->GetString(key, &text)) && text != nullptr ? std::wstring(text) : L"";
    // The string was copied into m_texts above, so the one received is released here.
    if (text != nullptr) SysFreeString(text);
  }
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  // The first state is set directly and not through SetState, so it doesn't appear among the shown
  // states.
  m_currentState = 1;
  m_previousState = 0;
  m_pendingCommand = kCmdNone;
  m_panelMask = kMaskMainMenu;
  ApplyMask(kMaskMainMenu);
  return 0;
}

HRESULT AssistanceApp::OnButtonClick(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  BSTR name = nullptr;
  // A sender without a name can't be matched to a command; the click is ignored and still reported
  // as handled.
  if (sender == nullptr || FAILED(sender->GetName(&name)) || name == nullptr) return S_OK;
  const std::wstring clicked = name;
  SysFreeString(name);
  // The keypad acts at once, on this thread.
  if (clicked.rfind(L"btnNum", 0) == 0 && clicked != L"btnNumSave") {
    // Searching backwards from position 0 tests the start of the name only. btnNumSave starts the
    // same way but is left out, because saving is the worker's task.
    OnKeypad(clicked);
    return S_OK;
  }
  for (const CommandButton& button : kCommandButtons) {
    if (clicked == button.name) {
      // Stored before the semaphore is released, so the woken worker finds the command in place.
      m_pendingCommand = button.command;
      ReleaseSemaphore(m_hCommandSemaphore, 1, nullptr);
      break;
    }
  }
  return S_OK;
}

std::wstring AssistanceApp::Text(const wchar_t* key) const {
  // An unknown key gives an empty text, so a key used by ShowState but not listed in kTextKeys
  // shows as blank.
  auto found = m_texts.find(key);
  return found != m_texts.end() ? found->second : std::wstring();
}

// ---- elements ---------------------------------------------------------------------------

IXRFrameworkElement* AssistanceApp::Element(const wchar_t* name) const {
  auto found = m_elements.find(name);
  return found != m_elements.end() ? static_cast<IXRFrameworkElement*>(found->second) : nullptr;
}

void AssistanceApp::SetText(const wchar_t* name, const std::wstring& text) {
  IXRFrameworkElement* element = Element(name);
  if (element == nullptr) return;
  XRPtr<IXRTextBlock> block;
  // Text blocks take their text directly; other elements, such as the Save button with its label,
  // take it as their Content property.
  if (SUCCEEDED(element->QueryInterface(IID_IXRTextBlock, reinterpret_cast<void**>(&block)))) {
    block->SetText(text.c_str());
  } else {
    element->SetPropertyValue(L"Content", text.c_str());
  }
}

void AssistanceApp::SetVisible(const wchar_t* name, bool visible) {
  if (IXRFrameworkElement* element = Element(name)) {
    element->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
  }
}

void AssistanceApp::SetEnabled(const wchar_t* name, bool enabled) {
  IXRFrameworkElement* element = Element(name);
  if (element == nullptr) return;
  XRPtr<IXRControl> control;
  // Only controls can be enabled or disabled; for an element of another kind the call does
  // nothing.
  if (SUCCEEDED(element->QueryInterface(IID_IXRControl, reinterpret_cast<void**>(&control)))) {
    control->SetIsEnabled(enabled);
  }
}

void AssistanceApp::ApplyMask(uint16_t mask) {
  // The mask is remembered so that a popup can be laid over the panels that are visible at the
  // moment.
  m_panelMask = mask;
  for (const Panel& panel : kPanels) SetVisible(panel.name, (mask & panel.bit) != 0);
}

void AssistanceApp::ShowInformative(const std::wstring& text, bool icon) {
  SetText(L"PopUpText", text);
  XRPtr<IXRTextBlock> block;
  if (SUCCEEDED(Element(L"PopUpText")->QueryInterface(IID_IXRTextBlock, reinterpret_cast<void**>(&block)))) {
    block->SetFontSize(kInformativeFontSize);
  }
  SetVisible(L"PVNicon", icon);
  // Removes both popups from the current mask and adds this one. The panels behind stay as they
  // are, and the two popups are never visible together.
  ApplyMask(static_cast<uint16_t>((m_panelMask & ~(kPanelPopUp | kPanelPopUpYesNo)) | kPanelPopUp));
}

void AssistanceApp::ShowQuestion(const std::wstring& text) {
  SetText(L"PopUp_YesNo_Text", text);
  XRPtr<IXRTextBlock> block;
  if (SUCCEEDED(Element(L"PopUp_YesNo_Text")->QueryInterface(IID_IXRTextBlock, reinterpret_cast<void**>(&block)))) {
    block->SetFontSize(kQuestionFontSize);
  }
  // The same exchange as in ShowInformative, with the question popup as the one that remains.
  ApplyMask(static_cast<uint16_t>((m_panelMask & ~(kPanelPopUp | kPanelPopUpYesNo)) | kPanelPopUpYesNo));
}

void AssistanceApp::ShowPhoneEditor(const std::wstring& title, const std::wstring& saveLabel) {
  SetText(L"NumberSetupTitle", title);
  // Shows m_editNumber as it is, so the caller has to fill it first, as ShowState does with
  // setNumber.
  SetText(L"NumberSetupText", m_editNumber);
  SetText(L"btnNumSave", saveLabel);
  // The 3 is the minimum that SaveNumber demands. OnKeypad sets the button anew after each key.
  SetEnabled(L"btnNumSave", std::wcslen(m_editNumber) >= 3);
  ApplyMask(kMaskPhoneEditor);
}

// ---- states -----------------------------------------------------------------------------

void AssistanceApp::SetState(int n) {
  // The lock is recursive because OnTimeout, OnCardPresent and OnDriverKnown already hold it when
  // they call this.
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  if (n >= 0 && n <= 25) ShowState(n);
  // Showing the current state again keeps its previous one, so a popup's
  // time-out never returns to the popup itself.
  const int current = m_currentState;
  // Saving in state 17 shows 19 with 17 as previous, so the time-out returns to 17. If the driving
  // popup is shown twice from state 3, the previous state stays 3.
  if (n != current) m_previousState = current;
  m_currentState = n;
  RecordShown(n, m_previousState);
}

void AssistanceApp::ShowState(int n) {
  const std::wstring dossier = m_dossier;
  auto setNumber = [this](const std::wstring& number) {
    const std::wstring cut = number.substr(0, kEditChars);
    // Zeroing the whole buffer supplies the terminator, since copy() writes none. The cut to 19
    // characters before it leaves room for one.
    std::wmemset(m_editNumber, 0, sizeof(m_editNumber) / sizeof(m_editNumber[0]));
    cut.copy(m_editNumber, cut.size());
  };
  switch (n) {
    // Each case assumes that the screen lock is held, as SetState does, because m_editNumber and
    // the panel mask are changed here.
    case 0: LeaveScreen(); break;
    case 1: ApplyMask(kMaskMainMenu); break;
    case 2: ShowInformative(Text(L"PVN_TXT_07"), false); break;
    // The number in the question is whatever m_editNumber holds; RunCommand puts the driver's
    // stored number there first.
    case 3: ShowQuestion(FillMarkers(Text(L"PVN_TXT_08"), {m_editNumber})); break;
    case 4: ShowQuestion(Text(L"PVN_TXT_09")); break;
    case 5: ShowInformative(Text(L"PVN_TXT_10"), true); break;
    case 6:
      ShowInformative(FillMarkers(L"%s\n%s\n%s", {Text(L"PVN_TXT_11"), Text(L"PVN_TXT_12"), Text(L"PVN_TXT_13")}),
                      true);
      break;
    // States 7 to 10 combine two texts with an optional addition: 7 and 10 use PVN_TXT_14, 8 and 9
    // use PVN_TXT_15, and 8 and 10 add PVN_TXT_16. The empty value in 7 and 9 removes the second
    // marker, which would otherwise stay in the text.
    case 7: ShowInformative(FillMarkers(Text(L"PVN_TXT_14"), {dossier, L""}), true); break;
    case 8: ShowInformative(FillMarkers(Text(L"PVN_TXT_15"), {dossier, Text(L"PVN_TXT_16")}), true); break;
    case 9: ShowInformative(FillMarkers(Text(L"PVN_TXT_15"), {dossier, L""}), true); break;
    case 10: ShowInformative(FillMarkers(Text(L"PVN_TXT_14"), {dossier, Text(L"PVN_TXT_16")}), true); break;
    case 11:
      WakeAndShow();
      // With no values nothing is replaced; the call only limits the text to 127 characters.
      ShowInformative(FillMarkers(Text(L"PVN_TXT_16"), {}), true);
      break;
    case 12:
      WakeAndShow();
      ShowInformative(FillMarkers(Text(L"PVN_TXT_17"), {m_arrivalTime}), true);
      break;
    case 13: ShowInformative(FillMarkers(L"%s\n%s", {Text(L"PVN_TXT_18"), Text(L"PVN_TXT_16")}), true); break;
    case 14: ApplyMask(kMaskSettings); break;
    case 15: ShowQuestion(Text(L"PVN_TXT_21")); break;
    case 16:
      // The number for a single request always starts empty, unlike the two editors below, which
      // start from the stored number.
      setNumber(L"");
      ShowPhoneEditor(Text(L"PVN_TXT_36"), Text(L"PVN_TXT_39"));
      break;
    case 17: {
      // Taken while the screen lock is held. Code that already has the position lock must
      // therefore not call SetState: this mutex can't be taken twice by one thread.
      std::lock_guard<std::mutex> position(m_positionLock);
      setNumber(Narrowed(m_position.ownerNumber));
      ShowPhoneEditor(Text(L"PVN_TXT_22"), Text(L"PVN_TXT_23"));
      break;
    }
    case 18: {
      std::lock_guard<std::mutex> position(m_positionLock);
      const DriverPhoneSlot* slot = FindDriverPhone(m_driverPhones, m_busMonitor.DriverId().c_str());
      // A driver without a stored number starts with an empty editor.
      setNumber(slot != nullptr ? Narrowed(slot->phone) : L"");
      ShowPhoneEditor(Text(L"PVN_TXT_25"), Text(L"PVN_TXT_23"));
      break;
    }
    case 19: ShowInformative(FillMarkers(Text(L"PVN_TXT_24"), {}), true); break;
    case 20: ShowInformative(FillMarkers(Text(L"PVN_TXT_27"), {}), true); break;
    case 21: ShowInformative(FillMarkers(L"%s\n%s", {Text(L"PVN_TXT_28"), Text(L"PVN_TXT_13")}), true); break;
    case 22: ShowInformative(FillMarkers(Text(L"PVN_TXT_29"), {}), true); break;
    case 23: ApplyMask(kMaskInformation); break;
    case 24:
      WakeAndShow();
      ShowInformative(FillMarkers(Text(L"PVN_TXT_26"), {dossier}), true);
      break;
    case 25: ShowQuestion(Text(L"PVN_TXT_35")); break;
    default: break;
  }
}

void AssistanceApp::RecordShown(int n, int previous) {
  // A lock of its own, so the list can be read without waiting for a screen change to finish.
  std::lock_guard<std::mutex> hold(m_shownLock);
  m_shown.push_back({n, previous, static_cast<uint64_t>(GetTickCount())});
}

std::vector<ShownState> AssistanceApp::ShownStates() const {
  std::lock_guard<std::mutex> hold(m_shownLock);
  return m_shown;
}

// Control target "assistance" (test support): "state", "states".
std::string AssistanceApp::ControlState(const std::string& verb, const std::string&) const {
  // Appended piece by piece: GCC's release build warns falsely about
  // chains of string concatenations.
  if (verb == "state") {
    // The answer has the current state and then the previous one: "OK 3 1" means state 3, reached
    // from 1.
    std::string answer = "OK ";
    answer += std::to_string(CurrentState());
    answer += ' ';
    answer += std::to_string(PreviousState());
    return answer;
  }
  if (verb == "states") {
    std::string answer = "OK";
    // Works on the copy that ShownStates returns, so states shown meanwhile don't disturb the
    // loop. Each line gives the state, its previous state and the tick count in milliseconds.
    for (const ShownState& s : ShownStates()) {
      answer += '\n';
      answer += std::to_string(s.number);
      answer += ' ';
      answer += std::to_string(s.previous);
      answer += ' ';
      answer += std::to_string(s.layerMs);
    }
    return answer;
  }
  return "ERROR unknown verb (state, states)";
}

// ---- the worker's screen steps ------------------------------------------------------------

void AssistanceApp::OnTimeout() {
  // Held over both the test and the change, so a button command can't switch the state in between.
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  switch (CurrentState()) {
    case 2: case 19:
      // Driving and saved popups give way to the screen they covered.
      SetState(PreviousState());
      break;
    case 7: case 8: case 9: case 10: case 11: case 22:
      SetState(1);
      break;
    case 20: case 21:
      // A card prompt that runs out turns into the failure message. That gets a timer of its own
      // and then leads to the main menu through the case above.
      SetState(22);
      StartPopupTimer(static_cast<DWORD>(g_AssistanceConfig.HMITimeout));
      break;
    default:
      break;
  }
}

void AssistanceApp::OnCardPresent() {
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  // Only the insert prompt reacts; a card put in at any other time changes nothing on the screen.
  if (CurrentState() != 20) return;
  // The time left for inserting the card is dropped, and reading it gets the full time again.
  CancelPopupTimer();
  SetState(21);
  StartPopupTimer(static_cast<DWORD>(g_AssistanceConfig.DriverIdReadingTimeout));
}

void AssistanceApp::OnDriverKnown() {
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  // A driver recognised late, after the prompt has timed out or been left, must not pull the user
  // away from the present screen.
  if (CurrentState() != 21) return;
  CancelPopupTimer();
  // AskForDriverCard has set this to the driver's number editor, state 18.
  SetState(m_returnState);
}

// ---- the top bar ----------------------------------------------------------------------------

void AssistanceApp::UpdateTopBar(const TopBarInfo& info) {
  std::lock_guard<std::recursive_mutex> hold(m_screenLock);
  SetVisible(L"TopMute", info.mute != 0);
  // The missed-call sign appears only together with the call sign, at status 2. An unknown status
  // leaves both as they were.
  switch (info.callStatus) {
    case 0: SetVisible(L"TopCall", false); SetVisible(L"TopMissed", false); break;
    case 1: SetVisible(L"TopCall", true); SetVisible(L"TopMissed", false); break;
    case 2: SetVisible(L"TopCall", true); SetVisible(L"TopMissed", true); break;
    default: break;
  }
  // States 1 to 3 show the common message sign with one of two variants, 2 and 3 being drawn
  // alike; any other value hides all three.
  if (info.messageState == 1) {
    SetVisible(L"TopAllSMS", true); SetVisible(L"TopSMS", true); SetVisible(L"TopSMSHarbinet", false);
  } else if (info.messageState == 2 || info.messageState == 3) {
    SetVisible(L"TopAllSMS", true); SetVisible(L"TopSMS", false); SetVisible(L"TopSMSHarbinet", true);
  } else {
    SetVisible(L"TopAllSMS", false); SetVisible(L"TopSMS", false); SetVisible(L"TopSMSHarbinet", false);
  }
  SetVisible(L"TopBT", info.bluetooth != 0);
  // A strength outside 0 to 4 keeps the last display. Each step lights one more element: 3 shows
  // TopGsmSignal, Level1 and Level2 and hides Level3.
  if (info.signalStrength >= 0 && info.signalStrength <= 4) {
    const int level = info.signalStrength;
    SetVisible(L"TopGsmSignal", level >= 1);
    SetVisible(L"Level1", level >= 2);
    SetVisible(L"Level2", level >= 3);
    SetVisible(L"Level3", level >= 4);
  }
  SetVisible(L"TopAlarm", info.alarm != 0);
  const std::wstring time = FieldText(info.dateTime);
  const std::wstring temperature = FieldText(info.temperature);
  // Time and temperature each have a shadow element that must get the same text, or the old one
  // would show behind the new.
  SetText(L"Time", time);
  SetText(L"TimeShadow", time);
  SetText(L"Text_Temperature", temperature);
  SetText(L"Text_TemperatureShadow", temperature);
  const bool navigation = info.navigation != 0;
  SetVisible(L"NavTxt", navigation);
  SetVisible(L"NavTxt_Shadow", navigation);
  // The button follows the label, so navigation can be chosen only while it is reported as
  // available.
  SetEnabled(L"btnNav", navigation);
}
