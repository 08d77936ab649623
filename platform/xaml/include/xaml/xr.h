// The XAML runtime of the layer: real XAML (embedded resources, device
// files or text) parsed into a live element tree, laid out
// deterministically, hosted in layer windows whose hook sees every message
// first, with events raised on the host's thread. Programs initialise the
// runtime (<platform/xamlruntime.h>), take the application object with
// GetXRApplicationInstance, register their custom user controls and create
// hosts from their pages. One runtime per process; every call may come
// from any thread (one recursive lock per application).
#pragma once

#include <platform/xamlruntime.h>
#include <xaml/xr_elements.h>
#include <xaml/xr_types.h>

#include <atomic>

struct IXRVisualHost;

// A custom user control's creation function: called with the base object
// the runtime made for the new instance; answers the control, whose one
// reference passes to the runtime.
typedef HRESULT (*PFN_CREATE_CONTROL)(IXRCustomUserControlBase* base, IXRCustomUserControl** control);

struct IXRApplication : IUnknown {
  XR_INTERFACE_ID(IID_IXRApplication)
  // A module whose resources image sources and XAML name by type and id.
  virtual HRESULT AddResourceModule(HMODULE module) = 0;
  // Adds the items of a language document (an Application whose resources
  // hold clr:String, clr:Double and Style items) or of a bare
  // ResourceDictionary to the application's resources.
  virtual HRESULT LoadResourceDictionary(const XRXamlSource* source) = 0;
  virtual HRESULT GetResourceDictionary(IXRResourceDictionary** dictionary) = 0;
  // A new object of a class (its interface identifier) or of a registered
  // custom control (its class identifier), queried for riid.
  virtual HRESULT CreateObject(REFCLSID classId, REFIID riid, void** object) = 0;
  template <class Q>
  HRESULT CreateObject(Q** object) {
    return CreateObject(Q::Iid(), Q::Iid(), reinterpret_cast<void**>(object));
  }
  template <class Q>
  HRESULT CreateObject(REFCLSID classId, Q** object) {
    return CreateObject(classId, Q::Iid(), reinterpret_cast<void**>(object));
  }
  // A class identifier registered twice answers E_FAIL. The xmlns is the
  // "clr-namespace:..." text XAML pages map a prefix to.
  virtual HRESULT RegisterUserControl(REFCLSID classId, const WCHAR* className, const WCHAR* xmlns,
                                      PFN_CREATE_CONTROL create) = 0;
  // Loads a control's XAML (its root a UserControl) into the control (or
  // its base object): the document's content, size and resources become
  // the control's; its names form the control's own name scope.
  virtual HRESULT LoadUserControlXaml(const XRXamlSource* source, IXRDependencyObject* control) = 0;
  // Parses a document into a detached tree. Failures (ill-formed XML,
  // unknown element or property, bad value, unregistered control, missing
  // static resource, duplicate x:Name in one scope) answer E_FAIL, create
  // nothing and write one debug line
  // "XAML error <source>:<line>:<column>: <reason>\r\n".
  virtual HRESULT ParseXaml(const XRXamlSource* source, IXRDependencyObject** root) = 0;
  // Parses a page and creates its window on the calling thread, which
  // serves the page's events from then on.
  virtual HRESULT CreateHostFromXaml(const XRXamlSource* source, const XRWindowCreateParams* params,
                                     IXRVisualHost** host) = 0;
};

struct IXRVisualHost : IUnknown {
  XR_INTERFACE_ID(IID_IXRVisualHost)
  virtual HRESULT GetRootElement(IXRFrameworkElement** root) = 0;
  virtual HRESULT GetContainerHWND(HWND* hwnd) = 0;
  // Shows or hides the window and returns at once.
  virtual HRESULT ShowWindow() = 0;
  virtual HRESULT HideWindow() = 0;
  // Runs the calling thread's message loop until EndDialog (from any
  // thread) and answers its code.
  virtual HRESULT StartDialog(UINT* exitCode) = 0;
  virtual HRESULT EndDialog(UINT exitCode) = 0;
  // On the host's thread only (else XR_E_INVALID_THREAD_ACCESS); a second
  // call answers XR_E_INVALID_STATE. The tree is released from the host.
  virtual HRESULT DestroyWindow() = 0;
};

