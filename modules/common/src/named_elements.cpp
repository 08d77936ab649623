// Named element access; see <modules/named_elements.h>.
#include <modules/named_elements.h>

#include <modules/module_text.h>

// Finds page elements by name, starting from the host's root element, and reads or changes them;
// it also keeps a ring of debug lines. Lookups are made afresh on each call and give an empty
// pointer when nothing matches, which some functions ignore and others report as E_FAIL. Add
// overwrites the oldest line once the ring is full, and FillNamedListBox shows the ring through
// AtDisplay, newest line first.
void DebugLineRing::Add(std::wstring line) {
  lines[static_cast<size_t>(writeIndex)] = std::move(line);
  writeIndex = (writeIndex + 1) % kCapacity;
  if (count < kCapacity) ++count;
  changed = true;
}

// Position 0 is the newest line, and position must stay below count. In a ring with three lines
// the start is 0, so position 0 reads slot 2. In a full ring the oldest line sits at writeIndex
// and the newest just before it. Adding kCapacity keeps the index from going negative.
const std::wstring& DebugLineRing::AtDisplay(int position) const {
  const int start = count == kCapacity ? writeIndex : 0;
  return lines[static_cast<size_t>((start + count - 1 - position + kCapacity) % kCapacity)];
}

namespace {

template <class Q>
XRPtr<Q> FindNamed(IXRVisualHost* host, const std::wstring& name) {
  XRPtr<Q> found;
  if (host == nullptr) return found;
  XRPtr<IXRFrameworkElement> root;
  if (FAILED(host->GetRootElement(&root)) || !root) return found;
  Q* element = nullptr;
  // FindName hands over a reference of its own, so Attach must not add a second one.
  if (SUCCEEDED(root->FindName(name.c_str(), &element)) && element != nullptr) found.Attach(element);
  return found;
}

}  // namespace

XRPtr<IXRFrameworkElement> FindNamedElement(IXRVisualHost* host, const std::wstring& name) {
  return FindNamed<IXRFrameworkElement>(host, name);
}
XRPtr<IXRTextBlock> FindNamedTextBlock(IXRVisualHost* host, const std::wstring& name) {
  return FindNamed<IXRTextBlock>(host, name);
}
XRPtr<IXRTextBox> FindNamedTextBox(IXRVisualHost* host, const std::wstring& name) {
  return FindNamed<IXRTextBox>(host, name);
}
XRPtr<IXRPasswordBox> FindNamedPasswordBox(IXRVisualHost* host, const std::wstring& name) {
  return FindNamed<IXRPasswordBox>(host, name);
}
XRPtr<IXRListBox> FindNamedListBox(IXRVisualHost* host, const std::wstring& name) {
  return FindNamed<IXRListBox>(host, name);
}
XRPtr<IXRImage> FindNamedImage(IXRVisualHost* host, const std::wstring& name) {
  return FindNamed<IXRImage>(host, name);
}

// A missing element still gives S_OK. A collapsed element also gives up its place in the layout.
HRESULT SetNamedVisibility(const std::wstring& name, bool visible, IXRVisualHost* host) {
  if (auto element = FindNamedElement(host, name)) {
    element->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
  }
  return S_OK;
}

HRESULT SetNamedTextBlockText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host) {
  auto block = FindNamedTextBlock(host, name);
  if (!block) return E_FAIL;
  block->SetText(text.c_str());
  return S_OK;
}

void SetNamedTextBoxText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host) {
  if (auto box = FindNamedTextBox(host, name)) box->SetText(text.c_str());
}

HRESULT SetNamedPasswordText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host) {
  auto box = FindNamedPasswordBox(host, name);
  if (!box) return E_FAIL;
  box->SetPassword(text.c_str());
  return S_OK;
}

HRESULT GetNamedPasswordText(const std::wstring& name, IXRVisualHost* host, std::wstring& text) {
  // Detach passes the reference on to GetBstrProperty, which releases it. A pointer that kept it
  // would release it a second time. Without a box the text becomes empty.
  text = GetBstrProperty(FindNamedPasswordBox(host, name).Detach(), &IXRPasswordBox::GetPassword);
  return S_OK;
}

