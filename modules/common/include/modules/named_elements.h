// Named element access for module pages: each function finds one element
// of the page by its x:Name afresh (the host's root element, FindName, the
// wanted interface), reads or sets one property and releases everything it
// obtained. Called on the module's UI thread, which owns the page.
//
// Results: 0 success, E_FAIL (0x80004005) for a failure the function
// reports; the table of each function says what a missing element gives.
#pragma once

#include <xaml/xr.h>

#include <array>
#include <string>

// The last 100 debug lines of the unit, shown newest first. With start =
// writeIndex when the ring is full and 0 otherwise, display position k
// (0 = top) holds lines[(start + count - 1 - k) mod 100].
struct DebugLineRing {
  static constexpr int kCapacity = 100;
  std::array<std::wstring, kCapacity> lines;
  int count = 0;       // 0 to 100
  int writeIndex = 0;  // 0 to 99
  bool changed = false;

  // Stores the line at the write index and moves on; sets `changed`.
  void Add(std::wstring line);
  // The line shown at display position k, 0 <= k < count.
  const std::wstring& AtDisplay(int position) const;
};

// The element of that name below the host's root, as the wanted interface;
// empty when any step fails.
XRPtr<IXRFrameworkElement> FindNamedElement(IXRVisualHost* host, const std::wstring& name);
XRPtr<IXRTextBlock> FindNamedTextBlock(IXRVisualHost* host, const std::wstring& name);
XRPtr<IXRTextBox> FindNamedTextBox(IXRVisualHost* host, const std::wstring& name);
XRPtr<IXRPasswordBox> FindNamedPasswordBox(IXRVisualHost* host, const std::wstring& name);
XRPtr<IXRListBox> FindNamedListBox(IXRVisualHost* host, const std::wstring& name);
XRPtr<IXRImage> FindNamedImage(IXRVisualHost* host, const std::wstring& name);

// Visible or Collapsed; 0 also for a missing element.
HRESULT SetNamedVisibility(const std::wstring& name, bool visible, IXRVisualHost* host);
// E_FAIL for a missing text block.
HRESULT SetNamedTextBlockText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host);
// Nothing for a missing text box.
void SetNamedTextBoxText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host);
// E_FAIL, nothing changed, for a missing password box.
HRESULT SetNamedPasswordText(const std::wstring& name, const std::wstring& text, IXRVisualHost* host);
// 0 always; the text is empty when it cannot be read.
HRESULT GetNamedPasswordText(const std::wstring& name, IXRVisualHost* host, std::wstring& text);
// Item k gets the ring's display line k, reusing the k-th item or appending
// a new text block of font size 20; later items stay. E_FAIL, nothing
// changed, for a missing list box or items collection.
HRESULT FillNamedListBox(const std::wstring& name, const DebugLineRing& ring, IXRVisualHost* host,
                         IXRApplication* application);
// -1 clears the selection; nothing for a missing list box.
void SelectNamedListItem(const std::wstring& name, int index, IXRVisualHost* host);
// 0 with the index, 1 with no selection (index untouched), E_FAIL when the
// list cannot report; 0 and the index untouched for a missing list box.
HRESULT GetNamedListSelection(const std::wstring& name, IXRVisualHost* host, int& index);
// 0 with the count; E_FAIL when the items cannot report; 0 and the count
// untouched for a missing list box.
HRESULT GetNamedListCount(const std::wstring& name, IXRVisualHost* host, int& count);
// The selected item's text when it is a text block, else empty; the text is
// untouched for a missing list box.
void GetNamedListSelectedText(const std::wstring& name, IXRVisualHost* host, std::wstring& text);
// A new text block made by the application; empty on failure.
XRPtr<IXRTextBlock> CreateNamedTextBlock(IXRApplication* application);
// The image's source becomes a bitmap of folder + file ("\icon.png" style
// file names). E_FAIL without a root; else the failing step's result.
HRESULT SetNamedImage(const std::wstring& folder, const std::wstring& name, const std::wstring& file,
                      IXRVisualHost* host, IXRApplication* application);
