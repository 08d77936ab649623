// Nodes: identity and lifetime, property layers, and the element
// interfaces' calls.
#include "runtime.h"

#include <algorithm>
#include <cmath>

namespace xrt {

// Adopt takes the new node without a matching release here, so the returned NodeRef is what keeps
// the node alive. A caller that needs the node for longer must store that reference, as Collection
// does by putting it in a local value.
NodeRef MakeNode(ClassId cls) { return NodeRef::Adopt(new Node(cls)); }

// A CustomUserControlBase node starts out as a scope root; nodes of other classes start without
// the mark.
Node::Node(ClassId c) : cls(c) { scopeRoot = c == ClassId::CustomUserControlBase; }

// Parents, owners, the focus and the open popup list refer to nodes by plain pointers that hold no
// count. A child or item can outlive this node through a reference held elsewhere, so each back
// pointer that still names this node is cleared here. The comparisons matter, because a child may
// have moved to another parent in the meantime.
Node::~Node() {
  for (Node* child : LogicalChildren(this)) {
    if (child->parent == this) child->parent = nullptr;
  }
  for (NodeRef& item : items) {
    // Elements in a collection have the collection's owner as parent, not the collection itself,
    // as CollInsert attaches them that way. So the test is against owner, while the item's own
    // owner link is tested against this.
    if (owner != nullptr && item->parent == owner) item->parent = nullptr;
    if (item->owner == this) item->owner = nullptr;
  }
  if (templateRoot && templateRoot->templatedParent == this) templateRoot->templatedParent = nullptr;
  if (textPresenter && textPresenter->parent == this) textPresenter->parent = nullptr;
  // The runtime's lists are shared by the whole process state behind R(), so a popup or focused
  // node left in them would dangle after the delete.
  std::erase(R().openPopups, this);
  for (Host* h : R().hosts) {
    if (h->focused == this) h->focused = nullptr;
  }
  // Balances the AddRef that AddHandler took for each entry still registered.
  for (Handler& h : handlers) h.unknown->Release();
}

// Drops one of the node's own counts even while outer is set, where Release would forward to outer
// instead. DetachOwner uses it to give back the count that AttachOwner added.
void Node::InternalRelease() {
  if (--refs_ == 0) {
    // The destructor edits shared runtime lists and other nodes, so the delete runs under the
    // lock. The count itself is changed before the lock is taken.
    Locked guard;
    delete this;
  }
}

// While an outer object is attached, the pair shares the outer's count, so a reference to an inner
// interface keeps the whole control alive. refs_ then changes only through AttachOwner and
// InternalRelease.
ULONG Node::AddRef() {
  if (IXRCustomUserControl* o = outer) return o->AddRef();
  return ++refs_;
}

ULONG Node::Release() {
  if (IXRCustomUserControl* o = outer) return o->Release();
  // The result is kept in a local because the node may be deleted before the return, after which
  // refs_ must not be read.
  ULONG left = --refs_;
  if (left == 0) {
    Locked guard;
    delete this;
  }
  return left;
}

// The object that outside code should see as this node: the outer control if one is attached,
// otherwise the node's own IUnknown.
IUnknown* Node::Face() {
  if (outer != nullptr) return outer;
  return Self();
}

// Finds the interface by walking from the node's class up through its parents until a level's IID
// matches, so an object answers for its own class and its base classes but not for classes derived
// from it. The pointer comes back without an added reference; QueryInterface adds it.
void* Node::Interface(const IID& iid) {
  // IUnknown gets the same pointer whatever the class, as COM compares that pointer to tell
  // whether two interfaces belong to one object.
  if (iid == IID_IUnknown) return static_cast<IUnknown*>(Self());
  ClassId level = cls;
  for (;;) {
    const ClassInfo& info = Info(level);
    if (info.iid != nullptr && *info.iid == iid) break;
    // The root class is its own parent, which ends the walk. Reaching it without a match means the
    // class lacks the interface.
    if (info.parent == level) return nullptr;
    level = info.parent;
  }
  // Node inherits many interfaces that share base interfaces, so a direct cast to a shared base
  // would be ambiguous. Those cases first cast to one derived interface to pick a single path. A
  // new class with an IID also needs a case here, or it falls to the default and gets null.
  switch (level) {
    case ClassId::DependencyObject: return Self();
    case ClassId::UIElement: return static_cast<IXRUIElement*>(static_cast<IXRTextBlock*>(this));
    case ClassId::FrameworkElement: return static_cast<IXRFrameworkElement*>(static_cast<IXRTextBlock*>(this));
    case ClassId::Control: return static_cast<IXRControl*>(static_cast<IXRTextBox*>(this));
    case ClassId::ContentControl: return static_cast<IXRContentControl*>(static_cast<IXRButton*>(this));
    case ClassId::UserControl: return static_cast<IXRUserControl*>(static_cast<IXRCustomUserControlBase*>(this));
    case ClassId::CustomUserControlBase: return static_cast<IXRCustomUserControlBase*>(this);
    case ClassId::Panel: return static_cast<IXRPanel*>(static_cast<IXRGrid*>(this));
    case ClassId::Grid: return static_cast<IXRGrid*>(this);
    case ClassId::StackPanel: return static_cast<IXRStackPanel*>(this);
    case ClassId::Canvas: return static_cast<IXRCanvas*>(this);
    case ClassId::Border: return static_cast<IXRBorder*>(this);
    case ClassId::ScrollViewer: return static_cast<IXRScrollViewer*>(this);
    case ClassId::Popup: return static_cast<IXRPopup*>(this);
    case ClassId::TextBlock: return static_cast<IXRTextBlock*>(this);
    case ClassId::TextBox: return static_cast<IXRTextBox*>(this);
    case ClassId::PasswordBox: return static_cast<IXRPasswordBox*>(this);
    case ClassId::Image: return static_cast<IXRImage*>(this);
    case ClassId::ImageSource: return static_cast<IXRImageSource*>(static_cast<IXRBitmapImage*>(this));
    case ClassId::BitmapImage: return static_cast<IXRBitmapImage*>(this);
    case ClassId::Brush: return static_cast<IXRBrush*>(static_cast<IXRSolidColorBrush*>(this));
    case ClassId::SolidColorBrush: return static_cast<IXRSolidColorBrush*>(this);
    case ClassId::LinearGradientBrush: return static_cast<IXRLinearGradientBrush*>(this);
    case ClassId::GradientStop: return static_cast<IXRGradientStop*>(this);
    case ClassId::ImageBrush: return static_cast<IXRImageBrush*>(this);
    case ClassId::ButtonBase: return static_cast<IXRButtonBase*>(static_cast<IXRButton*>(this));
    case ClassId::Button: return static_cast<IXRButton*>(this);
    case ClassId::ToggleButton: return static_cast<IXRToggleButton*>(static_cast<IXRCheckBox*>(this));
    case ClassId::CheckBox: return static_cast<IXRCheckBox*>(this);
    case ClassId::RadioButton: return static_cast<IXRRadioButton*>(this);
    case ClassId::ItemsControl: return static_cast<IXRItemsControl*>(static_cast<IXRComboBox*>(this));
    case ClassId::Selector: return static_cast<IXRSelector*>(static_cast<IXRComboBox*>(this));
    case ClassId::ComboBox: return static_cast<IXRComboBox*>(this);
    case ClassId::ComboBoxItem: return static_cast<IXRComboBoxItem*>(this);
    case ClassId::ListBox: return static_cast<IXRListBox*>(this);
    case ClassId::ListBoxItem: return static_cast<IXRListBoxItem*>(this);
    case ClassId::RangeBase: return static_cast<IXRRangeBase*>(static_cast<IXRSlider*>(this));
    case ClassId::Slider: return static_cast<IXRSlider*>(this);
    case ClassId::ProgressBar: return static_cast<IXRProgressBar*>(this);
    case ClassId::ScrollBar: return static_cast<IXRScrollBar*>(this);
    case ClassId::RepeatButton: return static_cast<IXRRepeatButton*>(this);
    case ClassId::Thumb: return static_cast<IXRThumb*>(this);
    case ClassId::Track: return static_cast<IXRTrack*>(this);
    case ClassId::ScrollContentPresenter: return static_cast<IXRScrollContentPresenter*>(this);
    case ClassId::Shape: return static_cast<IXRShape*>(static_cast<IXRRectangle*>(this));
    case ClassId::Rectangle: return static_cast<IXRRectangle*>(this);
    case ClassId::Path: return static_cast<IXRPath*>(this);
    case ClassId::Geometry: return static_cast<IXRGeometry*>(static_cast<IXRPathGeometry*>(this));
    case ClassId::RectangleGeometry: return static_cast<IXRRectangleGeometry*>(this);
    case ClassId::PathGeometry: return static_cast<IXRPathGeometry*>(this);
    case ClassId::PathFigure: return static_cast<IXRPathFigure*>(this);
    case ClassId::PathSegment: return static_cast<IXRPathSegment*>(static_cast<IXRLineSegment*>(this));
    case ClassId::LineSegment: return static_cast<IXRLineSegment*>(this);
    case ClassId::PolyLineSegment: return static_cast<IXRPolyLineSegment*>(this);
    case ClassId::BezierSegment: return static_cast<IXRBezierSegment*>(this);
    case ClassId::PolyBezierSegment: return static_cast<IXRPolyBezierSegment*>(this);
    case ClassId::Transform: return static_cast<IXRTransform*>(static_cast<IXRRotateTransform*>(this));
    case ClassId::RotateTransform: return static_cast<IXRRotateTransform*>(this);
    case ClassId::ScaleTransform: return static_cast<IXRScaleTransform*>(this);
    case ClassId::TranslateTransform: return static_cast<IXRTranslateTransform*>(this);
    case ClassId::TransformGroup: return static_cast<IXRTransformGroup*>(this);
    case ClassId::RowDefinition: return static_cast<IXRRowDefinition*>(this);
    case ClassId::ColumnDefinition: return static_cast<IXRColumnDefinition*>(this);
    case ClassId::ResourceDictionary: return static_cast<IXRResourceDictionary*>(this);
    case ClassId::Style: return static_cast<IXRStyle*>(this);
    case ClassId::ControlTemplate: return static_cast<IXRControlTemplate*>(this);
    case ClassId::ContentPresenter: return static_cast<IXRContentPresenter*>(static_cast<IXRScrollContentPresenter*>(this));
    case ClassId::UIElementCollection: return static_cast<IXRUIElementCollection*>(this);
    case ClassId::ItemCollection: return static_cast<IXRItemCollection*>(this);
    case ClassId::RowDefinitionCollection: return static_cast<IXRRowDefinitionCollection*>(this);
    case ClassId::ColumnDefinitionCollection: return static_cast<IXRColumnDefinitionCollection*>(this);
    case ClassId::PathFigureCollection: return static_cast<IXRPathFigureCollection*>(this);
    case ClassId::PathSegmentCollection: return static_cast<IXRPathSegmentCollection*>(this);
    case ClassId::PointCollection: return static_cast<IXRPointCollection*>(this);
    case ClassId::TransformCollection: return static_cast<IXRTransformCollection*>(this);
    case ClassId::GradientStopCollection: return static_cast<IXRGradientStopCollection*>(this);
    default: return nullptr;
  }
}

// The IID of the custom class belongs to the outer object and is passed on to it. The other IIDs
// are answered by the node itself, from the class walk in Interface.
HRESULT Node::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && customClass && riid == *customClass) return outer->QueryInterface(riid, out);
  void* p = Interface(riid);
  if (p == nullptr) return E_NOINTERFACE;
  *out = p;
  // With an outer attached this count lands on the outer, matching the Release the caller will
  // later make through the same pointer.
  AddRef();
  return S_OK;
}

