// The keyboard's presses: the attached box, the input mask and the keys'
// handlers. The layout and the keys are in keyboard.cpp.
#include <panelcore/keyboard.h>

#include <panelcore/model.h>

#include <algorithm>

#include "keyboard_internal.h"
#include "ui_helper.h"

namespace MMI {

namespace {

// Characters of a mask that take typed input; any other character is a literal. The mask "00:00"
// therefore gives maskPositions 1, 1, 0, 1, 1.
constexpr wchar_t kInputCodes[] = L"09AZ.*";
constexpr wchar_t kEscape = L'\\';
// Clicks go through Model::Sound with this category, so muting that category in the settings
// silences them.
constexpr WarningMsgCategory kClickCategory = WarningMsgCategory(1);

}  // namespace

// ---- the attached box ----

std::wstring KeyBoard::boxText() const {
  if (textBox) return UIHelper::getTextBoxText(textBox.Get());
  if (passwordBox) return UIHelper::getTextBoxText(passwordBox.Get());
  return {};
}

// attachTextBox leaves at most one of the two boxes set, so the text reaches one box or none.
void KeyBoard::setBoxText(const std::wstring& text) {
  if (textBox) textBox->SetText(text.c_str());
  if (passwordBox) passwordBox->SetPassword(text.c_str());
}

// A password box's caret is always at its end.
int KeyBoard::caret() const {
  int position = 0;
  if (textBox) textBox->GetSelectionStart(&position);
  if (passwordBox) position = static_cast<int>(boxText().size());
  return position;
}

void KeyBoard::setCaret(int position) {
  if (textBox) textBox->SetSelectionStart(position);
}

// Without a box the answer is 0, which characterPressed takes as no limit.
int KeyBoard::maxLength() const {
  int length = 0;
  if (textBox) textBox->GetMaxLength(&length);
  if (passwordBox) passwordBox->GetMaxLength(&length);
  return length;
}

// The element is tried as a text box first and as a password box second. A failed try releases its
// pointer, because the other methods choose the box by which pointer is set.
LONG KeyBoard::attachTextBox(const wchar_t* name) {
  textBoxName = name ? name : L"";
  textBox.Release();
  passwordBox.Release();
  if (!root || !name) return E_FAIL;
  if (SUCCEEDED(root->FindName(name, &textBox)) && textBox) return S_OK;
  textBox.Release();
  if (SUCCEEDED(root->FindName(name, &passwordBox)) && passwordBox) return S_OK;
  passwordBox.Release();
  return E_FAIL;
}

// ---- the mask ----

bool KeyBoard::masked() const { return !maskPositions.empty(); }

// A position beyond the mask takes input.
bool KeyBoard::isInputPosition(int position) const {
  // The position must not be negative, since it becomes an index; the callers start from 0 or
  // above.
  return position >= static_cast<int>(maskPositions.size()) || maskPositions[static_cast<size_t>(position)] > 0;
}

// In a text box five characters long with the mask "00:00", position 2 is the colon and gives 3.
// When no input position is left the limit is the answer, so the caret rests behind the text.
int KeyBoard::nextInputPosition(int position) const {
  if (!masked()) return position;
  const int limit = maxLength();
  if (position > limit) return position;
  for (int i = std::max(position, 0); i < limit; ++i) {
    if (isInputPosition(i)) return i;
  }
  return limit;
}

// With the mask "00:00", position 3 steps over the colon at 2 and gives 1. If only literals lie
// before it, the position comes back unchanged.
int KeyBoard::previousInputPosition(int position) const {
  const int before = position - 1;
  if (before < 0) return position;
  if (!masked()) return before;
  for (int i = before; i >= 0; --i) {
    if (isInputPosition(i)) return i;
  }
  return position;
}

// The box shows the mask's literals and blanks for its input positions,
// keeping what the box held at input positions.
void KeyBoard::applyMask() {
  // Each pass adds one character to display and one entry to maskPositions. The two share their
  // indexes only if maskPositions is empty on entry.
  std::wstring display;
  for (size_t i = 0; i < mask.size(); ++i) {
    const wchar_t code = mask[i];
    if (std::wstring_view(kInputCodes).find(code) != std::wstring_view::npos) {
      display += L' ';
      maskPositions.push_back(1);
      continue;
    }
    // A closing single backslash stands for itself.
    if (code == kEscape && i + 1 < mask.size()) ++i;
    // After an escape, i already stands on the escaped character, so "\0" shows a literal 0
    // instead of opening an input position.
    display += mask[i];
    maskPositions.push_back(0);
  }
  // The length counts shown characters, not mask characters: the mask "\A-00" has five characters
  // but fills four places.
  if (textBox) textBox->SetMaxLength(static_cast<int>(maskPositions.size()));
  const std::wstring current = boxText();
  // A box holding "12345" under the mask "00:00" becomes "12:45": the 3 stood where the colon
  // belongs and is dropped.
  for (size_t i = 0; i < current.size() && i < display.size(); ++i) {
    if (maskPositions[i] > 0) display[i] = current[i];
  }
  setBoxText(display);
  setCaret(nextInputPosition(0));
}

// ---- presses ----

void KeyBoard::colourKey(IXRDependencyObject* sender, XRColor colour) {
  XRPtr<IXRPanel> key;
  if (!sender || FAILED(sender->QueryInterface(IID_IXRPanel, reinterpret_cast<void**>(&key)))) return;
  key->SetBackground(UIHelper::createSolidBrush(application, colour));
}

HRESULT KeyBoard::keyPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  colourKey(sender, keyboard::kPressedColour);
  Model::getInstance()->Sound(clickSound, kClickCategory);
  return S_OK;
}

