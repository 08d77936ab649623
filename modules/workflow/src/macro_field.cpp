// MacroField: editing one field of a reply form by type, the choice list
// and the end of an edit.
#include "macro_field.h"

#include <modules/module_text.h>

#include <panelcore/model.h>

#include <cwchar>

namespace MMI {

namespace {

// Edits one reply-form field in a control that shows either a text box with a keyboard or a list
// of choices. initControl has to succeed first, as it looks up the elements and creates the click
// delegates. editField then works on its own copy of the value, prepares the box and panel by
// field type and keeps the callback; editedValue holds the copy while the user works. OK parses
// the box's text, stores the result in the shared values and calls back with 1, while Cancel calls
// back with 0 and stores nothing.
constexpr HRESULT kNotDone = static_cast<HRESULT>(0x80004005);
constexpr XRColor kEntryColour = 0x50C85050;
constexpr XRColor kSelectedColour = 0xAF1E1E75;
constexpr int kEntryIndent = 68;  // the list column's start, to the right of the editor's edge
constexpr EventType kEventWarning = static_cast<EventType>(2);

// Values other than 1 and 2 align left.
XRTextAlignment AlignmentOf(uint8_t align) {
  if (align == 1) return XRTextAlignment_Center;
  if (align == 2) return XRTextAlignment_Right;
  return XRTextAlignment_Left;
}

// An index past the end falls back to the first mask: 4 in the four date masks gives "00-00-00".
// The list must not be empty.
const std::wstring& MaskOf(const std::vector<std::wstring>& masks, uint8_t index) {
  return index < masks.size() ? masks[index] : masks.front();
}

}  // namespace

// The position in each list is the format index carried in a field's decimals, so the order
// matters: date-and-time index 1 is "00-00 00:00" and index 9 is "00:00".
MacroField::MacroField()
    : BaseUI(L"MacroField"),
      dateMasks{L"00-00-00", L"00-00", L"00/00/00", L"00/00"},
      timeMasks{L"00:00:00", L"00:00"},
      dateTimeMasks{L"00-00-00 00:00:00", L"00-00 00:00", L"00/00/00 00:00:00", L"00/00 00:00", L"00-00-00",
                    L"00-00", L"00/00/00", L"00/00", L"00:00:00", L"00:00"} {}

MacroField::~MacroField() = default;

HRESULT MacroField::initControl(IMacroField* control) {
  HRESULT hr = AttachRoot(control, application, root);
  if (FAILED(hr)) return hr;
  // The keyboard holds the layout grid, not the control: a reference to
  // the control itself would keep it alive for ever.
  XRPtr<IXRFrameworkElement> layout;
  hr = root->FindName(L"LayoutRoot", &layout);
  // A lookup can succeed and still yield no element; that case is turned into E_FAIL so the caller
  // sees a failure.
  if (FAILED(hr) || !layout) return FAILED(hr) ? hr : E_FAIL;
  keyboard = std::make_unique<KeyBoard>(layout, this);
  keyboard->setUiElements(L"pnlKeyboard", L"digits1", L"");
  keyboard->attachTextBox(L"txtEdit");
  setBitmap(L"\\btnCancel.png", L"pbCancel", L"");
  setBitmap(L"\\btnOk.png", L"pbOK", L"");
  hr = root->FindName(L"lbSelection", &selection);
  if (FAILED(hr) || !selection) return FAILED(hr) ? hr : E_FAIL;
  // The delegates must exist before they are attached: two go to the buttons below, and
  // entryDelegate goes to each choice that addEntry creates.
  hr = CreateDelegate(this, &MacroField::entryClicked, &entryDelegate);
  if (SUCCEEDED(hr)) hr = CreateDelegate(this, &MacroField::okClicked, &okDelegate);
  if (SUCCEEDED(hr)) hr = CreateDelegate(this, &MacroField::cancelClicked, &cancelDelegate);
  if (FAILED(hr)) return hr;
  AddOnClickHandler(L"pbOK", okDelegate);
  AddOnClickHandler(L"pbCancel", cancelDelegate);
  // The collection that buildChoices fills; without it addEntry fails.
  return selection->GetChildren(&entries);
}

HRESULT MacroField::editField(std::shared_ptr<const MacroTextDefinition> definition, MacroFieldValue value,
                              std::shared_ptr<MacroFieldValues> target, void* owner, MacroEditCallback done) {
  // Set before the first early return, so these already belong to the new edit even if preparing
  // the box fails.
  callback = done;
  context = owner;
  values = std::move(target);
  MacroDefinitionStore::getInstance()->formatFieldValue(definition.get(), value);
  if (root == nullptr) return E_FAIL;
  XRPtr<IXRTextBox> box;
  const HRESULT found = root->FindName(L"txtEdit", &box);
  if (FAILED(found) || !box) return FAILED(found) ? found : E_FAIL;
  const MacroFieldDefinition& field = value.definition;
  box->SetText(value.text.c_str());
  box->SetWidth(static_cast<float>(value.width));
  const XRThickness margin{static_cast<float>(value.x), 0, 0, 0};
  box->SetMargin(&margin);
  box->SetSelectionStart(static_cast<int>(value.text.size()));
  box->SetTextAlignment(AlignmentOf(field.align));
  box->SetHorizontalAlignment(XRHorizontalAlignment_Left);
  // One edit's limit never carries over to the next.
  box->SetMaxLength(0);

  // The caption is the first segment of the text line the field stands on, and stays empty when
  // the line is out of range or has no segments.
  std::wstring caption;
  if (definition != nullptr && value.line >= 0 && static_cast<size_t>(value.line) < definition->lines.size() &&
      !definition->lines[static_cast<size_t>(value.line)].empty())
    caption = definition->lines[static_cast<size_t>(value.line)].front().text;
  setTextBlockText(L"lblEdit", caption);

  // Must precede buildChoices, which takes the choices from texts; finishOk later parses against
  // the same texts. The shared ownership keeps them alive for the whole edit.
  texts = definition;
  std::wstring layout = L"digits1";
  std::wstring mask;
  switch (field.type) {
    case MACRO_FIELD_NUMBER:
      break;
    case MACRO_FIELD_TEXT:
      layout = model->getKeyboard();
      // For a text field the maximum is a number of characters, not a value.
      box->SetMaxLength(field.maximum);
      break;
    case MACRO_FIELD_DATE:
      mask = MaskOf(dateMasks, field.decimals);
      break;
    case MACRO_FIELD_TIME:
      mask = MaskOf(timeMasks, field.decimals);
      break;
    case MACRO_FIELD_DATETIME:
      mask = MaskOf(dateTimeMasks, field.decimals);
      break;
    case MACRO_FIELD_CHOICE: {
      // An empty layout means "no keyboard" and makes the selection panel visible below.
      layout.clear();
      const HRESULT built = buildChoices(value);
      if (FAILED(built)) return built;
      break;
    }
    case MACRO_FIELD_CHECK:
      // A check field needs no editor: the value is stored as passed in and reported as accepted
      // at once. The kNotDone result follows although the callback has already run.
      store(value);
      if (callback != nullptr) callback(context, 1, value);
      return kNotDone;
    default:
      return kNotDone;
  }
  setVisibility(L"pnlSelect", layout.empty());
  setVisibility(L"pnlKeyboard", !layout.empty());
  HRESULT hr = 0;
  if (!layout.empty()) hr = keyboard->setUiElements(layout, mask);
  // A choice is left out because buildChoices has already set editedValue, and selectEntry has put
  // the selected code in it; copying value here would undo that.
  if (field.type != MACRO_FIELD_CHOICE) editedValue = value;
  return hr;
}

HRESULT MacroField::buildChoices(MacroFieldValue& value) {
  if (entries) entries->Clear();
  // The old entries are gone, so selectEntry must not recolour one of the new ones as the previous
  // selection.
  selectedEntry = -1;
  MacroFieldDefinition& field = value.definition;
  const int count = texts != nullptr ? static_cast<int>(texts->fieldTexts.size()) : 0;
  const int number = texts != nullptr ? texts->number : 0;
  const int version = texts != nullptr ? texts->version : 0;
  // For a choice, minimum is the 1-based position of the first text and maximum the number of
  // texts, so 3 and 4 mean texts 3 to 6.
  if (field.minimum < 1) {
    model->AddEvent(kEventWarning, L"MacroField", L"Invalid minimum %d in field %d macro %d.%d", field.minimum,
                    field.id, number, version);
    field.minimum = 1;
  }
  // The sum is made in 64 bits so that large limits can't overflow. With 5 texts, minimum 3 and
  // maximum 4 reach 6, so maximum becomes 5 - 3 + 1 = 3. Without texts it drops to 0 or below and
  // the loop never touches them.
  if (static_cast<int64_t>(field.maximum) + field.minimum - 1 > count) {
    model->AddEvent(kEventWarning, L"MacroField", L"Invalid maximum %d in field %d macro %d.%d", field.maximum,
                    field.id, number, version);
    field.maximum = count - field.minimum + 1;
  }
  // The kept value carries the corrections; the selections change its number.
  editedValue = value;
  // A blank entry with code 0 comes first and lets the user choose nothing. It shifts the real
  // choices to positions from 1.
  HRESULT hr = addEntry(L"", 0, value);
  if (FAILED(hr)) return hr;
  int selected = 0;
  for (int k = field.minimum; k <= field.minimum + field.maximum - 1; ++k) {
    const MacroFieldText& entry = texts->fieldTexts[static_cast<size_t>(k - 1)];
    hr = addEntry(entry.text, entry.code, value);
    if (FAILED(hr)) return hr;
    // Without a match the blank entry stays selected; if several texts share the code, the last
    // one wins.
    if (entry.code == value.number) selected = k - field.minimum + 1;
  }
  selectEntry(selected);
  return 0;
}

HRESULT MacroField::addEntry(const std::wstring& text, int32_t code, const MacroFieldValue& value) {
  XRPtr<IXRTextBox> box;
  const HRESULT hr = createTextBox(box);
  if (FAILED(hr)) return hr;
  box->SetText(text.c_str());
  box->AddMouseLeftButtonDownEventHandler(entryDelegate);
  box->SetWidth(static_cast<float>(value.width));
  box->SetTextAlignment(AlignmentOf(value.definition.align));
  // The code travels as a decimal string in the tag, from which selectEntry reads it back.
  box->SetTag(IntToWideString(code).c_str());
  const XRThickness margin{static_cast<float>(value.x - kEntryIndent), 2, 0, 2};
  box->SetMargin(&margin);
  return entries ? entries->Add(box, nullptr) : E_FAIL;
}

void MacroField::colourEntry(int position, XRColor colour) {
  XRPtr<IXRTextBox> entry;
  if (!entries || FAILED(entries->GetItem(position, &entry)) || !entry) return;
  XRPtr<IXRSolidColorBrush> brush;
  if (FAILED(application->CreateObject(&brush)) || !brush) return;
  brush->SetColor(colour);
  entry->SetBackground(brush);
}

void MacroField::selectEntry(int position) {
  if (selectedEntry >= 0) colourEntry(selectedEntry, kEntryColour);
  selectedEntry = position;
  // Nothing is selected: the old entry has lost its colour, but editedValue and the text box keep
  // their contents.
  if (position < 0) return;
  colourEntry(position, kSelectedColour);
  XRPtr<IXRTextBox> entry;
  if (!entries || FAILED(entries->GetItem(position, &entry)) || !entry) return;
  std::wstring text;
  entry->AddRef();  // GetTextBoxText releases the reference it is handed
  GetTextBoxText(entry, text);
  // finishOk reads its text from this box, even for a choice.
  setTextBoxText(L"txtEdit", text);
  IXRFrameworkElement* element = entry;
  element->AddRef();  // GetElementTag releases the reference it is handed
  editedValue.number = static_cast<int32_t>(std::wcstol(GetElementTag(element).c_str(), nullptr, 10));
}

HRESULT MacroField::entryClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  XRPtr<IXRUIElement> element;
  if (sender == nullptr || !entries ||
      FAILED(sender->QueryInterface(IID_IXRUIElement, reinterpret_cast<void**>(&element))))
    return 0;
  // Stays -1 if the element isn't found, which selectEntry treats as no selection.
  int index = -1;
  entries->IndexOf(element, &index);
  selectEntry(index);
  return 0;
}

