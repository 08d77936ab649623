// The runtime's object model: every object of every class is one Node,
// which implements all element interfaces; QueryInterface answers only the
// interfaces of the node's class. Properties are stored by definition
// (classes.cpp), read through layers (visual-state animation, local value,
// style, inherited value, default). All of it is used under the
// application's lock (runtime.h).
#pragma once

#include <xaml/xr.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xrt {

class Node;
struct Host;
struct Bitmap;

// ---- counted references to nodes ---------------------------------------------------------
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) {  // NOLINT: adds its own reference
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Reset(); }
  // Takes over a reference already counted.
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Ref& o) const { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};
using NodeRef = Ref<Node>;

// ---- classes ------------------------------------------------------------------------------
enum class ClassId : uint16_t {
  DependencyObject, UIElement, FrameworkElement, Control, ContentControl, UserControl,
  CustomUserControlBase, Panel, Grid, StackPanel, Canvas, Border, ScrollViewer, Popup, TextBlock,
  TextBox, PasswordBox, Image, ImageSource, BitmapImage, Brush, SolidColorBrush, LinearGradientBrush,
  GradientStop, ImageBrush, ButtonBase, Button, ToggleButton, CheckBox, RadioButton, ItemsControl,
  Selector, ComboBox, ComboBoxItem, ListBox, ListBoxItem, RangeBase, Slider, ProgressBar, ScrollBar,
  RepeatButton, Thumb, Track, ScrollContentPresenter, Shape,
  Rectangle, Path, Geometry, RectangleGeometry, PathGeometry, PathFigure, PathSegment, LineSegment,
  PolyLineSegment, BezierSegment, PolyBezierSegment, Transform, RotateTransform, ScaleTransform,
  TranslateTransform, TransformGroup, RowDefinition, ColumnDefinition, ResourceDictionary, Style,
  Setter, ControlTemplate, ContentPresenter, UIElementCollection, ItemCollection,
  RowDefinitionCollection, ColumnDefinitionCollection, PathFigureCollection, PathSegmentCollection,
  PointCollection, TransformCollection, GradientStopCollection, Collection, VisualStateGroup,
  VisualState, VisualTransition, Storyboard, Timeline, DoubleAnimation, ColorAnimation,
  ObjectAnimationUsingKeyFrames, DoubleAnimationUsingKeyFrames, ColorAnimationUsingKeyFrames,
  KeyFrame, Application, Count
};

struct ClassInfo {
  ClassId id;
  const wchar_t* name;
  ClassId parent;        // itself for the root class
  const IID* iid;        // its interface and class identifier; null for internal classes
  bool creatable;        // by XAML and CreateObject
  const wchar_t* content;  // content property, or null
};

const ClassInfo& Info(ClassId id);
bool IsA(ClassId id, ClassId base);
// XAML element names of the presentation namespace (also aliases such as
// "DiscreteObjectKeyFrame").
const ClassInfo* ClassByName(std::wstring_view name);
const ClassInfo* ClassByIid(const IID& iid);

// ---- values ---------------------------------------------------------------------------------
enum class Kind : uint8_t {
  None,      // no value
  Null,      // {x:Null} or a null object
  Bool, Int, Double, String, Color, Thickness, CornerRadius, Point, Rect, GridLength,
  Object,
  TemplateBinding,  // s: the templated parent's property name
  Raw               // s: text converted when the target is known (setters, animations)
};

struct Value {
  Kind kind = Kind::None;
  bool b = false;
  int i = 0;
  double d = 0;
  uint32_t color = 0;
  double v[4] = {0, 0, 0, 0};
  std::wstring s;
  NodeRef obj;

