// Basic types of the XAML runtime: the enumerations with the numbers
// programs pass, geometry records, event arguments, event delegates made
// from an object and a member function, the XRPtr holder, XAML sources
// and the window parameters of a visual host. Header-only; used by every
// caller of the runtime, on any thread.
#pragma once

#include <platform/win32.h>

#include <utility>

// Results of the visual host beyond the common ones.
#define XR_E_INVALID_THREAD_ACCESS ((HRESULT)0x80470002)
#define XR_E_INVALID_STATE ((HRESULT)0x80470003)

// ---- records ------------------------------------------------------------------
struct XRPoint {
  float x;
  float y;
};

struct XRRect {
  float X;
  float Y;
  float Width;
  float Height;
};

struct XRThickness {
  float Left;
  float Top;
  float Right;
  float Bottom;
};

struct XRCornerRadius {
  float TopLeft;
  float TopRight;
  float BottomRight;
  float BottomLeft;
};

enum XRGridUnitType { XRGridUnitType_Auto = 0, XRGridUnitType_Pixel = 1, XRGridUnitType_Star = 2 };

struct XRGridLength {
  float Value;
  XRGridUnitType GridUnitType;
};

// Colours are 32-bit ARGB values, alpha in the top byte.
typedef UINT XRColor;

// ---- enumerations (the numbers are those programs pass) -------------------------
enum XRVisibility { XRVisibility_Visible = 0, XRVisibility_Collapsed = 1 };
enum XRTextWrapping { XRTextWrapping_NoWrap = 1, XRTextWrapping_Wrap = 2 };
enum XRTextAlignment { XRTextAlignment_Center = 0, XRTextAlignment_Left = 1, XRTextAlignment_Right = 2 };
enum XRScrollBarVisibility {
  XRScrollBarVisibility_Disabled = 0,
  XRScrollBarVisibility_Auto = 1,
  XRScrollBarVisibility_Hidden = 2,
  XRScrollBarVisibility_Visible = 3
};
enum XRHorizontalAlignment {
  XRHorizontalAlignment_Left = 0,
  XRHorizontalAlignment_Center = 1,
  XRHorizontalAlignment_Right = 2,
  XRHorizontalAlignment_Stretch = 3
};
enum XRVerticalAlignment {
  XRVerticalAlignment_Top = 0,
  XRVerticalAlignment_Center = 1,
  XRVerticalAlignment_Bottom = 2,
  XRVerticalAlignment_Stretch = 3
};
enum XROrientation { XROrientation_Vertical = 0, XROrientation_Horizontal = 1 };
enum XRStretch { XRStretch_None = 0, XRStretch_Fill = 1, XRStretch_Uniform = 2, XRStretch_UniformToFill = 3 };
// A font weight is its weight number.
enum XRFontWeight {
  XRFontWeight_Thin = 100,
  XRFontWeight_ExtraLight = 200,
  XRFontWeight_Light = 300,
  XRFontWeight_Normal = 400,
  XRFontWeight_Medium = 500,
  XRFontWeight_SemiBold = 600,
  XRFontWeight_Bold = 700,
  XRFontWeight_ExtraBold = 800,
  XRFontWeight_Black = 900
};

// ---- events -----------------------------------------------------------------------
struct IXRDependencyObject;

struct XREventArgs {};

struct XRRoutedEventArgs : XREventArgs {
  // The element the event started at (no reference held; valid during the call).
  IXRDependencyObject* pOriginalSource = nullptr;
};

struct XRMouseEventArgs : XRRoutedEventArgs {
  // Host coordinates of the pointer.
  XRPoint Position{0, 0};
};

// Mouse buttons, Click, Checked and Unchecked. A handler that sets Handled
// stops a bubbling event at its element.
struct XRMouseButtonEventArgs : XRMouseEventArgs {
  bool Handled = false;
};

// What moved a scroll bar.
enum XRScrollEventType {
  XRScrollEventType_SmallDecrement = 0,
  XRScrollEventType_SmallIncrement = 1,
  XRScrollEventType_LargeDecrement = 2,
  XRScrollEventType_LargeIncrement = 3,
  XRScrollEventType_ThumbPosition = 4,
  XRScrollEventType_ThumbTrack = 5,
  XRScrollEventType_First = 6,
  XRScrollEventType_Last = 7,
  XRScrollEventType_EndScroll = 8
};

struct XRScrollEventArgs : XRRoutedEventArgs {
  XRScrollEventType ScrollEventType = XRScrollEventType_EndScroll;
  float NewValue = 0;
};

// A thumb's drag: pointer positions in host coordinates; a delta is the
// move since the previous one.
struct XRDragStartedEventArgs : XRRoutedEventArgs {
  float HorizontalOffset = 0;
  float VerticalOffset = 0;
};

struct XRDragDeltaEventArgs : XRRoutedEventArgs {
  float HorizontalChange = 0;
  float VerticalChange = 0;
};

struct XRDragCompletedEventArgs : XRRoutedEventArgs {
  float HorizontalChange = 0;  // the whole drag
  float VerticalChange = 0;
  bool Canceled = false;
};

