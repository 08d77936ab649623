// The settings module Settings (module 8): edits a private copy of the
// user settings (language, keyboard layout, decimal separator, sound and
// mute per warning category), saves it to the registry on request and
// hands the change bits to the home screen, which tells the other
// modules. Leaving the page with unsaved changes asks first.
//
// Threads: everything runs on the module's UI thread.
#pragma once

#include <modules/plugin_module.h>

#include <panelcore/custom_combo.h>
#include <panelcore/postbag_data.h>
#include <panelcore/settings_list.h>

#include <memory>
#include <string>
#include <vector>

namespace MMI {
class LanguageResourceLoader;
}

namespace settings {

constexpr DWORD SETTINGS_POPUP_SAVE = 0x18000005;
constexpr DWORD SETTINGS_POPUP_DISCARD = 0x18000006;
constexpr DWORD SETTINGS_POPUP_SAVED_OK = 0x18000007;
// Asks the home screen for its start module.
constexpr MMI::ModuleID kStartModule = static_cast<MMI::ModuleID>(16);
constexpr int kTickMs = 1000;

struct SettingsChoice {
  std::wstring name;   // shown in the drop-down
  std::wstring value;  // stored in the settings
};

// What the page asks of the logic.
class ISettingsLogic {
 public:
  virtual ~ISettingsLogic() = default;
  virtual void undoChanges() = 0;
  virtual void saveChanges() = 0;
  virtual void languageSelected(int index) = 0;
  virtual void keyboardSelected(int index) = 0;
  virtual void decimalSelected(bool point) = 0;
  virtual void categorySelected(int index) = 0;
  virtual void soundSelected(int index) = 0;
  virtual void muteChanged(bool muted) = 0;
  virtual void saveAndLeave() = 0;
  virtual void discardAndLeave() = 0;
  virtual void leaveToStart() = 0;
};

// The parts `part` of the items of a ";"-separated list of ","-separated
// items; an item without that part is skipped.
std::vector<std::wstring> readListPart(const MMI::LanguageResourceLoader& resources, const std::wstring& key,
                                       size_t part);

class SettingsView;

class SettingsLogic : public MMI::BaseLogic, public ISettingsLogic {
 public:
  explicit SettingsLogic(MMI::IMMIAppNotification* host);
  ~SettingsLogic() override;

  // Leaving the page: at once without changes, else after the question.
  void notifyAppChange(MMI::ModuleID module) override;
  // Fails, so that the common translation leaves the page to loadTexts.
  LONG translateView(const MMI::LanguageResourceLoader&) override { return E_FAIL; }
  void onTimerExpired() override {}
  void onNewState(MMI::STATE bits) override;
  void onInitialize() override;

  void undoChanges() override { revertChanges(); }
  void saveChanges() override;
  void languageSelected(int index) override;
  void keyboardSelected(int index) override;
  void decimalSelected(bool point) override;
  void categorySelected(int index) override;
  void soundSelected(int index) override;
  void muteChanged(bool muted) override;
  void saveAndLeave() override;
  void discardAndLeave() override;
  void leaveToStart() override;

  const std::vector<SettingsChoice>& languageChoices() const { return languages; }
  const std::vector<SettingsChoice>& keyboardChoices() const { return keyboards; }
  const std::vector<SettingsChoice>& soundChoices() const { return sounds; }

 private:
  void buildLanguageList();
  void buildSoundList();
  void scanSounds(const std::wstring& folder);
  void loadTexts();
  void refreshPage();
  void refreshSound();
  void revertChanges();
  // Writes `edited` when it differs from the registry and broadcasts the
  // change bits.
  void saveStep();
  int changeBits();
  void showSettingsPopup(const std::wstring& text, MMI::PostbagButtons buttons, DWORD value1, DWORD value2,
                         int countdown);

  SettingsView* ownView;
  std::unique_ptr<MMI::SettingsList> edited;
  std::wstring savedText;
  std::wstring saveQuestionText;
  std::wstring titleText;
  MMI::ModuleID pendingModule = MMI::NOMODULEID;
  std::vector<SettingsChoice> languages;
  std::vector<SettingsChoice> keyboards;
  int32_t currentCategory = 0;
  std::vector<SettingsChoice> sounds;
};

class SettingsView : public MMI::BaseView, public MMI::CustomComboObserver {
 public:
  explicit SettingsView(SettingsLogic* logic);
  ~SettingsView() override;

  LONG init() override;
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void itemSelected(const MMI::CustomCombo* combo, int index) override;

  void setLanguageItems(const std::vector<std::wstring>& items) { setItems(language, items); }
  void setLanguageIndex(int index) { setIndex(language, index); }
  void setKeyboardItems(const std::vector<std::wstring>& items) { setItems(keyboard, items); }
  void setKeyboardIndex(int index) { setIndex(keyboard, index); }
  void setCategoryItems(const std::vector<std::wstring>& items) { setItems(category, items); }
  void setCategoryIndex(int index) { setIndex(category, index); }
  void setSoundItems(const std::vector<std::wstring>& items) { setItems(sound, items); }
  void setSoundIndex(int index) { setIndex(sound, index); }
  void setDecimal(MMI::UDecimal decimal);
  void setMute(bool muted);

 private:
  static void setItems(MMI::CustomCombo* combo, const std::vector<std::wstring>& items) {
    if (combo != nullptr) combo->setItems(items);
  }
  static void setIndex(MMI::CustomCombo* combo, int index) {
    if (combo != nullptr) combo->setSelectedIndex(index);
  }
  void SetToggleChecked(const std::wstring& element, bool checked);
  void SetContentText(const std::wstring& element, const std::wstring& text);
  void closeDropDowns();
  HRESULT onUndo(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onSave(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT pointChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT commaChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT muteChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT muteUnchecked(IXRDependencyObject*, XRMouseButtonEventArgs*);

  ISettingsLogic* logic;
  const std::wstring radioGroup = L"pointComma";
  MMI::CustomCombo* category = nullptr;
  MMI::CustomCombo* sound = nullptr;
  MMI::CustomCombo* language = nullptr;
  MMI::CustomCombo* keyboard = nullptr;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> handlers[6];
};

class SettingsApp : public PluginModule<SettingsApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override;
};

}  // namespace settings