void MacroField::store(const MacroFieldValue& value) {
  MacroFieldValue held;
  // Replaces only a field the set already holds; a field that is missing from it is not added.
  if (values != nullptr && values->get(value.definition.id, held)) values->set(value.definition.id, value);
}

LONG MacroField::finishOk() {
  MacroFieldValue value = editedValue;
  getTextBoxText(L"txtEdit", value.text);
  // Parsing works on a copy. A refusal returns without the callback, so the edit stays open and
  // the shared values are unchanged.
  if (!MacroDefinitionStore::getInstance()->parseFieldValue(texts.get(), value)) {
    // Refused: the nearest limit is kept for a later Cancel.
    editedValue.number = value.number;
    editedValue.text = value.text;
    return 0;
  }
  store(value);
  return callback != nullptr ? callback(context, 1, value) : 0;
}

// The caller receives editedValue, including a limit kept by a refused OK, but the shared values
// are not written.
LONG MacroField::finishCancel() { return callback != nullptr ? callback(context, 0, editedValue) : 0; }

LONG MacroField::onSign() {
  if (root == nullptr) return 0;
  root->AddRef();  // released by the helper
  ToggleNamedTextBoxSign(L"txtEdit", root);
  return 0;
}

HRESULT MacroField::okClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  finishOk();
  return 0;
}

HRESULT MacroField::cancelClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  finishCancel();
  return 0;
}

}  // namespace MMI
