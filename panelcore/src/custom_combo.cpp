/*
 * Turns a label, a background picture and a popup on the page into a combo box. The elements are
 * found by name, the base name plus a fixed ending, so the page must use those names. A click on
 * the label or picture toggles the popup; a click on an entry stores its index, refreshes the
 * label, closes the popup and then tells the observers. selectedIndex is either -1 or a valid
 * index into items, and the setters keep it so.
 */
#include <panelcore/custom_combo.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <algorithm>

#include "ui_helper.h"

namespace MMI {

namespace {
constexpr wchar_t kBackgroundPicture[] = L"\\comboBoxLabel.png";
}  // namespace

// The handlers must exist before create hooks them to the page. The three element names are built
// from name, so name has to stay declared ahead of them in the class.
CustomCombo::CustomCombo(const wchar_t* baseName, IXRVisualHost* host, IXRApplication* app)
    : name(baseName ? baseName : L""),
      labelName(name + L"Label"),
      backgroundName(name + L"Background"),
      scrollViewerName(name + L"ScrollViewer"),
      visualHost(host),
      application(app) {
  CreateDelegate(this, &CustomCombo::dropDownLabelClicked, &labelHandler);
  CreateDelegate(this, &CustomCombo::dropDownMenuItemClicked, &entryHandler);
  create();
}

// The copy gets its own entryHandler, bound to itself, but no labelHandler: clicks on the page
// still go to the original, and the copy's destructor has nothing to unhook.
CustomCombo::CustomCombo(const CustomCombo& other)
    : name(other.name),
      labelName(other.labelName),
      backgroundName(other.backgroundName),
      scrollViewerName(other.scrollViewerName),
      visualHost(other.visualHost),
      application(other.application),
      items(other.items),
      observers(other.observers),
      selectedIndex(other.selectedIndex),
      popupHeight(other.popupHeight),
      showAbove(other.showAbove),
      scrollLook(other.scrollLook) {
  CreateDelegate(this, &CustomCombo::dropDownMenuItemClicked, &entryHandler);
}

CustomCombo::~CustomCombo() {
  // Nothing of the page may call this object once it is gone.
  if (labelHandler) {
    if (XRPtr<IXRTextBlock> label = UIHelper::findElement<IXRTextBlock>(labelName, visualHost)) {
      label->RemoveMouseLeftButtonDownEventHandler(labelHandler);
    }
    if (XRPtr<IXRImage> background = UIHelper::findElement<IXRImage>(backgroundName, visualHost)) {
      background->RemoveMouseLeftButtonDownEventHandler(labelHandler);
    }
  }
  // Closes the popup only if this object opened it, since another combo on the same host may be
  // showing its own list.
  if (ownsOpenList()) UIHelper::closeComboDropDown(visualHost);
}

void CustomCombo::create() {
  if (XRPtr<IXRTextBlock> label = UIHelper::findElement<IXRTextBlock>(labelName, visualHost)) {
    label->AddMouseLeftButtonDownEventHandler(labelHandler);
  }
  const std::wstring folder = Model::getInstance()->GetImageFolderPath();
  if (XRPtr<IXRImage> background = UIHelper::findElement<IXRImage>(backgroundName, visualHost)) {
    UIHelper::loadImage(folder, kBackgroundPicture, background, application);
    background->AddMouseLeftButtonDownEventHandler(labelHandler);
  }
  if (XRPtr<IXRScrollViewer> scroller = UIHelper::findElement<IXRScrollViewer>(scrollViewerName, visualHost)) {
    scrollLook.Release();
    scroller->GetStyle(&scrollLook);
  }
}

void CustomCombo::updateLabel() {
  const std::wstring text = selectedIndex >= 0 ? items[static_cast<size_t>(selectedIndex)] : std::wstring();
  UIHelper::setText(labelName, text, visualHost);
}

// Selects the first entry, or none for an empty list, without telling the observers.
void CustomCombo::setItems(const std::vector<std::wstring>& newItems) {
  items = newItems;
  selectedIndex = items.empty() ? -1 : 0;
  updateLabel();
}

void CustomCombo::setSelectedIndex(int index) {
  selectedIndex = index < 0 || static_cast<size_t>(index) >= items.size() ? -1 : index;
  updateLabel();
}

int CustomCombo::getSelectedIndex() const { return selectedIndex; }

// Combos on the same host use one popup name, so finding it is not enough: it has to be the very
// object remembered in openedList.
bool CustomCombo::ownsOpenList() const {
  XRPtr<IXRPopup> present = UIHelper::findElement<IXRPopup>(UIHelper::kComboDropDown, visualHost);
  return present && openedList && present.Get() == openedList.Get();
}

void CustomCombo::setOpen(bool open) {
  if (open) {
    if (ownsOpenList()) return;
    UIHelper::openComboDropDown(visualHost, application, items, selectedIndex, name, entryHandler, popupHeight,
                                showAbove, scrollLook);
    openedList = UIHelper::findElement<IXRPopup>(UIHelper::kComboDropDown, visualHost);
  } else if (UIHelper::isComboDropDownOpen(visualHost)) {
    // Closes whichever list is open on the host, also one that another combo opened.
    UIHelper::closeComboDropDown(visualHost);
  }
}

bool CustomCombo::isOpen() const { return UIHelper::isComboDropDownOpen(visualHost); }

void CustomCombo::setPopupHeight(float height) { popupHeight = height; }

void CustomCombo::setShowAbove(bool above) { showAbove = above; }

void CustomCombo::addObserver(CustomComboObserver* observer) {
  if (std::find(observers.begin(), observers.end(), observer) == observers.end()) observers.push_back(observer);
}

// An observer must not add another one from its call, since growing the vector would invalidate
// this loop.
void CustomCombo::notifyObserversItemSelected() {
  for (CustomComboObserver* observer : observers) observer->itemSelected(this, selectedIndex);
}

HRESULT CustomCombo::dropDownLabelClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  setOpen(!UIHelper::isComboDropDownOpen(visualHost));
  return 0;
}

HRESULT CustomCombo::dropDownMenuItemClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  XRPtr<IXRFrameworkElement> entry;
  if (sender) sender->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&entry));
  const int index = parseInteger(UIHelper::getTag(entry));
  selectedIndex = index < 0 || static_cast<size_t>(index) >= items.size() ? -1 : index;
  updateLabel();
  // Closed before the observers are told, so they find the list shut and the new index in place.
  UIHelper::closeComboDropDown(visualHost);
  notifyObserversItemSelected();
  return 0;
}

}  // namespace MMI