// Moves a control between the visual states its XAML declares
// (VisualStateManager.VisualStateGroups on its template's root or on its
// content's root): applies the state's storyboard at once and undoes what
// the group's previous state set. An unknown state answers E_FAIL.
class VisualStateManager {
 public:
  static HRESULT GoToState(IXRControl* control, const WCHAR* stateName, bool useTransitions);
};

// ---- custom user controls --------------------------------------------------------
// What the runtime reads of every custom user control, whatever the
// control's own QueryInterface answers.
class XRCustomUserControlCore {
 public:
  virtual IXRCustomUserControlBase* PeekCustomUserControlBase() = 0;

 protected:
  ~XRCustomUserControlCore() = default;
};

// The base of a custom user control class: holds the runtime's base object
// and forwards every element operation to it (E_FAIL without one); a
// derived control may override any of them. Reference counted; the last
// Release runs the derived class's destructor.
//
// A derived class Derived provides
//   static HRESULT GetXamlSource(XRXamlSource* source);
// and may override OnXamlLoaded, the load hook run once its XAML is loaded.
// Register(classId, name, xmlns) registers Create as its creation function.
template <class Derived, class IFace = IXRCustomUserControl>
class XRCustomUserControlImpl : public IFace, public XRCustomUserControlCore {
 public:
  XRCustomUserControlImpl() = default;
  XRCustomUserControlImpl(const XRCustomUserControlImpl&) = delete;
  XRCustomUserControlImpl& operator=(const XRCustomUserControlImpl&) = delete;

