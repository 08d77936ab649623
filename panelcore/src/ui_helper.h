// Stateless helpers of the MMI core that work on a module page through its
// visual host: typed element look-up, texts, visibility and images of named
// elements, raising and lowering the module window, the global menu popup
// and the combo drop-down built in code, and translating a page's text
// blocks. Internal to Panelcore; used by the module view, ApplicationStatus,
// BaseUI, the combo and the keyboard, on the UI thread that owns the page.
// Every look-up holds its own reference and releases it before returning.
#pragma once

#include <xaml/xr.h>

#include <map>
#include <string>
#include <vector>

namespace MMI {

// One entry of the global menu: its text and its press handler.
struct MenuEntry {
  std::wstring text;
  IXRDelegate<XRMouseButtonEventArgs>* handler;
};

// The step of loading an image that failed.
enum class ImageStep { None, CreateBitmap, SetUri, SetSource };

class UIHelper {
 public:
  // Names of the popups built here; at most one of each per page.
  static constexpr wchar_t kMenuPopup[] = L"menuPopup";
  static constexpr wchar_t kComboDropDown[] = L"customComboDropDownMenu";

  // The element of that name below the host's root, as a T; null when the
  // root cannot be had, the name is unknown or the element is no T.
  template <class T>
  static XRPtr<T> findElement(const std::wstring& name, IXRVisualHost* host) {
    XRPtr<T> found;
    if (!host) return found;
    XRPtr<IXRFrameworkElement> root;
    if (FAILED(host->GetRootElement(&root)) || !root) return found;
    if (FAILED(root->FindName(name.c_str(), &found))) found.Release();
    return found;
  }

  // E_FAIL without such a text block, else 0 whatever the runtime answers.
  static HRESULT setText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host);
  // Visible or Collapsed; a missing element is left alone. Answers 0.
  static HRESULT setVisible(const std::wstring& name, bool visible, IXRVisualHost* host);

  // A new bitmap of folder + file (joined as they stand) as the image's
  // source: the HRESULT of the first failing step, else of setting the
  // source. `failed` (may be null) names the step that failed.
  static HRESULT loadImage(const std::wstring& folder, const std::wstring& file, IXRImage* image,
                           IXRApplication* application, ImageStep* failed = nullptr);
  static HRESULT loadNamedImage(const std::wstring& folder, const std::wstring& file, const std::wstring& imageName,
                                IXRFrameworkElement* root, IXRApplication* application);
  static HRESULT loadHostImage(const std::wstring& folder, const std::wstring& file, const std::wstring& imageName,
                               IXRVisualHost* host, IXRApplication* application);

  // Texts of elements; empty for a null element or no text.
  static std::wstring getTextBlockText(IXRTextBlock* block);
  static std::wstring getTextBoxText(IXRTextBox* box);
  static std::wstring getTextBoxText(IXRPasswordBox* box);  // its password
  static std::wstring getTag(IXRFrameworkElement* element);
  // A new solid brush of the colour; null (and the failing HRESULT in
  // *result) when it cannot be made.
  static XRPtr<IXRSolidColorBrush> createSolidBrush(IXRApplication* application, XRColor colour,
                                                    HRESULT* result = nullptr);
  // A new solid brush of the colour as the block's foreground. Answers 0.
  static HRESULT setTextBlockForeground(IXRTextBlock* block, IXRApplication* application, XRColor colour);

  // The module window to the front (topmost, 800 x 480) or back (moved to
  // 0,0, not topmost, menu closed). The name is not used. Answer 0.
  static HRESULT setMaximized(IXRVisualHost* host, const std::string& moduleName);
  static HRESULT setMinimized(IXRVisualHost* host, const std::string& moduleName);

  // The delegate as the press handler of "pbApp", when the page has its
  // bottom bar.
  static void attachMenuButton(IXRVisualHost* host, IXRDelegate<XRMouseButtonEventArgs>* handler);
  // Replaces the page's menu by one with these entries, opened upwards out
  // of the bottom bar.
  static void showMenu(IXRVisualHost* host, IXRApplication* application, const std::vector<MenuEntry>& entries);
  static void closeMenu(IXRVisualHost* host);

  // Replaces the page's drop-down by a list of the items in the panel
  // `baseName`, above it (`height` high) or below it; every row calls the
  // handler and carries its index in its Tag. `scrollLook` (may be null)
  // becomes the scroll viewer's style.
  static void openComboDropDown(IXRVisualHost* host, IXRApplication* application,
                                const std::vector<std::wstring>& items, int selected, const std::wstring& baseName,
                                IXRDelegate<XRMouseButtonEventArgs>* handler, float height, bool above,
                                IXRStyle* scrollLook);
  static void closeComboDropDown(IXRVisualHost* host);
  static bool isComboDropDownOpen(IXRVisualHost* host);

  // Appends `count` definitions of the default size (rows or columns of a
  // grid, sharing its room evenly); the HRESULT of the first that cannot
  // be made.
  template <class Definition, class Collection>
  static HRESULT addDefinitions(IXRApplication* application, Collection* definitions, int count) {
    if (!application || !definitions) return E_FAIL;
    for (int i = 0; i < count; ++i) {
      XRPtr<Definition> definition;
      const HRESULT hr = application->CreateObject(&definition);
      if (FAILED(hr)) return hr;
      definitions->Add(definition, nullptr);
    }
    return S_OK;
  }

  // Each text to its element and to the element's "Shadow" twin.
  static void translate(IXRVisualHost* host, const std::map<std::wstring, std::wstring>& texts);
};

}  // namespace MMI
