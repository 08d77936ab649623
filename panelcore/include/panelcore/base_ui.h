// The base through which every MMI page and control touches its XAML tree:
// elements are addressed by x:Name below the root the derived class answers
// from GetRoot. Each operation answers an HRESULT (E_FAIL for an element
// that is not found) and logs its failures to the MMI log under the
// object's name, so a page can call a long list of them without checking
// each. Readers answer 0 and an empty text instead. Used by the module
// views, the library's controls and the plug-in modules, on the UI thread
// that owns the page; it takes no lock.
#pragma once

#include <panelcore/panelcore_api.h>

#include <xaml/xr.h>

#include <string>
#include <vector>

namespace MMI {

class Model;

class PANELCORE_API BaseUI {
 public:
  // Takes the model and the runtime's application object (null when the
  // runtime gives none). The name is the category of every log entry.
  explicit BaseUI(std::wstring name);
  BaseUI(const BaseUI& other);
  BaseUI& operator=(const BaseUI& other);
  virtual ~BaseUI();

  // The root of the tree, without a reference added; null while there is
  // no tree.
  virtual IXRFrameworkElement* GetRoot() = 0;

  // ---- named elements ----
  LONG setVisibility(std::wstring element, bool visible);
  // True when the opacity is below 0.0001 or the element is not found.
  bool isInvisible(const std::wstring& element);
  // Opacity 0 or 1; the visibility is left as it is.
  LONG setInvisible(std::wstring element, bool invisible);
  LONG setTextBoxText(std::wstring element, std::wstring text);
  LONG setTextBoxTextColor(std::wstring element, ULONG colour);
  LONG getTextBoxText(std::wstring element, std::wstring& text);
  LONG setTextBlockText(std::wstring element, std::wstring text);
  LONG getTextBlockText(std::wstring element, std::wstring& text);
  LONG setTextBlockTextColor(std::wstring element, ULONG colour);
  // Sets on the named text block (its text untouched) the largest font
  // size, from `startSize` down to 1, at which `text` lays out no wider than
  // `width`. Measured on a detached block, as the runtime lays it out.
  LONG fitTextBlockFontSize(std::wstring element, const std::wstring& text, float startSize, float width);
  LONG setPassWord(std::wstring element, std::wstring password);
  LONG getPassWord(std::wstring element, std::wstring& password);
  LONG AddOnClickHandler(std::wstring element, IXRDelegate<XRMouseButtonEventArgs>* handler);
  LONG setFocus(std::wstring element);
  // E_FAIL without a log entry for an index outside the items.
  LONG setComboBoxIndex(std::wstring element, int index);
  LONG setComboBoxOpen(std::wstring element, bool open);
  LONG clearComboBox(std::wstring element);
  // Appends one item per text (height 25, font 20, black).
  LONG fillComboBox(std::wstring element, std::vector<std::wstring> items);
  LONG setBarColor(std::wstring element, ULONG colour);
  // The laid-out width, truncated; `width` is written only on success.
  LONG getBarSize(std::wstring element, int* width);
  LONG setBarSize(std::wstring element, int width);
  // The laid-out position, truncated; both written only when both reads
  // succeed.
  LONG getBarPosition(std::wstring element, int* x, int* y);
  // Margin (x, y, 0, bottom kept), aligned left.
  LONG setBarPosition(std::wstring element, int x, int y);
  // Loads folder + file (the model's image folder when `folder` is empty)
  // into the image of that name, or into the given image.
  LONG setBitmap(std::wstring file, std::wstring element, std::wstring folder);
  LONG setBitmap(std::wstring file, IXRImage* image, std::wstring folder);

  // ---- new elements ----
  // A white, centred, wrapping text block (font "Arial", 26).
  LONG createTextBlock(XRPtr<IXRTextBlock>& out);
  // The same as a text box with the background 0x50C85050.
  LONG createTextBox(XRPtr<IXRTextBox>& out);
  // An instance of the custom control registered under the class
  // identifier, appended to the grid of that name; the caller owns *out.
  LONG AddCustomObject(std::wstring element, const GUID& classId, IXRUIElement** out);

 protected:
  XRPtr<IXRApplication> application;
  Model* model;
  std::wstring name;

 private:
  // The element of that name below the root as a T; null (logging only a
  // missing root) when there is none.
  template <class T>
  XRPtr<T> findElement(const std::wstring& element);
  // Looks the element up as a T (logging `notFound` and answering E_FAIL
  // when there is none), answers call(element), and logs `failed` (when
  // given) for a failing answer.
  template <class T, class Call>
  LONG onElement(const std::wstring& element, const wchar_t* notFound, const wchar_t* failed, Call call);
  void log(const wchar_t* format, const std::wstring& subject);
};

}  // namespace MMI
