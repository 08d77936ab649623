// MacroView: the rows of a form, its static texts and its field elements.
#include "macro_view.h"

#include <modules/module_text.h>

#include <panelcore/model.h>
#include <platform/format.h>

namespace MMI {

namespace {

constexpr float kRowHeight = 45.0f;
constexpr float kRowMargin = 2.0f;
constexpr HRESULT kNotDone = static_cast<HRESULT>(0x80004005);

XRTextAlignment AlignmentOf(uint8_t align) {
  if (align == 1) return XRTextAlignment_Center;
  if (align == 2) return XRTextAlignment_Right;
  return XRTextAlignment_Left;
}

// The picture with the 0 in its name is the one for a set check.
const wchar_t* CheckPicture(bool on) { return on ? L"\\iconCheck0.png" : L"\\iconCheck.png"; }

}  // namespace

MacroView::MacroView() : BaseUI(L"MacroView") {}

MacroView::~MacroView() = default;

// The delegate must exist before the first showMacro, since addField attaches it to every field
// that can be tapped.
HRESULT MacroView::initControl(IMacroView* control) {
  const HRESULT hr = AttachRoot(control, application, root);
  if (FAILED(hr)) return hr;
  return CreateDelegate(this, &MacroView::fieldTapped, &tapDelegate);
}

// Works in two passes: each line of the texts becomes a row, then each field is put into the row
// its position names. Without texts the form stays empty, without values only the static texts
// appear.
HRESULT MacroView::showMacro(const MacroTextDefinition* texts, const MacroFieldValues* values, void* owner,
                             MacroTapCallback tapped) {
  callback = tapped;
  context = owner;
  // Names from the former form must go first, or addField would refuse new fields with the same
  // id.
  fieldsByName.clear();
  if (root == nullptr) return E_FAIL;
  XRPtr<IXRStackPanel> panel;
  HRESULT hr = root->FindName(L"pnlView", &panel);
  // A successful search can still return no panel, so the pointer is tested as well.
  if (FAILED(hr) || !panel) return FAILED(hr) ? hr : E_FAIL;
  XRPtr<IXRUIElementCollection> rows;
  hr = panel->GetChildren(&rows);
  if (FAILED(hr)) return hr;
  rows->Clear();
  if (texts == nullptr) return 0;

  int counter = 0;
  for (const auto& line : texts->lines) {
    XRPtr<IXRGrid> row;
    hr = application->CreateObject(&row);
    if (FAILED(hr)) return hr;
    const XRThickness margin{kRowMargin, kRowMargin, kRowMargin, kRowMargin};
    row->SetMargin(&margin);
    row->SetHeight(kRowHeight);
    XRPtr<IXRUIElementCollection> cells;
    hr = row->GetChildren(&cells);
    if (FAILED(hr)) return hr;
    // The counter runs on across the rows, so each text block gets its own name within the form.
    for (const MacroTextSegment& segment : line) addTextBlock(counter++, segment, cells);
    // A row is added for a line without segments too; the fields below find their row by line
    // number, so the two must stay equal.
    rows->Add(row, nullptr);
  }

  if (values == nullptr) return 0;
  for (const auto& [id, held] : values->values) {
    MacroFieldValue value = held;
    // Display mode 3 hides the field: it gets no element and no entry in fieldsByName, so
    // updateField does not reach it either.
    if (value.definition.displayMode == 3) continue;
    MacroFieldPosition position;
    if (!texts->getFieldPosition(id, position)) {
      model->AddLog(L"MacroView", L"No position definition for macro:%d field:%d", texts->number, id);
      continue;
    }
    value.x = position.x;
    value.line = position.line;
    value.width = position.width;
    XRPtr<IXRGrid> row;
    // A position outside the rows skips this one field and leaves the rest of the form intact.
    if (position.line < 0 || FAILED(rows->GetItem(position.line, &row)) || !row) continue;
    XRPtr<IXRUIElementCollection> cells;
    hr = row->GetChildren(&cells);
    if (FAILED(hr)) return hr;
    addField(value, texts, cells);
  }
  return 0;
}

void MacroView::addTextBlock(int counter, const MacroTextSegment& segment, IXRUIElementCollection* cells) {
  XRPtr<IXRTextBlock> block;
  if (FAILED(createTextBlock(block))) return;
  const XRThickness margin{static_cast<float>(segment.x + segment.width), 0, 0, 0};
  block->SetMargin(&margin);
  block->SetName(hu::ms_wformat(L"TextBlock%d", counter).c_str());
  block->SetText(segment.text.c_str());
  block->SetHorizontalAlignment(XRHorizontalAlignment_Left);
  block->SetTextWrapping(XRTextWrapping_NoWrap);
  cells->Add(block, nullptr);
}

// Builds a picture for a check and a text box for any other type. The element's name, such as
// Field12 for id 12, is the key that leads fieldTapped back to the value.
HRESULT MacroView::addField(MacroFieldValue value, const MacroTextDefinition* texts, IXRUIElementCollection* cells) {
  const std::wstring name = hu::ms_wformat(L"Field%d", value.definition.id);
  if (fieldsByName.count(name) != 0) return kNotDone;
  // This stored copy is what a tap hands to the owner. The formatting further down changes only
  // the local value.
  fieldsByName[name] = value;
  const XRThickness margin{static_cast<float>(value.x), 0, 0, 0};
  // Display mode 2 shows the field without a tap handler.
  const bool tappable = value.definition.displayMode != 2;
  if (value.definition.type == MACRO_FIELD_CHECK) {
    XRPtr<IXRImage> image;
    const HRESULT hr = application->CreateObject(&image);
    if (FAILED(hr)) return hr;
    image->SetStretch(XRStretch_None);
    image->SetMargin(&margin);
    image->SetWidth(static_cast<float>(value.width));
    image->SetHorizontalAlignment(XRHorizontalAlignment_Left);
    image->SetVerticalAlignment(XRVerticalAlignment_Center);
    image->SetName(name.c_str());
    if (tappable) image->AddMouseLeftButtonDownEventHandler(tapDelegate);
    const bool on = value.number > 0;
    checkStates[name] = on;
    setBitmap(CheckPicture(on), image, L"");
    return cells->Add(image, nullptr);
  }
  XRPtr<IXRTextBox> box;
  const HRESULT hr = createTextBox(box);
  if (FAILED(hr)) return hr;
  box->SetMargin(&margin);
  box->SetWidth(static_cast<float>(value.width));
  box->SetName(name.c_str());
  box->SetHorizontalAlignment(XRHorizontalAlignment_Left);
  box->SetTextWrapping(XRTextWrapping_NoWrap);
  if (tappable) box->AddMouseLeftButtonDownEventHandler(tapDelegate);
  MacroDefinitionStore::getInstance()->formatFieldValue(texts, value);
  box->SetText(value.text.c_str());
  box->SetTextAlignment(AlignmentOf(value.definition.align));
  return cells->Add(box, nullptr);
}

// Finds the tapped field by its element name, flips it first if it is a check, then passes a copy
// of the value to the owner and returns the owner's result. Without a callback a check does not
// flip.
HRESULT MacroView::fieldTapped(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  if (callback == nullptr) return kNotDone;
  if (sender == nullptr) return 0;
  sender->AddRef();  // GetElementName releases the reference it is handed
  const std::wstring name = GetElementName(sender);
  auto field = fieldsByName.find(name);
  if (field == fieldsByName.end()) return kNotDone;
  XRPtr<IXRImage> image;
  auto check = checkStates.find(name);
  // showMacro does not empty checkStates, so a name may remain from an earlier form where that id
  // was a check. Asking the element for its image interface tells a real check from a text box
  // with the same name.
  if (check != checkStates.end() && SUCCEEDED(sender->QueryInterface(IID_IXRImage, reinterpret_cast<void**>(&image))) &&
      image) {
    check->second = !check->second;
    setBitmap(CheckPicture(check->second), image, L"");
    // Number and text change together, so the owner gets 1 with "1" or 0 with "0".
    field->second.number = check->second ? 1 : 0;
    field->second.text = IntToWideString(field->second.number);
  }
  return callback(context, field->second);
}

// Ids are compared by their low byte, and the first match is the one updated. The text is shown as
// given, without formatting, so the caller must pass a finished text. The whole stored value is
// replaced, and the next tap reports the new one.
HRESULT MacroView::updateField(MacroFieldValue value) {
  for (auto& [name, shown] : fieldsByName) {
    if ((shown.definition.id & 0xFF) != (value.definition.id & 0xFF)) continue;
    setTextBoxText(name, value.text);
    shown = value;
    return 0;
  }
  return 0;
}

}  // namespace MMI