// Used to give a node to outside code. The outer object is asked first, so a caller who looks up a
// custom control gets the control it created rather than the inner node. If the outer refuses the
// IID, or gives no pointer, the node answers itself.
HRESULT Node::Hand(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A success code with a null pointer is not accepted as an answer, so the fallback below still
  // runs.
  if (outer != nullptr && SUCCEEDED(outer->QueryInterface(iid, out)) && *out != nullptr) return S_OK;
  return QueryInterface(iid, out);
}

// Turns an interface pointer from a caller back into its node, or null if it belongs to some other
// object. A custom control is not a Node itself, so its node is reached through the base object it
// wraps. No reference is added, so the result is good only while the caller's object lives.
Node* NodeOf(IUnknown* object) {
  if (object == nullptr) return nullptr;
  if (auto* n = dynamic_cast<Node*>(object)) return n;
  if (auto* core = dynamic_cast<XRCustomUserControlCore*>(object)) {
    IXRCustomUserControlBase* base = core->PeekCustomUserControlBase();
    return base ? dynamic_cast<Node*>(base) : nullptr;
  }
  return nullptr;
}

// ---- property layers -------------------------------------------------------------------------
namespace {

// Properties are matched by the address of their PropDef, not by name. The returned pointer points
// into the vector, so it must not be used after the list gains or loses an entry.
const Value* FindIn(const std::vector<std::pair<const PropDef*, Value>>& list, const PropDef* p) {
  for (const auto& [d, v] : list) {
    if (d == p) return &v;
  }
  return nullptr;
}

// Overwrites an existing entry in place, so a layer holds at most one value per property and
// FindIn's first hit is the right one.
void PutIn(std::vector<std::pair<const PropDef*, Value>>& list, const PropDef* p, Value v) {
  for (auto& [d, old] : list) {
    if (d == p) {
      old = std::move(v);
      return;
    }
  }
  list.emplace_back(p, std::move(v));
}

// Looks for the property in the element's style, then in the styles it is based on. The nearest
// style wins: if a style and its base both set the property, the base's value is not reached.
const Value* StyleValue(const Node* n, const PropDef* p) {
  static const PropDef* const kStyle = FindProp(ClassId::FrameworkElement, L"Style");
  // Asking a style for the Style property itself would be circular, so that property gets no style
  // value. It is read straight from the local layer below for the same reason.
  if (p == kStyle || !n->Is(ClassId::FrameworkElement)) return nullptr;
  const Value* sv = FindIn(n->local, kStyle);
  Node* style = sv != nullptr && sv->kind == Kind::Object ? sv->obj.get() : nullptr;
  // At most 16 styles are searched, so a BasedOn chain that loops back on itself still ends.
  for (int depth = 0; style != nullptr && depth < 16; ++depth) {
    if (const Value* v = FindIn(style->setters, p)) return v;
    style = style->GetObject(L"BasedOn");
  }
  return nullptr;
}

}  // namespace

