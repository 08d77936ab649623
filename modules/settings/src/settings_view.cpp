// The settings page: four drop-downs, the decimal radio buttons, the mute
// check box, undo and save.
#include "settings.h"

#include <modules/named_elements.h>

#include <panelcore/language_resources.h>

namespace settings {

// The positions in handlers are fixed: attachDelegates picks them by number, so a new handler must
// not shift the existing ones.
SettingsView::SettingsView(SettingsLogic* logic)
    : BaseView(MMI::SETTINGSID, 101, L"Settings", logic), logic(logic) {
  handlers[0] = BindClick(this, &SettingsView::onUndo);
  handlers[1] = BindClick(this, &SettingsView::onSave);
  handlers[2] = BindClick(this, &SettingsView::pointChecked);
  handlers[3] = BindClick(this, &SettingsView::commaChecked);
  handlers[4] = BindClick(this, &SettingsView::muteChecked);
  handlers[5] = BindClick(this, &SettingsView::muteUnchecked);
}

// The drop-downs are created in init and are null until then, which delete accepts.
SettingsView::~SettingsView() {
  delete category;
  delete sound;
  delete language;
  delete keyboard;
}

LONG SettingsView::init() {
  SetNamedVisibility(L"pnlMain", true, host.Get());
  SetNamedVisibility(L"pnlSounds", false, host.Get());
  // Holds the address of the member pointer, so that one loop can create each drop-down and store
  // it in its own member.
  struct DropDown {
    MMI::CustomCombo** combo;
    const wchar_t* name;
    float height;
    bool above;
  };
  const DropDown dropDowns[] = {{&category, L"customComboCategories", 200.0f, true},
                                {&sound, L"customComboSounds", 240.0f, true},
                                {&language, L"customComboLanguage", 240.0f, false},
                                {&keyboard, L"customComboKeyboard", 240.0f, false}};
  for (const DropDown& d : dropDowns) {
    *d.combo = new MMI::CustomCombo(d.name, host.Get(), xrApplication.Get());
    (*d.combo)->setPopupHeight(d.height);
    (*d.combo)->setShowAbove(d.above);
    (*d.combo)->addObserver(this);
  }
  return 0;
}

LONG SettingsView::loadBitmaps() {
  // Without a loaded page there is nothing to put the images on, and the caller is told so.
  if (GetRoot() == nullptr) return E_FAIL;
  const wchar_t* const images[][2] = {{L"pbLanguages", L"\\iconLanguage.png"}, {L"pbKeyboard", L"\\iconKeyboard.png"},
                                      {L"pbTimezone", L"\\iconTimezone.png"},  {L"pbVolume", L"\\iconVolume.png"},
                                      {L"pbPrev", L"\\btnPrev.png"},           {L"pbUndo", L"\\btnUndo.png"},
                                      {L"pbSave", L"\\btnSave.png"},           {L"pbNext", L"\\btnNext.png"}};
  for (const auto& image : images) SetNamedImage(imageFolder, image[0], image[1], host.Get(), xrApplication.Get());
  return 0;
}

LONG SettingsView::attachDelegates() {
  AddOnClickHandler(L"pbUndo", handlers[0]);
  AddOnClickHandler(L"pbSave", handlers[1]);
  IXRFrameworkElement* page = GetRoot();
  if (page == nullptr) return 0;
  // The numbers are positions in handlers: 2 is pointChecked, 3 is commaChecked.
  const std::pair<const wchar_t*, int> radios[] = {{L"rbPoint", 2}, {L"rbComma", 3}};
  for (const auto& [name, handler] : radios) {
    XRPtr<IXRRadioButton> radio;
    // A button missing from the page is passed over, and the other one is still connected.
    if (FAILED(page->FindName(name, &radio)) || !radio) continue;
    // The shared group name makes the two buttons exclude each other. Choosing one always checks
    // it, so the Checked event is enough and Unchecked is not handled.
    radio->SetGroupName(radioGroup.c_str());
    radio->AddCheckedEventHandler(handlers[handler]);
  }
  XRPtr<IXRCheckBox> mute;
  if (SUCCEEDED(page->FindName(L"chkMute", &mute)) && mute) {
    // The check box has no partner that would report the opposite state, so both events are
    // needed.
    mute->AddCheckedEventHandler(handlers[4]);
    mute->AddUncheckedEventHandler(handlers[5]);
  }
  return 0;
}

LONG SettingsView::translateView(const MMI::LanguageResourceLoader& resources) {
  // Each label may have a twin that draws its shadow, named with "Shadow" at the end. Both must
  // get the same text, or the old one would show behind the new.
  for (const auto& [element, text] : resources.selectTranslations(L"lbl")) {
    SetNamedTextBlockText(element, text, host.Get());
    SetNamedTextBlockText(element + L"Shadow", text, host.Get());
  }
  // These three are controls with a content property, not text blocks, so they go through
  // SetContentText.
  for (const wchar_t* caption : {L"chkMute", L"rbPoint", L"rbComma"}) {
    SetContentText(caption, resources.getText(caption));
  }
  return 0;
}

// Receives the answers to the pop-ups opened by the logic, with the button's code in wParam. It
// returns 1 for the three codes of this module and 0 for everything else, which marks the message
// as not handled here.
int SettingsView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  *result = 0;
  if (message != MMI::MSG_POPUPRESULT) return 0;
  switch (wParam) {
    case SETTINGS_POPUP_SAVE: logic->saveAndLeave(); return 1;
    case SETTINGS_POPUP_DISCARD: logic->discardAndLeave(); return 1;
    case SETTINGS_POPUP_SAVED_OK: logic->leaveToStart(); return 1;
    default: return 0;
  }
}