  bool Set() const { return kind != Kind::None; }
  static Value Bool(bool x) { Value r; r.kind = Kind::Bool; r.b = x; return r; }
  static Value Int(int x) { Value r; r.kind = Kind::Int; r.i = x; return r; }
  static Value Double(double x) { Value r; r.kind = Kind::Double; r.d = x; return r; }
  static Value String(std::wstring x) { Value r; r.kind = Kind::String; r.s = std::move(x); return r; }
  static Value Color(uint32_t x) { Value r; r.kind = Kind::Color; r.color = x; return r; }
  static Value Four(Kind k, double a, double b, double c, double d) {
    Value r; r.kind = k; r.v[0] = a; r.v[1] = b; r.v[2] = c; r.v[3] = d; return r;
  }
  static Value Point(double x, double y) { return Four(Kind::Point, x, y, 0, 0); }
  static Value Grid(double value, int unit) { Value r; r.kind = Kind::GridLength; r.d = value; r.i = unit; return r; }
  static Value Object(Node* n);
  static Value Null() { Value r; r.kind = Kind::Null; return r; }
  static Value Raw(std::wstring x) { Value r; r.kind = Kind::Raw; r.s = std::move(x); return r; }
};
bool SameValue(const Value& a, const Value& b);

struct EnumDef {
  std::vector<std::pair<std::wstring, int>> items;
};

struct PropDef {
  std::wstring name;      // "Width", "Row" for Grid.Row
  ClassId owner;
  Kind kind;
  Value def;
  ClassId objClass = ClassId::DependencyObject;  // required class of an Object value
  const EnumDef* enumDef = nullptr;
  bool inherits = false;
  bool attached = false;
  bool readOnly = false;     // collections made by the owner, actual sizes
  bool collection = false;   // an Object made on first read (Children, Items ...)
  ClassId collectionClass = ClassId::Collection;
};

// A property of a class by its XAML name: "Width", "Canvas.Top" (attached),
// "UIElement.Opacity" (qualified). Null when the class has none.
const PropDef* FindProp(ClassId cls, std::wstring_view name);
// The attached property "Owner.Name", whatever the class.
const PropDef* FindAttached(std::wstring_view qualified);

// ---- events ----------------------------------------------------------------------------------
enum class EventId : uint8_t {
  Loaded, MouseDown, MouseUp, MouseLeave, Click, Checked, Unchecked, Scroll, DragStarted, DragDelta, DragCompleted
};

struct Handler {
  EventId event;
  IUnknown* unknown;  // holds the reference
  void* typed;        // the IXRDelegate<Args>*
};

// ---- the node --------------------------------------------------------------------------------
// The identity of a node: one IXRDependencyObject subobject of its own.
struct NodeIdentity : IXRDependencyObject {};

#define XR_W2(x) L##x
#define XR_W(x) XR_W2(#x)