bool Node::HasLocal(const PropDef* p) const { return FindIn(local, p) != nullptr; }
const Value* Node::Local(const PropDef* p) const { return FindIn(local, p); }
void Node::SetLocal(const PropDef* p, Value v) { PutIn(local, p, std::move(v)); }
// Removes the entry altogether, so Get falls through to the style, inherited or default value.
// That differs from storing an empty value, which would still hide those layers.
void Node::ClearLocal(const PropDef* p) {
  std::erase_if(local, [p](const auto& e) { return e.first == p; });
}
void Node::SetAnimated(const PropDef* p, Value v) { PutIn(animated, p, std::move(v)); }
void Node::ClearAnimated(const PropDef* p) {
  std::erase_if(animated, [p](const auto& e) { return e.first == p; });
}

// Resolves the value in effect. The order is animated, local, style, inherited, default, and the
// first layer with an entry wins. For example, a property with local value 10 and animated value
// 25 reads 25, and reads 10 again once ClearAnimated has run.
Value Node::Get(const PropDef* p) const {
  if (p == nullptr) return {};
  if (const Value* v = FindIn(animated, p)) return *v;
  if (const Value* v = FindIn(local, p)) {
    // A template binding stores the name of a property on the templated owner. The name is looked
    // up on that owner and its full layered value is returned. Without an owner, or if the owner
    // lacks the property, the result is the default; style and inheritance are not tried.
    if (v->kind != Kind::TemplateBinding) return *v;
    if (Node* tp = TemplatedOwner(this)) {
      if (const PropDef* q = tp->Prop(v->s)) return tp->Get(q);
    }
    return p->def;
  }
  if (const Value* v = StyleValue(this, p)) return *v;
  if (p->inherits) {
    // The property is looked up again by name on each ancestor, as another class may have its own
    // PropDef for it. An ancestor that lacks it or does not inherit it is skipped, and the walk
    // goes on above it.
    for (Node* a = VisualParent(const_cast<Node*>(this)); a != nullptr; a = VisualParent(a)) {
      const PropDef* q = a->Prop(p->name);
      if (q == nullptr || !q->inherits) continue;
      // Only a value the ancestor holds in a layer of its own counts. An ancestor that would
      // merely report its default is passed over, so it cannot hide a value set higher up.
      if (FindIn(a->animated, q) || FindIn(a->local, q) || StyleValue(a, q)) return a->Get(q);
    }
  }
  return p->def;
}

Value Node::Get(std::wstring_view name) const { return Get(Prop(name)); }

double Node::GetDouble(std::wstring_view name) const {
  Value v = Get(name);
  // Int values widen to double; a missing property or one of another kind reads as 0, so callers
  // cannot tell that apart from a stored 0.
  if (v.kind == Kind::Int) return v.i;
  return v.kind == Kind::Double ? v.d : 0;
}
int Node::GetInt(std::wstring_view name) const {
  Value v = Get(name);
  // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (v.kind == Kind::Double) return static_cast<int>(v.d);
  return v.kind == Kind::Int ? v.i : 0;
}
bool Node::GetBool(std::wstring_view name) const {
  Value v = Get(name);
  return v.kind == Kind::Bool && v.b;
}
std::wstring Node::GetString(std::wstring_view name) const {
  Value v = Get(name);
  return v.kind == Kind::String ? v.s : std::wstring();
}
// The pointer is borrowed. The local Value gives up its hold on return, so the node stays alive
// only as long as a property layer or someone else still holds it.
Node* Node::GetObject(std::wstring_view name) const {
  Value v = Get(name);
  return v.kind == Kind::Object ? v.obj.get() : nullptr;
}

Node* Node::Collection(std::wstring_view name) { return Collection(Prop(name)); }

// Collections are made on first request and stored as the local value, so later calls return the
// same node. Null means the property is missing or is not a collection.
Node* Node::Collection(const PropDef* p) {
  if (p == nullptr || !p->collection) return nullptr;
  if (const Value* v = FindIn(local, p); v != nullptr && v->kind == Kind::Object) return v->obj.get();
  NodeRef made = MakeNode(p->collectionClass);
  // The owner link must be in place before items arrive, because CollInsert uses it as the parent
  // for elements and refuses them without it.
  made->owner = this;
  SetLocal(p, Value::Object(made.get()));
  // The local value set above holds its own reference, so the node outlives the NodeRef that goes
  // away here.
  return made.get();
}

