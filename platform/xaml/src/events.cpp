// Events: handlers run on the host's thread without the application's
// lock; mouse buttons hit-test the topmost element and bubble to the
// root; buttons click, toggle buttons toggle, radio buttons exclude each
// other; Loaded is raised once per entry into a hosted tree, after layout.
#include "runtime.h"

#include <platform/kernel.h>

#include <algorithm>
#include <cmath>

namespace xrt {
namespace {

// An element that has an outer object is shown to handlers as that object, so that they get the
// outer identity and not the inner node.
IXRDependencyObject* Sender(Node* n) {
  if (n->outer != nullptr) return static_cast<IXRDependencyObject*>(n->outer);
  return n->Self();
}

void CollectRadios(Node* n, std::vector<Node*>& out) {
  if (n->Is(ClassId::RadioButton)) out.push_back(n);
  for (Node* c : LogicalChildren(n)) CollectRadios(c, out);
}

// The other radio buttons that exclude this one. A named group reaches over the whole tree;
// without a name it is the unnamed radio buttons under the same parent. With neither a name nor a
// parent the result is empty.
std::vector<Node*> Group(Node* radio) {
  std::vector<Node*> all;
  std::wstring name = radio->GetString(L"GroupName");
  if (!name.empty()) {
    CollectRadios(RootOf(radio), all);
    std::erase_if(all, [&](Node* r) { return r->GetString(L"GroupName") != name; });
  } else if (radio->parent != nullptr) {
    for (Node* c : LogicalChildren(radio->parent)) {
      if (c->Is(ClassId::RadioButton) && c->GetString(L"GroupName").empty()) all.push_back(c);
    }
  }
  std::erase(all, radio);
  return all;
}

// ---- hit testing -------------------------------------------------------------------------------
Affine Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }

}  // namespace

// Then applies the left side first, so a turn or scale moves its centre to zero, acts, and moves
// it back. With ScaleX 2 and CenterX 10, x = 15 becomes 5, then 10, then 20, while x = 10 stays in
// place. Null and unlisted classes leave points unchanged.
Affine OfTransform(Node* t) {
  if (t == nullptr) return {};
  switch (t->cls) {
    case ClassId::RotateTransform: {
      double r = t->GetDouble(L"Angle") * M_PI / 180.0;
      double cx = t->GetDouble(L"CenterX"), cy = t->GetDouble(L"CenterY");
      Affine rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
      return Translate(-cx, -cy).Then(rot).Then(Translate(cx, cy));
    }
    case ClassId::ScaleTransform: {
      double cx = t->GetDouble(L"CenterX"), cy = t->GetDouble(L"CenterY");
      Affine s{t->GetDouble(L"ScaleX"), 0, 0, t->GetDouble(L"ScaleY"), 0, 0};
      return Translate(-cx, -cy).Then(s).Then(Translate(cx, cy));
    }
    case ClassId::TranslateTransform:
      return Translate(t->GetDouble(L"X"), t->GetDouble(L"Y"));
    case ClassId::TransformGroup: {
      Affine m;
      if (Node* kids = t->GetObject(L"Children")) {
        // The children act in list order, the first one first; swapping a turn and a shift changes
        // the result.
        for (NodeRef& k : kids->items) m = m.Then(OfTransform(k.get()));
      }
      return m;
    }
    default:
      return {};
  }
}