// The result is empty without an application or when creation fails, so callers have to test it.
XRPtr<IXRTextBlock> CreateNamedTextBlock(IXRApplication* application) {
  XRPtr<IXRTextBlock> block;
  if (application != nullptr) application->CreateObject(&block);
  return block;
}

HRESULT FillNamedListBox(const std::wstring& name, const DebugLineRing& ring, IXRVisualHost* host,
                         IXRApplication* application) {
  auto list = FindNamedListBox(host, name);
  XRPtr<IXRItemCollection> items;
  if (!list || FAILED(list->GetItems(&items)) || !items) return E_FAIL;
  int existing = 0;
  if (FAILED(items->GetCount(&existing))) existing = 0;
  // Rows already in the list are reused and only get a new text; blocks are created just for the
  // lines beyond them. Rows past ring.count are left alone.
  for (int k = 0; k < ring.count; ++k) {
    XRPtr<IXRTextBlock> block;
    if (k < existing) {
      items->GetItem(k, &block);
    } else if ((block = CreateNamedTextBlock(application))) {
      block->SetFontSize(20);
      items->Add(block.Get(), nullptr);
    }
    // A row that could not be fetched or created is skipped and the rest are still filled.
    if (block) block->SetText(ring.AtDisplay(k).c_str());
  }
  return S_OK;
}

void SelectNamedListItem(const std::wstring& name, int index, IXRVisualHost* host) {
  if (auto list = FindNamedListBox(host, name)) list->SetSelectedIndex(index);
}

// There are four outcomes: a missing list gives S_OK and leaves index alone, a failed read gives
// E_FAIL, no selection gives 1, and a selection gives S_OK with index set. SUCCEEDED accepts the 1
// too, so callers must compare the value itself.
HRESULT GetNamedListSelection(const std::wstring& name, IXRVisualHost* host, int& index) {
  auto list = FindNamedListBox(host, name);
  if (!list) return S_OK;
  int selected = -1;
  if (FAILED(list->GetSelectedIndex(&selected))) return E_FAIL;
  if (selected < 0) return 1;
  index = selected;
  return S_OK;
}

// As with the selection, a missing list is S_OK with count unchanged, so callers should preset it.
HRESULT GetNamedListCount(const std::wstring& name, IXRVisualHost* host, int& count) {
  auto list = FindNamedListBox(host, name);
  if (!list) return S_OK;
  XRPtr<IXRItemCollection> items;
  int number = 0;
  if (FAILED(list->GetItems(&items)) || !items || FAILED(items->GetCount(&number))) return E_FAIL;
  count = number;
  return S_OK;
}

void GetNamedListSelectedText(const std::wstring& name, IXRVisualHost* host, std::wstring& text) {
  auto list = FindNamedListBox(host, name);
  if (!list) return;
  // A missing list leaves the caller's text alone; from here on, having no selection or failing to
  // read gives an empty one.
  text.clear();
  int selected = -1;
  XRPtr<IXRItemCollection> items;
  if (FAILED(list->GetSelectedIndex(&selected)) || selected < 0) return;
  if (FAILED(list->GetItems(&items)) || !items) return;
  // A raw pointer, because GetBstrProperty releases the block after reading it.
  IXRTextBlock* block = nullptr;
  if (SUCCEEDED(items->GetItem(selected, &block))) text = GetBstrProperty(block, &IXRTextBlock::GetText);
}

HRESULT SetNamedImage(const std::wstring& folder, const std::wstring& name, const std::wstring& file,
                      IXRVisualHost* host, IXRApplication* application) {
  XRPtr<IXRFrameworkElement> root;
  if (host == nullptr || FAILED(host->GetRootElement(&root)) || !root) return E_FAIL;
  XRPtr<IXRImage> image;
  HRESULT result = root->FindName(name.c_str(), &image);
  // A call that succeeds but yields no image is turned into E_FAIL, so the caller never sees
  // success without a picture being set.
  if (FAILED(result) || !image) return FAILED(result) ? result : E_FAIL;
  if (application == nullptr) return E_FAIL;
  XRPtr<IXRBitmapImage> bitmap;
  result = application->CreateObject(&bitmap);
  if (FAILED(result) || !bitmap) return FAILED(result) ? result : E_FAIL;
  // The two parts are joined as they are, so folder has to end with its own separator.
  bitmap->SetUriSource((folder + file).c_str());
  return image->SetSource(bitmap.Get());
}