// An event handler object. The runtime holds a reference while the
// handler is attached; handlers are removed by this object's identity.
template <class Args>
struct IXRDelegate : IUnknown {
  virtual HRESULT Invoke(IXRDependencyObject* sender, Args* args) = 0;
};

// A delegate calling `method` on `object`; it does not keep `object` alive.
template <class T, class Args>
class XRMemberDelegate final : public IXRDelegate<Args> {
 public:
  using Method = HRESULT (T::*)(IXRDependencyObject*, Args*);
  XRMemberDelegate(T* object, Method method) : object_(object), method_(method) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return __atomic_add_fetch(&refs_, 1, __ATOMIC_SEQ_CST); }
  ULONG Release() override {
    ULONG left = __atomic_sub_fetch(&refs_, 1, __ATOMIC_SEQ_CST);
    if (left == 0) delete this;
    return left;
  }
  HRESULT Invoke(IXRDependencyObject* sender, Args* args) override { return (object_->*method_)(sender, args); }

 private:
  ~XRMemberDelegate() = default;
  ULONG refs_ = 1;
  T* object_;
  Method method_;
};

// Makes a delegate of an object and one of its member functions; the
// caller owns the one reference in *out.
template <class T, class Args>
HRESULT CreateDelegate(T* object, HRESULT (T::*method)(IXRDependencyObject*, Args*), IXRDelegate<Args>** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (object == nullptr || method == nullptr) return E_INVALIDARG;
  *out = new XRMemberDelegate<T, Args>(object, method);
  return S_OK;
}

// ---- XRPtr: one counted reference -------------------------------------------------------
template <class T>
class XRPtr {
 public:
  XRPtr() = default;
  XRPtr(T* p) : p_(p) {  // NOLINT: takes its own reference, like the runtime's holders
    if (p_ != nullptr) p_->AddRef();
  }
  XRPtr(const XRPtr& other) : XRPtr(other.p_) {}
  XRPtr(XRPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  XRPtr& operator=(XRPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~XRPtr() { Release(); }

  void Release() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  // Takes over a reference without adding one.
  void Attach(T* p) {
    Release();
    p_ = p;
  }
  // Hands the reference out; the holder becomes empty.
  T* Detach() { return std::exchange(p_, nullptr); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  operator T*() const { return p_; }  // NOLINT: the runtime's calls take plain pointers
  // For an out parameter: releases what is held first.
  T** operator&() {
    Release();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A delegate of an object and one of its member functions, held for the
// caller, who keeps it for as long as an element may call it; empty when
// it cannot be made.
template <class T, class Args>
XRPtr<IXRDelegate<Args>> BindDelegate(T* object, HRESULT (T::*method)(IXRDependencyObject*, Args*)) {
  XRPtr<IXRDelegate<Args>> held;
  CreateDelegate(object, method, &held);
  return held;
}

// The common case: a click (mouse-button) handler of a page or a view.
template <class T>
XRPtr<IXRDelegate<XRMouseButtonEventArgs>> BindClick(
    T* object, HRESULT (T::*method)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
  return BindDelegate(object, method);
}

// ---- XAML sources -------------------------------------------------------------------------
enum XRXamlSourceType {
  XRXamlSource_None = 0,
  XRXamlSource_Resource = 1,  // module + type + number or name
  XRXamlSource_File = 2,      // a device path
  XRXamlSource_String = 3     // the text itself
};

// Where XAML comes from. The pointers must stay valid during the call that
// reads the source; text may be UTF-8 (byte-order mark optional) or UTF-16
// with its byte-order mark.
struct XRXamlSource {
  XRXamlSourceType SourceType = XRXamlSource_None;
  HMODULE hInstance = nullptr;
  const WCHAR* ResourceType = nullptr;
  const WCHAR* ResourceName = nullptr;  // a name or MAKEINTRESOURCE(number)
  const WCHAR* File = nullptr;
  const WCHAR* String = nullptr;

  void SetResource(HMODULE module, const WCHAR* type, UINT number) {
    SourceType = XRXamlSource_Resource;
    hInstance = module;
    ResourceType = type;
    ResourceName = MAKEINTRESOURCE(number);
  }
  void SetResource(HMODULE module, const WCHAR* type, const WCHAR* name) {
    SourceType = XRXamlSource_Resource;
    hInstance = module;
    ResourceType = type;
    ResourceName = name;
  }
  void SetFile(const WCHAR* path) {
    SourceType = XRXamlSource_File;
    File = path;
  }
  void SetString(const WCHAR* text) {
    SourceType = XRXamlSource_String;
    String = text;
  }
};

// The hook of a visual host's window: sees every window message first;
// answers non-zero when it handled the message (its *result is answered and
// the runtime does nothing more with it).
typedef BOOL (*PFN_XRHOST_HOOK)(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT* result);

// Window parameters of a visual host. A width or height of 0 gives the
// screen's 800 x 480.
struct XRWindowCreateParams {
  DWORD Style = 0;
  DWORD ExStyle = 0;
  const WCHAR* pTitle = nullptr;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  HWND ParentWindow = nullptr;
  PFN_XRHOST_HOOK pHookProc = nullptr;
  void* pvUserParam = nullptr;
  // Recorded; calls from every thread are served (through the
  // application's lock) whatever it says.
  bool AllowsMultipleThreadAccess = false;
};