// ---- setting properties with their consequences ----------------------------------------------
bool SetProperty(Node* n, const PropDef* p, Value v) {
  // Common path for the typed setters; it stores the local value and then brings dependent state
  // into line. False means refused, which the callers turn into E_FAIL. Properties that hold a
  // child element come first, since they also change the tree.
  if (IsElementSlot(n, p)) {
    Node* incoming = v.kind == Kind::Object ? v.obj.get() : nullptr;
    const Value* old = n->Local(p);
    Node* previous = old != nullptr && old->kind == Kind::Object ? old->obj.get() : nullptr;
    // Setting the element already in the slot must succeed. Without this early return, the parent
    // check on the next line would refuse it, as its parent is this node.
    if (incoming != nullptr && incoming == previous) return true;
    // An element can have one parent at a time, so it must be removed from its old place before it
    // is put here. Nothing has been changed yet at this point.
    if (incoming != nullptr && incoming->parent != nullptr) return false;
    // Storing the new value drops the slot's reference to the old element, which could be the last
    // one. This keeps it alive until Detach is done with it.
    NodeRef keep(previous);
    n->SetLocal(p, std::move(v));
    if (previous != nullptr && previous->parent == n) Detach(previous);
    if (incoming != nullptr) Attach(n, incoming);
    Touch();
    return true;
  }
  // A collection assigned as a whole is tied to its new owner, as Collection does for one it
  // creates.
  if (p->collection && v.kind == Kind::Object && v.obj) v.obj->owner = n;
  n->SetLocal(p, std::move(v));
  if (p->name == L"IsOpen" && n->Is(ClassId::Popup)) {
    // Erasing first keeps the popup in the list at most once. Opening one that is already open
    // moves it to the end.
    std::erase(R().openPopups, n);
    if (n->GetBool(L"IsOpen")) R().openPopups.push_back(n);
  }
  if (p->name == L"IsDropDownOpen" && n->Is(ClassId::ComboBox)) {
    // An open drop-down shares the list with popups, under the same rule.
    std::erase(R().openPopups, n);
    if (n->GetBool(L"IsDropDownOpen")) R().openPopups.push_back(n);
  }
  if (p->name == L"Text" && n->Is(ClassId::TextBox)) {
    const PropDef* sel = n->Prop(L"SelectionStart");
    int len = static_cast<int>(n->GetString(L"Text").size());
    // Keeps the selection start inside the new text. With SelectionStart 5, changing the text from
    // five characters to two moves it to 2; a start of 1 stays. It is written with SetLocal, since
    // the Touch below already covers both changes.
    if (n->GetInt(L"SelectionStart") > len) n->SetLocal(sel, Value::Int(len));
  }
  // The image is looked up as soon as the address is set, so SetUriSource can check the bitmap
  // right after this call.
  if (p->name == L"UriSource" && n->Is(ClassId::BitmapImage)) n->bitmap = ResolveImage(n->GetString(L"UriSource"));
  if (p->name == L"IsEnabled" && n->Is(ClassId::Control)) UpdateStates(n);
  Touch();
  return true;
}

// ---- IXRDependencyObject -------------------------------------------------------------------------
HRESULT Node::GetName(BSTR* v) {
  if (v == nullptr) return E_POINTER;
  Locked guard;
  *v = SysAllocString(name.c_str());
  return S_OK;
}

HRESULT Node::SetName(const WCHAR* v) {
  Locked guard;
  // A null name is stored as an empty one.
  name = v != nullptr ? v : L"";
  Touch();
  return S_OK;
}

HRESULT Node::FindName(const WCHAR* n, IXRDependencyObject** found) {
  if (found == nullptr) return E_POINTER;
  *found = nullptr;
  if (n == nullptr) return E_INVALIDARG;
  Locked guard;
  Node* hit = FindInScope(this, n);
  if (hit == nullptr) return E_FAIL;
  // Hand returns the outer control where there is one, with a reference the caller must release.
  return hit->Hand(IID_IXRDependencyObject, reinterpret_cast<void**>(found));
}

HRESULT Node::GetPropertyValue(const WCHAR* property, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  if (property == nullptr) return E_INVALIDARG;
  Locked guard;
  std::wstring text, why;
  // The reason text is not passed on; the caller gets E_FAIL for whatever ReadProperty refuses.
  if (!ReadProperty(this, property, text, why)) return E_FAIL;
  *value = SysAllocString(text.c_str());
  return S_OK;
}

HRESULT Node::SetPropertyValue(const WCHAR* property, const WCHAR* value) {
  if (property == nullptr || value == nullptr) return E_INVALIDARG;
  Locked guard;
  std::wstring why;
  return WriteProperty(this, property, value, why) ? S_OK : E_FAIL;
}

HRESULT Node::SetAttachedProperty(const WCHAR* property, int value) {
  if (property == nullptr) return E_INVALIDARG;
  Locked guard;
  const PropDef* p = FindProp(cls, property);
  // Takes numeric properties only. The integer is stored in the property's own kind, so 3 becomes
  // 3.0 for a Double property.
  if (p == nullptr || (p->kind != Kind::Int && p->kind != Kind::Double)) return E_FAIL;
  return SetProperty(this, p, p->kind == Kind::Int ? Value::Int(value) : Value::Double(value)) ? S_OK : E_FAIL;
}

HRESULT Node::SetAttachedProperty(const WCHAR* property, float value) {
  if (property == nullptr) return E_INVALIDARG;
  Locked guard;
  const PropDef* p = FindProp(cls, property);
  if (p == nullptr || (p->kind != Kind::Int && p->kind != Kind::Double)) return E_FAIL;
  // For an Int property the fraction is dropped, so 2.7 is stored as 2.
  Value v = p->kind == Kind::Int ? Value::Int(static_cast<int>(value)) : Value::Double(value);
  return SetProperty(this, p, v) ? S_OK : E_FAIL;
}

HRESULT Node::GetAttachedProperty(const WCHAR* property, int* value) {
  if (value == nullptr) return E_POINTER;
  if (property == nullptr) return E_INVALIDARG;
  Locked guard;
  const PropDef* p = FindProp(cls, property);
  if (p == nullptr) return E_FAIL;
  // Reads the value in effect, so a property that was not set locally gives its style, inherited
  // or default value. The out value is left as it was on failure.
  Value v = Get(p);
  if (v.kind == Kind::Int) *value = v.i;
  else if (v.kind == Kind::Double) *value = static_cast<int>(v.d);
  else return E_FAIL;
  return S_OK;
}

HRESULT Node::GetAttachedProperty(const WCHAR* property, float* value) {
  if (value == nullptr) return E_POINTER;
  if (property == nullptr) return E_INVALIDARG;
  Locked guard;
  const PropDef* p = FindProp(cls, property);
  if (p == nullptr) return E_FAIL;
  Value v = Get(p);
  if (v.kind == Kind::Int) *value = static_cast<float>(v.i);
  else if (v.kind == Kind::Double) *value = static_cast<float>(v.d);
  else return E_FAIL;
  return S_OK;
}

// ---- typed property access --------------------------------------------------------------------------
namespace {

// Sets a property of kind `k`: E_FAIL for one the class lacks, of another
// kind or that cannot be set.
HRESULT Put(Node* n, const wchar_t* name, Kind k, Value v) {
  Locked guard;
  const PropDef* p = n->Prop(name);
  if (p == nullptr || p->readOnly || p->kind != k) return E_FAIL;
  return SetProperty(n, p, std::move(v)) ? S_OK : E_FAIL;
}

// Reads a property through `pick`: E_POINTER for no out pointer, E_FAIL
// for a property the class lacks.
template <class T, class F>
HRESULT Read(Node* n, const wchar_t* name, T* out, F pick) {
  if (out == nullptr) return E_POINTER;
  Locked guard;
  const PropDef* p = n->Prop(name);
  if (p == nullptr) return E_FAIL;
  *out = pick(n->Get(p));
  return S_OK;
}

float Number(const Value& x) { return static_cast<float>(x.kind == Kind::Double ? x.d : x.kind == Kind::Int ? x.i : 0); }

}  // namespace

