// The frame every view and control of the HMI shares: a custom user
// control of the XAML runtime whose XAML is the "XAML_VIEWS" resource of
// its class in the program's own module, with the four operations the
// presenter and C_UiUtility drive it by (SetPresenter, OnLoaded, Show,
// DoCommand), typed look-up of its named elements, and button delegates
// that raise an HMI function through the presenter.
//
// A class derives from CTqvControl<Derived> and declares
//   static constexpr ControlRow kRow;   // its row of the control table
// holds its element references as XRPtr fields in the order OnLoaded
// finds them (they are released in reverse order when the control goes)
// and overrides OnLoaded and DoCommand. Everything runs on the thread of
// the host that shows the control.
#pragma once

#include <hmi/control_classes.h>
#include <platform/debug.h>
#include <tqv/framework.h>
#include <xaml/xr.h>

// What C_UiUtility and the presenter see of every control of the HMI.
inline constexpr IID IID_ITqvControl = {0x6F1D8C2E, 0x4B7A, 0x4E39, {0x9D, 0x52, 0x3A, 0x88, 0x1C, 0x47, 0xB2, 0x0E}};

struct ITqvControl : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_ITqvControl)
  // Stores the presenter whose HandleFunction the control's buttons call.
  virtual DWORD SetPresenter(CBasePresenter* presenter) = 0;
  // Finds the named elements, attaches the delegates, sets the start display.
  virtual DWORD OnLoaded(void* argument) = 0;
  // Visible, or collapsed (taking no room).
  virtual DWORD Show(bool visible) = 0;
  // One view command; the parameter is valid during the call only.
  virtual DWORD DoCommand(UINT code, void* parameter) = 0;
  // Does nothing in every control of the program.
  virtual DWORD Reserved() = 0;
};

template <class Derived>
class CTqvControl : public XRCustomUserControlImpl<Derived, ITqvControl> {
  using Base = XRCustomUserControlImpl<Derived, ITqvControl>;

 public:
  static HRESULT Register() {
    const ControlClassRow& row = ControlClass(Derived::kRow);
    return Base::Register(row.classId, row.className, row.xmlns);
  }

  // The object of this class behind an element of a page's tree (null if
  // the element is not one). The tree holds the control; the caller's
  // reference to the element keeps it.
  static Derived* From(IXRDependencyObject* element) {
    ITqvControl* control = nullptr;
    if (element == nullptr ||
        FAILED(element->QueryInterface(ControlClass(Derived::kRow).classId, reinterpret_cast<void**>(&control)))) {
      return nullptr;
    }
    control->Release();
    return static_cast<Derived*>(control);
  }

  static HRESULT GetXamlSource(XRXamlSource* source) {
    if (source != nullptr) {
      source->SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML_VIEWS",
                          ControlClass(Derived::kRow).resource);
    }
    return S_OK;
  }

  // The control itself also for the frame's interface and its class identifier.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out != nullptr && (riid == IID_ITqvControl || riid == ControlClass(Derived::kRow).classId)) {
      *out = static_cast<ITqvControl*>(this);
      this->AddRef();
      return S_OK;
    }
    return Base::QueryInterface(riid, out);
  }

  DWORD SetPresenter(CBasePresenter* presenter) override {
    m_pPresenter = presenter;
    return 0;
  }
  DWORD OnLoaded(void*) override { return 0; }
  DWORD Show(bool visible) override {
    this->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
    return 0;
  }
  DWORD DoCommand(UINT, void*) override { return 0; }
  DWORD Reserved() override { return 0; }

 protected:
  CTqvControl() = default;
  ~CTqvControl() override = default;

  // Looks a named element of the control's XAML up as Q into `field`
  // (replacing what it held). A miss, or an element of another type, is
  // a fault between the class and its XAML: a debug break, and the field
  // stays null.
  template <class Q>
  bool Find(const WCHAR* name, XRPtr<Q>& field) {
    IXRCustomUserControlBase* base = this->PeekCustomUserControlBase();
    const HRESULT hr = base != nullptr ? base->template FindName<Q>(name, &field) : E_FAIL;
    if (SUCCEEDED(hr) && field) return true;
    field.Release();
    DebugBreak();
    return false;
  }

  // A button's click, a radio button's Checked, an element's left mouse
  // button: each raises FunctionId through the presenter.
  template <DWORD FunctionId>
  HRESULT AttachClick(IXRButtonBase* button) {
    return Attach<FunctionId>(button, &IXRButtonBase::AddClickEventHandler);
  }
  template <DWORD FunctionId>
  HRESULT AttachChecked(IXRToggleButton* button) {
    return Attach<FunctionId>(button, &IXRToggleButton::AddCheckedEventHandler);
  }
  template <DWORD FunctionId>
  HRESULT AttachMouseDown(IXRUIElement* element) {
    return Attach<FunctionId>(element, &IXRUIElement::AddMouseLeftButtonDownEventHandler);
  }

  CBasePresenter* Presenter() const { return m_pPresenter; }

 private:
  using Delegate = IXRDelegate<XRMouseButtonEventArgs>;

  // The handler of every delegate: nothing without a presenter, else the
  // function without parameter; the presenter's answer does not matter.
  template <DWORD FunctionId>
  HRESULT OnFunctionEvent(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    if (m_pPresenter != nullptr) m_pPresenter->HandleFunction(FunctionId, nullptr);
    return S_OK;
  }

  template <DWORD FunctionId, class Element>
  HRESULT Attach(Element* element, HRESULT (Element::*add)(Delegate*)) {
    if (element == nullptr) return E_INVALIDARG;
    XRPtr<Delegate> handler;
    HRESULT hr = CreateDelegate(this, &CTqvControl::template OnFunctionEvent<FunctionId>, &handler);
    if (SUCCEEDED(hr)) hr = (element->*add)(handler);
    return hr;
  }

  CBasePresenter* m_pPresenter = nullptr;
};