class Node final : public NodeIdentity,
                   public IXRGrid, public IXRStackPanel, public IXRCanvas, public IXRBorder,
                   public IXRScrollViewer, public IXRPopup, public IXRTextBlock, public IXRTextBox,
                   public IXRPasswordBox, public IXRImage, public IXRBitmapImage,
                   public IXRSolidColorBrush, public IXRLinearGradientBrush, public IXRGradientStop,
                   public IXRImageBrush, public IXRButton, public IXRCheckBox, public IXRRadioButton,
                   public IXRComboBox, public IXRListBox, public IXRComboBoxItem, public IXRListBoxItem,
                   public IXRSlider, public IXRProgressBar, public IXRScrollBar, public IXRRepeatButton,
                   public IXRThumb, public IXRTrack, public IXRScrollContentPresenter,
                   public IXRRectangle, public IXRPath,
                   public IXRRectangleGeometry, public IXRPathGeometry, public IXRPathFigure,
                   public IXRLineSegment, public IXRPolyLineSegment, public IXRBezierSegment,
                   public IXRPolyBezierSegment, public IXRRotateTransform, public IXRScaleTransform,
                   public IXRTranslateTransform, public IXRTransformGroup, public IXRRowDefinition,
                   public IXRColumnDefinition, public IXRResourceDictionary, public IXRStyle,
                   public IXRControlTemplate,
                   public IXRUIElementCollection, public IXRItemCollection,
                   public IXRRowDefinitionCollection, public IXRColumnDefinitionCollection,
                   public IXRPathFigureCollection, public IXRPathSegmentCollection,
                   public IXRPointCollection, public IXRTransformCollection,
                   public IXRGradientStopCollection, public IXRCustomUserControlBase {
 public:
  explicit Node(ClassId cls);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // ---- identity and lifetime
  IXRDependencyObject* Self() { return static_cast<NodeIdentity*>(this); }
  // The object programs see: a custom control's own object, else the node.
  IUnknown* Face();
  // The interface `iid` of this node's class, or null.
  void* Interface(const IID& iid);
  // Hands out the face queried for `iid` (a reference added).
  HRESULT Hand(REFIID iid, void** out);
  template <class Q>
  HRESULT HandAs(Q** out) {
    return Hand(Q::Iid(), reinterpret_cast<void**>(out));
  }

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // References that never go to a custom control's own object.
  void InternalAddRef() { ++refs_; }
  void InternalRelease();

  // ---- properties
  bool Is(ClassId base) const { return IsA(cls, base); }
  const PropDef* Prop(std::wstring_view name) const { return FindProp(cls, name); }
  // Effective value: animation, local, style, inherited, default.
  Value Get(const PropDef* p) const;
  Value Get(std::wstring_view name) const;
  bool HasLocal(const PropDef* p) const;
  const Value* Local(const PropDef* p) const;
  // Sets the local value (checks nothing; callers convert first).
  void SetLocal(const PropDef* p, Value v);
  void ClearLocal(const PropDef* p);
  void SetAnimated(const PropDef* p, Value v);
  void ClearAnimated(const PropDef* p);
  double GetDouble(std::wstring_view name) const;
  int GetInt(std::wstring_view name) const;
  bool GetBool(std::wstring_view name) const;
  std::wstring GetString(std::wstring_view name) const;
  Node* GetObject(std::wstring_view name) const;
  // A collection property, made on first use.
  Node* Collection(std::wstring_view name);
  Node* Collection(const PropDef* p);

  // ---- tree
  ClassId cls;
  std::wstring name;
  Node* parent = nullptr;           // logical parent element
  Node* templatedParent = nullptr;  // a template root: its control
  Node* owner = nullptr;            // a collection or dictionary: whose it is
  std::vector<NodeRef> items;       // collection items
  std::vector<XRPoint> points;      // point collection
  std::vector<std::pair<std::wstring, Value>> dict;  // resource dictionary
  bool scopeRoot = false;           // custom control base, template root
  IXRCustomUserControl* outer = nullptr;  // a custom control's own object
  // Its class identifier, held by value: the registration table grows
  // while instances live.
  std::optional<IID> customClass;

  // Templates, presenters and styles.
  NodeRef templateRoot;          // the applied template's tree
  Node* appliedTemplate = nullptr;
  Node* contentPresenter = nullptr;  // in templateRoot, showing Content
  NodeRef textPresenter;         // internal text block for text content
  NodeRef prototype;             // a ControlTemplate's parsed tree
  std::vector<std::pair<const PropDef*, Value>> setters;  // a Style's setters
  // Visual-state groups: the state entered and what it set.
  Node* currentState = nullptr;
  std::vector<std::pair<NodeRef, const PropDef*>> applied;

  // Events, loading, input.
  std::vector<Handler> handlers;
  bool loaded = false;
  bool loadQueued = false;
  bool pressed = false;

  // Layout (host coordinates).
  double boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  double desiredW = 0, desiredH = 0;  // with margins
  double coreW = 0, coreH = 0;        // without margins
  double actual = 0;                  // row and column definitions
  double scrollExtentW = 0, scrollExtentH = 0;
  double scrollViewportW = 0, scrollViewportH = 0;
  bool arranged = false;
  uint64_t layoutGeneration = 0;      // a root's last layout
  Host* host = nullptr;               // a hosted page's root

  // A BitmapImage's picture.
  std::shared_ptr<Bitmap> bitmap;

  // Local and animated values.
  std::vector<std::pair<const PropDef*, Value>> local;
  std::vector<std::pair<const PropDef*, Value>> animated;

 private:
  ~Node();
  std::atomic<ULONG> refs_{1};

  // Typed property access for the interface methods.
  HRESULT SetF(const wchar_t* n, float v);
  HRESULT GetF(const wchar_t* n, float* v);
  HRESULT SetB(const wchar_t* n, bool v);
  HRESULT GetB(const wchar_t* n, bool* v);
  HRESULT SetI(const wchar_t* n, int v);
  HRESULT GetI(const wchar_t* n, int* v);
  HRESULT SetS(const wchar_t* n, const WCHAR* v);
  HRESULT GetS(const wchar_t* n, BSTR* v);
  HRESULT SetT(const wchar_t* n, const XRThickness* v, Kind k);
  HRESULT GetT(const wchar_t* n, XRThickness* v);
  HRESULT SetP(const wchar_t* n, const XRPoint* v);
  HRESULT GetP(const wchar_t* n, XRPoint* v);
  HRESULT SetO(const wchar_t* n, IUnknown* v);
  HRESULT GetO(const wchar_t* n, REFIID iid, void** v);
  HRESULT SetC(const wchar_t* n, XRColor v);
  HRESULT GetC(const wchar_t* n, XRColor* v);
  HRESULT SetG(const wchar_t* n, const XRGridLength* v);
  HRESULT GetG(const wchar_t* n, XRGridLength* v);
  HRESULT GetCollection(const wchar_t* n, REFIID iid, void** v);
  HRESULT AddHandler(EventId e, IUnknown* unknown, void* typed);
  HRESULT RemoveHandler(EventId e, void* typed);
  HRESULT CollAdd(IUnknown* item, int* index);
  HRESULT CollInsert(int index, IUnknown* item);
  HRESULT CollRemove(IUnknown* item);
  HRESULT CollGet(int index, REFIID iid, void** item);
  HRESULT CollIndexOf(IUnknown* item, int* index);
  HRESULT CollContains(IUnknown* item, bool* contains);
  HRESULT Actual(int which, float* v);

 public:
#define XR_F(P) \
  HRESULT Set##P(float v) override { return SetF(XR_W(P), v); } \
  HRESULT Get##P(float* v) override { return GetF(XR_W(P), v); }
#define XR_B(P) \
  HRESULT Set##P(bool v) override { return SetB(XR_W(P), v); } \
  HRESULT Get##P(bool* v) override { return GetB(XR_W(P), v); }
#define XR_E(P, T) \
  HRESULT Set##P(T v) override { return SetI(XR_W(P), static_cast<int>(v)); } \
  HRESULT Get##P(T* v) override { return GetI(XR_W(P), reinterpret_cast<int*>(v)); }
#define XR_I(P) \
  HRESULT Set##P(int v) override { return SetI(XR_W(P), v); } \
  HRESULT Get##P(int* v) override { return GetI(XR_W(P), v); }
#define XR_S(P) \
  HRESULT Set##P(const WCHAR* v) override { return SetS(XR_W(P), v); } \
  HRESULT Get##P(BSTR* v) override { return GetS(XR_W(P), v); }
#define XR_T(P, T, K) \
  HRESULT Set##P(const T* v) override { return SetT(XR_W(P), reinterpret_cast<const XRThickness*>(v), K); } \
  HRESULT Get##P(T* v) override { return GetT(XR_W(P), reinterpret_cast<XRThickness*>(v)); }
#define XR_P(P) \
  HRESULT Set##P(const XRPoint* v) override { return SetP(XR_W(P), v); } \
  HRESULT Get##P(XRPoint* v) override { return GetP(XR_W(P), v); }
#define XR_O(P, T) \
  HRESULT Set##P(T* v) override { return SetO(XR_W(P), v); } \
  HRESULT Get##P(T** v) override { return GetO(XR_W(P), T::Iid(), reinterpret_cast<void**>(v)); }
#define XR_EV(P, E, A) \
  HRESULT Add##P##EventHandler(IXRDelegate<A>* h) override { return AddHandler(E, h, h); } \
  HRESULT Remove##P##EventHandler(IXRDelegate<A>* h) override { return RemoveHandler(E, h); }

  // IXRDependencyObject
  HRESULT GetName(BSTR* v) override;
  HRESULT SetName(const WCHAR* v) override;
  HRESULT FindName(const WCHAR* n, IXRDependencyObject** found) override;
  HRESULT GetPropertyValue(const WCHAR* property, BSTR* value) override;
  HRESULT SetPropertyValue(const WCHAR* property, const WCHAR* value) override;
  HRESULT SetAttachedProperty(const WCHAR* property, int value) override;
  HRESULT SetAttachedProperty(const WCHAR* property, float value) override;
  HRESULT GetAttachedProperty(const WCHAR* property, int* value) override;
  HRESULT GetAttachedProperty(const WCHAR* property, float* value) override;
  // IXRUIElement
  XR_E(Visibility, XRVisibility)
  XR_F(Opacity)
  XR_B(IsHitTestVisible)
  XR_O(RenderTransform, IXRTransform)
  XR_P(RenderTransformOrigin)
  XR_O(Clip, IXRGeometry)
  XR_EV(MouseLeftButtonDown, EventId::MouseDown, XRMouseButtonEventArgs)
  XR_EV(MouseLeftButtonUp, EventId::MouseUp, XRMouseButtonEventArgs)
  XR_EV(MouseLeave, EventId::MouseLeave, XRMouseEventArgs)
  // IXRFrameworkElement
  XR_F(Width)
  XR_F(Height)
  XR_F(MinWidth)
  XR_F(MinHeight)
  XR_F(MaxWidth)
  XR_F(MaxHeight)
  HRESULT GetActualWidth(float* v) override { return Actual(0, v); }
  HRESULT GetActualHeight(float* v) override { return Actual(1, v); }
  HRESULT GetActualLeft(float* v) override { return Actual(2, v); }
  HRESULT GetActualTop(float* v) override { return Actual(3, v); }
  XR_T(Margin, XRThickness, Kind::Thickness)
  XR_E(HorizontalAlignment, XRHorizontalAlignment)
  XR_E(VerticalAlignment, XRVerticalAlignment)
  XR_S(Tag)
  XR_B(IsEnabled)
  HRESULT GetParent(IXRDependencyObject** parent) override;
  XR_O(Style, IXRStyle)
  HRESULT GetResources(IXRResourceDictionary** v) override {
    return GetCollection(L"Resources", IID_IXRResourceDictionary, reinterpret_cast<void**>(v));
  }
  XR_EV(Loaded, EventId::Loaded, XRRoutedEventArgs)
  // IXRControl
  XR_O(Background, IXRBrush)
  XR_O(Foreground, IXRBrush)
  XR_O(BorderBrush, IXRBrush)
  XR_T(BorderThickness, XRThickness, Kind::Thickness)
  XR_T(Padding, XRThickness, Kind::Thickness)
  XR_F(FontSize)
  XR_S(FontFamily)
  XR_E(FontWeight, XRFontWeight)
  XR_E(HorizontalContentAlignment, XRHorizontalAlignment)
  XR_E(VerticalContentAlignment, XRVerticalAlignment)
  XR_O(Template, IXRControlTemplate)
  HRESULT Focus(bool* focused) override;
  // Content: IXRUserControl, IXRContentControl
  HRESULT SetContent(IXRUIElement* v) override;
  HRESULT GetContent(IXRUIElement** v) override;
  HRESULT SetContentText(const WCHAR* v) override;
  HRESULT GetContentText(BSTR* v) override;
  // IXRCustomUserControlBase
  HRESULT AttachOwner(IXRCustomUserControl* owner) override;
  void DetachOwner() override;
  // Panels
  HRESULT GetChildren(IXRUIElementCollection** v) override {
    return GetCollection(L"Children", IID_IXRUIElementCollection, reinterpret_cast<void**>(v));
  }
  HRESULT GetRowDefinitions(IXRRowDefinitionCollection** v) override {
    return GetCollection(L"RowDefinitions", IID_IXRRowDefinitionCollection, reinterpret_cast<void**>(v));
  }
  HRESULT GetColumnDefinitions(IXRColumnDefinitionCollection** v) override {
    return GetCollection(L"ColumnDefinitions", IID_IXRColumnDefinitionCollection, reinterpret_cast<void**>(v));
  }
  XR_B(ShowGridLines)
  XR_E(Orientation, XROrientation)
  // Row and column definitions (Min/Max sizes are the float forms above).
  HRESULT SetHeight(const XRGridLength* v) override { return SetG(L"Height", v); }
  HRESULT GetHeight(XRGridLength* v) override { return GetG(L"Height", v); }
  HRESULT SetWidth(const XRGridLength* v) override { return SetG(L"Width", v); }
  HRESULT GetWidth(XRGridLength* v) override { return GetG(L"Width", v); }
  // Border, Popup
  XR_O(Child, IXRUIElement)
  XR_T(CornerRadius, XRCornerRadius, Kind::CornerRadius)
  XR_B(IsOpen)
  XR_F(HorizontalOffset)
  XR_F(VerticalOffset)
  // ScrollViewer
  XR_E(HorizontalScrollBarVisibility, XRScrollBarVisibility)
  XR_E(VerticalScrollBarVisibility, XRScrollBarVisibility)
  HRESULT ScrollToVerticalOffset(float v) override { return SetF(L"VerticalOffset", v); }
  HRESULT ScrollToHorizontalOffset(float v) override { return SetF(L"HorizontalOffset", v); }
  HRESULT GetExtentHeight(float* v) override { return Actual(4, v); }
  HRESULT GetViewportHeight(float* v) override { return Actual(5, v); }
  // Text
  XR_S(Text)
  XR_E(TextAlignment, XRTextAlignment)
  XR_E(TextWrapping, XRTextWrapping)
  HRESULT SetSelectionStart(int v) override;
  HRESULT GetSelectionStart(int* v) override { return GetI(L"SelectionStart", v); }
  XR_I(MaxLength)
  XR_B(IsReadOnly)
  XR_S(Password)
  // Images and brushes
  HRESULT SetUriSource(const WCHAR* v) override;
  HRESULT GetUriSource(BSTR* v) override { return GetS(L"UriSource", v); }
  HRESULT GetPixelWidth(int* v) override;
  HRESULT GetPixelHeight(int* v) override;
  XR_O(Source, IXRImageSource)
  XR_O(ImageSource, IXRImageSource)
  XR_E(Stretch, XRStretch)
  HRESULT SetColor(XRColor v) override { return SetC(L"Color", v); }
  HRESULT GetColor(XRColor* v) override { return GetC(L"Color", v); }
  XR_F(Offset)
  XR_P(StartPoint)
  XR_P(EndPoint)
  HRESULT GetGradientStops(IXRGradientStopCollection** v) override {
    return GetCollection(L"GradientStops", IID_IXRGradientStopCollection, reinterpret_cast<void**>(v));
  }
  // Buttons
  XR_EV(Click, EventId::Click, XRMouseButtonEventArgs)
  XR_EV(Checked, EventId::Checked, XRMouseButtonEventArgs)
  XR_EV(Unchecked, EventId::Unchecked, XRMouseButtonEventArgs)
  HRESULT SetIsChecked(bool v) override;
  HRESULT GetIsChecked(bool* v) override { return GetB(L"IsChecked", v); }
  XR_S(GroupName)
  // Lists
  HRESULT GetItems(IXRItemCollection** v) override {
    return GetCollection(L"Items", IID_IXRItemCollection, reinterpret_cast<void**>(v));
  }
  HRESULT SetSelectedIndex(int v) override;
  HRESULT GetSelectedIndex(int* v) override { return GetI(L"SelectedIndex", v); }
  XR_B(IsDropDownOpen)
  XR_F(Minimum)
  XR_F(Maximum)
  XR_F(Value)
  XR_F(SmallChange)
  XR_F(LargeChange)
  // Scroll bars and their parts
  XR_F(ViewportSize)
  XR_EV(Scroll, EventId::Scroll, XRScrollEventArgs)
  XR_I(Delay)
  XR_I(Interval)
  XR_EV(DragStarted, EventId::DragStarted, XRDragStartedEventArgs)
  XR_EV(DragDelta, EventId::DragDelta, XRDragDeltaEventArgs)
  XR_EV(DragCompleted, EventId::DragCompleted, XRDragCompletedEventArgs)
  XR_O(Thumb, IXRThumb)
  XR_O(DecreaseRepeatButton, IXRRepeatButton)
  XR_O(IncreaseRepeatButton, IXRRepeatButton)
  // Shapes and geometry
  XR_O(Fill, IXRBrush)
  XR_O(Stroke, IXRBrush)
  XR_F(StrokeThickness)
  XR_F(RadiusX)
  XR_F(RadiusY)
  XR_O(Data, IXRGeometry)
  HRESULT SetRect(const XRRect* v) override;
  HRESULT GetRect(XRRect* v) override;
  XR_O(Figures, IXRPathFigureCollection)
  XR_B(IsFilled)
  XR_B(IsClosed)
  XR_O(Segments, IXRPathSegmentCollection)
  XR_P(Point)
  XR_O(Points, IXRPointCollection)
  XR_P(Point1)
  XR_P(Point2)
  XR_P(Point3)
  // Transforms
  XR_F(Angle)
  XR_F(CenterX)
  XR_F(CenterY)
  XR_F(ScaleX)
  XR_F(ScaleY)
  XR_F(X)
  XR_F(Y)
  HRESULT SetChildren(IXRTransformCollection* v) override { return SetO(L"Children", v); }
  HRESULT GetChildren(IXRTransformCollection** v) override {
    return GetCollection(L"Children", IID_IXRTransformCollection, reinterpret_cast<void**>(v));
  }
  // Resources, styles, templates
  HRESULT GetCount(int* count) override;
  HRESULT GetString(const WCHAR* key, BSTR* text) override;
  HRESULT GetDouble(const WCHAR* key, double* value) override;
  HRESULT GetItem(const WCHAR* key, IXRDependencyObject** item) override;
  HRESULT Add(const WCHAR* key, IXRDependencyObject* item) override;
  HRESULT AddString(const WCHAR* key, const WCHAR* text) override;
  HRESULT AddDouble(const WCHAR* key, double value) override;
  HRESULT GetTargetType(BSTR* v) override { return GetS(L"TargetType", v); }
  // Collections
#define XR_COLL(T)                                                                                 \
  HRESULT Add(T* item, int* index) override { return CollAdd(item, index); }                      \
  HRESULT Insert(int index, T* item) override { return CollInsert(index, item); }                 \
  HRESULT Remove(T* item) override { return CollRemove(item); }                                    \
  HRESULT GetItem(int index, T** item) override { return CollGet(index, T::Iid(), reinterpret_cast<void**>(item)); } \
  HRESULT IndexOf(T* item, int* index) override { return CollIndexOf(item, index); }              \
  HRESULT Contains(T* item, bool* contains) override { return CollContains(item, contains); }
  XR_COLL(IXRUIElement)
  XR_COLL(IXRDependencyObject)
  XR_COLL(IXRRowDefinition)
  XR_COLL(IXRColumnDefinition)
  XR_COLL(IXRPathFigure)
  XR_COLL(IXRPathSegment)
  XR_COLL(IXRTransform)
  XR_COLL(IXRGradientStop)
#undef XR_COLL
  HRESULT RemoveAt(int index) override;
  HRESULT Clear() override;
  HRESULT Add(const XRPoint* point, int* index) override;
  HRESULT Insert(int index, const XRPoint* point) override;
  HRESULT GetItem(int index, XRPoint* point) override;
  HRESULT SetItem(int index, const XRPoint* point) override;

#undef XR_F
#undef XR_B
#undef XR_E
#undef XR_I
#undef XR_S
#undef XR_T
#undef XR_P
#undef XR_O
#undef XR_EV
};

inline Value Value::Object(Node* n) {
  Value r;
  r.kind = n ? Kind::Object : Kind::Null;
  r.obj = NodeRef(n);
  return r;
}

// The node behind an interface pointer (a node, or a custom control's own
// object), or null.
Node* NodeOf(IUnknown* object);

// A new node of a class (creation reference held by the result).
NodeRef MakeNode(ClassId cls);

}  // namespace xrt