  // ---- IUnknown: the object itself for IUnknown and the user-control chain.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IXRDependencyObject || riid == IID_IXRUIElement ||
        riid == IID_IXRFrameworkElement || riid == IID_IXRControl || riid == IID_IXRUserControl ||
        riid == IID_IXRCustomUserControl) {
      *out = static_cast<IXRCustomUserControl*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- the base object
  // Null: E_INVALIDARG; a second attach: E_FAIL.
  HRESULT SetCustomUserControlBase(IXRCustomUserControlBase* base) {
    if (base == nullptr) return E_INVALIDARG;
    if (base_ != nullptr) return E_FAIL;
    HRESULT hr = base->AttachOwner(static_cast<IXRCustomUserControl*>(this));
    if (SUCCEEDED(hr)) base_ = base;
    return hr;
  }
  HRESULT GetCustomUserControlBase(IXRCustomUserControlBase** base) override {
    if (base == nullptr) return E_INVALIDARG;
    *base = base_;
    if (base_ == nullptr) return E_FAIL;
    base_->AddRef();
    return S_OK;
  }
  IXRCustomUserControlBase* PeekCustomUserControlBase() override { return base_; }

  // The load hook: runs once the control's XAML is loaded.
  virtual HRESULT OnXamlLoaded() { return S_OK; }

  // The creation function: a new Derived on `base`, its XAML loaded, its
  // load hook run. Any failing step releases the control and answers.
  static HRESULT Create(IXRCustomUserControlBase* base, IXRCustomUserControl** control) {
    if (control == nullptr) return E_POINTER;
    *control = nullptr;
    IXRApplication* app = nullptr;
    HRESULT hr = GetXRApplicationInstance(&app);
    if (FAILED(hr)) return hr;
    Derived* made = new Derived();
    hr = made->SetCustomUserControlBase(base);
    XRXamlSource source;
    if (SUCCEEDED(hr)) hr = Derived::GetXamlSource(&source);
    if (SUCCEEDED(hr)) hr = app->LoadUserControlXaml(&source, static_cast<IXRCustomUserControl*>(made));
    if (SUCCEEDED(hr)) hr = made->OnXamlLoaded();
    app->Release();
    if (FAILED(hr)) {
      made->Release();
      return hr;
    }
    *control = static_cast<IXRCustomUserControl*>(made);
    return S_OK;
  }
  static HRESULT Register(REFCLSID classId, const WCHAR* className, const WCHAR* xmlns) {
    IXRApplication* app = nullptr;
    HRESULT hr = GetXRApplicationInstance(&app);
    if (FAILED(hr)) return hr;
    hr = app->RegisterUserControl(classId, className, xmlns, &Create);
    app->Release();
    return hr;
  }

  // ---- forwarded operations
#define XR_FORWARD(name, params, args) \
  HRESULT name params override { return base_ != nullptr ? base_->name args : E_FAIL; }
  XR_FORWARD(GetName, (BSTR * name), (name))
  XR_FORWARD(SetName, (const WCHAR* name), (name))
  XR_FORWARD(FindName, (const WCHAR* name, IXRDependencyObject** found), (name, found))
  XR_FORWARD(GetPropertyValue, (const WCHAR* property, BSTR* value), (property, value))
  XR_FORWARD(SetPropertyValue, (const WCHAR* property, const WCHAR* value), (property, value))
  XR_FORWARD(SetAttachedProperty, (const WCHAR* property, int value), (property, value))
  XR_FORWARD(SetAttachedProperty, (const WCHAR* property, float value), (property, value))
  XR_FORWARD(GetAttachedProperty, (const WCHAR* property, int* value), (property, value))
  XR_FORWARD(GetAttachedProperty, (const WCHAR* property, float* value), (property, value))
  XR_FORWARD(SetVisibility, (XRVisibility visibility), (visibility))
  XR_FORWARD(GetVisibility, (XRVisibility * visibility), (visibility))
  XR_FORWARD(SetOpacity, (float opacity), (opacity))
  XR_FORWARD(GetOpacity, (float* opacity), (opacity))
  XR_FORWARD(SetIsHitTestVisible, (bool visible), (visible))
  XR_FORWARD(GetIsHitTestVisible, (bool* visible), (visible))
  XR_FORWARD(SetRenderTransform, (IXRTransform * transform), (transform))
  XR_FORWARD(GetRenderTransform, (IXRTransform * *transform), (transform))
  XR_FORWARD(SetRenderTransformOrigin, (const XRPoint* origin), (origin))
  XR_FORWARD(GetRenderTransformOrigin, (XRPoint * origin), (origin))
  XR_FORWARD(SetClip, (IXRGeometry * clip), (clip))
  XR_FORWARD(GetClip, (IXRGeometry * *clip), (clip))
  XR_FORWARD(AddMouseLeftButtonDownEventHandler, (IXRDelegate<XRMouseButtonEventArgs> * handler), (handler))
  XR_FORWARD(RemoveMouseLeftButtonDownEventHandler, (IXRDelegate<XRMouseButtonEventArgs> * handler), (handler))
  XR_FORWARD(AddMouseLeftButtonUpEventHandler, (IXRDelegate<XRMouseButtonEventArgs> * handler), (handler))
  XR_FORWARD(RemoveMouseLeftButtonUpEventHandler, (IXRDelegate<XRMouseButtonEventArgs> * handler), (handler))
  XR_FORWARD(AddMouseLeaveEventHandler, (IXRDelegate<XRMouseEventArgs> * handler), (handler))
  XR_FORWARD(RemoveMouseLeaveEventHandler, (IXRDelegate<XRMouseEventArgs> * handler), (handler))
  XR_FORWARD(SetWidth, (float width), (width))
  XR_FORWARD(GetWidth, (float* width), (width))
  XR_FORWARD(SetHeight, (float height), (height))
  XR_FORWARD(GetHeight, (float* height), (height))
  XR_FORWARD(SetMinWidth, (float width), (width))
  XR_FORWARD(GetMinWidth, (float* width), (width))
  XR_FORWARD(SetMinHeight, (float height), (height))
  XR_FORWARD(GetMinHeight, (float* height), (height))
  XR_FORWARD(SetMaxWidth, (float width), (width))
  XR_FORWARD(GetMaxWidth, (float* width), (width))
  XR_FORWARD(SetMaxHeight, (float height), (height))
  XR_FORWARD(GetMaxHeight, (float* height), (height))
  XR_FORWARD(GetActualWidth, (float* width), (width))
  XR_FORWARD(GetActualHeight, (float* height), (height))
  XR_FORWARD(GetActualLeft, (float* left), (left))
  XR_FORWARD(GetActualTop, (float* top), (top))
  XR_FORWARD(SetMargin, (const XRThickness* margin), (margin))
  XR_FORWARD(GetMargin, (XRThickness * margin), (margin))
  XR_FORWARD(SetHorizontalAlignment, (XRHorizontalAlignment alignment), (alignment))
  XR_FORWARD(GetHorizontalAlignment, (XRHorizontalAlignment * alignment), (alignment))
  XR_FORWARD(SetVerticalAlignment, (XRVerticalAlignment alignment), (alignment))
  XR_FORWARD(GetVerticalAlignment, (XRVerticalAlignment * alignment), (alignment))
  XR_FORWARD(SetTag, (const WCHAR* tag), (tag))
  XR_FORWARD(GetTag, (BSTR * tag), (tag))
  XR_FORWARD(SetIsEnabled, (bool enabled), (enabled))
  XR_FORWARD(GetIsEnabled, (bool* enabled), (enabled))
  XR_FORWARD(GetParent, (IXRDependencyObject * *parent), (parent))
  XR_FORWARD(SetStyle, (IXRStyle * style), (style))
  XR_FORWARD(GetStyle, (IXRStyle * *style), (style))
  XR_FORWARD(GetResources, (IXRResourceDictionary * *resources), (resources))
  XR_FORWARD(AddLoadedEventHandler, (IXRDelegate<XRRoutedEventArgs> * handler), (handler))
  XR_FORWARD(RemoveLoadedEventHandler, (IXRDelegate<XRRoutedEventArgs> * handler), (handler))
  XR_FORWARD(SetBackground, (IXRBrush * brush), (brush))
  XR_FORWARD(GetBackground, (IXRBrush * *brush), (brush))
  XR_FORWARD(SetForeground, (IXRBrush * brush), (brush))
  XR_FORWARD(GetForeground, (IXRBrush * *brush), (brush))
  XR_FORWARD(SetBorderBrush, (IXRBrush * brush), (brush))
  XR_FORWARD(GetBorderBrush, (IXRBrush * *brush), (brush))
  XR_FORWARD(SetBorderThickness, (const XRThickness* thickness), (thickness))
  XR_FORWARD(GetBorderThickness, (XRThickness * thickness), (thickness))
  XR_FORWARD(SetPadding, (const XRThickness* padding), (padding))
  XR_FORWARD(GetPadding, (XRThickness * padding), (padding))
  XR_FORWARD(SetFontSize, (float size), (size))
  XR_FORWARD(GetFontSize, (float* size), (size))
  XR_FORWARD(SetFontFamily, (const WCHAR* family), (family))
  XR_FORWARD(GetFontFamily, (BSTR * family), (family))
  XR_FORWARD(SetFontWeight, (XRFontWeight weight), (weight))
  XR_FORWARD(GetFontWeight, (XRFontWeight * weight), (weight))
  XR_FORWARD(SetHorizontalContentAlignment, (XRHorizontalAlignment alignment), (alignment))
  XR_FORWARD(GetHorizontalContentAlignment, (XRHorizontalAlignment * alignment), (alignment))
  XR_FORWARD(SetVerticalContentAlignment, (XRVerticalAlignment alignment), (alignment))
  XR_FORWARD(GetVerticalContentAlignment, (XRVerticalAlignment * alignment), (alignment))
  XR_FORWARD(SetTemplate, (IXRControlTemplate * controlTemplate), (controlTemplate))
  XR_FORWARD(GetTemplate, (IXRControlTemplate * *controlTemplate), (controlTemplate))
  XR_FORWARD(Focus, (bool* focused), (focused))
  XR_FORWARD(SetContent, (IXRUIElement * content), (content))
  XR_FORWARD(GetContent, (IXRUIElement * *content), (content))
#undef XR_FORWARD

 protected:
  virtual ~XRCustomUserControlImpl() {
    if (base_ != nullptr) base_->DetachOwner();
  }

 private:
  std::atomic<ULONG> refs_{1};
  IXRCustomUserControlBase* base_ = nullptr;  // kept alive by AttachOwner
};
