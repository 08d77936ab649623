// The element tree: parents, logical and visual children, name scopes,
// attachment to hosts.
#include "runtime.h"

#include <algorithm>

namespace xrt {
namespace {

// Clears the loaded state of a whole subtree that has left its tree. Every host is checked for
// each node, because a host whose focus lay inside the subtree would otherwise go on pointing at a
// node it no longer shows.
void ForgetLoaded(Node* n) {
  n->loaded = false;
  n->loadQueued = false;
  for (Host* h : R().hosts) {
    if (h->focused == n) h->focused = nullptr;
  }
  for (Node* c : LogicalChildren(n)) ForgetLoaded(c);
  // LogicalChildren does not report the template root, so the nodes made from a template need this
  // walk of their own.
  if (n->templateRoot) ForgetLoaded(n->templateRoot.get());
}

// Reads only the local value and so never creates the collection: null means the property is
// unknown, is no collection, or has nothing set locally.
Node* ItemsOf(Node* n, const wchar_t* prop) {
  const PropDef* p = n->Prop(prop);
  if (p == nullptr || !p->collection) return nullptr;
  const Value* v = n->Local(p);
  return v != nullptr && v->kind == Kind::Object ? v->obj.get() : nullptr;
}

// Stands in for text content with a TextBlock that n owns. It is made on the first call and
// reused, while text and alignments are written again on each call, so a change of content shows
// at the next walk of the visual children.
Node* TextPresenter(Node* n, const std::wstring& text, Node* styleFrom) {
  if (!n->textPresenter) {
    n->textPresenter = MakeNode(ClassId::TextBlock);
    n->textPresenter->parent = n;
  }
  Node* t = n->textPresenter.get();
  t->SetLocal(t->Prop(L"Text"), Value::String(text));
  int h = styleFrom->Is(ClassId::Control) ? styleFrom->GetInt(L"HorizontalContentAlignment") : 1;
  int v = styleFrom->Is(ClassId::Control) ? styleFrom->GetInt(L"VerticalContentAlignment") : 1;
  t->SetLocal(t->Prop(L"HorizontalAlignment"), Value::Int(h));
  t->SetLocal(t->Prop(L"VerticalAlignment"), Value::Int(v));
  // Content alignment and text alignment number their values differently: 0 becomes 1, 2 stays 2,
  // and everything else, such as 1 or 3, becomes 0.
  t->SetLocal(t->Prop(L"TextAlignment"), Value::Int(h == 0 ? 1 : h == 2 ? 2 : 0));
  return t;
}

}  // namespace

// Sets only the link upwards; putting the child into a collection or property is the caller's
// part. A child that already has a parent is refused and left unchanged, so a node never has two
// parents.
bool Attach(Node* parent, Node* child) {
  if (child->parent != nullptr) return false;
  child->parent = parent;
  if (HostOf(parent) != nullptr) QueueLoaded(child);
  Touch();
  return true;
}

void Detach(Node* child) {
  child->parent = nullptr;
  ForgetLoaded(child);
  Touch();
}

// A template's root has no parent but a templated parent, so the climb leaves the template there
// and goes on from the control. The node must not be null.
Node* RootOf(Node* n) {
  for (;;) {
    if (n->parent != nullptr) n = n->parent;
    else if (n->templatedParent != nullptr) n = n->templatedParent;
    else return n;
  }
}

Host* HostOf(Node* n) { return RootOf(n)->host; }

// Follows parents only, starting with the node itself, and so gives the owner of the innermost
// template around it, or null outside a template.
Node* TemplatedOwner(const Node* n) {
  for (const Node* at = n; at != nullptr; at = at->parent) {
    if (at->templatedParent != nullptr) return at->templatedParent;
  }
  return nullptr;
}

bool IsElementSlot(const Node* n, const PropDef* p) {
  if (p->kind != Kind::Object || n->Is(ClassId::ContentPresenter)) return false;
  if (p->name == L"Content" || p->name == L"Child") return true;
  return n->Is(ClassId::Track) && p->owner == ClassId::Track;
}

// Unset parts are left out, so a position in the result does not tell which part it is: with only
// the thumb set, the thumb is at index 0.
std::vector<Node*> TrackParts(Node* track) {
  std::vector<Node*> out;
  for (const wchar_t* part : {L"DecreaseRepeatButton", L"Thumb", L"IncreaseRepeatButton"}) {
    const Value* v = track->Local(track->Prop(part));
    if (v != nullptr && v->kind == Kind::Object) out.push_back(v->obj.get());
  }
  return out;
}

// Null also when the content is text; HasTextContent answers for that case.
Node* ContentElement(Node* n) {
  const PropDef* p = nullptr;
  if (n->Is(ClassId::ContentControl) || n->Is(ClassId::UserControl)) p = n->Prop(L"Content");
  else if (n->Is(ClassId::Border) || n->Is(ClassId::Popup)) p = n->Prop(L"Child");
  if (p == nullptr) return nullptr;
  const Value* v = n->Local(p);
  return v != nullptr && v->kind == Kind::Object ? v->obj.get() : nullptr;
}

bool HasTextContent(Node* n, std::wstring* text) {
  if (!n->Is(ClassId::ContentControl)) return false;
  Value v = n->Get(L"Content");
  if (v.kind != Kind::String) return false;
  if (text != nullptr) *text = v.s;
  return true;
}

// Content is logically a child of its control but is drawn inside the presenter in the control's
// template. Going through the presenter lets walks up the tree meet the template's elements as
// well, which the logical parent would skip.
Node* VisualParent(Node* n) {
  Node* p = n->parent;
  if (p == nullptr) return n->templatedParent;
  if (p->templateRoot && p->contentPresenter != nullptr && ContentElement(p) == n) return p->contentPresenter;
  return p;
}

std::vector<Node*> LogicalChildren(Node* n) {
  std::vector<Node*> out;
  for (const wchar_t* prop : {L"Children", L"Items"}) {
    if (prop == std::wstring_view(L"Children") && !n->Is(ClassId::Panel)) continue;
    if (Node* c = ItemsOf(n, prop)) {
      for (NodeRef& item : c->items) {
        if (item->Is(ClassId::UIElement)) out.push_back(item.get());
      }
    }
  }
  if (n->Is(ClassId::Track)) return TrackParts(n);
  if (Node* c = ContentElement(n)) out.push_back(c);
  return out;
}

// The first matching case decides. A template root hides whatever the control would show by
// itself; its content then appears under the ContentPresenter inside the template.
std::vector<Node*> VisualChildren(Node* n) {
  std::vector<Node*> out;
  if (n->Is(ClassId::Control)) EnsureTemplate(n);
  if (n->templateRoot) {
    out.push_back(n->templateRoot.get());
    return out;
  }
  if (n->Is(ClassId::ContentPresenter)) {
    Node* owner = nullptr;
    for (Node* at = n; at != nullptr && owner == nullptr; at = at->parent) owner = at->templatedParent;
    if (owner == nullptr) return out;
    std::wstring text;
    if (Node* c = ContentElement(owner)) out.push_back(c);
    else if (HasTextContent(owner, &text)) out.push_back(TextPresenter(n, text, owner));
    return out;
  }
  if (n->Is(ClassId::Panel)) {
    std::vector<Node*> kids = LogicalChildren(n);
    static const PropDef* const kZ = FindAttached(L"Canvas.ZIndex");
    std::vector<std::pair<int, Node*>> keyed;
    bool layered = false;
    for (Node* k : kids) {
      int z = k->HasLocal(kZ) ? k->GetInt(L"Canvas.ZIndex") : 0;
      layered = layered || z != 0;
      keyed.emplace_back(z, k);
    }
    if (!layered) return kids;
    // The sort must be stable so that equal layers keep their document order: A, B, C with 1, 0, 1
    // come out as B, A, C.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < kids.size(); ++i) kids[i] = keyed[i].second;
    return kids;
  }
  // Without a template these two show nothing in place. ContentElement would find a popup's Child,
  // so the return has to come before that call.
  if (n->Is(ClassId::Popup) || n->Is(ClassId::ComboBox)) return out;
  if (n->Is(ClassId::ItemsControl) || n->Is(ClassId::Track)) return LogicalChildren(n);
  std::wstring text;
  if (Node* c = ContentElement(n)) out.push_back(c);
  else if (HasTextContent(n, &text)) out.push_back(TextPresenter(n, text, n));
  return out;
}

namespace {

// What FindName looks through besides the logical children: the objects
// an element holds (transforms, brushes, geometry, their collections), not
// its resources, styles, templates or visual states.
void NamedParts(Node* n, std::vector<Node*>& out) {
  for (auto& [p, v] : n->local) {
    if (v.kind != Kind::Object) continue;
    const std::wstring& name = p->name;
    if (name == L"Resources" || name == L"VisualStateGroups" || name == L"Style" || name == L"Template") continue;
    if (v.obj->Is(ClassId::UIElement)) continue;  // content: a logical child
    if (name == L"Children" && n->Is(ClassId::Panel)) continue;
    if (name == L"Items" && n->Is(ClassId::ItemsControl)) continue;
    out.push_back(v.obj.get());
  }
  // Elements' items are reached through LogicalChildren; only objects that are no elements, such
  // as collections, list theirs here.
  if (!n->Is(ClassId::UIElement)) {
    for (NodeRef& item : n->items) out.push_back(item.get());
  }
}

}  // namespace

// Searches depth first, held objects before logical children, and the first hit wins. A nested
// scope root can be found by its own name but is not entered, so names inside it stay private. The
// start is the reverse: it is always entered, but its own name counts only if it is no scope root.
Node* FindInScope(Node* start, std::wstring_view name) {
  if (name.empty()) return nullptr;
  struct Walk {
    std::wstring_view name;
    Node* Visit(Node* n, bool isStart) {
      if (!isStart && n->name == name) return n;
      if (isStart && !n->scopeRoot && n->name == name) return n;
      if (!isStart && n->scopeRoot) return nullptr;
      std::vector<Node*> parts;
      NamedParts(n, parts);
      for (Node* p : parts) {
        if (Node* hit = Visit(p, false)) return hit;
      }
      for (Node* c : LogicalChildren(n)) {
        if (Node* hit = Visit(c, false)) return hit;
      }
      return nullptr;
    }
  };
  return Walk{name}.Visit(start, true);
}

// Climbs by visual parents, so a collapsed element in a control's template also hides the content
// presented inside it.
bool EffectivelyVisible(Node* n) {
  for (Node* at = n; at != nullptr; at = VisualParent(at)) {
    if (at->Is(ClassId::UIElement) && at->GetInt(L"Visibility") != 0) return false;
  }
  return true;
}

bool Interactive(Node* n) {
  for (Node* at = n; at != nullptr; at = VisualParent(at)) {
    if (!at->Is(ClassId::UIElement)) continue;
    if (at->GetInt(L"Visibility") != 0 || !at->GetBool(L"IsHitTestVisible")) return false;
    if (at->Is(ClassId::FrameworkElement) && !at->GetBool(L"IsEnabled")) return false;
  }
  return true;
}

}  // namespace xrt