HRESULT Node::SetF(const wchar_t* n, float v) {
  // Put takes the lock again while this guard is held, so Locked must allow nested use on the same
  // thread. Many of the methods below rely on that too.
  Locked guard;
  const PropDef* p = Prop(n);
  // Float setters also serve Int properties, dropping the fraction. A missing property goes on to
  // Put, which returns E_FAIL.
  if (p != nullptr && p->kind == Kind::Int) return Put(this, n, Kind::Int, Value::Int(static_cast<int>(v)));
  return Put(this, n, Kind::Double, Value::Double(v));
}

HRESULT Node::GetF(const wchar_t* n, float* v) {
  Locked guard;
  // Offsets stay within the laid-out content; a viewer's bars show them.
  if (Is(ClassId::ScrollViewer) || Is(ClassId::ScrollBar)) EnsureLayout(this);
  return Read(this, n, v, Number);
}

HRESULT Node::SetB(const wchar_t* n, bool v) { return Put(this, n, Kind::Bool, Value::Bool(v)); }
HRESULT Node::GetB(const wchar_t* n, bool* v) { return Read(this, n, v, [](const Value& x) { return x.b; }); }

HRESULT Node::SetI(const wchar_t* n, int v) {
  Locked guard;
  const PropDef* p = Prop(n);
  // For a property with an enum definition, the number must be one of the listed values. A value
  // outside the list gives E_INVALIDARG, while a missing property or one of another kind gives
  // E_FAIL from Put.
  if (p != nullptr && p->enumDef != nullptr &&
      std::none_of(p->enumDef->items.begin(), p->enumDef->items.end(), [v](const auto& e) { return e.second == v; })) {
    return E_INVALIDARG;
  }
  return Put(this, n, Kind::Int, Value::Int(v));
}

HRESULT Node::GetI(const wchar_t* n, int* v) { return Read(this, n, v, [](const Value& x) { return x.i; }); }

// Null text is stored as an empty string.
HRESULT Node::SetS(const wchar_t* n, const WCHAR* v) { return Put(this, n, Kind::String, Value::String(v != nullptr ? v : L"")); }

HRESULT Node::GetS(const wchar_t* n, BSTR* v) {
  // Cleared before Read so that the caller finds null, not a stale pointer, if the property is
  // missing.
  if (v != nullptr) *v = nullptr;
  return Read(this, n, v, [](const Value& x) { return SysAllocString(x.s.c_str()); });
}

// The kind comes from the caller, so one setter can serve several kinds made of four numbers. The
// order is left, top, right, bottom, and GetT reads them back in that order.
HRESULT Node::SetT(const wchar_t* n, const XRThickness* v, Kind k) {
  if (v == nullptr) return E_INVALIDARG;
  return Put(this, n, k, Value::Four(k, v->Left, v->Top, v->Right, v->Bottom));
}

HRESULT Node::GetT(const wchar_t* n, XRThickness* v) {
  return Read(this, n, v, [](const Value& x) {
    return XRThickness{static_cast<float>(x.v[0]), static_cast<float>(x.v[1]), static_cast<float>(x.v[2]),
                       static_cast<float>(x.v[3])};
  });
}

HRESULT Node::SetP(const wchar_t* n, const XRPoint* v) {
  if (v == nullptr) return E_INVALIDARG;
  return Put(this, n, Kind::Point, Value::Point(v->x, v->y));
}

HRESULT Node::GetP(const wchar_t* n, XRPoint* v) {
  return Read(this, n, v, [](const Value& x) { return XRPoint{static_cast<float>(x.v[0]), static_cast<float>(x.v[1])}; });
}

// Null is accepted and passed on as a null object. A non-null pointer must lead to a node of the
// class the property asks for, otherwise the result is E_INVALIDARG and nothing changes.
HRESULT Node::SetO(const wchar_t* n, IUnknown* v) {
  Locked guard;
  const PropDef* p = Prop(n);
  if (p == nullptr || p->kind != Kind::Object || (p->readOnly && p->collection)) return E_FAIL;
  Node* object = NodeOf(v);
  if (v != nullptr && object == nullptr) return E_INVALIDARG;
  if (object != nullptr && !object->Is(p->collection ? p->collectionClass : p->objClass)) return E_INVALIDARG;
  return SetProperty(this, p, Value::Object(object)) ? S_OK : E_FAIL;
}

HRESULT Node::GetO(const wchar_t* n, REFIID iid, void** v) {
  if (v == nullptr) return E_POINTER;
  *v = nullptr;
  Locked guard;
  const PropDef* p = Prop(n);
  if (p == nullptr) return E_FAIL;
  // Collections go through GetCollection, which creates a missing one, so the caller gets a live
  // collection even before something was added.
  if (p->collection) return GetCollection(n, iid, v);
  Value x = Get(p);
  // An unset object property, or one that holds text, is not an error: the call succeeds with a
  // null pointer.
  if (x.kind != Kind::Object) return S_OK;
  return x.obj->Hand(iid, v);
}

HRESULT Node::SetC(const wchar_t* n, XRColor v) { return Put(this, n, Kind::Color, Value::Color(v)); }
HRESULT Node::GetC(const wchar_t* n, XRColor* v) { return Read(this, n, v, [](const Value& x) { return x.color; }); }

HRESULT Node::SetG(const wchar_t* n, const XRGridLength* v) {
  if (v == nullptr) return E_INVALIDARG;
  // The unit must lie between Auto and Star and the amount must not be negative. Both are checked
  // before the cast pair is stored.
  if (v->GridUnitType < XRGridUnitType_Auto || v->GridUnitType > XRGridUnitType_Star || v->Value < 0) return E_INVALIDARG;
  return Put(this, n, Kind::GridLength, Value::Grid(v->Value, v->GridUnitType));
}

HRESULT Node::GetG(const wchar_t* n, XRGridLength* v) {
  // Value::Grid keeps the amount in d and the unit in i.
  return Read(this, n, v, [](const Value& x) { return XRGridLength{static_cast<float>(x.d), static_cast<XRGridUnitType>(x.i)}; });
}

HRESULT Node::GetCollection(const wchar_t* n, REFIID iid, void** v) {
  if (v == nullptr) return E_POINTER;
  *v = nullptr;
  Locked guard;
  const PropDef* p = Prop(n);
  if (p == nullptr || !p->collection) return E_FAIL;
  const Value* local = Local(p);
  Node* c = local != nullptr && local->kind == Kind::Object ? local->obj.get() : nullptr;
  // Reached on first use; Collection makes the node and stores it as the local value.
  if (c == nullptr) c = Collection(n);
  return c->Hand(iid, v);
}

