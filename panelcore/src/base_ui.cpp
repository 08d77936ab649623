/*
 * Lets a view read and change the elements of its page by name. Most calls go through onElement,
 * which looks the name up below GetRoot, logs a miss, and otherwise runs a small lambda on the
 * typed element and hands back its HRESULT. A few text and password helpers instead pass the
 * looked-up pointer straight to UIHelper. The rest creates new elements or loads images, using the
 * application object fetched once in the constructor. No lookup succeeds before GetRoot has a root
 * element to give.
 */
#include <panelcore/base_ui.h>

#include <panelcore/model.h>

#include "ui_helper.h"

namespace MMI {

namespace {

// setInvisible writes exactly 0 or 1; the small margin keeps isInvisible from comparing floats for
// equality.
constexpr float kInvisibleBelow = 0.0001f;
constexpr wchar_t kFontFamily[] = L"Arial";

// New text elements.
constexpr XRColor kTextColour = 0xFFFFFFFF;
constexpr XRColor kTextBoxBackground = 0x50C85050;
constexpr float kTextFont = 26;

// Items of a combo box.
constexpr XRColor kComboItemColour = 0xFF000000;
constexpr float kComboItemHeight = 25;
constexpr float kComboItemFont = 20;

// Yields an empty pointer on failure, so users of the application member test the pointer instead
// of an HRESULT.
XRPtr<IXRApplication> ApplicationObject() {
  XRPtr<IXRApplication> application;
  if (FAILED(GetXRApplicationInstance(&application))) application.Release();
  return application;
}

// A new text block or text box, white and centred, wrapping its text: the
// HRESULT of making the brush when that fails, else of making the element.
template <class T>
HRESULT NewText(IXRApplication* application, XRPtr<T>& made) {
  // Starts as a failure, so that a missing brush is not returned as success should
  // createSolidBrush leave hr untouched.
  HRESULT hr = E_FAIL;
  XRPtr<IXRSolidColorBrush> white = UIHelper::createSolidBrush(application, kTextColour, &hr);
  if (!white) return hr;
  hr = application->CreateObject(&made);
  if (FAILED(hr)) return hr;
  // The results of the styling calls are not examined: success means that the element exists, not
  // that each style was accepted.
  made->SetVerticalAlignment(XRVerticalAlignment_Center);
  made->SetHorizontalAlignment(XRHorizontalAlignment_Center);
  made->SetFontSize(kTextFont);
  made->SetFontFamily(kFontFamily);
  made->SetForeground(white);
  made->SetTextWrapping(XRTextWrapping_Wrap);
  made->SetTextAlignment(XRTextAlignment_Center);
  return hr;
}

}  // namespace

BaseUI::BaseUI(std::wstring objectName)
    : application(ApplicationObject()), model(Model::getInstance()), name(std::move(objectName)) {}

BaseUI::BaseUI(const BaseUI& other) = default;
BaseUI& BaseUI::operator=(const BaseUI& other) = default;
BaseUI::~BaseUI() = default;

// The format must hold exactly one %s, since subject is the only argument passed for it.
void BaseUI::log(const wchar_t* format, const std::wstring& subject) { model->AddLog(name, format, subject.c_str()); }

// Answers an empty pointer both when there is no root and when the name cannot be found, so
// callers test only for null. Only the missing root is logged here; the message about the element
// is left to the caller.
template <class T>
XRPtr<T> BaseUI::findElement(const std::wstring& element) {
  XRPtr<T> found;
  IXRFrameworkElement* root = GetRoot();
  if (!root) {
    log(L"Can't get root element %s", element);
    return found;
  }
  if (FAILED(root->FindName(element.c_str(), &found))) found.Release();
  return found;
}

// Returns E_FAIL for a missing element, else exactly what call returns. A null failed switches off
// the second message, as in setComboBoxIndex, whose lambda logs the step that went wrong. The raw
// pointer given to call is kept alive by found only until this method returns, so a lambda must
// not store it.
template <class T, class Call>
LONG BaseUI::onElement(const std::wstring& element, const wchar_t* notFound, const wchar_t* failed, Call call) {
  XRPtr<T> found = findElement<T>(element);
  if (!found) {
    log(notFound, element);
    return E_FAIL;
  }
  const HRESULT hr = call(found.Get());
  if (FAILED(hr) && failed) log(failed, element);
  return hr;
}

// ---- visibility ----

LONG BaseUI::setVisibility(std::wstring element, bool visible) {
  // Collapsing takes the element out of the layout, so its neighbours may move. setInvisible
  // changes only the opacity, and the element keeps its place.
  return onElement<IXRFrameworkElement>(
      element, L"setVisibility can't find item %s", L"Can't set visibility %s", [&](IXRFrameworkElement* found) {
        return found->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
      });
}

// Looks at the opacity alone, so an element collapsed by setVisibility whose opacity is 1 gives
// false. A missing element counts as invisible; one whose opacity cannot be read does not.
bool BaseUI::isInvisible(const std::wstring& element) {
  XRPtr<IXRFrameworkElement> found = findElement<IXRFrameworkElement>(element);
  if (!found) return true;
  float opacity = 1;
  return SUCCEEDED(found->GetOpacity(&opacity)) && opacity < kInvisibleBelow;
}

LONG BaseUI::setInvisible(std::wstring element, bool invisible) {
  return onElement<IXRFrameworkElement>(
      element, L"setInVisibility can't find item %s", L"Can't set in visibility %s",
      [&](IXRFrameworkElement* found) { return found->SetOpacity(invisible ? 0.0f : 1.0f); });
}

// ---- texts ----

LONG BaseUI::setTextBoxText(std::wstring element, std::wstring text) {
  return onElement<IXRTextBox>(element, L"setTextBoxText can't find item %s", L"Can't set textbox text %s",
                               [&](IXRTextBox* box) { return box->SetText(text.c_str()); });
}

LONG BaseUI::setTextBoxTextColor(std::wstring element, ULONG colour) {
  return onElement<IXRTextBox>(element, L"setTextBoxTextColor can't find item %s", nullptr, [&](IXRTextBox* box) {
    HRESULT hr = E_FAIL;
    XRPtr<IXRSolidColorBrush> brush = UIHelper::createSolidBrush(application, colour, &hr);
    // Without a brush the old colour stays, and the caller gets the error from making the brush.
    return brush ? box->SetForeground(brush) : hr;
  });
}

// A failed lookup passes null on to UIHelper, and the result is S_OK either way, so it does not
// tell whether the element was found. The same holds for getTextBlockText, setTextBlockTextColor
// and getPassWord.
LONG BaseUI::getTextBoxText(std::wstring element, std::wstring& text) {
  text = UIHelper::getTextBoxText(findElement<IXRTextBox>(element).Get());
  return S_OK;
}

LONG BaseUI::setTextBlockText(std::wstring element, std::wstring text) {
  return onElement<IXRTextBlock>(element, L"setTextBlockText can't find item %s", L"Can't set textblock text %s",
                                 [&](IXRTextBlock* block) { return block->SetText(text.c_str()); });
}

LONG BaseUI::getTextBlockText(std::wstring element, std::wstring& text) {
  text = UIHelper::getTextBlockText(findElement<IXRTextBlock>(element).Get());
  return S_OK;
}

LONG BaseUI::setTextBlockTextColor(std::wstring element, ULONG colour) {
  UIHelper::setTextBlockForeground(findElement<IXRTextBlock>(element).Get(), application, colour);
  return S_OK;
}

LONG BaseUI::setPassWord(std::wstring element, std::wstring password) {
  return onElement<IXRPasswordBox>(element, L"setPassWord can't find item %s", L"Can't set password %s",
                                   [&](IXRPasswordBox* box) { return box->SetPassword(password.c_str()); });
}

LONG BaseUI::getPassWord(std::wstring element, std::wstring& password) {
  password = UIHelper::getTextBoxText(findElement<IXRPasswordBox>(element).Get());
  return S_OK;
}

// ---- input ----

LONG BaseUI::AddOnClickHandler(std::wstring element, IXRDelegate<XRMouseButtonEventArgs>* handler) {
  // The handler fires as soon as the left button goes down, not after a complete click. It is
  // attached to the element found now, so the page must already be loaded.
  return onElement<IXRUIElement>(
      element, L"AddOnClickHandler can't find item %s", L"Can't add eventhandler %s",
      [&](IXRUIElement* found) { return found->AddMouseLeftButtonDownEventHandler(handler); });
}

LONG BaseUI::setFocus(std::wstring element) {
  return onElement<IXRControl>(element, L"setFocus can't find item %s", L"Can't set focus %s", [](IXRControl* control) {
    // Receives whether the control took the focus. Only the HRESULT is returned, so success does
    // not prove that the control is focused.
    bool focused = false;
    return control->Focus(&focused);
  });
}

// ---- combo boxes ----

LONG BaseUI::setComboBoxIndex(std::wstring element, int index) {
  return onElement<IXRComboBox>(element, L"setComboBoxIndex can't find item %s", nullptr, [&](IXRComboBox* combo) {
    XRPtr<IXRItemCollection> items;
    HRESULT hr = combo->GetItems(&items);
    if (FAILED(hr)) {
      log(L"setComboBoxIndex can't get item collection %s", element);
      return hr;
    }
    int count = 0;
    hr = items->GetCount(&count);
    if (FAILED(hr)) {
      log(L"setComboBoxIndex can't get count of item collection %s", element);
      return hr;
    }
    // With three items, 0 to 2 are accepted while -1 and 3 are refused, so -1 cannot be used to
    // clear the selection.
    if (index < 0 || index >= count) return E_FAIL;  // no entry: the selection stays
    hr = combo->SetSelectedIndex(index);
    if (FAILED(hr)) log(L"Can't set combobox index %s", element);
    return hr;
  });
}

LONG BaseUI::setComboBoxOpen(std::wstring element, bool open) {
  return onElement<IXRComboBox>(element, L"setComboBoxOpen can't find item %s", L"Can't set combobox open %s",
                                [&](IXRComboBox* combo) { return combo->SetIsDropDownOpen(open); });
}

LONG BaseUI::clearComboBox(std::wstring element) {
  return onElement<IXRComboBox>(element, L"clearComboBox can't find item %s", nullptr, [&](IXRComboBox* combo) {
    XRPtr<IXRItemCollection> items;
    HRESULT hr = combo->GetItems(&items);
    if (FAILED(hr)) {
      log(L"clearComboBox can't get item collection %s", element);
      return hr;
    }
    // Removes the items only; the combo box itself stays on the page and can be filled again.
    hr = items->Clear();
    if (FAILED(hr)) log(L"Can't clear item collection %s", element);
    return hr;
  });
}

// Appends to what the combo box already holds; to replace the list, call clearComboBox first.
LONG BaseUI::fillComboBox(std::wstring element, std::vector<std::wstring> texts) {
  return onElement<IXRComboBox>(element, L"fillComboBox can't find item %s", nullptr, [&](IXRComboBox* combo) {
    XRPtr<IXRItemCollection> items;
    const HRESULT hr = combo->GetItems(&items);
    if (FAILED(hr)) {
      log(L"fillComboBox can't get item collection %s", element);
      return hr;
    }
    // One brush serves all the items. It is made before the loop, so a failure here leaves the
    // list unchanged.
    XRPtr<IXRSolidColorBrush> black = UIHelper::createSolidBrush(application, kComboItemColour, nullptr);
    if (!black) return E_FAIL;
    // Each item is added as soon as it is made, so if the third of four cannot be created, the
    // first two stay in the list although E_FAIL is returned.
    for (const std::wstring& text : texts) {
      XRPtr<IXRComboBoxItem> item;
      if (FAILED(application->CreateObject(&item))) return E_FAIL;  // stops at the first that cannot be made
      item->SetContentText(text.c_str());
      item->SetHeight(kComboItemHeight);
      item->SetForeground(black);
      item->SetFontSize(kComboItemFont);
      items->Add(item, nullptr);
    }
    return hr;
  });
}

// ---- bars ----

LONG BaseUI::setBarColor(std::wstring element, ULONG colour) {
  return onElement<IXRRectangle>(element, L"setBarColor can't find item %s", nullptr, [&](IXRRectangle* bar) {
    XRPtr<IXRSolidColorBrush> brush = UIHelper::createSolidBrush(application, colour, nullptr);
    // The brush is made without asking for its error code, so a failure comes back as plain E_FAIL
    // and the fill stays as it was.
    return brush ? bar->SetFill(brush) : E_FAIL;
  });
}

LONG BaseUI::getBarSize(std::wstring element, int* width) {
  return onElement<IXRFrameworkElement>(element, L"getBarSize can't find item %s", nullptr,
                                        [&](IXRFrameworkElement* bar) {
                                          // This is the width after layout, which can differ from
                                          // the one setBarSize asked for until the page has been
                                          // laid out again.
                                          float actual = 0;
                                          const HRESULT hr = bar->GetActualWidth(&actual);
                                          // Fractions are cut off, so 120.9 gives 120. On failure
                                          // *width keeps its old value, and a null width is
                                          // accepted.
                                          if (SUCCEEDED(hr) && width) *width = static_cast<int>(actual);
                                          return hr;
                                        });
}

LONG BaseUI::setBarSize(std::wstring element, int width) {
  return onElement<IXRRectangle>(element, L"setBarSize can't find item %s", nullptr,
                                 [&](IXRRectangle* bar) { return bar->SetWidth(static_cast<float>(width)); });
}

LONG BaseUI::getBarPosition(std::wstring element, int* x, int* y) {
  return onElement<IXRFrameworkElement>(element, L"getBarPosition can't find item %s", nullptr,
                                        [&](IXRFrameworkElement* bar) {
                                          float left = 0, top = 0;
                                          HRESULT hr = bar->GetActualLeft(&left);
                                          // Read only if the left edge could be read, so the
                                          // caller gets either both coordinates or neither.
                                          if (SUCCEEDED(hr)) hr = bar->GetActualTop(&top);
                                          // Both pointers are needed: if one is null, the other is
                                          // not written either, yet the result remains that of
                                          // reading the position.
                                          if (SUCCEEDED(hr) && x && y) {
                                            *x = static_cast<int>(left);
                                            *y = static_cast<int>(top);
                                          }
                                          return hr;
                                        });
}

LONG BaseUI::setBarPosition(std::wstring element, int x, int y) {
  return onElement<IXRFrameworkElement>(element, L"setBarPosition can't find item %s", nullptr,
                                        [&](IXRFrameworkElement* bar) {
                                          // The position is expressed as a margin. The current one
                                          // is read first because its bottom value is to be kept:
                                          // for x 40 and y 10, left 5, top 5, right 8, bottom 3
                                          // becomes 40, 10, 0, 3.
                                          XRThickness margin{};
                                          const HRESULT hr = bar->GetMargin(&margin);
                                          if (FAILED(hr)) return hr;
                                          margin.Left = static_cast<float>(x);
                                          margin.Top = static_cast<float>(y);
                                          margin.Right = 0;
                                          // With centred or stretched alignment the left margin
                                          // alone would not fix the left edge, so x would not be
                                          // the bar's position. The vertical alignment stays as
                                          // the page has it.
                                          bar->SetHorizontalAlignment(XRHorizontalAlignment_Left);
                                          return bar->SetMargin(&margin);
                                        });
}

// ---- images ----

LONG BaseUI::setBitmap(std::wstring file, std::wstring element, std::wstring folder) {
  // No failure text is passed, because the overload for an image pointer logs the URI and source
  // failures itself, with the full path.
  return onElement<IXRImage>(element, L"setBitmap can't find item %s", nullptr,
                             [&](IXRImage* image) { return setBitmap(file, image, folder); });
}

LONG BaseUI::setBitmap(std::wstring file, IXRImage* image, std::wstring folder) {
  if (!image) {
    log(L"setBitmap invalid image pointer %s", file);
    return E_FAIL;
  }
  // An empty folder selects the model's image folder. The path is logged as folder plus file with
  // nothing between them, so file is expected to begin with a backslash, as in BaseView's calls.
  if (folder.empty()) folder = model->GetImageFolderPath();
  if (!application) return E_FAIL;
  // Tells which step of loading failed, so that a picture that is not available and a source that
  // is refused get different messages. Other failures show only in hr.
  ImageStep failed = ImageStep::None;
  const HRESULT hr = UIHelper::loadImage(folder, file, image, application, &failed);
  if (failed == ImageStep::SetUri) log(L"setBitmap image not available %s", folder + file);
  if (failed == ImageStep::SetSource) log(L"setBitmap can't set source %s", folder + file);
  return hr;
}

// ---- new elements ----

LONG BaseUI::fitTextBlockFontSize(std::wstring element, const std::wstring& text, float startSize, float width) {
  // Sizes are tried on a scratch block that is not added to the page, so the target receives only
  // the final size. The target's own text is not changed here.
  XRPtr<IXRTextBlock> target = findElement<IXRTextBlock>(element);
  XRPtr<IXRTextBlock> scratch;
  if (!target || !application || FAILED(application->CreateObject(&scratch)) || !scratch) return E_FAIL;
  scratch->SetText(text.c_str());
  float size = startSize;
  // Shrinks by 1 until the text fits or the size is 1 or less. If the text needs 230, 215 and 198
  // at sizes 26, 25 and 24, a width of 200 ends at 24. Starting from 3.5 with text that never
  // fits, it tries 2.5 and 1.5 and stops at 0.5.
  for (;; size -= 1.0f) {
    // Reset on each pass: if the width cannot be read and stays 0, the text counts as fitting any
    // width from 0 up, and the loop ends.
    float laidOut = 0;
    scratch->SetFontSize(size);
    scratch->GetActualWidth(&laidOut);
    if (laidOut <= width || size <= 1.0f) break;
  }
  return target->SetFontSize(size);
}

LONG BaseUI::createTextBlock(XRPtr<IXRTextBlock>& out) {
  XRPtr<IXRTextBlock> block;
  const HRESULT hr = NewText(application, block);
  // Assigned only on success, so after a failure the caller's pointer still holds what it held
  // before.
  if (SUCCEEDED(hr)) out = block;
  return hr;
}

LONG BaseUI::createTextBox(XRPtr<IXRTextBox>& out) {
  XRPtr<IXRTextBox> box;
  const HRESULT hr = NewText(application, box);
  if (FAILED(hr)) return hr;
  // The background is optional: without its brush the box is still handed out, with its default
  // background.
  if (XRPtr<IXRSolidColorBrush> background = UIHelper::createSolidBrush(application, kTextBoxBackground, nullptr)) {
    box->SetBackground(background);
  }
  out = box;
  return hr;
}

LONG BaseUI::AddCustomObject(std::wstring element, const GUID& classId, IXRUIElement** out) {
  if (!out) return E_POINTER;
  if (!application) return E_FAIL;
  // From here on *out holds a reference that belongs to the caller, even if a later step returns
  // E_FAIL because the root or the grid is missing.
  HRESULT hr = application->CreateObject(classId, IXRUIElement::Iid(), reinterpret_cast<void**>(out));
  if (FAILED(hr)) return hr;
  IXRFrameworkElement* root = GetRoot();
  if (!root) return E_FAIL;
  XRPtr<IXRGrid> grid;
  // The named element has to be a grid, since the new object is appended to its children.
  if (FAILED(root->FindName(element.c_str(), &grid)) || !grid) return E_FAIL;
  XRPtr<IXRUIElementCollection> children;
  hr = grid->GetChildren(&children);
  if (FAILED(hr)) return hr;
  children->Add(*out, nullptr);  // the result of appending is not looked at
  return hr;
}

}  // namespace MMI
