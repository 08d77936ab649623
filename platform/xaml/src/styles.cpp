// Templates (instantiated per control by copying the parsed parts) and
// visual states (storyboards applied at once, undone by the group's next
// state).
#include "runtime.h"

#include <cwctype>

namespace xrt {
namespace {

bool Shared(const Node* n) {
  return n->cls == ClassId::Style || n->cls == ClassId::ControlTemplate || n->cls == ClassId::BitmapImage;
}

NodeRef CloneNode(Node* proto, Node* templatedParent);

Value CloneValue(const Value& v, Node* templatedParent) {
  if (v.kind != Kind::Object || Shared(v.obj.get())) return v;
  NodeRef copy = CloneNode(v.obj.get(), templatedParent);
  return Value::Object(copy.get());
}

NodeRef CloneNode(Node* proto, Node* templatedParent) {
  NodeRef copy;
  if (proto->cls == ClassId::CustomUserControlBase && proto->customClass) {
    const ControlClass* cc = ControlById(*proto->customClass);
    if (cc == nullptr || FAILED(CreateCustomControl(*cc, &copy))) copy = MakeNode(ClassId::UserControl);
  } else {
    copy = MakeNode(proto->cls);
  }
  copy->name = proto->name;
  copy->points = proto->points;
  copy->setters = proto->setters;
  copy->prototype = proto->prototype;
  for (auto& [k, v] : proto->dict) copy->dict.emplace_back(k, CloneValue(v, templatedParent));
  for (auto& [p, v] : proto->local) {
    if (proto->cls == ClassId::CustomUserControlBase && p->name == L"Content") continue;
    if (IsElementSlot(proto, p) && v.kind == Kind::Object) {
      NodeRef child = CloneNode(v.obj.get(), templatedParent);
      copy->SetLocal(p, Value::Object(child.get()));
      child->parent = copy.get();
      continue;
    }
    if (p->collection && v.kind == Kind::Object) {
      Node* src = v.obj.get();
      NodeRef coll = MakeNode(src->cls);
      coll->owner = copy.get();
      coll->points = src->points;
      for (auto& [k, dv] : src->dict) coll->dict.emplace_back(k, CloneValue(dv, templatedParent));
      bool elements = src->cls == ClassId::UIElementCollection || src->cls == ClassId::ItemCollection;
      for (NodeRef& item : src->items) {
        NodeRef c = CloneNode(item.get(), templatedParent);
        if (elements && c->Is(ClassId::UIElement)) c->parent = copy.get();
        coll->items.push_back(c);
      }
      copy->SetLocal(p, Value::Object(coll.get()));
      continue;
    }
    copy->SetLocal(p, CloneValue(v, templatedParent));
  }
  return copy;
}

Node* FindPresenter(Node* n) {
  if (n->Is(ClassId::ContentPresenter)) return n;
  for (Node* c : LogicalChildren(n)) {
    if (Node* hit = FindPresenter(c)) return hit;
  }
  return nullptr;
}

// Where a control's visual-state groups are declared.
std::vector<Node*> StateRoots(Node* control) {
  std::vector<Node*> roots;
  if (control->Is(ClassId::Control)) EnsureTemplate(control);
  if (control->templateRoot) roots.push_back(control->templateRoot.get());
  if (Node* content = ContentElement(control)) roots.push_back(content);
  roots.push_back(control);
  return roots;
}

Node* Groups(Node* n) {
  const PropDef* p = FindAttached(L"VisualStateManager.VisualStateGroups");
  const Value* v = n->Local(p);
  return v != nullptr && v->kind == Kind::Object ? v->obj.get() : nullptr;
}

bool FindState(Node* control, std::wstring_view name, Node** scope, Node** group, Node** state) {
  for (Node* root : StateRoots(control)) {
    Node* groups = Groups(root);
    if (groups == nullptr) continue;
    for (NodeRef& g : groups->items) {
      Node* states = g->Collection(L"States");
      for (NodeRef& s : states->items) {
        if (s->name == name) {
          *scope = root == control->templateRoot.get() ? root : control;
          *group = g.get();
          *state = s.get();
          return true;
        }
      }
    }
  }
  return false;
}

// "(Shape.Fill).(SolidColorBrush.Color)", "Opacity",
// "(UIElement.RenderTransform).(TransformGroup.Children)[0].(RotateTransform.Angle)"
bool ResolvePath(Node* target, std::wstring_view path, Node** obj, const PropDef** prop) {
  std::vector<std::pair<std::wstring, int>> steps;
  std::wstring cur;
  int depth = 0;
  int index = -1;
  auto flush = [&]() {
    if (!cur.empty()) steps.emplace_back(cur, index);
    cur.clear();
    index = -1;
  };
  for (size_t i = 0; i < path.size(); ++i) {
    wchar_t c = path[i];
    if (c == L'(') {
      ++depth;
    } else if (c == L')') {
      --depth;
    } else if (c == L'.' && depth == 0) {
      flush();
    } else if (c == L'[' && depth == 0) {
      size_t close = path.find(L']', i);
      if (close == std::wstring_view::npos) return false;
      double n = 0;
      if (!ParseNumber(path.substr(i + 1, close - i - 1), n) || n < 0) return false;
      index = static_cast<int>(n);
      i = close;
    } else if (!iswspace(c)) {
      cur.push_back(c);
    }
  }
  flush();
  Node* at = target;
  for (size_t i = 0; i < steps.size(); ++i) {
    const PropDef* p = FindProp(at->cls, steps[i].first);
    if (p == nullptr) return false;
    if (i + 1 == steps.size()) {
      *obj = at;
      *prop = p;
      return true;
    }
    Value v = at->Get(p);
    if (v.kind != Kind::Object) return false;
    at = v.obj.get();
    if (steps[i].second >= 0) {
      if (steps[i].second >= static_cast<int>(at->items.size())) return false;
      at = at->items[steps[i].second].get();
    }
  }
  return false;
}

// The value a timeline ends at, as text or object.
bool EndValue(Node* timeline, Value& out) {
  if (timeline->cls == ClassId::DoubleAnimation || timeline->cls == ClassId::ColorAnimation) {
    const Value* to = timeline->Local(timeline->Prop(L"To"));
    if (to == nullptr || to->kind == Kind::Null) return false;
    out = *to;
    return true;
  }
  Node* frames = timeline->Collection(L"KeyFrames");
  if (frames == nullptr || frames->items.empty()) return false;
  Node* last = frames->items.back().get();
  const Value* v = last->Local(last->Prop(L"Value"));
  if (v == nullptr) return false;
  out = *v;
  return true;
}

void Undo(Node* group) {
  for (auto& [target, p] : group->applied) target->ClearAnimated(p);
  group->applied.clear();
}

void Apply(Node* control, Node* scope, Node* group, Node* state) {
  Undo(group);
  group->currentState = state;
  Node* story = state->GetObject(L"Storyboard");
  if (story != nullptr) {
    for (NodeRef& tl : story->Collection(L"Children")->items) {
      std::wstring targetName = tl->GetString(L"Storyboard.TargetName");
      std::wstring path = tl->GetString(L"Storyboard.TargetProperty");
      Node* target = targetName.empty() ? control : FindInScope(scope, targetName);
      Node* obj = nullptr;
      const PropDef* p = nullptr;
      Value end, v;
      std::wstring why;
      if (target == nullptr || path.empty() || !ResolvePath(target, path, &obj, &p) || !EndValue(tl.get(), end) ||
          !ConvertValue(p, end, v, why)) {
        continue;
      }
      obj->SetAnimated(p, std::move(v));
      group->applied.emplace_back(NodeRef(obj), p);
    }
  }
  Touch();
}

}  // namespace

NodeRef CloneTree(Node* proto, Node* templatedParent) { return CloneNode(proto, templatedParent); }

void EnsureTemplate(Node* control) {
  Node* tpl = control->GetObject(L"Template");
  if (tpl == control->appliedTemplate) return;
  if (control->templateRoot) {
    if (Node* groups = Groups(control->templateRoot.get())) {
      for (NodeRef& g : groups->items) Undo(g.get());
    }
    control->templateRoot->templatedParent = nullptr;
    control->templateRoot.Reset();
  }
  control->contentPresenter = nullptr;
  control->appliedTemplate = tpl;
  if (tpl == nullptr || !tpl->prototype) {
    Touch();
    return;
  }
  NodeRef root = CloneTree(tpl->prototype.get(), control);
  root->templatedParent = control;
  root->scopeRoot = true;
  control->templateRoot = root;
  control->contentPresenter = FindPresenter(root.get());
  Touch();
  UpdateStates(control);
}

HRESULT GoToState(Node* control, std::wstring_view name) {
  Node *scope = nullptr, *group = nullptr, *state = nullptr;
  if (!FindState(control, name, &scope, &group, &state)) return E_FAIL;
  Apply(control, scope, group, state);
  return S_OK;
}

void UpdateStates(Node* control) {
  if (!control->Is(ClassId::Control)) return;
  EnsureTemplate(control);
  if (!control->templateRoot) return;
  const wchar_t* common = !control->GetBool(L"IsEnabled") ? L"Disabled" : control->pressed ? L"Pressed" : L"Normal";
  Node *scope = nullptr, *group = nullptr, *state = nullptr;
  if (FindState(control, common, &scope, &group, &state) && group->currentState != state) {
    Apply(control, scope, group, state);
  }
  if (control->Is(ClassId::ToggleButton)) {
    const wchar_t* check = control->GetBool(L"IsChecked") ? L"Checked" : L"Unchecked";
    if (FindState(control, check, &scope, &group, &state) && group->currentState != state) {
      Apply(control, scope, group, state);
    }
  }
}

}  // namespace xrt

HRESULT VisualStateManager::GoToState(IXRControl* control, const WCHAR* stateName, bool /*useTransitions*/) {
  if (control == nullptr || stateName == nullptr) return E_INVALIDARG;
  xrt::Locked guard;
  xrt::Node* n = xrt::NodeOf(control);
  if (n == nullptr) return E_INVALIDARG;
  return xrt::GoToState(n, stateName);
}