// Returns a number the layout has worked out, after bringing the layout up to date. The index
// picks an entry from the table below, so it must be 0 to 5: for instance 0 is the width and 2 the
// x position.
HRESULT Node::Actual(int which, float* v) {
  if (v == nullptr) return E_POINTER;
  Locked guard;
  if (Is(ClassId::RowDefinition) || Is(ClassId::ColumnDefinition)) {
    // A definition's owner is its collection, and that collection's owner is the element to lay
    // out. A definition not yet placed in an owned collection returns its last stored size. The
    // index is not used for definitions.
    if (owner != nullptr && owner->owner != nullptr) EnsureLayout(owner->owner);
    *v = static_cast<float>(actual);
    return S_OK;
  }
  EnsureLayout(this);
  double values[] = {boxW, boxH, boxX, boxY, scrollExtentH, scrollViewportH};
  *v = static_cast<float>(values[which]);
  return S_OK;
}

HRESULT Node::GetParent(IXRDependencyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Locked guard;
  // No parent is reported as S_FALSE with a null pointer. SUCCEEDED accepts that code, so callers
  // must test the pointer before using it.
  if (parent == nullptr) return S_FALSE;
  return parent->Hand(IID_IXRDependencyObject, reinterpret_cast<void**>(out));
}

// ---- events ----------------------------------------------------------------------------------------------
HRESULT Node::AddHandler(EventId e, IUnknown* unknown, void* typed) {
  if (unknown == nullptr) return E_INVALIDARG;
  Locked guard;
  // The reference is held until RemoveHandler or the destructor releases it. A handler added twice
  // for an event is stored twice and has to be removed twice.
  unknown->AddRef();
  handlers.push_back({e, unknown, typed});
  return S_OK;
}

HRESULT Node::RemoveHandler(EventId e, void* typed) {
  if (typed == nullptr) return E_INVALIDARG;
  Locked guard;
  for (auto it = handlers.begin(); it != handlers.end(); ++it) {
    // Matches on the event and the typed pointer, so removal must pass the same interface pointer
    // that was given when adding. The first match goes, leaving later duplicates in place.
    if (it->event == e && it->typed == typed) {
      IUnknown* unknown = it->unknown;
      // The entry leaves the list before Release, because that call can run the handler's
      // destructor, and code there might change the list again and make the iterator invalid.
      handlers.erase(it);
      unknown->Release();
      return S_OK;
    }
  }
  return E_FAIL;
}

// ---- controls ---------------------------------------------------------------------------------------------
HRESULT Node::Focus(bool* focused) {
  Locked guard;
  Host* h = HostOf(this);
  // Focus is taken only when the node is under a host and Interactive accepts it. Refusal still
  // returns S_OK; the out flag, which may be null, tells the two apart.
  bool took = h != nullptr && Interactive(this);
  if (took) h->focused = this;
  if (focused != nullptr) *focused = took;
  Touch();
  return S_OK;
}

HRESULT Node::SetContent(IXRUIElement* v) {
  Locked guard;
  const PropDef* p = Prop(L"Content");
  if (p == nullptr) return E_FAIL;
  Node* element = NodeOf(v);
  // Only elements are accepted here; text goes through SetContentText. Null passes and leaves the
  // content without an element.
  if (v != nullptr && (element == nullptr || !element->Is(ClassId::UIElement))) return E_INVALIDARG;
  return SetProperty(this, p, Value::Object(element)) ? S_OK : E_FAIL;
}

HRESULT Node::GetContent(IXRUIElement** v) {
  if (v == nullptr) return E_POINTER;
  *v = nullptr;
  Locked guard;
  // If the content is text or unset there is no element, and the call succeeds with a null
  // pointer.
  Node* element = ContentElement(this);
  return element != nullptr ? element->Hand(IID_IXRUIElement, reinterpret_cast<void**>(v)) : S_OK;
}

HRESULT Node::SetContentText(const WCHAR* v) {
  Locked guard;
  const PropDef* p = Prop(L"Content");
  if (p == nullptr) return E_FAIL;
  // Text replaces whatever the property held. Where Content is an element slot, SetProperty also
  // detaches the previous element, because a string counts as no incoming element.
  return SetProperty(this, p, Value::String(v != nullptr ? v : L"")) ? S_OK : E_FAIL;
}

HRESULT Node::GetContentText(BSTR* v) {
  if (v == nullptr) return E_POINTER;
  Locked guard;
  std::wstring text;
  // The result is ignored on purpose of the out text: without text content the string stays empty
  // and the caller gets an empty BSTR.
  HasTextContent(this, &text);
  *v = SysAllocString(text.c_str());
  return S_OK;
}

// Ties the node to the custom control that wraps it. This works once per attachment, for
// CustomUserControlBase nodes only. No reference is taken on the control, so it must call
// DetachOwner before it goes away.
HRESULT Node::AttachOwner(IXRCustomUserControl* o) {
  if (o == nullptr) return E_INVALIDARG;
  Locked guard;
  if (outer != nullptr || cls != ClassId::CustomUserControlBase) return E_FAIL;
  // Counted directly on the node and before outer is set, since AddRef would go to the outer from
  // then on. The count keeps the node alive until DetachOwner returns it.
  ++refs_;
  outer = o;
  return S_OK;
}

void Node::DetachOwner() {
  {
    Locked guard;
    // Cleared first, so that references counted from now on land on the node itself and no call
    // goes to a control that is being destroyed.
    outer = nullptr;
  }
  // This may delete the node, so no member may be used after it.
  InternalRelease();
}

HRESULT Node::SetSelectionStart(int v) {
  Locked guard;
  const PropDef* p = Prop(L"SelectionStart");
  if (p == nullptr) return E_FAIL;
  int len = static_cast<int>(GetString(L"Text").size());
  // Out-of-range positions are moved to the nearest end instead of refused: for the text "abc", 10
  // becomes 3 and -1 becomes 0.
  return SetProperty(this, p, Value::Int(std::clamp(v, 0, len))) ? S_OK : E_FAIL;
}

HRESULT Node::SetUriSource(const WCHAR* v) {
  Locked guard;
  const PropDef* p = Prop(L"UriSource");
  if (p == nullptr) return E_FAIL;
  SetProperty(this, p, Value::String(v != nullptr ? v : L""));
  // The address is stored even if no image was found. The missing bitmap counts as a failure only
  // when StrictImages is on.
  return bitmap == nullptr && StrictImages() ? E_FAIL : S_OK;
}

HRESULT Node::GetPixelWidth(int* v) {
  if (v == nullptr) return E_POINTER;
  Locked guard;
  *v = bitmap ? bitmap->width : 0;
  return S_OK;
}

HRESULT Node::GetPixelHeight(int* v) {
  if (v == nullptr) return E_POINTER;
  Locked guard;
  *v = bitmap ? bitmap->height : 0;
  return S_OK;
}

