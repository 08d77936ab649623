/*
 * Creates the controls for views and popups and decides which of them is visible. CreateView and
 * CreatePopup turn an id into a control class, create the object through the XR application, add
 * it to a named panel under the root and then call OnLoaded. ShowView switches between the two
 * view areas and leaves at most the given view visible in its panel, while ShowPopup only uncovers
 * a popup that its container already holds. The root and the smart pointers come from the caller,
 * which keeps the created controls alive for later calls.
 */
#include <hmi/ui_utility.h>

#include "hmi_texts.h"

namespace {

// The class of each view identifier (kControlRowCount: none).
constexpr ControlRow kViewClasses[kLastViewId + 1] = {
    kControlRowCount,       kRowTQVLiv1,           kRowTQVLiv2,          kRowTQVLiv3,
    kRowTQVLiv3,            kRowTQVLiv1,           kRowTQVLiv2,          kRowTQVLiv3,
    kRowTQVLiv3,            kRowVkr,               kControlRowCount,     kRowTQVSummaryMain,
    kRowTQVSummaryMoreInfo, kRowTQVSummaryList,    kRowTQVSummaryList,   kRowTQVSettingsMain,
    kRowTQVSettingsStatus,  kRowTQVSettingsArchive,
};

XRPtr<IXRPanel> FindPanel(IXRFrameworkElement* root, const WCHAR* name, HRESULT* hr) {
  XRPtr<IXRPanel> panel;
  *hr = root != nullptr ? root->FindName<IXRPanel>(name, &panel) : E_FAIL;
  return panel;
}

void SetVisible(IXRFrameworkElement* root, const WCHAR* name, bool visible) {
  XRPtr<IXRUIElement> element;
  if (root != nullptr && SUCCEEDED(root->FindName<IXRUIElement>(name, &element))) {
    element->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
  }
}

// Adds `element` to the panel's children unless they hold it already.
void AddOnce(IXRPanel* panel, IXRUIElement* element) {
  XRPtr<IXRUIElementCollection> children;
  if (FAILED(panel->GetChildren(&children))) return;
  // Starts as false, so the element is added if the query gives no answer.
  bool contains = false;
  children->Contains(element, &contains);
  if (!contains) children->Add(element, nullptr);
}

// A new object of a registered control class, as the frame's interface.
HRESULT CreateControl(ControlRow row, XRPtr<ITqvControl>* control) {
  XRPtr<IXRApplication> application;
  HRESULT hr = GetXRApplicationInstance(&application);
  if (FAILED(hr)) {
    OutputDebugStringW(hmi_text::kNoApplication);
    return hr;
  }
  // kControlRowCount marks an id without a class, such as view 0 or 10, and is one past the last
  // row, so it must be stopped before ControlClass is asked for it.
  if (row >= kControlRowCount) {
    DebugBreak();
    return E_INVALIDARG;
  }
  // *control is the smart pointer and & then yields the address of the raw pointer inside it,
  // where CreateObject stores the new object.
  hr = application->CreateObject(ControlClass(row).classId, IID_ITqvControl, reinterpret_cast<void**>(&*control));
  if (FAILED(hr)) OutputDebugStringW(hmi_text::kCreateObjectFailed);
  return hr;
}

}  // namespace

ControlRow C_ViewHelper::ViewClass(DWORD viewId) {
  // Several ids share a class: 1 and 5 both give kRowTQVLiv1, yet each id gets an object of its
  // own, because the caller keeps one slot per id.
  return viewId <= kLastViewId ? kViewClasses[viewId] : kControlRowCount;
}

HRESULT C_ViewHelper::CreateView(DWORD viewId, IXRFrameworkElement* root, XRPtr<ITqvControl>* view, bool show,
                                 DWORD area) {
  HRESULT hr = CreateControl(ViewClass(viewId), view);
  // Nothing has been added to the tree at this point, so there is nothing to undo.
  if (FAILED(hr)) return hr;

  XRPtr<IXRPanel> panel;
  if (area == kViewArea1 || area == kViewArea2) {
    panel = FindPanel(root, area == kViewArea1 ? hmi_text::kViewContainer : hmi_text::kViewContainer2, &hr);
  } else {
    OutputDebugStringW(hmi_text::kInvalidContainer);
  }
  // The view joins the panel before OnLoaded runs. If the panel was not found this step is
  // skipped, and the view is still loaded and kept.
  if (panel) AddOnce(panel, *view);
  (*view)->OnLoaded(nullptr);
  if (show) return ShowView(root, *view, area);
  // Collapsed as an element: a view's own Show would also hide its gauges.
  (*view)->SetVisibility(XRVisibility_Collapsed);
  return S_OK;
}

