// The button list: a custom user control that shows a set of touch buttons
// as pages of a fixed grid of columns and rows; when the buttons do not
// fit on one page, the last cell of every page pages on. A press hands a
// copy of the button's record to the module's click handler. A module view
// places one with BaseUI::AddCustomObject (identifier IID_IButtonList) and
// drives it through IButtonList, on the page's UI thread; no lock.
#pragma once

#include <panelcore/base_ui.h>
#include <panelcore/panelcore_api.h>
#include <panelcore/user_control.h>

#include <xaml/xr.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace MMI {

// {F2F05068-D818-496D-8E09-B5A30AA1397C}
inline constexpr IID IID_IButtonList = {0xF2F05068, 0xD818, 0x496D, {0x8E, 0x09, 0xB5, 0xA3, 0x0A, 0xA1, 0x39, 0x7C}};

// One button: a caption over the blank button picture (empty icon), or an
// icon with an optional caption under it. userText and userData are the
// module's own and come back unchanged with a press; the control neither
// reads nor frees userData.
struct ButtonListItem {
  std::wstring caption;
  std::wstring icon;        // appended to the folder: normally begins with "\"
  std::wstring iconFolder;  // empty: the module image folder
  std::wstring userText;
  uintptr_t userData = 0;
};

// Called on the page's UI thread with a copy of the pressed button's
// record; its answer is the press event's.
typedef HRESULT (*ButtonClickHandler)(void* context, ButtonListItem item);

struct IButtonList : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_IButtonList)
  // Rebuilds every page and shows the first. Columns and rows are at
  // least 1, and at least two cells are needed when the items do not fit
  // on one page (else E_INVALIDARG and nothing changes).
  virtual HRESULT setButtons(std::vector<ButtonListItem> items, int columns, int rows) = 0;
  // Replaces the handler and its context; answers 0.
  virtual HRESULT setClickHandler(void* context, ButtonClickHandler handler) = 0;
};

class ButtonList : public UserControl<ButtonList, IButtonList>, public BaseUI {
 public:
  static constexpr const IID& kClassId = IID_IButtonList;
  static constexpr wchar_t kClassName[] = L"ButtonList";
  static constexpr wchar_t kNamespace[] = L"clr-namespace:ButtonListNamespace";
  static constexpr UINT kLayoutId = 108;

  // Keeps the module whose resources hold the layout and registers the
  // class with the XAML runtime.
  PANELCORE_API static HRESULT RegisterUserControl(HINSTANCE module);

  ButtonList();

  HRESULT setButtons(std::vector<ButtonListItem> items, int columns, int rows) override;
  HRESULT setClickHandler(void* context, ButtonClickHandler handler) override;
  // The size the next build divides among its cells; the element itself
  // keeps its size.
  HRESULT SetWidth(float width) override;
  HRESULT SetHeight(float height) override;

  HRESULT initControl(IButtonList* control);
  IXRFrameworkElement* GetRoot() override;

 protected:
  ~ButtonList() override;

 private:
  HRESULT addPage(int index, int rows, XRPtr<IXRUIElementCollection>& rowsOut);
  HRESULT addRow(IXRUIElementCollection* page, int index, int columns, int rows,
                 XRPtr<IXRUIElementCollection>& cellsOut);
  HRESULT addCell(IXRUIElementCollection* row, int column, int columns, XRPtr<IXRGrid>& cell);
  HRESULT addCaptionButton(IXRGrid* cell, const ButtonListItem& item, const std::wstring& tag);
  HRESULT addIconButton(IXRGrid* cell, const ButtonListItem& item, const std::wstring& tag);
  HRESULT addNextPageButton(IXRGrid* cell);
  HRESULT addImage(IXRPanel* parent, const std::wstring& file, const std::wstring& folder, const std::wstring& tag,
                   IXRDelegate<XRMouseButtonEventArgs>* handler);
  HRESULT buttonPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT nextPagePressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  void showPage(int index, bool visible);

  IXRFrameworkElement* root = nullptr;  // the control itself: no reference held
  XRPtr<IXRStackPanel> list;
  XRPtr<IXRUIElementCollection> pages;
  std::map<std::wstring, ButtonListItem> tags;
  int32_t buttonCounter = 0;
  int32_t currentPage = 0;
  float layoutWidth = 800.0f;
  float layoutHeight = 360.0f;
  void* clickContext = nullptr;
  ButtonClickHandler clickHandler = nullptr;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> pressDelegate;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> nextPageDelegate;
};

}  // namespace MMI