HRESULT Node::SetIsChecked(bool v) {
  Locked guard;
  // Accepts toggle buttons and classes derived from them. The change goes through SetChecked, not
  // a plain property write.
  if (!Is(ClassId::ToggleButton)) return E_FAIL;
  SetChecked(this, v, {0, 0});
  return S_OK;
}

HRESULT Node::SetSelectedIndex(int v) {
  Locked guard;
  const PropDef* p = Prop(L"SelectedIndex");
  if (p == nullptr) return E_FAIL;
  int count = static_cast<int>(Collection(L"Items")->items.size());
  // With three items the valid range is -1 to 2, where -1 means no selection. Unlike
  // SetSelectionStart, a value outside the range is refused, not clamped.
  if (v < -1 || v >= count) return E_INVALIDARG;
  return SetProperty(this, p, Value::Int(v)) ? S_OK : E_FAIL;
}

HRESULT Node::SetRect(const XRRect* v) {
  if (v == nullptr) return E_INVALIDARG;
  return Put(this, L"Rect", Kind::Rect, Value::Four(Kind::Rect, v->X, v->Y, v->Width, v->Height));
}

HRESULT Node::GetRect(XRRect* v) {
  return Read(this, L"Rect", v, [](const Value& x) {
    return XRRect{static_cast<float>(x.v[0]), static_cast<float>(x.v[1]), static_cast<float>(x.v[2]),
                  static_cast<float>(x.v[3])};
  });
}

// ---- resource dictionaries ----------------------------------------------------------------------------------
namespace {

// Returns null for a null key, so the typed getters report it as E_FAIL, just like a key that is
// not there. The pointer is good until the dictionary changes.
const Value* DictFind(const Node* n, const WCHAR* key) {
  if (key == nullptr) return nullptr;
  for (const auto& [k, v] : n->dict) {
    if (k == key) return &v;
  }
  return nullptr;
}

// An existing key has its value replaced in place, even by one of another kind, so keys stay
// unique and GetCount does not grow. A null key gives E_INVALIDARG and a node that is not a
// dictionary gives E_FAIL.
HRESULT DictPut(Node* n, const WCHAR* key, Value v) {
  if (key == nullptr || n->cls != ClassId::ResourceDictionary) return key == nullptr ? E_INVALIDARG : E_FAIL;
  for (auto& [k, old] : n->dict) {
    if (k == key) {
      old = std::move(v);
      Touch();
      return S_OK;
    }
  }
  n->dict.emplace_back(key, std::move(v));
  Touch();
  return S_OK;
}

// True for the classes that keep nodes in items. PointCollection is left out because it keeps
// plain points in a list of its own, and the methods that serve both handle it separately.
bool IsCollection(ClassId c) {
  switch (c) {
    case ClassId::UIElementCollection: case ClassId::ItemCollection: case ClassId::RowDefinitionCollection:
    case ClassId::ColumnDefinitionCollection: case ClassId::PathFigureCollection:
    case ClassId::PathSegmentCollection: case ClassId::TransformCollection:
    case ClassId::GradientStopCollection: case ClassId::Collection:
      return true;
    default:
      return false;
  }
}

// The class a collection's items must have.
ClassId ItemClass(ClassId c) {
  switch (c) {
    case ClassId::UIElementCollection: return ClassId::UIElement;
    case ClassId::RowDefinitionCollection: return ClassId::RowDefinition;
    case ClassId::ColumnDefinitionCollection: return ClassId::ColumnDefinition;
    case ClassId::PathFigureCollection: return ClassId::PathFigure;
    case ClassId::PathSegmentCollection: return ClassId::PathSegment;
    case ClassId::TransformCollection: return ClassId::Transform;
    case ClassId::GradientStopCollection: return ClassId::GradientStop;
    // ItemCollection and the general Collection end up here and take items of class
    // DependencyObject or derived from it.
    default: return ClassId::DependencyObject;
  }
}

// Collections whose elements become children of the collection's owner, so adding and removing
// must also attach and detach.
bool HoldsElements(const Node* c) {
  return c->cls == ClassId::UIElementCollection || c->cls == ClassId::ItemCollection;
}

// Keeps a selector's SelectedIndex on the same item after a removal; a negative index means the
// collection was cleared. With index 3 selected, removing item 1 gives 2, removing item 3 gives
// -1, and removing item 5 changes nothing.
void AfterRemoval(Node* coll, int index) {
  Node* selector = coll->owner;
  if (coll->cls != ClassId::ItemCollection || selector == nullptr || !selector->Is(ClassId::Selector)) return;
  int selected = selector->GetInt(L"SelectedIndex");
  const PropDef* p = selector->Prop(L"SelectedIndex");
  if (index < 0 || selected == index) selector->SetLocal(p, Value::Int(-1));
  else if (selected > index) selector->SetLocal(p, Value::Int(selected - 1));
}

}  // namespace

HRESULT Node::GetCount(int* count) {
  if (count == nullptr) return E_POINTER;
  Locked guard;
  // The count comes from the list that suits the class: dictionary entries, points or nodes. A
  // node of another class gives E_FAIL.
  if (cls == ClassId::ResourceDictionary) *count = static_cast<int>(dict.size());
  else if (cls == ClassId::PointCollection) *count = static_cast<int>(points.size());
  else if (IsCollection(cls)) *count = static_cast<int>(items.size());
  else return E_FAIL;
  return S_OK;
}

HRESULT Node::GetString(const WCHAR* key, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  Locked guard;
  const Value* v = DictFind(this, key);
  // A key that holds another kind is treated like a missing one; numbers are not turned into text.
  if (v == nullptr || v->kind != Kind::String) return E_FAIL;
  *text = SysAllocString(v->s.c_str());
  return S_OK;
}

HRESULT Node::GetDouble(const WCHAR* key, double* value) {
  if (value == nullptr) return E_POINTER;
  Locked guard;
  const Value* v = DictFind(this, key);
  if (v == nullptr || (v->kind != Kind::Double && v->kind != Kind::Int)) return E_FAIL;
  *value = v->kind == Kind::Double ? v->d : v->i;
  return S_OK;
}

HRESULT Node::GetItem(const WCHAR* key, IXRDependencyObject** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  Locked guard;
  const Value* v = DictFind(this, key);
  if (v == nullptr || v->kind != Kind::Object) return E_FAIL;
  return v->obj->Hand(IID_IXRDependencyObject, reinterpret_cast<void**>(item));
}

HRESULT Node::Add(const WCHAR* key, IXRDependencyObject* item) {
  Node* n = NodeOf(item);
  if (n == nullptr) return E_INVALIDARG;
  Locked guard;
  // The dictionary stores the node as a value and gives it no parent, so the tree is not changed.
  return DictPut(this, key, Value::Object(n));
}

HRESULT Node::AddString(const WCHAR* key, const WCHAR* text) {
  Locked guard;
  return DictPut(this, key, Value::String(text != nullptr ? text : L""));
}

