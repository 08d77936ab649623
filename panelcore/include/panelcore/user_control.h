// What the custom user controls of the MMI core (ButtonList, Topbar,
// MessageItem, MessageList) share: registration under the identifier of
// their interface with the module whose "XAML" resource holds their
// layout, the factory that loads that layout and then runs the control's
// initControl, and the interface query that also answers the control's own
// identifier. The runtime calls the factory and the query on the thread
// that builds the page.
#pragma once

#include <xaml/xr.h>

namespace MMI {

// Derived provides kClassId, kClassName, kNamespace, kLayoutId and
// HRESULT initControl(IFace* control), which takes over one reference to
// the control and releases it (the control keeps no reference to itself).
template <class Derived, class IFace>
class UserControl : public XRCustomUserControlImpl<Derived, IFace> {
  using Base = XRCustomUserControlImpl<Derived, IFace>;

 public:
  // The layout of every instance comes from this module's resources.
  static HRESULT RegisterControlClass(HINSTANCE module) {
    LayoutModule() = module;
    return Base::Register(Derived::kClassId, Derived::kClassName, Derived::kNamespace);
  }

  static HRESULT GetXamlSource(XRXamlSource* source) {
    source->SetResource(LayoutModule(), L"XAML", Derived::kLayoutId);
    return S_OK;
  }

  // The object itself for the class identifier and the user-control
  // interfaces; E_FAIL for any other.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid == Derived::kClassId) {
      *out = static_cast<IFace*>(this);
      this->AddRef();
      return S_OK;
    }
    const HRESULT hr = Base::QueryInterface(riid, out);
    return hr == E_NOINTERFACE ? E_FAIL : hr;
  }

  // The factory's last step, once the layout is loaded.
  HRESULT OnXamlLoaded() override {
    this->AddRef();
    return static_cast<Derived*>(this)->initControl(static_cast<IFace*>(this));
  }

 protected:
  // The first steps of every initControl: the application object, and the
  // control itself as the root without a reference to itself (the
  // argument's reference is released whatever happens).
  static HRESULT AttachRoot(IFace* control, XRPtr<IXRApplication>& application, IXRFrameworkElement*& root) {
    application.Release();
    HRESULT hr = GetXRApplicationInstance(&application);
    XRPtr<IXRFrameworkElement> self;
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&self));
    control->Release();
    if (SUCCEEDED(hr)) root = self.Get();
    return hr;
  }

 private:
  static HINSTANCE& LayoutModule() {
    static HINSTANCE module = nullptr;
    return module;
  }
};

}  // namespace MMI