namespace {

Node* HitNode(Node* n, double x, double y);

// Tells whether an element catches the pointer itself once none of its children did. Panels and
// similar containers do so only with a background; without one the pointer falls through to what
// lies behind. Shapes need a fill or a stroke.
bool HitsSelf(Node* n) {
  if (n->Is(ClassId::Popup) || n->Is(ClassId::ContentPresenter) || n->Is(ClassId::Track)) return false;
  if (n->Is(ClassId::Shape)) return n->GetObject(L"Fill") != nullptr || n->GetObject(L"Stroke") != nullptr;
  if (n->Is(ClassId::Border)) return n->GetObject(L"Background") != nullptr || n->GetObject(L"BorderBrush") != nullptr;
  if (n->Is(ClassId::Panel) || n->Is(ClassId::UserControl) || n->Is(ClassId::ScrollViewer)) {
    return n->GetObject(L"Background") != nullptr;
  }
  // A control with a template leaves hits to the parts of the template.
  if (n->templateRoot) return false;
  return true;
}

// The right and bottom edges are outside, so a point on the border between two touching elements
// belongs to only one of them.
bool Inside(Node* n, double x, double y) {
  return x >= n->boxX && y >= n->boxY && x < n->boxX + n->boxW && y < n->boxY + n->boxH;
}

bool Clipped(Node* n, double x, double y) {
  if ((n->Is(ClassId::ScrollViewer) || n->Is(ClassId::ScrollContentPresenter)) && !Inside(n, x, y)) return true;
  if (Node* clip = n->GetObject(L"Clip"); clip != nullptr && clip->cls == ClassId::RectangleGeometry) {
    Value r = clip->Get(L"Rect");
    // The clip rectangle is relative to the element's corner. With the box at x = 50 and a clip
    // from 0 of width 20, x = 60 gives 10 and is inside, while x = 75 gives 25 and is cut off.
    double lx = x - n->boxX, ly = y - n->boxY;
    if (lx < r.v[0] || ly < r.v[1] || lx >= r.v[0] + r.v[2] || ly >= r.v[1] + r.v[3]) return true;
  }
  return false;
}

// Finds the topmost element at a point, children before the element itself. A hidden, disabled or
// clipped element takes its whole subtree out of the search, and the pointer can then reach what
// is behind it.
Node* HitNode(Node* n, double x, double y) {
  if (!n->Is(ClassId::UIElement)) return nullptr;
  if (n->GetInt(L"Visibility") != 0 || !n->GetBool(L"IsHitTestVisible")) return nullptr;
  if (n->Is(ClassId::FrameworkElement) && !n->GetBool(L"IsEnabled")) return nullptr;
  double lx = x, ly = y;
  // Brings the point back to where the element was before its transform, so it can be compared
  // with the untransformed box. The children get this point too, which makes nested transforms add
  // up. A transform without an inverse, such as a scale of 0, cannot be hit.
  if (n->GetObject(L"RenderTransform") != nullptr && !ElementTransform(n).Invert(x, y, lx, ly)) return nullptr;
  if (Clipped(n, lx, ly)) return nullptr;
  std::vector<Node*> kids = VisualChildren(n);
  // Later children lie on top of earlier ones, so they are asked first.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (Node* hit = HitNode(*it, lx, ly)) return hit;
  }
  // The box is tested for the element alone, after the children, so a child that sticks out of its
  // parent can still be hit.
  return Inside(n, lx, ly) && HitsSelf(n) ? n : nullptr;
}

// The overlays of a host, topmost first: open popups and drop-downs.
std::vector<Node*> Overlays(Host* host) {
  std::vector<Node*> out;
  // The list of open popups is shared by the hosts, so it is filtered by host; it is read from its
  // end, where the topmost one is.
  for (auto it = R().openPopups.rbegin(); it != R().openPopups.rend(); ++it) {
    Node* p = *it;
    if (HostOf(p) == host && EffectivelyVisible(p)) out.push_back(p);
  }
  return out;
}

Node* HitOverlay(Node* p, double x, double y) {
  // A popup shows one content element; the other overlays are drop-downs, whose items are asked
  // directly.
  if (p->Is(ClassId::Popup)) {
    Node* child = ContentElement(p);
    return child != nullptr ? HitNode(child, x, y) : nullptr;
  }
  for (Node* item : LogicalChildren(p)) {
    if (Node* hit = HitNode(item, x, y)) return hit;
  }
  return nullptr;
}

// The path is fixed, and each element on it held, before the first handler runs. A handler may
// remove elements from the tree while the event is still on its way to the root.
std::vector<NodeRef> Route(Node* from) {
  std::vector<NodeRef> path;
  for (Node* at = from; at != nullptr; at = VisualParent(at)) path.emplace_back(at);
  return path;
}