// The sender is recognised by comparing pointers with the four members. The index is passed on
// unchecked; the logic tests it against its own lists.
void SettingsView::itemSelected(const MMI::CustomCombo* combo, int index) {
  if (combo == nullptr) return;
  if (combo == category) {
    logic->categorySelected(index);
  } else if (combo == sound) {
    logic->soundSelected(index);
  } else if (combo == language) {
    logic->languageSelected(index);
  } else if (combo == keyboard) {
    logic->keyboardSelected(index);
  }
}

// Both buttons are set explicitly, so the page matches the value without relying on the group to
// clear the other one.
void SettingsView::setDecimal(MMI::UDecimal decimal) {
  SetToggleChecked(L"rbPoint", decimal == MMI::UDECIMAL_POINT);
  SetToggleChecked(L"rbComma", decimal == MMI::UDECIMAL_COMMA);
}

void SettingsView::setMute(bool muted) { SetToggleChecked(L"chkMute", muted); }

// Serves the radio buttons and the check box alike through their common toggle interface. A
// missing page or element is silently ignored.
void SettingsView::SetToggleChecked(const std::wstring& element, bool checked) {
  IXRFrameworkElement* page = GetRoot();
  XRPtr<IXRToggleButton> toggle;
  if (page != nullptr && SUCCEEDED(page->FindName(element.c_str(), &toggle)) && toggle) toggle->SetIsChecked(checked);
}

void SettingsView::SetContentText(const std::wstring& element, const std::wstring& text) {
  IXRFrameworkElement* page = GetRoot();
  XRPtr<IXRContentControl> control;
  if (page != nullptr && SUCCEEDED(page->FindName(element.c_str(), &control)) && control) {
    control->SetContentText(text.c_str());
  }
}

// Also works before init, when the pointers are still null.
void SettingsView::closeDropDowns() {
  for (MMI::CustomCombo* combo : {language, keyboard, category, sound}) {
    if (combo != nullptr) combo->setOpen(false);
  }
}

HRESULT SettingsView::onUndo(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Closed first, because undoing can reload the texts and refill the keyboard and category lists,
  // which should not happen under an open list.
  closeDropDowns();
  logic->undoChanges();
  return 0;
}
HRESULT SettingsView::onSave(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // No list should stay open beneath the confirmation that saveChanges brings up.
  closeDropDowns();
  logic->saveChanges();
  return 0;
}
HRESULT SettingsView::pointChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic->decimalSelected(true);
  return 0;
}
HRESULT SettingsView::commaChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic->decimalSelected(false);
  return 0;
}
// The view does not know which category is meant; the logic applies the value to its
// currentCategory.
HRESULT SettingsView::muteChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic->muteChanged(true);
  return 0;
}
HRESULT SettingsView::muteUnchecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic->muteChanged(false);
  return 0;
}

}  // namespace settings
