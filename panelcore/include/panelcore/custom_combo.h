// The drop-down selector a module page builds from plain elements of its
// own page: for the base name N, the panel N holding the Image
// N + "Background" and the TextBlock N + "Label" that show the choice, and
// a collapsed ScrollViewer N + "ScrollViewer" that only lends its style to
// the list. A press on the label or the background opens the list of
// items below (or above) the panel; a press on an entry selects it, shows
// it, closes the list and tells every observer. Constructed by the module
// with new; used on the page's UI thread only; no lock.
#pragma once

#include <panelcore/panelcore_api.h>

#include <xaml/xr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MMI {

class CustomCombo;

// Implemented by the module: told after the user picked an entry.
class CustomComboObserver {
 public:
  virtual void itemSelected(const CustomCombo* combo, int index) = 0;

 protected:
  ~CustomComboObserver() = default;
};

class PANELCORE_API CustomCombo {
 public:
  // Finds the parts in the host: the label and the background get the
  // press handler, the background its picture, and the scroll viewer's
  // style is kept for the list. A missing part is skipped.
  CustomCombo(const wchar_t* name, IXRVisualHost* host, IXRApplication* application);
  // A copy shares the page's elements but registers no handlers: presses
  // keep reaching the object that was constructed from the name.
  CustomCombo(const CustomCombo& other);
  CustomCombo& operator=(const CustomCombo&) = delete;
  // Takes its handlers off the label and the background and removes the
  // list when this combo opened the one that is present.
  virtual ~CustomCombo();

  // Selects the first item (-1 without items) and shows it; no observer
  // is told.
  void setItems(const std::vector<std::wstring>& items);
  // An index outside the items selects none (-1); no observer is told.
  void setSelectedIndex(int index);
  int getSelectedIndex() const;
  // Opens this combo's list (replacing any list of the page) unless it is
  // open; closing closes whichever list the page shows.
  void setOpen(bool open);
  // Whether any combo of the page has its list open.
  bool isOpen() const;
  void setPopupHeight(float height);
  void setShowAbove(bool above);
  // Registration order; a second registration of one observer is ignored.
  void addObserver(CustomComboObserver* observer);

 private:
  void create();
  void updateLabel();
  void notifyObserversItemSelected();
  HRESULT dropDownLabelClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT dropDownMenuItemClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  // Whether the list present in the page is the one this combo opened.
  bool ownsOpenList() const;

  std::wstring name;
  std::wstring labelName;
  std::wstring backgroundName;
  std::wstring scrollViewerName;
  XRPtr<IXRVisualHost> visualHost;
  XRPtr<IXRApplication> application;
  std::vector<std::wstring> items;
  std::vector<CustomComboObserver*> observers;
  int32_t selectedIndex = -1;
  float popupHeight = 40.0f;
  bool showAbove = false;
  XRPtr<IXRStyle> scrollLook;
  // The handler this object put on the label and the background (null
  // for a copy), the one its list's entries call, and the list it opened
  // last.
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> labelHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> entryHandler;
  XRPtr<IXRPopup> openedList;
};

}  // namespace MMI
