// The on-screen keyboard of the MMI pages. A page reserves an empty grid
// and one or more text or password boxes; KeyBoard fills the grid with
// keys built in code from a keyboard layout file
// (<resources>\Common.kb<layout>.resx: "kbSize" pages,rows,columns,
// "kbTbl1" ... the characters of each page, "kbNext", "kbOK", "kbErase",
// "kbCancel", "kbSign", "kbEnter", "kbShift" row,column of the special
// keys), and each press edits the attached box at its caret: inserts, or
// with an input mask overwrites, a character, erases, or pages on. OK,
// Cancel, Sign and Enter are reported to the page through IKeyBoard.
// Everything runs on the UI thread of the page that holds the grid; no
// lock.
#pragma once

#include <panelcore/panelcore_api.h>

#include <xaml/xr.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MMI {

class LanguageResourceLoader;

// The page's side of the keyboard; the answers are not used (a page
// accepts or refuses inside its handler).
class PANELCORE_API IKeyBoard {
 public:
  virtual ~IKeyBoard();
  virtual LONG onOK() = 0;
  virtual LONG onCancel() = 0;
  virtual LONG onSign() = 0;
  virtual LONG onEnter() = 0;
};

class PANELCORE_API KeyBoard {
 public:
  // Keeps the page's root (every look-up starts there) and the callback
  // (may be null); touches nothing of the page yet.
  KeyBoard(XRPtr<IXRFrameworkElement> root, IKeyBoard* callback);
  // The keys stay in the page; from now on they edit nothing and report
  // nothing.
  ~KeyBoard();
  KeyBoard(const KeyBoard&) = delete;
  KeyBoard& operator=(const KeyBoard&) = delete;

  // The grid of that name becomes the keyboard's (E_FAIL when there is
  // none), then as the next form.
  LONG setUiElements(const wchar_t* gridName, std::wstring layout, std::wstring mask);
  // Loads the layout when it changed, rebuilds the keys in the grid and
  // applies the mask ("0", "9", "A", "Z", ".", "*" input positions, "\"
  // makes the next character literal, any other character is literal).
  // E_FAIL without layout, grid or a usable "kbSize".
  LONG setUiElements(std::wstring layout, std::wstring mask);
  // The text box or password box of that name receives the presses;
  // E_FAIL (nothing attached) when there is none.
  LONG attachTextBox(const wchar_t* name);
  // Whether the layout's file places both OK and Cancel.
  bool containsExitButtons(std::wstring layout);
  // Reads the current layout's file again and rebuilds, without a mask.
  void reloadKeyboard();
  // Rebuilds with that layout (no mask) when it is another, then puts the
  // caret at the end of the attached text box.
  void showKeyBoard(std::wstring layout);
  // With the user's keyboard setting.
  void showKeyBoard();

 private:
  struct Handlers;
  static constexpr int kMaxPages = 5;

  std::unique_ptr<LanguageResourceLoader> loadLayout(const std::wstring& layout) const;
  LONG build(const std::wstring& layout, const std::wstring& newMask);
  void sizeGrid();
  void clearGrid();
  void placeSpecialKeys();
  void placeCharacterKeys();
  bool isSpecialCell(int row, int column) const;
  XRPtr<IXRGrid> buildKey(int row, int column, bool* created);
  void addKeyPicture(IXRGrid* key, const std::wstring& file, int zIndex);
  void buildCharacterKey(int row, int column, const std::wstring& character);
  void appendKey(IXRGrid* key);

  // ---- the attached box ----
  std::wstring boxText() const;
  void setBoxText(const std::wstring& text);
  int caret() const;
  void setCaret(int position);
  int maxLength() const;
  void applyMask();
  bool masked() const;
  bool isInputPosition(int position) const;
  int nextInputPosition(int position) const;
  int previousInputPosition(int position) const;

  // ---- presses ----
  HRESULT keyPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT keyReleased(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT keyLeft(IXRDependencyObject* sender, XRMouseEventArgs* args);
  HRESULT characterPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT nextPagePressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT erasePressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT okPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT cancelPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT signPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT enterPressed(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  void colourKey(IXRDependencyObject* sender, XRColor colour);

  XRPtr<IXRApplication> application;
  XRPtr<IXRGrid> grid;
  XRPtr<IXRFrameworkElement> root;
  std::wstring layoutName;
  std::wstring pages[kMaxPages];
  std::wstring specialNames[7];
  std::wstring specialImages[7];
  int pageCount = 0;
  int rows = 0;
  int columns = 0;
  int currentPage = 0;
  std::wstring imageFolder;
  std::vector<std::pair<int, int>> specialCells;
  XRPtr<IXRTextBox> textBox;
  XRPtr<IXRPasswordBox> passwordBox;
  std::wstring textBoxName;
  IKeyBoard* callback;
  std::unique_ptr<LanguageResourceLoader> layoutResources;
  std::wstring clickSound;
  std::wstring mask;
  std::vector<int> maskPositions;  // 0 literal, 1 input
  // The press handlers the keys carry; they outlive this object in the
  // page and do nothing once it is gone.
  std::shared_ptr<Handlers> handlers;
};

}  // namespace MMI
