// The settings logic: the choice lists, the edited copy, saving and leaving.
#include "settings.h"

#include <modules/module_text.h>

#include <panelcore/keyboard.h>
#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <platform/files.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <map>

namespace settings {

namespace {

constexpr MMI::STATE kSettingsChangedOutside = static_cast<MMI::STATE>(0x10000);
constexpr wchar_t kPopupIcon[] = L"\\popupSettings.png";

// Empty parts are kept and the result has at least one element, even for empty text, so callers
// may read parts[0] unchecked. "a,,b" gives "a", "" and "b".
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Calls found(file name) for every file matching the pattern.
void ForEachFile(const std::wstring& pattern, const std::function<void(const std::wstring&)>& found) {
  // The callback gets the bare name without its folder. When nothing matches, it is not called at
  // all.
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    found(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

std::vector<std::wstring> Names(const std::vector<SettingsChoice>& choices) {
  std::vector<std::wstring> names;
  for (const SettingsChoice& choice : choices) names.push_back(choice.name);
  return names;
}

// Compares values exactly, including case, and returns -1 when there is no match. refreshPage then
// leaves the selection as it is, while refreshSound passes the -1 on.
int IndexOfValue(const std::vector<SettingsChoice>& choices, const std::wstring& value) {
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].value == value) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<std::wstring> readListPart(const MMI::LanguageResourceLoader& resources, const std::wstring& key,
                                       size_t part) {
  std::vector<std::wstring> out;
  // Dropping an item shifts the ones after it. With part 0 nothing is dropped, because Split
  // returns at least one part, so there the index stays the item's position in the text.
  for (const std::wstring& item : Split(resources.getText(key), L';')) {
    const std::vector<std::wstring> parts = Split(item, L',');
    if (part < parts.size()) out.push_back(parts[part]);
  }
  return out;
}

SettingsLogic::SettingsLogic(MMI::IMMIAppNotification* host)
    : BaseLogic(host), edited(std::make_unique<MMI::SettingsList>(false)) {
  ownView = new SettingsView(this);
  LoadForm(ownView, kTickMs);
}

// The logic owns the view, which holds a pointer back to it. Deleting it here, in the destructor
// body, happens while the logic's own members still exist.
SettingsLogic::~SettingsLogic() { delete ownView; }

// The language and sound lists must be filled before loadTexts, which ends in refreshPage and
// looks up the current choices in them. The keyboard list is built by loadTexts itself, as its
// names depend on the language.
void SettingsLogic::onInitialize() {
  buildLanguageList();
  ownView->setLanguageItems(Names(languages));
  buildSoundList();
  ownView->setSoundItems(Names(sounds));
  loadTexts();
}

// A change made elsewhere wins: unsaved edits on this page are dropped.
void SettingsLogic::onNewState(MMI::STATE bits) {
  if (HasFlag(bits, kSettingsChangedOutside)) revertChanges();
}

void SettingsLogic::buildLanguageList() {
  languages.clear();
  const std::wstring folder = model->GetResourcesFolderPath();
  // The map puts the languages in the order of their positions, whatever order the files are found
  // in. Of two files with the same position, the later one replaces the earlier.
  std::map<int32_t, SettingsChoice> byPosition;
  ForEachFile(folder + L"\\Settings*.resx", [&](const std::wstring& file) {
    if (file.size() < 11) return;
    // The code is the two characters after "Settings.", so "Settings.de.resx" gives "de".
    const std::wstring code = file.substr(9, 2);
    const MMI::LanguageResourceLoader resources(folder, L"Settings", code, L"");
    const std::vector<std::wstring> parts = Split(resources.getText(L"Language"), L',');
    if (parts.size() < 2) return;  // no position: not offered
    byPosition[_wtol(parts[1].c_str()) - 1] = {parts[0], code};
  });
  for (const auto& [position, choice] : byPosition) languages.push_back(choice);
}

void SettingsLogic::buildSoundList() {
  sounds.clear();
  scanSounds(L"\\Windows");
  scanSounds(model->GetSoundFolderPath());
  // The stable sort keeps equal names in scan order, those from \Windows first. Their values still
  // differ, because they hold the full path.
  std::stable_sort(sounds.begin(), sounds.end(),
                   [](const SettingsChoice& a, const SettingsChoice& b) { return a.name < b.name; });
}

void SettingsLogic::scanSounds(const std::wstring& folder) {
  ForEachFile(folder + L"\\*.wav", [&](const std::wstring& file) {
    // The size is unsigned, so taking 4 from a shorter name would wrap round.
    if (file.size() < 4) return;
    std::wstring name = file.substr(0, file.size() - 4);
    // Lower case makes the sort ignore case. The stored path keeps the file's own spelling, which
    // IndexOfValue needs.
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    sounds.push_back({name, folder + L"\\" + file});
  });
}

void SettingsLogic::loadTexts() {
  // Uses the language of the edited copy, so a newly picked language shows on the page before it
  // is saved.
  const MMI::LanguageResourceLoader resources(model->GetResourcesFolderPath(), L"Settings",
                                              edited->getLanguageCode(), L"Settings");
  ownView->translateView(resources);
  savedText = resources.getText(L"msgSaved");
  saveQuestionText = resources.getText(L"msgSaveQ");
  titleText = resources.getText(L"Name");
  // The index in this drop-down is used directly as the category number, so the text must list the
  // categories in that order.
  ownView->setCategoryItems(readListPart(resources, L"cbCategory", 0));
  // Only layouts with both exit keys; an item without a layout part is
  // skipped, so names and values stay paired.
  keyboards.clear();
  MMI::KeyBoard layouts(XRPtr<IXRFrameworkElement>(), nullptr);
  for (const std::wstring& item : Split(resources.getText(L"cbKeyboards"), L';')) {
    const std::vector<std::wstring> parts = Split(item, L',');
    if (parts.size() < 2) continue;
    if (layouts.containsExitButtons(parts[1])) keyboards.push_back({parts[0], parts[1]});
  }
  ownView->setKeyboardItems(Names(keyboards));
  refreshPage();
}

void SettingsLogic::refreshPage() {
  if (const int index = IndexOfValue(languages, edited->getLanguageCode()); index >= 0) {
    ownView->setLanguageIndex(index);
  }
  if (const int index = IndexOfValue(keyboards, edited->getKeyboard()); index >= 0) ownView->setKeyboardIndex(index);
  ownView->setDecimal(edited->getDecimal());
  // Has to come before refreshSound, which reads the sound and mute of currentCategory.
  currentCategory = 0;
  ownView->setCategoryIndex(0);
  refreshSound();
}

void SettingsLogic::refreshSound() {
  ownView->setSoundIndex(IndexOfValue(sounds, edited->getSound(currentCategory)));
  ownView->setMute(edited->getMuted(currentCategory));
}

// Only the edited copy and this page change; other modules hear of it in saveStep. loadTexts also
// takes the page back to the first category.
void SettingsLogic::languageSelected(int index) {
  if (index < 0 || static_cast<size_t>(index) >= languages.size()) return;
  edited->setLanguageCode(languages[static_cast<size_t>(index)].value);
  loadTexts();
}

void SettingsLogic::keyboardSelected(int index) {
  if (index < 0 || static_cast<size_t>(index) >= keyboards.size()) return;
  edited->setKeyboard(keyboards[static_cast<size_t>(index)].value);
}

void SettingsLogic::decimalSelected(bool point) {
  edited->setDecimal(point ? MMI::UDECIMAL_POINT : MMI::UDECIMAL_COMMA);
}

void SettingsLogic::categorySelected(int index) {
  if (index < 0 || index >= MMI::kWarningCategoryCount) return;
  // Moves first, because refreshSound reads it and soundSelected and muteChanged write to the
  // category it names.
  currentCategory = index;
  refreshSound();
  // A preview, muted or not.
  const std::wstring file = edited->getSound(currentCategory);
  if (!file.empty()) model->Sound(file);
}

void SettingsLogic::soundSelected(int index) {
  if (index < 0 || static_cast<size_t>(index) >= sounds.size()) return;
  edited->setSound(currentCategory, sounds[static_cast<size_t>(index)].value);
  const std::wstring file = edited->getSound(currentCategory);
  if (!file.empty()) model->Sound(file);
}

void SettingsLogic::muteChanged(bool muted) { edited->setMuted(currentCategory, muted); }

// Compares with a newly constructed list instead of keeping a "changed" flag, so setting a value
// back by hand counts as no change.
int SettingsLogic::changeBits() {
  MMI::SettingsList fresh(false);
  return fresh.getChangeState(edited.get());
}

void SettingsLogic::saveStep() {
  // Must be taken before saving; afterwards a fresh list would match the edited one and the bits
  // would be lost. The host is told last, so modules that reread find the new values.
  const int bits = changeBits();
  if (bits == 0) return;
  model->saveSettings(edited.get());
  if (host != nullptr) host->notifyNewState(static_cast<MMI::STATE>(bits));
}

// value1 and value2 are the answer codes that SettingsView::handleMessage tells apart. Without a
// host there is no question and so no answer.
void SettingsLogic::showSettingsPopup(const std::wstring& text, MMI::PostbagButtons buttons, DWORD value1,
                                      DWORD value2, int countdown) {
  if (host == nullptr) return;
  host->showPopup(MMI::SETTINGSID, static_cast<MMI::WarningMsgCategory>(4), static_cast<MMI::warningPriority>(0),
                  ownView->getHWND(), kPopupIcon, titleText, text, buttons, value1, value2, 0, countdown,
                  static_cast<MMI::PostbagUrgent>(0));
}

// The confirmation appears even when nothing had changed; its result code leads to leaveToStart.
void SettingsLogic::saveChanges() {
  saveStep();
  showSettingsPopup(savedText, static_cast<MMI::PostbagButtons>(0), SETTINGS_POPUP_SAVED_OK, 0, 5);
}

void SettingsLogic::revertChanges() {
  // Has to be read before reloadSettings overwrites the edited language. The texts are loaded
  // again only if the page was showing another language.
  const bool languageDiffered = edited->getLanguageCode() != model->getLanguageCode();
  edited->reloadSettings();
  if (languageDiffered) loadTexts();
  refreshPage();
}

void SettingsLogic::notifyAppChange(MMI::ModuleID module) {
  if (changeBits() == 0) {
    if (host != nullptr) host->notifyAppChange(module, 0);
    return;
  }
  // The answer arrives later through the view's handleMessage, so the target is kept for
  // saveAndLeave or discardAndLeave. Another request before then replaces it.
  pendingModule = module;
  showSettingsPopup(saveQuestionText, static_cast<MMI::PostbagButtons>(1), SETTINGS_POPUP_SAVE,
                    SETTINGS_POPUP_DISCARD, 0);
}

void SettingsLogic::saveAndLeave() {
  saveStep();
  if (host != nullptr) host->notifyAppChange(pendingModule, 0);
}

void SettingsLogic::discardAndLeave() {
  // Reverting first brings the kept copy and the page back to the saved values before the page is
  // left.
  revertChanges();
  if (host != nullptr) host->notifyAppChange(pendingModule, 0);
}

// Follows the save confirmation, where no module was asked for, so pendingModule is not used.
void SettingsLogic::leaveToStart() {
  if (host != nullptr) host->notifyAppChange(kStartModule, 0);
}

}  // namespace settings