HRESULT C_ViewHelper::ShowView(IXRFrameworkElement* root, ITqvControl* view, DWORD area) {
  if (area != kViewArea1 && area != kViewArea2) {
    DebugBreak();
    return E_INVALIDARG;
  }
  const bool first = area == kViewArea1;
  // The other area is collapsed before this one appears, so the two are not shown together. For
  // the first area this collapses kViewContainerAll2, then shows kViewContainerAll and the
  // kViewContainer panel.
  SetVisible(root, first ? hmi_text::kViewContainerAll2 : hmi_text::kViewContainerAll, false);
  SetVisible(root, first ? hmi_text::kViewContainerAll : hmi_text::kViewContainerAll2, true);
  SetVisible(root, first ? hmi_text::kViewContainer : hmi_text::kViewContainer2, true);

  HRESULT hr = S_OK;
  XRPtr<IXRPanel> panel = FindPanel(root, first ? hmi_text::kViewContainer : hmi_text::kViewContainer2, &hr);
  XRPtr<IXRUIElementCollection> children;
  int count = 0;
  // Without the panel or its children the count stays 0 and the loop does nothing.
  if (panel && SUCCEEDED(panel->GetChildren(&children))) children->GetCount(&count);
  for (int index = 0; index < count; ++index) {
    XRPtr<IXRUIElement> child;
    if (FAILED(children->GetItem(index, &child))) continue;
    XRVisibility visibility = XRVisibility_Collapsed;
    child->GetVisibility(&visibility);
    if (visibility != XRVisibility_Visible) continue;
    // Collapses each visible child, the requested view included; the line after the loop makes
    // that one visible again.
    child->SetVisibility(XRVisibility_Collapsed);
    XRPtr<ITqvControl> other;
    // Children that are not ITqvControl are just collapsed. The requested view is left out, so
    // showing the current view again does not tell it that it was hidden.
    if (SUCCEEDED(child->QueryInterface(IID_ITqvControl, reinterpret_cast<void**>(&other))) && other.Get() != view) {
      other->DoCommand(VIEW_CMD_HIDDEN, nullptr);
    }
  }
  // A null view leaves the area with its visible children collapsed.
  if (view != nullptr) view->SetVisibility(XRVisibility_Visible);
  return hr;
}

HRESULT C_ViewHelper::CreatePopup(DWORD layer, IXRFrameworkElement* root, XRPtr<ITqvControl>* popup) {
  // A layer other than these two gives kControlRowCount, and CreateControl answers E_INVALIDARG
  // for it.
  const ControlRow row = layer == kPopupLayerDrivingStyle ? kRowTQVPopUp
                         : layer == kPopupLayerSystem     ? kRowPopUpAllContainer
                                                          : kControlRowCount;
  HRESULT hr = CreateControl(row, popup);
  if (FAILED(hr)) return hr;
  // A failed lookup is not lost here: ShowPopup repeats it and its result is returned.
  XRPtr<IXRPanel> panel = FindPanel(root, hmi_text::kPopUpContainer, &hr);
  if (panel) AddOnce(panel, *popup);
  (*popup)->OnLoaded(nullptr);
  return ShowPopup(root, *popup);
}

HRESULT C_ViewHelper::ShowPopup(IXRFrameworkElement* root, ITqvControl* popup) {
  HRESULT hr = S_OK;
  XRPtr<IXRPanel> panel = FindPanel(root, hmi_text::kPopUpContainer, &hr);
  XRPtr<IXRUIElementCollection> children;
  bool contains = false;
  if (panel && popup != nullptr && SUCCEEDED(panel->GetChildren(&children))) children->Contains(popup, &contains);
  // Other popups in the container are not collapsed, unlike in ShowView, so both layers can be
  // visible at once. The result reports only the panel lookup, so a popup that the container does
  // not hold stays as it was without an error.
  if (contains) popup->SetVisibility(XRVisibility_Visible);
  return hr;
}