HRESULT Node::AddDouble(const WCHAR* key, double value) {
  Locked guard;
  return DictPut(this, key, Value::Double(value));
}

// ---- collections -------------------------------------------------------------------------------------------------
HRESULT Node::CollInsert(int index, IUnknown* item) {
  Locked guard;
  if (!IsCollection(cls)) return E_FAIL;
  Node* n = NodeOf(item);
  if (n == nullptr) return E_INVALIDARG;
  if (index < 0 || index > static_cast<int>(items.size())) return E_INVALIDARG;
  if (!n->Is(ItemClass(cls))) return E_INVALIDARG;
  if (HoldsElements(this) && n->Is(ClassId::UIElement)) {
    // An element that already has a parent must be removed from it first. The collection also
    // needs an owner, as that is the node the element is attached to.
    if (n->parent != nullptr || owner == nullptr) return E_FAIL;
    items.insert(items.begin() + index, NodeRef(n));
    Attach(owner, n);
  } else {
    items.insert(items.begin() + index, NodeRef(n));
  }
  if (cls == ClassId::ItemCollection && owner != nullptr && owner->Is(ClassId::Selector)) {
    int selected = owner->GetInt(L"SelectedIndex");
    // Inserting at or before the selected item pushes it one place on. With index 2 selected, an
    // insert at 1 makes it 3 and an insert at 3 leaves it. No selection is -1, which is below
    // every valid index and so stays.
    if (selected >= index) owner->SetLocal(owner->Prop(L"SelectedIndex"), Value::Int(selected + 1));
  }
  Touch();
  return S_OK;
}

HRESULT Node::CollAdd(IUnknown* item, int* index) {
  Locked guard;
  // The place is read under the lock that CollInsert then takes again, so the size cannot change
  // between the two. The index is written only on success.
  int at = static_cast<int>(items.size());
  HRESULT hr = CollInsert(at, item);
  if (SUCCEEDED(hr) && index != nullptr) *index = at;
  return hr;
}

HRESULT Node::RemoveAt(int index) {
  Locked guard;
  if (cls == ClassId::PointCollection) {
    if (index < 0 || index >= static_cast<int>(points.size())) return E_INVALIDARG;
    points.erase(points.begin() + index);
    Touch();
    return S_OK;
  }
  if (!IsCollection(cls)) return E_FAIL;
  if (index < 0 || index >= static_cast<int>(items.size())) return E_INVALIDARG;
  // Erasing drops the collection's reference, so this one keeps the node alive for the parent test
  // and Detach.
  NodeRef gone = items[index];
  items.erase(items.begin() + index);
  // The parent test skips items that are not elements and were not attached to the owner.
  if (gone->parent == owner && owner != nullptr && HoldsElements(this)) Detach(gone.get());
  AfterRemoval(this, index);
  Touch();
  return S_OK;
}

HRESULT Node::CollRemove(IUnknown* item) {
  Locked guard;
  Node* n = NodeOf(item);
  if (n == nullptr) return E_INVALIDARG;
  // Compares nodes, not interface pointers, so an item is found through whichever of its
  // interfaces was passed in, including a custom control that wraps it. The first match is
  // removed.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() == n) return RemoveAt(static_cast<int>(i));
  }
  return E_FAIL;
}

HRESULT Node::Clear() {
  Locked guard;
  if (cls == ClassId::PointCollection) {
    points.clear();
  } else {
    if (!IsCollection(cls)) return E_FAIL;
    std::vector<NodeRef> gone;
    // Swapping empties the collection before the first Detach, so code that looks at it meanwhile
    // finds no half-removed items. The local vector keeps the nodes alive until the end of the
    // block.
    gone.swap(items);
    for (NodeRef& n : gone) {
      if (owner != nullptr && n->parent == owner && HoldsElements(this)) Detach(n.get());
    }
    // The negative index tells AfterRemoval that everything went, which resets a selector to no
    // selection.
    AfterRemoval(this, -1);
  }
  Touch();
  return S_OK;
}

HRESULT Node::CollGet(int index, REFIID iid, void** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  Locked guard;
  if (!IsCollection(cls)) return E_FAIL;
  if (index < 0 || index >= static_cast<int>(items.size())) return E_INVALIDARG;
  // The caller receives its own reference, and the outer control instead of the inner node where
  // one is attached.
  return items[index]->Hand(iid, item);
}

HRESULT Node::CollIndexOf(IUnknown* item, int* index) {
  if (index == nullptr) return E_POINTER;
  Locked guard;
  *index = -1;
  // An unknown or null item is not an error: the search is skipped and the call returns S_OK with
  // -1, the same as for an item that is not in the list.
  Node* n = NodeOf(item);
  for (size_t i = 0; n != nullptr && i < items.size(); ++i) {
    if (items[i].get() == n) {
      *index = static_cast<int>(i);
      break;
    }
  }
  return S_OK;
}

HRESULT Node::CollContains(IUnknown* item, bool* contains) {
  if (contains == nullptr) return E_POINTER;
  int index = -1;
  HRESULT hr = CollIndexOf(item, &index);
  *contains = index >= 0;
  return hr;
}

HRESULT Node::Add(const XRPoint* point, int* index) {
  Locked guard;
  int at = static_cast<int>(points.size());
  // Insert does the checks for a null point and for the class, and the new position is written
  // only if it succeeds.
  HRESULT hr = Insert(at, point);
  if (SUCCEEDED(hr) && index != nullptr) *index = at;
  return hr;
}

HRESULT Node::Insert(int index, const XRPoint* point) {
  if (point == nullptr) return E_INVALIDARG;
  Locked guard;
  if (cls != ClassId::PointCollection) return E_FAIL;
  // An index equal to the size is allowed and appends; GetItem and SetItem refuse it, as there is
  // no point to read or replace there.
  if (index < 0 || index > static_cast<int>(points.size())) return E_INVALIDARG;
  points.insert(points.begin() + index, *point);
  Touch();
  return S_OK;
}

HRESULT Node::GetItem(int index, XRPoint* point) {
  if (point == nullptr) return E_POINTER;
  Locked guard;
  if (cls != ClassId::PointCollection) return E_FAIL;
  if (index < 0 || index >= static_cast<int>(points.size())) return E_INVALIDARG;
  *point = points[index];
  return S_OK;
}

HRESULT Node::SetItem(int index, const XRPoint* point) {
  if (point == nullptr) return E_INVALIDARG;
  Locked guard;
  if (cls != ClassId::PointCollection) return E_FAIL;
  if (index < 0 || index >= static_cast<int>(points.size())) return E_INVALIDARG;
  // Overwrites an existing point and leaves the count unchanged. The Touch that follows is needed
  // because the list is changed directly, not through SetProperty.
  points[index] = *point;
  Touch();
  return S_OK;
}

}  // namespace xrt
