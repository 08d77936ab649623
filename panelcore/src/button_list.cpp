/*
 * Builds a paged grid of clickable buttons inside an XR user control and reports presses through
 * one handler. initControl must succeed first, since it finds the container and creates the two
 * delegates the buttons share. setButtons then builds pages, rows and cells, and files a copy of
 * each item in tags under the tag its button carries. A press goes the other way: buttonPressed
 * reads the tag from the pressed element, looks up the item and hands it on. The pages sit
 * together in the container, and currentPage says which one is visible.
 */
#include <panelcore/button_list.h>

#include "thread_utils.h"
#include "ui_helper.h"

namespace MMI {

namespace {

constexpr wchar_t kList[] = L"List";
constexpr wchar_t kBlankButton[] = L"\\btnSelectBlank.png";
constexpr wchar_t kNextPage[] = L"\\Next.png";
constexpr float kCaptionFont = 15;
constexpr float kCaptionMargin = 2;
constexpr float kIconCaptionFont = 20;
constexpr float kIconCaptionHeight = 60;

// Folds a failed call and a null collection into E_FAIL; the result of Add itself goes back to the
// caller.
template <class T>
HRESULT AddTo(IXRPanel* panel, T* child) {
  XRPtr<IXRUIElementCollection> children;
  const HRESULT hr = panel->GetChildren(&children);
  if (FAILED(hr) || !children) return E_FAIL;
  return children->Add(child, nullptr);
}

}  // namespace

HRESULT ButtonList::RegisterUserControl(HINSTANCE module) { return RegisterControlClass(module); }

ButtonList::ButtonList() : BaseUI(L"ButtonList") {}

ButtonList::~ButtonList() = default;

IXRFrameworkElement* ButtonList::GetRoot() { return root; }

HRESULT ButtonList::initControl(IButtonList* control) {
  HRESULT hr = AttachRoot(control, application, root);
  if (FAILED(hr)) return hr;
  hr = root->FindName(kList, &list);
  if (FAILED(hr)) return hr;
  list->SetHorizontalAlignment(XRHorizontalAlignment_Center);
  list->SetVerticalAlignment(XRVerticalAlignment_Center);
  hr = list->GetChildren(&pages);
  if (FAILED(hr)) return hr;
  // The one press delegate serves all item buttons, which is why each of them needs a tag to tell
  // it apart.
  hr = CreateDelegate(this, &ButtonList::buttonPressed, &pressDelegate);
  if (SUCCEEDED(hr)) hr = CreateDelegate(this, &ButtonList::nextPagePressed, &nextPageDelegate);
  return hr;
}

// Only stored here: addCell reads the width while setButtons runs, so set it before the buttons
// are built.
HRESULT ButtonList::SetWidth(float width) {
  layoutWidth = width;
  return S_OK;
}

HRESULT ButtonList::SetHeight(float height) {
  layoutHeight = height;
  return S_OK;
}

// Presses stay silent unless both pointers are set, because buttonPressed treats a null context
// like a missing handler.
HRESULT ButtonList::setClickHandler(void* context, ButtonClickHandler handler) {
  clickContext = context;
  clickHandler = handler;
  return S_OK;
}

// Rejects a bad grid before touching the old one, so E_INVALIDARG leaves the present buttons in
// place. A failure later on returns at once and leaves the pages built so far. An empty item list
// gives zero pages and so an empty control.
HRESULT ButtonList::setButtons(std::vector<ButtonListItem> items, int columns, int rows) {
  const int64_t count = static_cast<int64_t>(items.size());
  // Widened to 64 bits before multiplying, so large column and row counts cannot overflow int.
  int64_t perPage = static_cast<int64_t>(columns) * rows;
  // Items that do not fit need a page button on every page and a cell
  // left for at least one item beside it.
  if (columns < 1 || rows < 1 || (count > perPage && perPage < 2)) return E_INVALIDARG;
  if (!pages || !application) return E_FAIL;

  tags.clear();
  buttonCounter = 0;
  currentPage = 0;
  pages->Clear();

  // With several pages the last cell of each belongs to the next-page button. For 3 columns and 2
  // rows, 6 items fill one page, while 7 items leave 5 per page and need 7 / 5 = 1 page plus 1 for
  // the remainder, so 2.
  if (count > perPage) --perPage;
  const int64_t pageCount = count / perPage + (count % perPage ? 1 : 0);
  size_t next = 0;
  for (int64_t p = 0; p < pageCount; ++p) {
    XRPtr<IXRUIElementCollection> rowList;
    HRESULT hr = addPage(static_cast<int>(p), rows, rowList);
    if (FAILED(hr)) return hr;
    for (int r = 0; r < rows; ++r) {
      XRPtr<IXRUIElementCollection> cells;
      hr = addRow(rowList, r, columns, rows, cells);
      if (FAILED(hr)) return hr;
      for (int c = 0; c < columns; ++c) {
        XRPtr<IXRGrid> cell;
        hr = addCell(cells, c, columns, cell);
        if (FAILED(hr)) return hr;
        // Tested before the items, so the corner cell is kept free even when items are still
        // waiting. Cells after the last item stay empty.
        if (pageCount >= 2 && r == rows - 1 && c == columns - 1) {
          hr = addNextPageButton(cell);
        } else if (next < items.size()) {
          const ButtonListItem& item = items[next++];
          const std::wstring tag = formatWide(L"Button%d", buttonCounter++);
          hr = item.icon.empty() ? addCaptionButton(cell, item, tag) : addIconButton(cell, item, tag);
          // Filed only once the button stands, as a copy that outlives the items argument.
          if (SUCCEEDED(hr)) tags[tag] = item;
        }
        if (FAILED(hr)) return hr;
      }
    }
  }
  return S_OK;
}

// A page: a grid with one row per row, shown only when it is the first.
HRESULT ButtonList::addPage(int index, int rows, XRPtr<IXRUIElementCollection>& rowsOut) {
  XRPtr<IXRGrid> page;
  HRESULT hr = application->CreateObject(&page);
  if (FAILED(hr)) return hr;
  XRPtr<IXRRowDefinitionCollection> rowDefinitions;
  if (FAILED(page->GetRowDefinitions(&rowDefinitions)) || !rowDefinitions) return E_FAIL;
  hr = UIHelper::addDefinitions<IXRRowDefinition>(application, rowDefinitions.Get(), rows);
  if (FAILED(hr)) return hr;
  page->SetVisibility(index == 0 ? XRVisibility_Visible : XRVisibility_Collapsed);
  pages->Add(page, nullptr);
  if (FAILED(page->GetChildren(&rowsOut)) || !rowsOut) return E_FAIL;
  return S_OK;
}

// A row of a page: a grid with one column per column, its share of the
// height.
HRESULT ButtonList::addRow(IXRUIElementCollection* page, int index, int columns, int rows,
                           XRPtr<IXRUIElementCollection>& cellsOut) {
  XRPtr<IXRGrid> row;
  HRESULT hr = application->CreateObject(&row);
  if (FAILED(hr)) return hr;
  row->SetAttachedProperty(L"Grid.Row", index);
  // Each row takes an equal part of the stored height: 300 with 3 rows gives 100.
  row->SetHeight(layoutHeight * (1.0f / static_cast<float>(rows)));
  XRPtr<IXRColumnDefinitionCollection> columnDefinitions;
  if (FAILED(row->GetColumnDefinitions(&columnDefinitions)) || !columnDefinitions) return E_FAIL;
  hr = UIHelper::addDefinitions<IXRColumnDefinition>(application, columnDefinitions.Get(), columns);
  if (FAILED(hr)) return hr;
  page->Add(row, nullptr);
  if (FAILED(row->GetChildren(&cellsOut)) || !cellsOut) return E_FAIL;
  return S_OK;
}

HRESULT ButtonList::addCell(IXRUIElementCollection* row, int column, int columns, XRPtr<IXRGrid>& cell) {
  const HRESULT hr = application->CreateObject(&cell);
  if (FAILED(hr)) return hr;
  cell->SetAttachedProperty(L"Grid.Column", column);
  cell->SetWidth((1.0f / static_cast<float>(columns)) * layoutWidth);
  cell->SetHorizontalAlignment(XRHorizontalAlignment_Center);
  cell->SetVerticalAlignment(XRVerticalAlignment_Center);
  row->Add(cell, nullptr);
  return S_OK;
}

// The blank button picture with the caption over it; both carry the tag.
HRESULT ButtonList::addCaptionButton(IXRGrid* cell, const ButtonListItem& item, const std::wstring& tag) {
  // The picture goes in first because later children of a grid cell are drawn over earlier ones.
  HRESULT hr = addImage(cell, kBlankButton, L"", tag, pressDelegate);
  if (FAILED(hr)) return hr;

  XRPtr<IXRTextBlock> caption;
  hr = createTextBlock(caption);
  if (FAILED(hr)) return hr;
  caption->SetText(item.caption.c_str());
  caption->SetFontSize(kCaptionFont);
  const XRThickness margin{kCaptionMargin, kCaptionMargin, kCaptionMargin, kCaptionMargin};
  caption->SetMargin(&margin);
  caption->SetTag(tag.c_str());
  // The text lies over the picture as its sibling, so a press on the letters would not reach the
  // picture's handler.
  caption->AddMouseLeftButtonDownEventHandler(pressDelegate);
  return AddTo(cell, caption.Get());
}

// The icon in a stack panel, with the caption under it when there is one.
HRESULT ButtonList::addIconButton(IXRGrid* cell, const ButtonListItem& item, const std::wstring& tag) {
  XRPtr<IXRStackPanel> stack;
  HRESULT hr = application->CreateObject(&stack);
  if (FAILED(hr)) return hr;
  hr = AddTo(cell, stack.Get());
  if (FAILED(hr)) return hr;

  hr = addImage(stack, item.icon, item.iconFolder, tag, pressDelegate);
  if (FAILED(hr) || item.caption.empty()) return hr;

  XRPtr<IXRTextBlock> caption;
  hr = createTextBlock(caption);
  if (FAILED(hr)) return hr;
  caption->SetText(item.caption.c_str());
  caption->SetFontSize(kIconCaptionFont);
  caption->SetHeight(kIconCaptionHeight);
  caption->SetTag(tag.c_str());
  caption->AddMouseLeftButtonDownEventHandler(pressDelegate);
  return AddTo(stack, caption.Get());
}

HRESULT ButtonList::addNextPageButton(IXRGrid* cell) { return addImage(cell, kNextPage, L"", L"", nextPageDelegate); }

// An image at its own size with its press handler and, on a button, the
// button's tag.
HRESULT ButtonList::addImage(IXRPanel* parent, const std::wstring& file, const std::wstring& folder,
                             const std::wstring& tag, IXRDelegate<XRMouseButtonEventArgs>* handler) {
  XRPtr<IXRImage> image;
  const HRESULT hr = application->CreateObject(&image);
  if (FAILED(hr)) return hr;
  setBitmap(file, image, folder);
  image->SetStretch(XRStretch_None);
  if (!tag.empty()) image->SetTag(tag.c_str());
  image->AddMouseLeftButtonDownEventHandler(handler);
  return AddTo(parent, image.Get());
}

// A press with no handler set counts as handled and returns 0, while a tag that is not in tags
// returns E_FAIL. The handler's own result becomes the result of the event.
HRESULT ButtonList::buttonPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  if (!clickContext || !clickHandler || !sender) return 0;
  XRPtr<IXRFrameworkElement> element;
  const HRESULT hr = sender->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element));
  if (FAILED(hr)) return hr;
  const auto found = tags.find(UIHelper::getTag(element));
  if (found == tags.end()) return E_FAIL;
  return clickHandler(clickContext, found->second);
}

// Hides the current page before showing the next, and wraps from the last to the first: with 2
// pages, index 1 steps to 2, which is not below the count, and becomes 0.
HRESULT ButtonList::nextPagePressed(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  showPage(currentPage, false);
  int count = 0;
  pages->GetCount(&count);
  if (++currentPage >= count) currentPage = 0;
  showPage(currentPage, true);
  return 0;
}

void ButtonList::showPage(int index, bool visible) {
  XRPtr<IXRUIElement> page;
  if (SUCCEEDED(pages->GetItem(index, &page)) && page) {
    page->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
  }
}

}  // namespace MMI
