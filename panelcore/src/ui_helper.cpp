/*
 * Helpers for pages built on the XR runtime: they find elements by name, set texts, visibility and
 * images, place the module window, and build the global menu and the combo drop-down in code. Both
 * pop-ups follow one pattern: close the old one, build the new one completely, look up the panel
 * that is to carry it, and only then attach and open it. No state is kept here; an open pop-up is
 * found again through its fixed name in the element tree. That makes naming it before attaching
 * and removing it on close essential.
 */
#include "ui_helper.h"

#include "thread_utils.h"

namespace MMI {

namespace {

constexpr wchar_t kBottomPanel[] = L"pnlBottom";
constexpr wchar_t kMenuButton[] = L"pbApp";
constexpr wchar_t kShadowSuffix[] = L"Shadow";
constexpr wchar_t kFontFamily[] = L"Arial";

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;

// The global menu.
constexpr XRColor kMenuBackground = 0xFF2020FF;
constexpr XRColor kMenuText = 0xFFFFFFFF;
constexpr float kMenuEntryHeight = 42;
constexpr float kMenuEntryFont = 38;
constexpr float kMenuMargin = 5;
// 42 + 2 * 5 = 52; showMenu multiplies this by the number of entries to place the menu.
constexpr float kMenuEntrySpan = kMenuEntryHeight + 2 * kMenuMargin;  // one entry with its margins

// The combo drop-down.
constexpr XRColor kDropDownBackground = 0xFFFFFFFF;
constexpr XRColor kDropDownText = 0xFF000000;
constexpr XRColor kDropDownHighlight = 0xFFADD8E6;
constexpr float kDropDownRowHeight = 24;
constexpr float kDropDownFont = 22;
constexpr float kDropDownMargin = 4;

// A text property of an element, copied and freed; empty for a null
// element or no text.
template <class T>
std::wstring ReadText(T* element, HRESULT (T::*get)(BSTR*)) {
  // The getter is passed as a member pointer, so text blocks, text boxes, password boxes and tags
  // share the same freeing of the BSTR.
  BSTR text = nullptr;
  if (!element || FAILED((element->*get)(&text)) || !text) return {};
  // The length comes from the BSTR itself, so a null character inside the text does not cut it
  // short.
  std::wstring copy(text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

template <class T>
XRPtr<T> Create(IXRApplication* application) {
  XRPtr<T> object;
  // A failed creation always ends in a null pointer, so callers need only test the pointer and not
  // a result code.
  if (!application || FAILED(application->CreateObject(&object))) object.Release();
  return object;
}

void AddChild(IXRPanel* panel, IXRUIElement* child) {
  XRPtr<IXRUIElementCollection> children;
  // A null panel or one without a child collection is passed over silently.
  if (panel && SUCCEEDED(panel->GetChildren(&children)) && children) children->Add(child, nullptr);
}

void RemoveChild(IXRPanel* panel, IXRUIElement* child) {
  XRPtr<IXRUIElementCollection> children;
  if (panel && SUCCEEDED(panel->GetChildren(&children)) && children) children->Remove(child);
}

XRThickness Uniform(float margin) { return {margin, margin, margin, margin}; }

// A text block of the menu: white, centred, one entry high.
XRPtr<IXRTextBlock> MenuText(IXRApplication* application, const MenuEntry& entry) {
  XRPtr<IXRTextBlock> block = Create<IXRTextBlock>(application);
  if (!block) return block;
  block->SetForeground(UIHelper::createSolidBrush(application, kMenuText));
  block->SetHeight(kMenuEntryHeight);
  block->SetVerticalAlignment(XRVerticalAlignment_Center);
  block->SetText(entry.text.c_str());
  block->SetTextAlignment(XRTextAlignment_Center);
  block->SetFontSize(kMenuEntryFont);
  block->SetFontFamily(kFontFamily);
  // The handler is optional; an entry without one is shown but does not react.
  if (entry.handler) block->AddMouseLeftButtonDownEventHandler(entry.handler);
  const XRThickness margin = Uniform(kMenuMargin);
  block->SetMargin(&margin);
  return block;
}

// The grid of the drop-down: one fixed row per item, the selected row
// highlighted under its text.
XRPtr<IXRGrid> DropDownGrid(IXRApplication* application, const std::vector<std::wstring>& items, int selected,
                            IXRDelegate<XRMouseButtonEventArgs>* handler) {
  XRPtr<IXRGrid> grid = Create<IXRGrid>(application);
  if (!grid) return grid;
  grid->SetBackground(UIHelper::createSolidBrush(application, kDropDownBackground));
  XRPtr<IXRRowDefinitionCollection> rows;
  grid->GetRowDefinitions(&rows);
  for (size_t i = 0; i < items.size() && rows; ++i) {
    XRPtr<IXRRowDefinition> row = Create<IXRRowDefinition>(application);
    if (!row) continue;
    // Equal minimum and maximum fix the row at 24, whatever its content asks for.
    row->SetMinHeight(kDropDownRowHeight);
    row->SetMaxHeight(kDropDownRowHeight);
    rows->Add(row, nullptr);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const int index = static_cast<int>(i);
    XRPtr<IXRTextBlock> block = Create<IXRTextBlock>(application);
    if (!block) continue;
    // Puts the text into row i; without it all items would lie on top of each other in row 0.
    block->SetAttachedProperty(L"Grid.Row", index);
    block->SetForeground(UIHelper::createSolidBrush(application, kDropDownText));
    // A selected value that matches no index, such as -1, simply gives no highlight.
    if (index == selected) {
      if (XRPtr<IXRStackPanel> highlight = Create<IXRStackPanel>(application)) {
        highlight->SetBackground(UIHelper::createSolidBrush(application, kDropDownHighlight));
        highlight->SetAttachedProperty(L"Grid.Row", index);
        // Added before the text of the same row, because later children are drawn over earlier
        // ones.
        AddChild(grid, highlight);
      }
    }
    block->SetVerticalAlignment(XRVerticalAlignment_Center);
    block->SetHorizontalAlignment(XRHorizontalAlignment_Stretch);
    block->SetText(items[i].c_str());
    block->SetTextAlignment(XRTextAlignment_Left);
    block->SetFontSize(kDropDownFont);
    block->SetFontFamily(kFontFamily);
    if (handler) block->AddMouseLeftButtonDownEventHandler(handler);
    // All rows share one handler; the index in the tag lets it tell them apart, for example
    // through getTag.
    block->SetTag(std::to_wstring(index).c_str());
    const XRThickness margin = Uniform(kDropDownMargin);
    block->SetMargin(&margin);
    AddChild(grid, block);
  }
  return grid;
}

}  // namespace

// ---- texts, visibility, images ----

HRESULT UIHelper::setText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host) {
  XRPtr<IXRTextBlock> block = findElement<IXRTextBlock>(name, host);
  if (!block) return E_FAIL;
  block->SetText(text.c_str());
  return S_OK;
}

HRESULT UIHelper::setVisible(const std::wstring& name, bool visible, IXRVisualHost* host) {
  // A missing element is no error here, unlike in setText, so pages without it can be handled by
  // the same call.
  if (XRPtr<IXRUIElement> element = findElement<IXRUIElement>(name, host)) {
    // Collapsed also gives up the element's place in the layout.
    element->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
  }
  return S_OK;
}

HRESULT UIHelper::loadImage(const std::wstring& folder, const std::wstring& file, IXRImage* image,
                            IXRApplication* application, ImageStep* failed) {
  // step names the action about to run. After a failure the later blocks are skipped, so it still
  // names the one that failed. A null image or application leaves hr at E_POINTER and counts as
  // CreateBitmap.
  ImageStep step = ImageStep::CreateBitmap;
  HRESULT hr = E_POINTER;
  XRPtr<IXRBitmapImage> bitmap;
  if (image && application) hr = application->CreateObject(&bitmap);
  if (SUCCEEDED(hr)) {
    step = ImageStep::SetUri;
    // The two parts are joined as they stand, so one of them must bring the separator.
    hr = bitmap->SetUriSource((folder + file).c_str());
  }
  if (SUCCEEDED(hr)) {
    step = ImageStep::SetSource;
    hr = image->SetSource(bitmap);
  }
  if (failed) *failed = SUCCEEDED(hr) ? ImageStep::None : step;
  return hr;
}

HRESULT UIHelper::loadNamedImage(const std::wstring& folder, const std::wstring& file, const std::wstring& imageName,
                                 IXRFrameworkElement* root, IXRApplication* application) {
  if (!root) return E_POINTER;
  XRPtr<IXRImage> image;
  const HRESULT hr = root->FindName(imageName.c_str(), &image);
  if (FAILED(hr)) return hr;
  // If the lookup succeeds but yields no image, the null check in loadImage answers E_POINTER.
  return loadImage(folder, file, image, application);
}

HRESULT UIHelper::loadHostImage(const std::wstring& folder, const std::wstring& file, const std::wstring& imageName,
                                IXRVisualHost* host, IXRApplication* application) {
  XRPtr<IXRFrameworkElement> root;
  // A missing host or root answers E_FAIL, where loadNamedImage would say E_POINTER.
  if (!host || FAILED(host->GetRootElement(&root)) || !root) return E_FAIL;
  return loadNamedImage(folder, file, imageName, root, application);
}

std::wstring UIHelper::getTextBlockText(IXRTextBlock* block) { return ReadText(block, &IXRTextBlock::GetText); }

std::wstring UIHelper::getTextBoxText(IXRTextBox* box) { return ReadText(box, &IXRTextBox::GetText); }

std::wstring UIHelper::getTextBoxText(IXRPasswordBox* box) { return ReadText(box, &IXRPasswordBox::GetPassword); }

std::wstring UIHelper::getTag(IXRFrameworkElement* element) { return ReadText(element, &IXRFrameworkElement::GetTag); }

XRPtr<IXRSolidColorBrush> UIHelper::createSolidBrush(IXRApplication* application, XRColor colour, HRESULT* result) {
  XRPtr<IXRSolidColorBrush> brush;
  HRESULT hr = application ? application->CreateObject(&brush) : E_FAIL;
  if (SUCCEEDED(hr)) hr = brush->SetColor(colour);
  // Also drops a brush that was created but could not take its colour, so a returned brush always
  // has the colour asked for.
  if (FAILED(hr)) brush.Release();
  if (result) *result = hr;
  return brush;
}

HRESULT UIHelper::setTextBlockForeground(IXRTextBlock* block, IXRApplication* application, XRColor colour) {
  if (block) {
    // Without a brush the block keeps its old colour, and the answer is still S_OK.
    if (XRPtr<IXRSolidColorBrush> brush = UIHelper::createSolidBrush(application, colour)) block->SetForeground(brush);
  }
  return S_OK;
}

// ---- the module window ----

HRESULT UIHelper::setMaximized(IXRVisualHost* host, const std::string&) {
  vlog(L"UIHelper::setMaximized called");
  if (!host) return S_OK;
  HWND window = nullptr;
  host->GetContainerHWND(&window);
  // Shown before it is brought to the front, as a hidden window cannot usefully take the
  // foreground.
  host->ShowWindow();
  SetForegroundWindow(window);
  // SWP_NOMOVE: the window keeps its place and takes the screen's size.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, kScreenWidth, kScreenHeight, SWP_NOMOVE | SWP_SHOWWINDOW);
  SetActiveWindow(window);
  UpdateWindow(window);
  return S_OK;
}

HRESULT UIHelper::setMinimized(IXRVisualHost* host, const std::string&) {
  vlog(L"UiHelper::setMinimized called");
  if (!host) return S_OK;
  // The menu goes first, so it is not still open when the window comes back.
  closeMenu(host);
  HWND window = nullptr;
  host->GetContainerHWND(&window);
  // SWP_NOSIZE: the window keeps its size, moves to 0,0 and stays inactive.
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  return S_OK;
}

// ---- the global menu ----

void UIHelper::attachMenuButton(IXRVisualHost* host, IXRDelegate<XRMouseButtonEventArgs>* handler) {
  // Without the bottom panel showMenu would have nowhere to put the menu, so the button is not
  // wired either.
  if (!findElement<IXRPanel>(kBottomPanel, host)) return;
  XRPtr<IXRImage> button = findElement<IXRImage>(kMenuButton, host);
  if (button && handler) button->AddMouseLeftButtonDownEventHandler(handler);
}

void UIHelper::showMenu(IXRVisualHost* host, IXRApplication* application, const std::vector<MenuEntry>& entries) {
  // Keeps a single pop-up of this name in the tree; closeMenu could not tell two of them apart.
  closeMenu(host);
  XRPtr<IXRPopup> popup = Create<IXRPopup>(application);
  XRPtr<IXRStackPanel> panel = Create<IXRStackPanel>(application);
  if (!popup || !panel) return;
  // closeMenu finds the pop-up by this name only.
  popup->SetName(kMenuPopup);
  panel->SetBackground(UIHelper::createSolidBrush(application, kMenuBackground));
  panel->SetOrientation(XROrientation_Vertical);
  for (const MenuEntry& entry : entries) {
    if (XRPtr<IXRTextBlock> block = MenuText(application, entry)) AddChild(panel, block);
  }
  popup->SetChild(panel);

  XRPtr<IXRPanel> bar = findElement<IXRPanel>(kBottomPanel, host);
  if (!bar) return;  // no bottom bar: the page stays as it was
  float barHeight = 0;
  bar->GetActualHeight(&barHeight);
  // A menu taller than the bar opens upwards out of it.
  float top = (barHeight - kMenuMargin) - kMenuEntrySpan * static_cast<float>(entries.size());
  // With a bar of 60, three entries give 55 - 156 = -101, and the negative margin lifts the menu
  // by that much. One entry gives 3, which is set to 0 so that a short menu does not sink into the
  // bar.
  if (top > 0) top = 0;
  const XRThickness margin{kMenuMargin, top, kMenuMargin, kMenuMargin};
  popup->SetMargin(&margin);
  AddChild(bar, popup);
  popup->SetIsOpen(true);
}

void UIHelper::closeMenu(IXRVisualHost* host) {
  XRPtr<IXRPopup> popup = findElement<IXRPopup>(kMenuPopup, host);
  if (!popup) return;
  popup->SetIsOpen(false);
  // Closing alone would leave the named pop-up in the tree, to be found by the next lookup.
  RemoveChild(findElement<IXRPanel>(kBottomPanel, host), popup);
}

// ---- the combo drop-down ----

void UIHelper::openComboDropDown(IXRVisualHost* host, IXRApplication* application,
                                 const std::vector<std::wstring>& items, int selected, const std::wstring& baseName,
                                 IXRDelegate<XRMouseButtonEventArgs>* handler, float height, bool above,
                                 IXRStyle* scrollLook) {
  // At most one drop-down exists per page, since all of them share one name.
  closeComboDropDown(host);
  XRPtr<IXRPopup> popup = Create<IXRPopup>(application);
  XRPtr<IXRScrollViewer> scroller = Create<IXRScrollViewer>(application);
  if (!popup || !scroller) return;
  popup->SetName(kComboDropDown);
  scroller->SetBackground(UIHelper::createSolidBrush(application, kDropDownBackground));
  scroller->SetVerticalScrollBarVisibility(XRScrollBarVisibility_Auto);
  if (scrollLook) scroller->SetStyle(scrollLook);
  XRPtr<IXRGrid> grid = DropDownGrid(application, items, selected, handler);
  if (!grid) return;

  XRPtr<IXRPanel> base = findElement<IXRPanel>(baseName, host);
  // The lookup asks for a panel because the pop-up becomes its child; a name that belongs to
  // another kind of element ends here too.
  if (!base) return;  // no such panel: the page stays as it was
  float width = 0, baseHeight = 0;
  base->GetActualWidth(&width);
  base->GetActualHeight(&baseHeight);
  // The offset counts from the top of the base: with a base of 40 and a height of 120 it is -120
  // above or 40 below.
  const float offset = above ? -height : baseHeight;
  scroller->SetContent(grid);
  scroller->SetMaxHeight(height);
  // Minimum and maximum both take the width of the base, so long items cannot widen the list.
  scroller->SetMinWidth(width);
  scroller->SetMaxWidth(width);
  popup->SetChild(scroller);
  popup->SetHorizontalAlignment(XRHorizontalAlignment_Left);
  popup->SetVerticalOffset(offset);
  AddChild(base, popup);
  popup->SetIsOpen(true);
}

void UIHelper::closeComboDropDown(IXRVisualHost* host) {
  XRPtr<IXRPopup> popup = findElement<IXRPopup>(kComboDropDown, host);
  if (!popup) return;
  // Removing it from the tree ends it; it is not closed first.
  XRPtr<IXRDependencyObject> parent;
  // The base panel differs from combo to combo and is not remembered, so it is reached through the
  // pop-up's parent.
  if (FAILED(popup->GetParent(&parent)) || !parent) return;
  XRPtr<IXRPanel> panel;
  // QueryInterface hands over a reference of its own, which the smart pointer releases. If the
  // parent is not a panel, the pop-up stays where it is.
  if (SUCCEEDED(parent->QueryInterface(IXRPanel::Iid(), reinterpret_cast<void**>(&panel)))) RemoveChild(panel, popup);
}

bool UIHelper::isComboDropDownOpen(IXRVisualHost* host) {
  // Being in the tree counts as open, whatever the IsOpen property says; this holds because
  // closeComboDropDown removes the pop-up.
  return static_cast<bool>(findElement<IXRPopup>(kComboDropDown, host));
}

// ---- translation ----

void UIHelper::translate(IXRVisualHost* host, const std::map<std::wstring, std::wstring>& texts) {
  for (const auto& [name, text] : texts) {
    // Results are ignored, so the map may name elements this page does not have. "lblApp" also
    // fills "lblAppShadow" if there is one.
    setText(name, text, host);
    setText(name + kShadowSuffix, text, host);
  }
}

}  // namespace MMI
