// The keyboard's layout and keys; the presses are in keyboard_input.cpp.
#include <panelcore/keyboard.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>

#include "keyboard_internal.h"
#include "text_utils.h"
#include "thread_utils.h"
#include "ui_helper.h"

namespace MMI {

namespace {

constexpr wchar_t kKeyName[] = L"kbButton_%d_%d";
constexpr wchar_t kLabelName[] = L"kbLabel_%d_%d";
constexpr wchar_t kKeyBackground[] = L"\\kbBack.png";
constexpr wchar_t kFallbackLayout[] = L"qwerty48";
constexpr wchar_t kDecimalLayout[] = L"digits1";
constexpr char kLogCategory[] = "Keyboard";

constexpr float kMaxGridWidth = 780;
constexpr float kKeyImageMargin = 2;
constexpr float kLabelFont = 28;
constexpr XRColor kLabelColour = 0xFFFFFFFF;

// Rows and columns a layout may ask for: a screen's worth and then some.
// A file asking for more is refused like one without a size.
constexpr int kMaxKeyLines = 100;

// The special keys in the order they are placed, with their pictures.
constexpr const wchar_t* kSpecialNames[7] = {L"kbNext", L"kbOK", L"kbErase", L"kbCancel",
                                             L"kbSign", L"kbEnter", L"kbShift"};
// Same order as kSpecialNames; the actions in the constructor follow it too, so a new key needs
// its entry at the same index in all three.
constexpr const wchar_t* kSpecialImages[7] = {L"\\kbNext.png", L"\\kbOK.png",   L"\\kbErase.png", L"\\kbCancel.png",
                                              L"\\kbSign.png", L"\\kbEnter.png", L"\\kbShift0.png"};

void (*g_buildHook)() = nullptr;

// The two numbers of a special key's entry, 1-based; false with fewer
// than two parts.
bool CellOf(const std::wstring& entry, int* row, int* column) {
  // An entry of 3,1 gives row 2 and column 0. With fewer than two parts the outputs keep their old
  // values and the caller treats the key as absent.
  const std::vector<std::wstring> parts = SplitText(entry, L',');
  if (parts.size() < 2) return false;
  *row = _wtol(parts[0].c_str()) - 1;
  *column = _wtol(parts[1].c_str()) - 1;
  return true;
}

bool FileReadable(const std::wstring& path) {
  FILE* file = hu::fopen(hu::WideToAcp(path).c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// A handler the keys carry: it calls the keyboard while the keyboard
// exists and does nothing afterwards.
template <class Args>
class KeyHandler final : public IXRDelegate<Args> {
 public:
  using Method = HRESULT (KeyBoard::*)(IXRDependencyObject*, Args*);
  KeyHandler(std::shared_ptr<KeyBoard*> owner, Method method) : owner_(std::move(owner)), method_(method) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Answers to IUnknown alone; a query for any other interface, even the delegate's own, is
    // turned down.
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // owner_ points to a cell holding the keyboard's address, not to the keyboard itself. The
  // destructor of KeyBoard empties the cell, and a late event then returns S_OK without calling
  // anything.
  HRESULT Invoke(IXRDependencyObject* sender, Args* args) override {
    KeyBoard* keyboard = *owner_;
    return keyboard ? (keyboard->*method_)(sender, args) : S_OK;
  }

 private:
  ~KeyHandler() = default;
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<KeyBoard*> owner_;
  Method method_;
};

template <class Args>
XRPtr<IXRDelegate<Args>> MakeHandler(const std::shared_ptr<KeyBoard*>& owner,
                                     HRESULT (KeyBoard::*method)(IXRDependencyObject*, Args*)) {
  XRPtr<IXRDelegate<Args>> handler;
  // Attach takes over the reference the new object starts with; an assignment that added its own
  // would leave one too many.
  handler.Attach(new KeyHandler<Args>(owner, method));
  return handler;
}

}  // namespace

namespace testing {
void SetKeyboardBuildHook(void (*hook)()) { g_buildHook = hook; }
}  // namespace testing

// One set of delegates serves all keys of the keyboard. They share one owner cell, so clearing it
// silences them together.
struct KeyBoard::Handlers {
  std::shared_ptr<KeyBoard*> owner;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> press;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> release;
  XRPtr<IXRDelegate<XRMouseEventArgs>> leave;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> character;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> special[7];
};

IKeyBoard::~IKeyBoard() = default;

// Builds no keys yet: it only prepares paths, tables and handlers, and the keys come with
// setUiElements. Without an application object the keyboard still constructs, but build later
// returns E_FAIL.
KeyBoard::KeyBoard(XRPtr<IXRFrameworkElement> pageRoot, IKeyBoard* sink)
    : root(std::move(pageRoot)), callback(sink), handlers(std::make_shared<Handlers>()) {
  Model* model = Model::getInstance();
  if (FAILED(GetXRApplicationInstance(&application))) application.Release();
  imageFolder = model->GetImageFolderPath();
  clickSound = concatTexts(model->GetSoundFolderPath(), L"\\KeyClick.wav");
  for (int i = 0; i < 7; ++i) {
    specialNames[i] = kSpecialNames[i];
    specialImages[i] = kSpecialImages[i];
  }
  Handlers& h = *handlers;
  h.owner = std::make_shared<KeyBoard*>(this);
  h.press = MakeHandler(h.owner, &KeyBoard::keyPressed);
  h.release = MakeHandler(h.owner, &KeyBoard::keyReleased);
  h.leave = MakeHandler(h.owner, &KeyBoard::keyLeft);
  h.character = MakeHandler(h.owner, &KeyBoard::characterPressed);
  using Action = HRESULT (KeyBoard::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  const Action actions[7] = {
      &KeyBoard::nextPagePressed, &KeyBoard::okPressed,    &KeyBoard::erasePressed,   &KeyBoard::cancelPressed,
      &KeyBoard::signPressed,     &KeyBoard::enterPressed, &KeyBoard::nextPagePressed};
  for (int i = 0; i < 7; ++i) h.special[i] = MakeHandler(h.owner, actions[i]);
}

// Keys still in the page may hold the handlers longer than the keyboard lives, so the shared cell
// is cleared and later events end in KeyHandler::Invoke.
KeyBoard::~KeyBoard() { *handlers->owner = nullptr; }

// ---- layouts ----

std::unique_ptr<LanguageResourceLoader> KeyBoard::loadLayout(const std::wstring& layout) const {
  const std::wstring folder = Model::getInstance()->GetResourcesFolderPath();
  // The layout qwerty48 becomes the language kbqwerty48 and so the file Common.kbqwerty48.resx in
  // the resources folder.
  std::wstring language = L"kb" + layout;
  if (!FileReadable(folder + L"\\Common." + language + L".resx")) language = std::wstring(L"kb") + kFallbackLayout;
  return std::make_unique<LanguageResourceLoader>(folder, L"Common", language, L"");
}

// Reads the layout's file without touching the current keyboard. The empty default makes a missing
// entry fail in CellOf, and each entry found adds 1, so only a layout with both keys reaches 2.
bool KeyBoard::containsExitButtons(std::wstring layout) {
  const std::unique_ptr<LanguageResourceLoader> resources = loadLayout(layout);
  if (!resources) return false;
  int row = 0, column = 0, placed = 0;
  for (const wchar_t* key : {L"kbCancel", L"kbOK"}) placed += CellOf(resources->getText(key, L""), &row, &column);
  return placed == 2;
}

// Looks up the grid anew and keeps it for later calls that name none. If it is not found, the
// member stays empty and build refuses those calls with E_FAIL.
LONG KeyBoard::setUiElements(const wchar_t* gridName, std::wstring layout, std::wstring newMask) {
  grid.Release();
  if (!root || !gridName || FAILED(root->FindName(gridName, &grid)) || !grid) {
    grid.Release();
    return E_FAIL;
  }
  return setUiElements(std::move(layout), std::move(newMask));
}

// An exception from build ends here: it is logged and the call returns S_OK. The refusals inside
// build, such as a size out of range, do reach the caller as E_FAIL.
LONG KeyBoard::setUiElements(std::wstring layout, std::wstring newMask) {
  try {
    return build(layout, newMask);
  } catch (const std::exception& fault) {
    Model::getInstance()->AddLog(std::string(kLogCategory), "%s",
                                 ("Fault while constructing the keyboard type:'" + hu::WideToAcp(layout) +
                                  "' exception:'" + fault.what() + "'")
                                     .c_str());
    return S_OK;
  }
}

// Reads the layout first and touches the grid only after the checks have passed. The file is
// loaded again only when the layout name changes; otherwise the cached resources serve.
LONG KeyBoard::build(const std::wstring& layout, const std::wstring& newMask) {
  if (g_buildHook) g_buildHook();
  mask = newMask;
  if (layoutName.empty() || layoutName != layout) {
    layoutResources = loadLayout(layout);
    layoutName = layout;
    specialCells.clear();
  }
  if (!layoutResources) return E_FAIL;
  // kbSize holds pages, rows and columns in that order: 2,4,12 means 2 pages of 4 rows by 12
  // columns.
  const std::vector<std::wstring> size = SplitText(layoutResources->getText(L"kbSize"), L',');
  if (size.size() < 3) return E_FAIL;

  pageCount = std::clamp<LONG>(_wtol(size[0].c_str()), 0, kMaxPages);
  const bool decimalKeys = layout == kDecimalLayout;
  const bool point = Model::getInstance()->getPoint();
  for (int p = 1; p <= pageCount; ++p) {
    std::wstring& page = pages[p - 1];
    page = layoutResources->getText(L"kbTbl" + std::to_wstring(p));
    // Swaps the separator key to the one in use: with point set, a comma in the table becomes a
    // point, otherwise a point becomes a comma.
    if (decimalKeys) std::replace(page.begin(), page.end(), point ? L',' : L'.', point ? L'.' : L',');
  }
  const LONG rowCount = _wtol(size[1].c_str());
  const LONG columnCount = _wtol(size[2].c_str());
  if (rowCount < 1 || rowCount > kMaxKeyLines || columnCount < 1 || columnCount > kMaxKeyLines) return E_FAIL;
  rows = static_cast<int>(rowCount);
  columns = static_cast<int>(columnCount);
  if (currentPage >= pageCount) currentPage = 0;
  if (!grid || !application) return E_FAIL;

  // The order matters: placeSpecialKeys fills specialCells, which placeCharacterKeys needs in
  // order to leave those cells out, and both need the grid emptied and its rows and columns
  // defined beforehand.
  sizeGrid();
  clearGrid();
  placeSpecialKeys();
  placeCharacterKeys();
  maskPositions.clear();
  if (mask.empty()) {
    if (textBox) setCaret(static_cast<int>(boxText().size()));
  } else {
    applyMask();
  }
  return S_OK;
}

// Clearing layoutName makes build load the file again, which is why the name is copied first. The
// empty mask drops any mask in use.
void KeyBoard::reloadKeyboard() {
  const std::wstring name = layoutName;
  layoutName.clear();
  setUiElements(name, L"");
}

// With the layout already shown, only the caret moves to the end of the text and the mask stays. A
// change of layout rebuilds the keys without a mask.
void KeyBoard::showKeyBoard(std::wstring layout) {
  if (layout != layoutName) setUiElements(layout, L"");
  if (textBox) setCaret(static_cast<int>(boxText().size()));
}

void KeyBoard::showKeyBoard() { showKeyBoard(Model::getInstance()->getKeyboard()); }

// ---- the grid ----

// Square cells: the grid keeps its height unless that makes it wider than
// the screen allows.
void KeyBoard::sizeGrid() {
  float height = 0;
  grid->GetHeight(&height);
  // A height that is not set reads as NaN, so the laid-out height is used instead.
  if (std::isnan(height)) grid->GetActualHeight(&height);
  const float ratio = static_cast<float>(columns) / static_cast<float>(rows);
  // For 4 rows, 12 columns and a height of 300 the ratio is 3 and the width would be 900; it is
  // cut to 780, the height follows as 260, and each cell measures 65 by 65.
  const float width = std::min(height * ratio, kMaxGridWidth);
  grid->SetHeight(std::min(height, width / ratio));
  grid->SetWidth(width);
}

void KeyBoard::clearGrid() {
  grid->SetShowGridLines(false);
  XRPtr<IXRColumnDefinitionCollection> columnDefinitions;
  XRPtr<IXRRowDefinitionCollection> rowDefinitions;
  XRPtr<IXRUIElementCollection> children;
  if (SUCCEEDED(grid->GetColumnDefinitions(&columnDefinitions)) && columnDefinitions) {
    columnDefinitions->Clear();
    UIHelper::addDefinitions<IXRColumnDefinition>(application, columnDefinitions.Get(), columns);
  }
  if (SUCCEEDED(grid->GetRowDefinitions(&rowDefinitions)) && rowDefinitions) {
    rowDefinitions->Clear();
    UIHelper::addDefinitions<IXRRowDefinition>(application, rowDefinitions.Get(), rows);
  }
  if (SUCCEEDED(grid->GetChildren(&children)) && children) children->Clear();
}

void KeyBoard::placeSpecialKeys() {
  specialCells.clear();
  for (int i = 0; i < 7; ++i) {
    int row = 0, column = 0;
    if (!CellOf(layoutResources->getText(specialNames[i]), &row, &column)) continue;
    // Reserved before the key is built, so no character lands here even if buildKey fails.
    specialCells.emplace_back(row, column);
    bool created = false;
    XRPtr<IXRGrid> key = buildKey(row, column, &created);
    if (!key) continue;
    if (created) addKeyPicture(key, specialImages[i], 2);
    key->AddMouseLeftButtonDownEventHandler(handlers->special[i]);
    appendKey(key);
  }
}

bool KeyBoard::isSpecialCell(int row, int column) const {
  return std::find(specialCells.begin(), specialCells.end(), std::make_pair(row, column)) != specialCells.end();
}

// One key per cell of page 1's characters; a shorter page leaves its last
// keys blank.
void KeyBoard::placeCharacterKeys() {
  const std::wstring& first = pages[0];
  const std::wstring& shown = pages[currentPage];
  // k counts placed characters, not cells, so a special cell shifts the rest along. With abc as
  // page 1, a wide enough row and a special key in column 1 of row 0, a goes to column 0, b to
  // column 2 and c to column 3.
  size_t k = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns && k < first.size(); ++c) {
      if (isSpecialCell(r, c)) continue;
      buildCharacterKey(r, c, k < shown.size() ? std::wstring(1, shown[k]) : std::wstring());
      ++k;
    }
  }
}

// The key of the cell: the one already in the page, or a new one.
XRPtr<IXRGrid> KeyBoard::buildKey(int row, int column, bool* created) {
  *created = false;
  const std::wstring name = formatWide(kKeyName, row, column);
  XRPtr<IXRGrid> key;
  if (SUCCEEDED(root->FindName(name.c_str(), &key)) && key) return key;
  key.Release();
  if (FAILED(application->CreateObject(&key))) return {};
  key->SetName(name.c_str());
  key->SetAttachedProperty(L"Grid.Row", row);
  key->SetAttachedProperty(L"Grid.Column", column);
  key->SetHorizontalAlignment(XRHorizontalAlignment_Stretch);
  key->SetVerticalAlignment(XRVerticalAlignment_Stretch);
  // A grid without a background takes no mouse input where nothing covers it, and the pictures
  // leave a margin round the edge.
  key->SetBackground(UIHelper::createSolidBrush(application, keyboard::kKeyColour));
  addKeyPicture(key, kKeyBackground, 1);
  key->AddMouseLeftButtonDownEventHandler(handlers->press);
  key->AddMouseLeftButtonUpEventHandler(handlers->release);
  key->AddMouseLeaveEventHandler(handlers->leave);
  *created = true;
  return key;
}

// A picture filling the key but for its margin, at that depth.
void KeyBoard::addKeyPicture(IXRGrid* key, const std::wstring& file, int zIndex) {
  XRPtr<IXRImage> picture;
  if (FAILED(application->CreateObject(&picture))) return;
  const XRThickness margin{kKeyImageMargin, kKeyImageMargin, kKeyImageMargin, kKeyImageMargin};
  picture->SetMargin(&margin);
  picture->SetHorizontalAlignment(XRHorizontalAlignment_Stretch);
  picture->SetVerticalAlignment(XRVerticalAlignment_Stretch);
  picture->SetAttachedProperty(L"Canvas.ZIndex", zIndex);
  UIHelper::loadImage(imageFolder, file, picture, application);
  XRPtr<IXRUIElementCollection> parts;
  if (SUCCEEDED(key->GetChildren(&parts)) && parts) parts->Add(picture, nullptr);
}

void KeyBoard::buildCharacterKey(int row, int column, const std::wstring& character) {
  bool created = false;
  XRPtr<IXRGrid> key = buildKey(row, column, &created);
  if (!key) return;
  // Tag and label are renewed on a reused key too, so the same key can carry another page's
  // character.
  key->SetTag(character.c_str());
  const std::wstring labelName = formatWide(kLabelName, row, column);
  XRPtr<IXRTextBlock> label;
  if (FAILED(key->FindName(labelName.c_str(), &label)) || !label) {
    label.Release();
    if (FAILED(application->CreateObject(&label))) return;
    label->SetName(labelName.c_str());
    label->SetHorizontalAlignment(XRHorizontalAlignment_Center);
    label->SetVerticalAlignment(XRVerticalAlignment_Center);
    label->SetAttachedProperty(L"Canvas.ZIndex", 2);
    label->SetForeground(UIHelper::createSolidBrush(application, kLabelColour));
    label->SetFontSize(kLabelFont);
    XRPtr<IXRUIElementCollection> parts;
    if (SUCCEEDED(key->GetChildren(&parts)) && parts) parts->Add(label, nullptr);
  }
  label->SetText(character.c_str());
  // The handler goes on when the key is made; adding it at each rebuild would make one press run
  // it several times.
  if (created) key->AddMouseLeftButtonDownEventHandler(handlers->character);
  appendKey(key);
}

// A key already in the grid stays where it is.
void KeyBoard::appendKey(IXRGrid* key) {
  // An element can sit in the children only once, so Contains is asked before Add.
  XRPtr<IXRUIElementCollection> children;
  bool present = false;
  if (FAILED(grid->GetChildren(&children)) || !children) return;
  if (SUCCEEDED(children->Contains(key, &present)) && present) return;
  children->Add(key, nullptr);
}

}  // namespace MMI