// The item of a list that `hit` lies in, and its list.
bool ListItem(Node* hit, Node** list, int* index) {
  // Climbs from the hit, which may be a text deep inside an item, until an element is itself an
  // entry of its parent's Items. With nested lists the innermost one is found.
  for (Node* at = hit; at != nullptr; at = VisualParent(at)) {
    Node* p = at->parent;
    if (p != nullptr && p->Is(ClassId::Selector)) {
      Node* items = p->Collection(L"Items");
      for (size_t i = 0; i < items->items.size(); ++i) {
        if (items->items[i].get() == at) {
          *list = p;
          *index = static_cast<int>(i);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// An element counts as within itself. The climb follows visual parents.
bool Within(Node* n, Node* ancestor) {
  for (Node* at = n; at != nullptr; at = VisualParent(at)) {
    if (at == ancestor) return true;
  }
  return false;
}

Affine ElementTransform(Node* n) {
  Node* t = n->GetObject(L"RenderTransform");
  if (t == nullptr) return {};
  // Transform centres are relative to the element's corner, the whole
  // transform to RenderTransformOrigin (a fraction of the box).
  Value origin = n->Get(L"RenderTransformOrigin");
  double ox = n->boxX + origin.v[0] * n->boxW, oy = n->boxY + origin.v[1] * n->boxH;
  // The pivot relative to the element's corner: an origin of 0.5,0.5 on a box of 100 by 40 gives
  // 50,20.
  double cx = ox - n->boxX, cy = oy - n->boxY;
  Affine local = Translate(-cx, -cy).Then(OfTransform(t)).Then(Translate(cx, cy));
  // Boxes are in page coordinates, so the element's corner is moved to zero for the transform and
  // moved back after it.
  return Translate(-n->boxX, -n->boxY).Then(local).Then(Translate(n->boxX, n->boxY));
}

namespace {

// The handlers of an event as they stood at one moment, each held.
struct HandlerList {
  std::vector<Handler> list;
  // Gives back the reference that Snapshot took for each entry. A copy of this struct would
  // release them a second time, so it is passed by pointer or reference.
  ~HandlerList() {
    for (Handler& h : list) h.unknown->Release();
  }
};

std::shared_ptr<HandlerList> Snapshot(Node* n, EventId e) {
  auto out = std::make_shared<HandlerList>();
  for (const Handler& h : n->handlers) {
    if (h.event == e) {
      // Handlers run without the lock and may detach themselves or others; the reference keeps
      // each one alive until the snapshot goes.
      h.unknown->AddRef();
      out->list.push_back(h);
    }
  }
  return out;
}

// Calls a snapshot's handlers on this thread, without the lock.
template <class Args>
void CallTyped(Node* n, const HandlerList& handlers, Args& args) {
  // With no handlers the lock is not opened at all. Otherwise the tree may have changed when this
  // returns, so callers check their state again after raising an event.
  if (handlers.list.empty()) return;
  NodeRef keep(n);
  IXRDependencyObject* sender = Sender(n);
  // Opens the lock until the end of the function; the sender is fetched before that, while the
  // node is still guarded.
  Unlocked open;
  for (const Handler& h : handlers.list) {
    // Each call has its own try, so one handler that throws does not stop those after it.
    try {
      static_cast<IXRDelegate<Args>*>(h.typed)->Invoke(sender, &args);
    } catch (...) {
      OutputDebugStringW(L"XAML runtime: an event handler threw; the exception is dropped\r\n");
    }
  }
}

// Picks the argument type that the handlers of this event were declared with, as the typed pointer
// is cast to a delegate of that type. An event with arguments of another type must go through
// Raise, since the default case here would use the wrong delegate.
void Call(Node* n, EventId e, const HandlerList& handlers, XRMouseButtonEventArgs& args) {
  switch (e) {
    case EventId::Loaded:
      CallTyped<XRRoutedEventArgs>(n, handlers, args);
      break;
    case EventId::MouseLeave:
      CallTyped<XRMouseEventArgs>(n, handlers, args);
      break;
    default:
      CallTyped<XRMouseButtonEventArgs>(n, handlers, args);
      break;
  }
}

// Raises an event of its own argument type on n, on this thread.
template <class Args>
void Raise(Node* n, EventId e, Args& args) {
  args.pOriginalSource = Sender(n);
  // The temporary snapshot lives until the end of this statement, which covers the calls.
  CallTyped(n, *Snapshot(n, e), args);
}

// ---- scroll bars ---------------------------------------------------------------------------------
double Clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool EndsWith(const std::wstring& s, std::wstring_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Moves a scroll bar to `value` within its range; a scroll viewer's bar
// moves the viewer's offset (the one offset, which the bar then shows).
void MoveBar(Node* bar, double value, XRScrollEventType type) {
  NodeRef keep(bar);
  EnsureLayout(bar);  // the range of the content as it is now
  double lo = bar->GetDouble(L"Minimum");
  // A Maximum below the Minimum is treated as equal to it. In a range of 0 to 50, a value of 70
  // becomes 50.
  value = Clamp(value, lo, std::max(lo, bar->GetDouble(L"Maximum")));
  bar->SetLocal(bar->Prop(L"Value"), Value::Double(value));
  Node* viewer = TemplatedOwner(bar);
  if (viewer != nullptr && viewer->Is(ClassId::ScrollViewer)) {
    // The part's name decides which offset of the viewer follows the bar; a bar with another name
    // leaves the viewer alone.
    const wchar_t* offset = bar->name == L"VerticalScrollBar"     ? L"VerticalOffset"
                            : bar->name == L"HorizontalScrollBar" ? L"HorizontalOffset"
                                                                  : nullptr;
    if (offset != nullptr) viewer->SetLocal(viewer->Prop(offset), Value::Double(value));
  }
  Touch();
  XRScrollEventArgs args;
  args.ScrollEventType = type;
  args.NewValue = static_cast<float>(value);
  // Raised last, so handlers read the new value and offset. It is also raised when the bar was
  // already at its end and did not move.
  Raise(bar, EventId::Scroll, args);
}

Node* BarOf(Node* part) {
  Node* bar = TemplatedOwner(part);
  return bar != nullptr && bar->Is(ClassId::ScrollBar) ? bar : nullptr;
}

// What a click of a repeat button does to the scroll bar whose template
// holds it: the track's buttons page, the arrows step a line.
void BarButtonAction(Node* button) {
  Node* bar = BarOf(button);
  // A repeat button outside a scroll bar ends here and has only its Click.
  if (bar == nullptr) return;
  double value = bar->GetDouble(L"Value");
  double line = bar->GetDouble(L"SmallChange"), page = bar->GetDouble(L"LargeChange");
  Node* track = button->parent;
  if (track != nullptr && track->Is(ClassId::Track)) {
    // The track's buttons are told apart by identity, the arrows further down by how their names
    // end. With a value of 30 and a LargeChange of 10, the decrease button moves the bar to 20.
    if (track->GetObject(L"DecreaseRepeatButton") == button) MoveBar(bar, value - page, XRScrollEventType_LargeDecrement);
    if (track->GetObject(L"IncreaseRepeatButton") == button) MoveBar(bar, value + page, XRScrollEventType_LargeIncrement);
    return;
  }
  if (EndsWith(button->name, L"SmallDecrease")) MoveBar(bar, value - line, XRScrollEventType_SmallDecrement);
  else if (EndsWith(button->name, L"SmallIncrease")) MoveBar(bar, value + line, XRScrollEventType_SmallIncrement);
}

void RepeatClick(Node* button, double x, double y) {
  // The Click handlers may remove the button, which is still needed afterwards to move the bar.
  NodeRef keep(button);
  XRMouseButtonEventArgs click;
  click.Position = {static_cast<float>(x), static_cast<float>(y)};
  click.pOriginalSource = Sender(button);
  InvokeHandlers(button, EventId::Click, click);
  BarButtonAction(button);
}

// A dragged thumb of a scroll bar's track moves the bar by the drag's
// share of the track's free length.
void ThumbDragged(Host* host, Node* thumb) {
  Node* bar = BarOf(thumb);
  Node* track = thumb->parent;
  if (bar == nullptr || track == nullptr || !track->Is(ClassId::Track) || track->GetObject(L"Thumb") != thumb) return;
  EnsureLayout(track);
  bool vertical = track->GetInt(L"Orientation") == XROrientation_Vertical;
  double free = vertical ? track->boxH - thumb->boxH : track->boxW - thumb->boxW;
  // A thumb that fills the track has nowhere to go, and the division below needs a length above
  // zero.
  if (free <= 0) return;
  // Measured from the point of the press, not from the last move, so rounding does not add up and
  // a pointer that overshot the end picks up the thumb at the right place again.
  double moved = vertical ? host->pointerY - host->dragY : host->pointerX - host->dragX;
  double lo = bar->GetDouble(L"Minimum"), hi = std::max(lo, bar->GetDouble(L"Maximum"));
  // With a track of 120, a thumb of 20 and a range of 0 to 50, the free length is 100; a drag of
  // 30 from the value 10 gives 10 + 30 * 50 / 100 = 25.
  MoveBar(bar, host->dragValue + moved * (hi - lo) / free, XRScrollEventType_ThumbTrack);
}

// A press on a repeat button clicks at once and starts its timer; one on
// a thumb starts a drag.
void Press(Host* host, Node* at, double x, double y) {
  host->pressed = at;
  at->pressed = true;
  UpdateStates(at);
  if (at->Is(ClassId::RepeatButton)) {
    RepeatClick(at, x, y);
    // Set after the first click. If a handler of that click ended the press, the first tick
    // notices and stops the timer.
    SetTimer(host->hwnd, kRepeatTimer, static_cast<UINT>(std::max(1, at->GetInt(L"Delay"))), nullptr);
  } else if (at->Is(ClassId::Thumb)) {
    host->dragX = x;
    host->dragY = y;
    Node* bar = BarOf(at);
    // The value at the start of the drag, from which ThumbDragged calculates; a thumb outside a
    // scroll bar has none and uses 0.
    host->dragValue = bar != nullptr ? bar->GetDouble(L"Value") : 0;
    XRDragStartedEventArgs started;
    started.HorizontalOffset = static_cast<float>(x);
    started.VerticalOffset = static_cast<float>(y);
    Raise(at, EventId::DragStarted, started);
  }
}

}  // namespace

// Raises the event on this one element and on the calling thread. Bubbling is up to the caller,
// and Handled does not stop the remaining handlers of the same element.
void InvokeHandlers(Node* n, EventId e, XRMouseButtonEventArgs& args) {
  std::shared_ptr<HandlerList> handlers = Snapshot(n, e);
  Call(n, e, *handlers, args);
}

// A change made on another thread posts its event to the host's thread. On the host's own thread,
// or without a live host, the handlers run before this returns.
void RaiseOnHostThread(Node* n, EventId e, XRPoint at) {
  Host* host = HostOf(n);
  if (host != nullptr && !host->destroyed && GetCurrentThreadId() != host->threadId) {
    // The handlers attached now hear it, later on the host's thread: a
    // handler removed and added again around a change stays silent.
    std::shared_ptr<HandlerList> handlers = Snapshot(n, e);
    if (handlers->list.empty()) return;
    NodeRef keep(n);
    host->Post([keep, e, at, handlers]() {
      // The job starts without the caller's lock and takes its own, which the call then opens
      // again around the handlers.
      Locked guard;
      XRMouseButtonEventArgs args;
      args.Position = at;
      args.pOriginalSource = Sender(keep.get());
      Call(keep.get(), e, *handlers, args);
    });
    return;
  }
  XRMouseButtonEventArgs args;
  args.Position = at;
  args.pOriginalSource = Sender(n);
  InvokeHandlers(n, e, args);
}

void SetChecked(Node* n, bool checked, XRPoint at) {
  const PropDef* p = n->Prop(L"IsChecked");
  // Setting the state it already has raises nothing.
  if (p == nullptr || n->GetBool(L"IsChecked") == checked) return;
  NodeRef keep(n);
  // All states change before the first event is raised, so a handler does not find two checked
  // buttons in a group. The events of the cleared buttons come before the one of the new choice.
  std::vector<NodeRef> unchecked;
  if (checked && n->Is(ClassId::RadioButton)) {
    for (Node* other : Group(n)) {
      if (!other->GetBool(L"IsChecked")) continue;
      other->SetLocal(p, Value::Bool(false));
      UpdateStates(other);
      unchecked.emplace_back(other);
    }
  }
  n->SetLocal(p, Value::Bool(checked));
  UpdateStates(n);
  Touch();
  for (NodeRef& o : unchecked) RaiseOnHostThread(o.get(), EventId::Unchecked, at);
  RaiseOnHostThread(n, checked ? EventId::Checked : EventId::Unchecked, at);
}

Node* HitTest(Host* host, double x, double y) {
  if (!host->root) return nullptr;
  // Hit tests compare stored boxes, so the layout is brought up to date first. Overlays come
  // before the page because they lie above it.
  EnsureLayout(host->root.get());
  for (Node* p : Overlays(host)) {
    if (Node* hit = HitOverlay(p, x, y)) return hit;
  }
  return HitNode(host->root.get(), x, y);
}

void MouseDown(Host* host, double x, double y) {
  // Noted even when nothing is hit: moves measure their distance from here and repeat ticks test
  // this point.
  host->pointerX = x;
  host->pointerY = y;
  Node* hit = HitTest(host, x, y);
  if (hit == nullptr) return;
  XRMouseButtonEventArgs args;
  args.Position = {static_cast<float>(x), static_cast<float>(y)};
  args.pOriginalSource = Sender(hit);
  // The nearest text or password box at or above the hit gets the focus; a press elsewhere leaves
  // the focus where it was.
  for (Node* at = hit; at != nullptr; at = VisualParent(at)) {
    if (at->Is(ClassId::TextBox) || at->Is(ClassId::PasswordBox)) {
      host->focused = at;
      break;
    }
  }
  // One set of arguments travels the whole route, so a handler that sets Handled ends the bubbling
  // after its element.
  for (NodeRef& at : Route(hit)) {
    InvokeHandlers(at.get(), EventId::MouseDown, args);
    // Tested after the handlers, which may have disabled the button. The press happens even if a
    // handler has set Handled, and it ends the route, so an outer button is not pressed as well.
    if ((at->Is(ClassId::ButtonBase) || at->Is(ClassId::Thumb)) && Interactive(at.get())) {
      args.Handled = true;
      Press(host, at.get(), x, y);
    }
    if (args.Handled) break;
  }
}

void MouseMove(Host* host, double x, double y) {
  // Taken before the stored position is overwritten; this is the step since the last move, not the
  // whole drag.
  double dx = x - host->pointerX, dy = y - host->pointerY;
  host->pointerX = x;
  host->pointerY = y;
  NodeRef thumb = host->pressed;
  // A move of zero raises nothing, which matters because MouseUp passes its own point through here
  // first.
  if (!thumb || !thumb->Is(ClassId::Thumb) || (dx == 0 && dy == 0)) return;
  XRDragDeltaEventArgs delta;
  delta.HorizontalChange = static_cast<float>(dx);
  delta.VerticalChange = static_cast<float>(dy);
  Raise(thumb.get(), EventId::DragDelta, delta);
  // The DragDelta handler ran without the lock and may have ended the press, in which case the bar
  // stays put.
  if (host->pressed == thumb) ThumbDragged(host, thumb.get());
}

void RepeatTick(Host* host) {
  NodeRef button = host->pressed;
  // Stops the timer once the press is over, by release, by MouseLeave or because the button can no
  // longer be used.
  if (!button || !button->Is(ClassId::RepeatButton) || !button->pressed || !Interactive(button.get())) {
    KillTimer(host->hwnd, kRepeatTimer);
    return;
  }
  // After the delay, every interval; only while the pointer is over it.
  SetTimer(host->hwnd, kRepeatTimer, static_cast<UINT>(std::max(1, button->GetInt(L"Interval"))), nullptr);
  // With the pointer off the button the timer goes on without clicking, so the clicks resume when
  // the pointer returns.
  Node* hit = HitTest(host, host->pointerX, host->pointerY);
  if (hit != nullptr && Within(hit, button.get())) RepeatClick(button.get(), host->pointerX, host->pointerY);
}

void MouseUp(Host* host, double x, double y) {
  // Delivers the last step of a drag while the thumb still counts as pressed.
  MouseMove(host, x, y);
  Node* hit = HitTest(host, x, y);
  // The press is taken over and cleared before any handler runs; the local reference keeps the
  // element for the steps below.
  NodeRef pressed = host->pressed;
  host->pressed.Reset();
  XRMouseButtonEventArgs args;
  args.Position = {static_cast<float>(x), static_cast<float>(y)};
  args.pOriginalSource = hit != nullptr ? Sender(hit) : nullptr;
  if (hit != nullptr) {
    for (NodeRef& at : Route(hit)) {
      InvokeHandlers(at.get(), EventId::MouseUp, args);
      // The pressed element is the last on the route to hear the event.
      if (at == pressed) args.Handled = true;
      if (args.Handled) break;
    }
  }
  if (pressed) {
    pressed->pressed = false;
    UpdateStates(pressed.get());
    if (pressed->Is(ClassId::RepeatButton)) {
      KillTimer(host->hwnd, kRepeatTimer);  // it clicked on the press
      return;
    }
    if (pressed->Is(ClassId::Thumb)) {
      XRDragCompletedEventArgs done;
      // The whole distance since the press, unlike the single steps of DragDelta.
      done.HorizontalChange = static_cast<float>(x - host->dragX);
      done.VerticalChange = static_cast<float>(y - host->dragY);
      Raise(pressed.get(), EventId::DragCompleted, done);
      return;
    }
    // A click needs the release on the element that was pressed, which must still be usable after
    // the MouseUp handlers. Sliding off before releasing cancels it.
    if (hit != nullptr && Within(hit, pressed.get()) && Interactive(pressed.get())) {
      // A click on a checked radio button leaves it checked, while a toggle button flips. Both
      // change before Click is raised, so its handlers read the new state.
      if (pressed->Is(ClassId::RadioButton)) SetChecked(pressed.get(), true, args.Position);
      else if (pressed->Is(ClassId::ToggleButton)) SetChecked(pressed.get(), !pressed->GetBool(L"IsChecked"), args.Position);
      XRMouseButtonEventArgs click;
      click.Position = args.Position;
      click.pOriginalSource = Sender(pressed.get());
      InvokeHandlers(pressed.get(), EventId::Click, click);
    }
    return;
  }
  Node* list = nullptr;
  int index = -1;
  // Reached only when no element was pressed: a button inside a list item takes the click and does
  // not select the item.
  if (hit != nullptr && ListItem(hit, &list, &index)) {
    list->SetLocal(list->Prop(L"SelectedIndex"), Value::Int(index));
    // Choosing an item closes the drop-down. The return below prevents the combo box from toggling
    // it again.
    if (list->Is(ClassId::ComboBox)) SetProperty(list, list->Prop(L"IsDropDownOpen"), Value::Bool(false));
    Touch();
    return;
  }
  for (Node* at = hit; at != nullptr; at = VisualParent(at)) {
    if (at->Is(ClassId::ComboBox)) {
      SetProperty(at, at->Prop(L"IsDropDownOpen"), Value::Bool(!at->GetBool(L"IsDropDownOpen")));
      break;
    }
  }
}

void MouseLeave(Node* n) {
  XRMouseButtonEventArgs args;
  args.Position = {static_cast<float>(n->boxX), static_cast<float>(n->boxY)};
  args.pOriginalSource = Sender(n);
  if (n->pressed) {
    n->pressed = false;
    // Also drops the host's press if it is this element, so a later MouseUp finds nothing pressed
    // and does not click.
    if (Host* h = HostOf(n); h != nullptr && h->pressed.get() == n) h->pressed.Reset();
    UpdateStates(n);
  }
  InvokeHandlers(n, EventId::MouseLeave, args);
}

void QueueLoaded(Node* subtree) {
  Host* host = HostOf(subtree);
  if (host == nullptr || host->destroyed) return;
  struct Walk {
    Host* host;
    void Visit(Node* n) {
      // The two flags keep an element from being queued twice or loaded again while it stays in
      // the tree.
      if (!n->loaded && !n->loadQueued) {
        n->loadQueued = true;
        host->loadQueue.emplace_back(n);
      }
      for (Node* c : LogicalChildren(n)) Visit(c);
    }
  };
  // One posted flush serves everything queued until it runs, so a new one is posted only when the
  // queue was empty before.
  bool wasEmpty = host->loadQueue.empty();
  Walk{host}.Visit(subtree);
  if (wasEmpty && !host->loadQueue.empty()) host->Post([host]() { FlushLoaded(host); });
}

void FlushLoaded(Host* host) {
  Locked guard;
  if (host->destroyed || !host->root) {
    host->loadQueue.clear();
    return;
  }
  std::vector<NodeRef> queue;
  // Handlers may add elements while the events go out. Those land in the emptied queue and get a
  // flush of their own, and this loop runs over a fixed list.
  queue.swap(host->loadQueue);
  // Handlers see a laid-out page; without any there is nothing to lay out for.
  bool listened = std::any_of(queue.begin(), queue.end(), [](const NodeRef& n) {
    return std::any_of(n->handlers.begin(), n->handlers.end(), [](const Handler& h) { return h.event == EventId::Loaded; });
  });
  if (listened) EnsureLayout(host->root.get());
  for (NodeRef& n : queue) {
    // An element may have left the tree or moved to another host since it was queued, also through
    // a handler earlier in this loop; it gets no event here.
    if (!n->loadQueued || HostOf(n.get()) != host) continue;
    n->loadQueued = false;
    // Set before the handlers run, so queueing the same subtree again from a handler does not
    // raise Loaded a second time.
    n->loaded = true;
    XRMouseButtonEventArgs args;
    args.pOriginalSource = Sender(n.get());
    InvokeHandlers(n.get(), EventId::Loaded, args);
  }
}

}  // namespace xrt