HRESULT KeyBoard::keyReleased(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  colourKey(sender, keyboard::kKeyColour);
  return S_OK;
}

// A press that slides off the key may end without a release on it, so leaving restores the resting
// colour too.
HRESULT KeyBoard::keyLeft(IXRDependencyObject* sender, XRMouseEventArgs*) {
  colourKey(sender, keyboard::kKeyColour);
  return S_OK;
}

// The key's tag holds the text it types. The handler reads the box, changes a copy of its text at
// the caret, then writes back the text and the new caret.
HRESULT KeyBoard::characterPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  colourKey(sender, keyboard::kPressedColour);
  XRPtr<IXRFrameworkElement> key;
  if (sender) sender->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&key));
  const std::wstring character = UIHelper::getTag(key);
  if (character.empty()) return S_OK;  // a blank key of a short page

  std::wstring text = boxText();
  int position = std::clamp(caret(), 0, static_cast<int>(text.size()));
  if (masked() && position < static_cast<int>(maskPositions.size()) && !isInputPosition(position)) {
    position = nextInputPosition(position);
  }
  const int limit = maxLength();
  if (limit == 0 || position < limit) {
    const size_t at = static_cast<size_t>(position);
    // Under a mask the character overwrites, so the literals keep their places: "1 :  " with the
    // caret at 1 and the key 5 becomes "15:  ", and the caret jumps over the colon to 3.
    if (!masked() || at >= text.size()) {
      text.insert(std::min(at, text.size()), character);
    } else {
      text.replace(at, 1, character);
    }
  }
  // A refused press still writes the text back and moves the caret.
  setBoxText(text);
  setCaret(nextInputPosition(position + 1));
  return S_OK;
}

HRESULT KeyBoard::erasePressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  std::wstring text = boxText();
  const int position = previousInputPosition(caret());
  const size_t at = static_cast<size_t>(std::max(position, 0));
  if (at < text.size()) {
    // A masked box keeps its length, so the character becomes a blank: "12:45" with the caret at 3
    // becomes "1 :45" with the caret at 1. An unmasked "abc" with the caret at 3 becomes "ab".
    if (masked()) {
      text[at] = L' ';
    } else {
      text.erase(at, 1);
    }
  }
  setBoxText(text);
  setCaret(position);
  return S_OK;
}

HRESULT KeyBoard::nextPagePressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The page after the last one is the first; with a single page the number stays 0.
  if (++currentPage >= pageCount) currentPage = 0;
  if (grid && application && layoutResources) placeCharacterKeys();
  return S_OK;
}

HRESULT KeyBoard::okPressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (callback) callback->onOK();
  return S_OK;
}

HRESULT KeyBoard::cancelPressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (callback) callback->onCancel();
  return S_OK;
}

HRESULT KeyBoard::signPressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (callback) callback->onSign();
  return S_OK;
}

HRESULT KeyBoard::enterPressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (callback) callback->onEnter();
  return S_OK;
}

}  // namespace MMI
