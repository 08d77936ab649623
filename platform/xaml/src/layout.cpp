// The layout approximation: deterministic and independent of fonts. A
// hosted tree lays out in 800 x 480, a detached one with unlimited room.
// Explicit sizes and Min/Max win; Grid sizes pixel rows and columns, then
// Auto, then shares the rest among stars; StackPanel stacks; Canvas places
// by Left/Top; Border adds thickness and padding; ScrollViewer gives its
// content unlimited height and shows it from its offset; a popup's child
// lies at the popup's place plus its offsets. Text is characters x size x
// 0.55 wide and size x 1.3 high per line.
#include "runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace xrt {
namespace {

// Stands both for unlimited room and for a missing maximum.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Size {
  double w = 0, h = 0;
};

// Any Visibility other than zero counts as collapsed. Objects that are not elements do not.
bool Collapsed(Node* n) { return n->Is(ClassId::UIElement) && n->GetInt(L"Visibility") != 0; }

// The lower bound wins when the two conflict: Clamp(5, 10, 8) is 10. std::clamp would be undefined
// there, and Min above Max can come from a page.
double Clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

struct Edges {
  double l = 0, t = 0, r = 0, b = 0;
  double W() const { return l + r; }
  double H() const { return t + b; }
};

Edges EdgesOf(Node* n, const wchar_t* prop) {
  const PropDef* p = n->Prop(prop);
  // A class without the property has no edges, so callers need not ask first.
  if (p == nullptr) return {};
  Value v = n->Get(p);
  return {v.v[0], v.v[1], v.v[2], v.v[3]};
}

// Border thickness plus padding.
Edges Chrome(Node* n) {
  Edges b = EdgesOf(n, L"BorderThickness");
  Edges p = EdgesOf(n, L"Padding");
  return {b.l + p.l, b.t + p.t, b.r + p.r, b.b + p.b};
}

// Room left after edges are taken off: Less(10, 16) is 0, and unlimited room stays unlimited.
double Less(double avail, double by) { return std::isinf(avail) ? avail : std::max(0.0, avail - by); }

Size Measure(Node* n, double aw, double ah);
void Arrange(Node* n, double x, double y, double w, double h);
Size MeasureChildren(Node* n, double aw, double ah);

// Gives a collapsed subtree empty boxes at the node's own point, so no box of an earlier layout
// remains. The caller sets boxX and boxY of n first.
void Zero(Node* n) {
  n->boxW = n->boxH = 0;
  n->arranged = true;
  for (Node* c : VisualChildren(n)) {
    c->boxX = n->boxX;
    c->boxY = n->boxY;
    Zero(c);
  }
}

// ---- text --------------------------------------------------------------------------------------
double FontSizeOf(Node* n) {
  double fs = n->GetDouble(L"FontSize");
  // A font size of zero or less falls back to 11, so text keeps a height.
  return fs > 0 ? fs : 11;
}

std::wstring TextOf(Node* n) {
  if (n->Is(ClassId::PasswordBox)) {
    std::wstring dots = n->GetString(L"PasswordChar");
    wchar_t dot = dots.empty() ? L'\x25CF' : dots[0];
    // One mask character per password character, so the measured width tells the length and
    // nothing else: four characters measure as four dots.
    return std::wstring(n->GetString(L"Password").size(), dot);
  }
  return n->GetString(L"Text");
}

// ---- grid ------------------------------------------------------------------------------------------
struct Def {
  // The defaults describe one star with weight 1, which is what a grid without definitions gets.
  int unit = XRGridUnitType_Star;
  double value = 1, min = 0, max = kInf;
  // The result of Resolve, in pixels; the fields above are its input.
  double size = 0;
  // The definition object that receives the final size as its actual, or null for the implied
  // single row or column.
  Node* node = nullptr;
};

std::vector<Def> Defs(Node* grid, bool columns) {
  std::vector<Def> out;
  const PropDef* p = grid->Prop(columns ? L"ColumnDefinitions" : L"RowDefinitions");
  const Value* v = grid->Local(p);
  if (v != nullptr && v->kind == Kind::Object) {
    for (NodeRef& d : v->obj->items) {
      Value len = d->Get(columns ? L"Width" : L"Height");
      Def def;
      def.unit = len.i;
      def.value = len.d;
      def.min = d->GetDouble(columns ? L"MinWidth" : L"MinHeight");
      def.max = d->GetDouble(columns ? L"MaxWidth" : L"MaxHeight");
      def.node = d.get();
      out.push_back(def);
    }
  }
  // At least one definition is guaranteed. Cells relies on it: its clamps need a highest index of
  // 0 or more.
  if (out.empty()) out.emplace_back();
  return out;
}

struct Cell {
  Node* child;
  int col, colSpan, row, rowSpan;
};

// Reads the children's attached grid properties and forces them into the grid, so later indexing
// by col and colSpan stays in range.
std::vector<Cell> Cells(Node* grid, size_t cols, size_t rows) {
  std::vector<Cell> cells;
  for (Node* c : VisualChildren(grid)) {
    Cell cell{c, c->GetInt(L"Grid.Column"), c->GetInt(L"Grid.ColumnSpan"), c->GetInt(L"Grid.Row"),
              c->GetInt(L"Grid.RowSpan")};
    cell.col = std::clamp(cell.col, 0, static_cast<int>(cols) - 1);
    cell.row = std::clamp(cell.row, 0, static_cast<int>(rows) - 1);
    // Uses the clamped column, so the order matters. With 3 columns, Column 5 and ColumnSpan 2
    // give column 2 and span 1.
    cell.colSpan = std::clamp(cell.colSpan, 1, static_cast<int>(cols) - cell.col);
    cell.rowSpan = std::clamp(cell.rowSpan, 1, static_cast<int>(rows) - cell.row);
    cells.push_back(cell);
  }
  return cells;
}

// Total size of count neighbouring definitions; from 0 it gives the offset of a row or column.
double Span(const std::vector<Def>& defs, int from, int count) {
  double s = 0;
  for (int i = from; i < from + count; ++i) s += defs[i].size;
  return s;
}

bool SpanHas(const std::vector<Def>& defs, int from, int count, int unit) {
  for (int i = from; i < from + count; ++i) {
    if (defs[i].unit == unit) return true;
  }
  return false;
}

// Shares `room` among the star definitions by weight, within their Min/Max.
void ShareStars(std::vector<Def>& defs, double room) {
  // Marks what takes no further part: other units from the start, and stars once a limit has
  // settled them. Example: room 300, a 1* and a 2* with maximum 150. Round one finds shares of 100
  // and 200, so the second is fixed at 150 and 150 remains; round two gives that to the first.
  std::vector<bool> fixed(defs.size(), false);
  for (size_t i = 0; i < defs.size(); ++i) fixed[i] = defs[i].unit != XRGridUnitType_Star;
  // A round either returns or fixes at least one more star, so one round more than there are
  // definitions is enough.
  for (int round = 0; round < static_cast<int>(defs.size()) + 1; ++round) {
    double weights = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
      if (!fixed[i]) weights += defs[i].value;
    }
    // No weight is left to divide by: the stars still open, if there are some, have zero weight
    // and get their minimum.
    if (weights <= 0) {
      for (size_t i = 0; i < defs.size(); ++i) {
        if (!fixed[i]) defs[i].size = defs[i].min;
      }
      return;
    }
    bool clamped = false;
    for (size_t i = 0; i < defs.size(); ++i) {
      if (fixed[i]) continue;
      double s = room * defs[i].value / weights;
      if (s < defs[i].min || s > defs[i].max) {
        defs[i].size = Clamp(s, defs[i].min, defs[i].max);
        fixed[i] = true;
        room = std::max(0.0, room - defs[i].size);
        clamped = true;
      }
    }
    if (!clamped) {
      // No limit was hit, so the shares can be written as they are.
      for (size_t i = 0; i < defs.size(); ++i) {
        if (!fixed[i]) defs[i].size = room * defs[i].value / weights;
      }
      return;
    }
  }
}

// Sizes of one direction. `measured(cell)` answers the child's desired
// extent in this direction given the other direction's room.
template <class Desired>
void Resolve(std::vector<Def>& defs, const std::vector<Cell>& cells, bool columns, double avail, Desired desired) {
  // Starting sizes: pixels are final here, Auto starts at its minimum and grows with content,
  // stars start at 0.
  for (Def& d : defs) {
    d.size = d.unit == XRGridUnitType_Pixel ? Clamp(d.value, d.min, d.max) : (d.unit == XRGridUnitType_Auto ? d.min : 0);
  }
  // Without a limit there is no rest to share, so stars are sized from their content too.
  bool starsAsAuto = std::isinf(avail);
  auto from = [&](const Cell& c) { return columns ? c.col : c.row; };
  auto count = [&](const Cell& c) { return columns ? c.colSpan : c.rowSpan; };
  // Auto (and stars without room) from content, single spans first.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Cell& c : cells) {
      bool single = count(c) == 1;
      if ((pass == 0) != single) continue;
      bool hasAuto = SpanHas(defs, from(c), count(c), XRGridUnitType_Auto);
      bool spansStar = SpanHas(defs, from(c), count(c), XRGridUnitType_Star);
      bool hasStar = starsAsAuto && spansStar;
      // A child reaching into star rows or columns takes its room from
      // them and sizes no Auto one.
      if (!starsAsAuto && spansStar) continue;
      if (!hasAuto && !hasStar) continue;
      // Asked for only after the tests above, because it measures the child's whole subtree.
      double want = desired(c);
      double have = Span(defs, from(c), count(c));
      if (want <= have) continue;
      std::vector<Def*> growable;
      for (int i = from(c); i < from(c) + count(c); ++i) {
        // Pixel definitions in the span count towards what the child already has but do not grow.
        if (defs[i].unit == XRGridUnitType_Auto) growable.push_back(&defs[i]);
      }
      // Stars grow only when the span holds no Auto, and only with unlimited room.
      if (growable.empty() && hasStar) {
        for (int i = from(c); i < from(c) + count(c); ++i) {
          if (defs[i].unit == XRGridUnitType_Star) growable.push_back(&defs[i]);
        }
      }
      // The shortfall is split evenly: a child wanting 100 across Autos of 30 and 20 adds 25 to
      // both, giving 55 and 45. The list cannot be empty, since the span has an Auto or a growing
      // star.
      double extra = (want - have) / static_cast<double>(growable.size());
      for (Def* d : growable) d->size = Clamp(d->size + extra, d->min, d->max);
    }
  }
  if (starsAsAuto) {
    // Keep the stars' proportions: the largest share per weight wins.
    double unit = 0;
    // For example, 1* with content 40 and 2* with content 60 need 40 and 30 per weight; 40 wins,
    // so they become 40 and 80.
    for (const Def& d : defs) {
      if (d.unit == XRGridUnitType_Star && d.value > 0) unit = std::max(unit, d.size / d.value);
    }
    for (Def& d : defs) {
      if (d.unit == XRGridUnitType_Star) d.size = Clamp(unit * d.value, d.min, d.max);
    }
    return;
  }
  double used = 0;
  for (const Def& d : defs) {
    if (d.unit != XRGridUnitType_Star) used += d.size;
  }
  // When pixel and Auto sizes already exceed the room, the stars share 0 and fall back on their
  // minimums.
  ShareStars(defs, std::max(0.0, avail - used));
}

struct GridSizes {
  std::vector<Def> cols, rows;
  std::vector<Cell> cells;
};

// Resolves columns before rows, because a child's height, such as that of wrapped text, depends on
// the width its columns give it. The children are left measured with unlimited room in one or both
// directions, so callers measure them again with their cell's size before using desiredW or
// desiredH.
GridSizes SizeGrid(Node* grid, double aw, double ah) {
  GridSizes g;
  g.cols = Defs(grid, true);
  g.rows = Defs(grid, false);
  g.cells = Cells(grid, g.cols.size(), g.rows.size());
  // The width is asked for without any limit, so text answers with its unwrapped line.
  Resolve(g.cols, g.cells, true, aw, [&](const Cell& c) { return Measure(c.child, kInf, kInf).w; });
  Resolve(g.rows, g.cells, false, ah, [&](const Cell& c) {
    double w = Span(g.cols, c.col, c.colSpan);
    return Measure(c.child, w, kInf).h;
  });
  return g;
}

// ---- scrolling -----------------------------------------------------------------------------------------
// Set when a pass changed what laid it out (a scroll bar shown or hidden,
// a bar's range): the layout runs again. Used under the application's lock.
bool g_relayout = false;

// Pixels of one line (an arrow's step) of a scroll viewer's bars.
constexpr double kLineStep = 16;

// The scroll viewer whose viewport a ScrollContentPresenter is.
Node* ViewerOf(Node* presenter) {
  Node* owner = TemplatedOwner(presenter);
  // Null for a presenter outside a ScrollViewer's template, which then lays out like a plain
  // presenter.
  return owner != nullptr && owner->Is(ClassId::ScrollViewer) ? owner : nullptr;
}

// Only Disabled stops scrolling. A hidden bar still leaves the content its unlimited room.
bool Scrolls(Node* viewer, bool vertical) {
  return viewer->GetInt(vertical ? L"VerticalScrollBarVisibility" : L"HorizontalScrollBarVisibility") !=
         XRScrollBarVisibility_Disabled;
}

// Sets a value the layout derives; a change asks for another pass.
void Derive(Node* n, const wchar_t* prop, Value v) {
  const PropDef* p = n->Prop(prop);
  const Value* old = n->Local(p);
  // Skipping equal values is what lets the passes settle: once a pass derives the same values
  // again, it does not ask for another.
  if (old != nullptr && SameValue(*old, v)) return;
  n->SetLocal(p, std::move(v));
  g_relayout = true;
}

// A scroll bar's template shows only the root of its orientation.
void ShowOrientationRoot(Node* bar) {
  // Without a template there are no parts to switch.
  if (!bar->templateRoot) return;
  bool vertical = bar->GetInt(L"Orientation") == XROrientation_Vertical;
  for (const wchar_t* root : {L"VerticalRoot", L"HorizontalRoot"}) {
    Node* part = FindInScope(bar->templateRoot.get(), root);
    if (part == nullptr || !part->Is(ClassId::UIElement)) continue;
    // The first letter of the part's name tells its orientation.
    bool mine = (root[0] == L'V') == vertical;
    Derive(part, L"Visibility", Value::Int(mine ? XRVisibility_Visible : XRVisibility_Collapsed));
  }
}

// The viewer's bars show its offsets, extent and viewport, as its
// visibility settings say.
void SyncBars(Node* viewer) {
  if (!viewer->templateRoot) return;
  // Works from the extent and viewport that ArrangeViewport has just recorded. A bar shown or
  // hidden here changes the viewport's room only in the next pass.
  for (bool vertical : {true, false}) {
    Node* bar = FindInScope(viewer->templateRoot.get(), vertical ? L"VerticalScrollBar" : L"HorizontalScrollBar");
    // A template may leave out a bar or use another class under its name; that direction is then
    // skipped.
    if (bar == nullptr || !bar->Is(ClassId::ScrollBar)) continue;
    double extent = vertical ? viewer->scrollExtentH : viewer->scrollExtentW;
    double viewport = vertical ? viewer->scrollViewportH : viewer->scrollViewportW;
    int mode = viewer->GetInt(vertical ? L"VerticalScrollBarVisibility" : L"HorizontalScrollBarVisibility");
    // Auto shows the bar only if the content is larger than the viewport; an exact fit needs none.
    bool shown = mode == XRScrollBarVisibility_Visible || (mode == XRScrollBarVisibility_Auto && extent > viewport);
    Derive(bar, L"Visibility", Value::Int(shown ? XRVisibility_Visible : XRVisibility_Collapsed));
    Derive(bar, L"Orientation", Value::Int(vertical ? XROrientation_Vertical : XROrientation_Horizontal));
    Derive(bar, L"Minimum", Value::Double(0));
    // The range is the distance the content can move: an extent of 1000 in a viewport of 400 gives
    // 0 to 600.
    Derive(bar, L"Maximum", Value::Double(std::max(0.0, extent - viewport)));
    Derive(bar, L"ViewportSize", Value::Double(viewport));
    Derive(bar, L"SmallChange", Value::Double(kLineStep));
    Derive(bar, L"LargeChange", Value::Double(viewport));
    Derive(bar, L"Value", Value::Double(viewer->GetDouble(vertical ? L"VerticalOffset" : L"HorizontalOffset")));
  }
}

// A viewport's natural size: its content's, within the room; the content
// has unlimited room in each direction the viewer scrolls.
Size MeasureViewport(Node* viewer, Node* viewport, double aw, double ah) {
  Size s = MeasureChildren(viewport, Scrolls(viewer, false) ? kInf : aw, Scrolls(viewer, true) ? kInf : ah);
  // Trims the content's size to the room offered; with unlimited room the content's full size
  // stands.
  return {std::min(s.w, aw), std::min(s.h, ah)};
}

// Shows the content from the viewer's offsets (kept within what the
// content allows) and records extent and viewport.
void ArrangeViewport(Node* viewer, Node* viewport, double x, double y, double w, double h) {
  bool hs = Scrolls(viewer, false), vs = Scrolls(viewer, true);
  // Cleared first, so a viewer without content reports no extent and its Auto bars hide.
  viewer->scrollExtentW = viewer->scrollExtentH = 0;
  viewer->scrollViewportW = w;
  viewer->scrollViewportH = h;
  // These stay 0 in a direction that does not scroll, which also resets an old offset below.
  double ho = 0, vo = 0;
  for (Node* c : VisualChildren(viewport)) {
    Size d = Measure(c, hs ? kInf : w, vs ? kInf : h);
    viewer->scrollExtentW = d.w;
    viewer->scrollExtentH = d.h;
    if (hs) ho = Clamp(viewer->GetDouble(L"HorizontalOffset"), 0, std::max(0.0, d.w - w));
    // With content 1000 high in a viewport of 400, an offset of 700 is cut to 600, so the
    // content's end meets the viewport's end.
    if (vs) vo = Clamp(viewer->GetDouble(L"VerticalOffset"), 0, std::max(0.0, d.h - h));
    // Moving the content up or left by the offset is the whole scroll. Content smaller than the
    // viewport is given the viewport's size, so stretching and alignment still work.
    Arrange(c, x - ho, y - vo, hs ? std::max(w, d.w) : w, vs ? std::max(h, d.h) : h);
  }
  // The corrected offsets are stored before SyncBars, which reads them for the bars' Value.
  if (ho != viewer->GetDouble(L"HorizontalOffset")) viewer->SetLocal(viewer->Prop(L"HorizontalOffset"), Value::Double(ho));
  if (vo != viewer->GetDouble(L"VerticalOffset")) viewer->SetLocal(viewer->Prop(L"VerticalOffset"), Value::Double(vo));
  SyncBars(viewer);
}

// The thumb's length and place along the track from the range of the
// scroll bar (or other range) whose template holds the track.
void ArrangeTrack(Node* track) {
  bool vertical = track->GetInt(L"Orientation") == XROrientation_Vertical;
  double len = vertical ? track->boxH : track->boxW;
  Node* range = TemplatedOwner(track);
  double lo = 0, hi = 0, value = 0, viewport = 0;
  if (range != nullptr && range->Is(ClassId::RangeBase)) {
    lo = range->GetDouble(L"Minimum");
    // A maximum below the minimum counts as an empty range, so hi - lo cannot be negative.
    hi = std::max(lo, range->GetDouble(L"Maximum"));
    value = Clamp(range->GetDouble(L"Value"), lo, hi);
    // Other ranges have no viewport, and their thumb keeps its natural size.
    if (range->Is(ClassId::ScrollBar)) viewport = std::max(0.0, range->GetDouble(L"ViewportSize"));
  }
  Node* thumb = track->GetObject(L"Thumb");
  double thumbLen = 0;
  if (thumb != nullptr) {
    double least = thumb->GetDouble(vertical ? L"MinHeight" : L"MinWidth");
    // The size recorded when the thumb was last measured, without its margin.
    double natural = vertical ? thumb->coreH : thumb->coreW;
    // No viewport (or nothing at all to show): the thumb's own size.
    double span = hi - lo + viewport;
    // The thumb takes the viewport's share of the whole extent. With a track of 200, a range of 0
    // to 600 and a viewport of 400, it is 200 x 400 / 1000 = 80 long.
    thumbLen = viewport > 0 && span > 0 ? len * viewport / span : natural;
    // The minimum keeps the thumb usable with very long content, yet it cannot outgrow the track.
    thumbLen = Clamp(std::max(thumbLen, least), 0, len);
  }
  double free = len - thumbLen;
  // The value moves the thumb through the free part: with 120 free and value 300 of 600 it starts
  // at 60. An empty range puts it at the start and avoids dividing by zero.
  double at = hi > lo ? free * (value - lo) / (hi - lo) : 0;
  // Start and length of the three parts, which join without gaps: in the same example 0 to 60, 60
  // to 140 and 140 to 200.
  double spans[3][2] = {{0, at}, {at, thumbLen}, {at + thumbLen, free - at}};
  const wchar_t* parts[3] = {L"DecreaseRepeatButton", L"Thumb", L"IncreaseRepeatButton"};
  for (int i = 0; i < 3; ++i) {
    Node* part = track->GetObject(parts[i]);
    if (part == nullptr) continue;
    double from = spans[i][0], size = std::max(0.0, spans[i][1]);
    if (vertical) {
      // Measured again with its final room, because Arrange reads the core size where a part does
      // not stretch.
      Measure(part, track->boxW, size);
      Arrange(part, track->boxX, track->boxY + from, track->boxW, size);
    } else {
      Measure(part, size, track->boxH);
      Arrange(part, track->boxX + from, track->boxY, size, track->boxH);
    }
  }
}

// ---- measuring by class ------------------------------------------------------------------------------
Size MeasureChildren(Node* n, double aw, double ah) {
  // Children lie over one another, so the result is the largest width and the largest height,
  // which may come from different children.
  Size s;
  for (Node* c : VisualChildren(n)) {
    Size d = Measure(c, aw, ah);
    s.w = std::max(s.w, d.w);
    s.h = std::max(s.h, d.h);
  }
  return s;
}

// Adds up along the stacking direction, where children get unlimited room, and takes the largest
// across it.
Size MeasureStack(const std::vector<Node*>& kids, bool horizontal, double aw, double ah) {
  Size s;
  for (Node* c : kids) {
    Size d = horizontal ? Measure(c, kInf, ah) : Measure(c, aw, kInf);
    if (horizontal) {
      s.w += d.w;
      s.h = std::max(s.h, d.h);
    } else {
      s.h += d.h;
      s.w = std::max(s.w, d.w);
    }
  }
  return s;
}

std::vector<Node*> Items(Node* n) {
  std::vector<Node*> out;
  for (Node* c : LogicalChildren(n)) out.push_back(c);
  return out;
}

// The size the picture takes in the given room; without a decoded bitmap it takes none.
Size ImageSize(Node* n, double aw, double ah) {
  Node* src = n->GetObject(L"Source");
  double pw = src && src->bitmap ? src->bitmap->width : 0;
  double ph = src && src->bitmap ? src->bitmap->height : 0;
  if (pw <= 0 || ph <= 0) return {};
  int stretch = n->GetInt(L"Stretch");
  // With no limit in either direction there is nothing to scale to, so the picture's own size is
  // used.
  if (stretch == XRStretch_None || (std::isinf(aw) && std::isinf(ah))) return {pw, ph};
  if (stretch == XRStretch_Fill) return {std::isinf(aw) ? pw : aw, std::isinf(ah) ? ph : ah};
  double sx = std::isinf(aw) ? kInf : aw / pw;
  double sy = std::isinf(ah) ? kInf : ah / ph;
  // A 200 x 100 picture in 400 x 150 has scales 2 and 1.5: Uniform takes 1.5 and gives 300 x 150,
  // filling takes 2 and gives 400 x 200. If one direction is unlimited, the scale of the other is
  // used; a plain maximum would pick infinity.
  double s = stretch == XRStretch_Uniform ? std::min(sx, sy)
                                          : (std::isinf(sx) ? sy : std::isinf(sy) ? sx : std::max(sx, sy));
  return {pw * s, ph * s};
}

// Raises maxX and maxY to the farthest point of the geometry and does not lower them. The control
// points of curves count as well, so the extent can be larger than the drawn line.
void GeometryExtent(Node* g, double& maxX, double& maxY) {
  if (g == nullptr) return;
  auto see = [&](double x, double y) {
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  };
  if (g->cls == ClassId::RectangleGeometry) {
    Value r = g->Get(L"Rect");
    see(r.v[0] + r.v[2], r.v[1] + r.v[3]);
    return;
  }
  // Other geometry classes add nothing to the extent.
  if (g->cls != ClassId::PathGeometry) return;
  Node* figures = g->GetObject(L"Figures");
  if (figures == nullptr) return;
  for (NodeRef& f : figures->items) {
    Value sp = f->Get(L"StartPoint");
    see(sp.v[0], sp.v[1]);
    Node* segs = f->GetObject(L"Segments");
    if (segs == nullptr) continue;
    for (NodeRef& s : segs->items) {
      for (const wchar_t* p : {L"Point", L"Point1", L"Point2", L"Point3"}) {
        // The segment classes differ in which points they have; names a class does not know are
        // skipped.
        if (const PropDef* d = s->Prop(p)) {
          Value v = s->Get(d);
          see(v.v[0], v.v[1]);
        }
      }
      if (Node* pts = s->GetObject(L"Points")) {
        for (const XRPoint& pt : pts->points) see(pt.x, pt.y);
      }
    }
  }
}

// The size of a node's content within its own box, without margin or explicit size, which Measure
// adds. Is also accepts base classes, so the order counts: ComboBox comes before ItemsControl, and
// the general Border, Control and Panel rules come last.
Size MeasureCore(Node* n, double aw, double ah) {
  // Has to come before templateRoot is tested, since it may create it. A templated control is
  // measured as its template, so the control rules further down serve those without one.
  if (n->Is(ClassId::Control)) EnsureTemplate(n);
  // Done before measuring, so the root of the other orientation is already collapsed and takes no
  // room.
  if (n->Is(ClassId::ScrollBar)) ShowOrientationRoot(n);
  if (n->templateRoot) {
    // A templated viewer wants the height its content needs within the
    // room, as one without a template does (its star rows would take all).
    if (n->Is(ClassId::ScrollViewer) && !std::isinf(ah)) ah = std::min(ah, Measure(n->templateRoot.get(), aw, kInf).h);
    return Measure(n->templateRoot.get(), aw, ah);
  }
  if (n->Is(ClassId::TextBlock)) {
    Edges pad = EdgesOf(n, L"Padding");
    double w = 0, h = 0;
    TextSize(n->GetString(L"Text"), FontSizeOf(n), n->GetInt(L"TextWrapping") == XRTextWrapping_Wrap,
             Less(aw, pad.W()), &w, &h);
    return {w + pad.W(), h + pad.H()};
  }
  if (n->Is(ClassId::TextBox) || n->Is(ClassId::PasswordBox)) {
    Edges ch = Chrome(n);
    double w = 0, h = 0;
    // A password stays on one line whatever its class's text settings are.
    bool wrap = n->Is(ClassId::TextBox) && n->GetInt(L"TextWrapping") == XRTextWrapping_Wrap;
    TextSize(TextOf(n), FontSizeOf(n), wrap, Less(aw, ch.W()), &w, &h);
    return {w + ch.W(), h + ch.H()};
  }
  if (n->Is(ClassId::Image)) return ImageSize(n, aw, ah);
  if (n->Is(ClassId::Path)) {
    // Starting from 0 means points left of or above the origin do not enlarge the path.
    double mx = 0, my = 0;
    GeometryExtent(n->GetObject(L"Data"), mx, my);
    // A stretched path asks for no room of its own; its box comes from its explicit size, limits
    // or alignment.
    if (n->GetInt(L"Stretch") != XRStretch_None) return {};
    return {std::max(0.0, mx), std::max(0.0, my)};
  }
  if (n->Is(ClassId::Grid)) {
    GridSizes g = SizeGrid(n, aw, ah);
    // Measures the children with their real cells, as SizeGrid has left them with unlimited room.
    for (const Cell& c : g.cells) Measure(c.child, Span(g.cols, c.col, c.colSpan), Span(g.rows, c.row, c.rowSpan));
    for (Def& d : g.cols) {
      if (d.node) d.node->actual = d.size;
    }
    for (Def& d : g.rows) {
      if (d.node) d.node->actual = d.size;
    }
    return {Span(g.cols, 0, static_cast<int>(g.cols.size())), Span(g.rows, 0, static_cast<int>(g.rows.size()))};
  }
  if (n->Is(ClassId::StackPanel)) return MeasureStack(VisualChildren(n), n->GetInt(L"Orientation") == 1, aw, ah);
  if (n->Is(ClassId::Canvas)) {
    // The canvas asks for no room, but its children must be measured: ArrangeCore places them with
    // their desired sizes.
    for (Node* c : VisualChildren(n)) Measure(c, kInf, kInf);
    return {};
  }
  if (n->Is(ClassId::Popup)) {
    // The popup's child takes no room from the layout around it, yet needs a size for its own
    // placement.
    if (Node* c = ContentElement(n)) Measure(c, kInf, kInf);
    return {};
  }
  if (n->Is(ClassId::ComboBox)) {
    Edges ch = Chrome(n);
    // Width comes from the widest item, so the box does not depend on which one is selected.
    Size s = MeasureStack(Items(n), false, kInf, kInf);
    double line = FontSizeOf(n) * 1.3;
    double h = 0;
    // The closed box is as high as its tallest item and at least one text line; desiredH was set
    // by the MeasureStack call just above.
    for (Node* c : Items(n)) h = std::max(h, c->desiredH);
    return {s.w + ch.W(), std::max(h, line) + ch.H()};
  }
  if (n->Is(ClassId::ItemsControl)) {
    Edges ch = Chrome(n);
    Size s = MeasureStack(Items(n), false, Less(aw, ch.W()), Less(ah, ch.H()));
    return {s.w + ch.W(), s.h + ch.H()};
  }
  if (n->Is(ClassId::ScrollViewer)) {
    Edges ch = Chrome(n);
    // Without a template the viewer is its own viewport, so it is passed for both roles.
    Size s = MeasureViewport(n, n, Less(aw, ch.W()), Less(ah, ch.H()));
    return {s.w + ch.W(), s.h + ch.H()};
  }
  if (n->Is(ClassId::ScrollContentPresenter)) {
    // A presenter without a viewer falls through to the ContentPresenter rule below.
    if (Node* viewer = ViewerOf(n)) return MeasureViewport(viewer, n, aw, ah);
  }
  if (n->Is(ClassId::Track)) return MeasureChildren(n, aw, ah);
  if (n->Is(ClassId::Border) || n->Is(ClassId::Control)) {
    Edges ch = Chrome(n);
    Size s = MeasureChildren(n, Less(aw, ch.W()), Less(ah, ch.H()));
    return {s.w + ch.W(), s.h + ch.H()};
  }
  if (n->Is(ClassId::ContentPresenter) || n->Is(ClassId::Panel)) return MeasureChildren(n, aw, ah);
  // Other elements have no content to measure; Width, Height and the minimums still give them a
  // size in Measure.
  return {};
}

// ---- arranging by class --------------------------------------------------------------------------------
void ArrangeStack(const std::vector<Node*>& kids, double x, double y, double w, double h, bool horizontal) {
  // Uses the desired sizes of the last Measure along the stack and the full box across it.
  // Children that do not fit run past the end; they are not shrunk.
  for (Node* c : kids) {
    if (horizontal) {
      Arrange(c, x, y, c->desiredW, h);
      x += c->desiredW;
    } else {
      Arrange(c, x, y, w, c->desiredH);
      y += c->desiredH;
    }
  }
}

// Places the children inside the box Arrange has just set. Like MeasureCore it follows the
// template first and then tests special classes before general ones, so both functions must agree
// on what a class does.
void ArrangeCore(Node* n) {
  double x = n->boxX, y = n->boxY, w = n->boxW, h = n->boxH;
  if (n->templateRoot) {
    Arrange(n->templateRoot.get(), x, y, w, h);
    return;
  }
  if (n->Is(ClassId::ScrollContentPresenter)) {
    if (Node* viewer = ViewerOf(n)) {
      ArrangeViewport(viewer, n, x, y, w, h);
      return;
    }
  }
  if (n->Is(ClassId::Track)) {
    ArrangeTrack(n);
    return;
  }
  if (n->Is(ClassId::Grid)) {
    std::vector<Def> cols = Defs(n, true), rows = Defs(n, false);
    std::vector<Cell> cells = Cells(n, cols.size(), rows.size());
    // Auto sizes as measured, stars share what the final box leaves.
    GridSizes measured = SizeGrid(n, w, h);
    for (size_t i = 0; i < cols.size(); ++i) cols[i].size = measured.cols[i].size;
    for (size_t i = 0; i < rows.size(); ++i) rows[i].size = measured.rows[i].size;
    for (Def& d : cols) {
      // Replaces the value from measuring, so actual ends up matching the arranged grid.
      if (d.node) d.node->actual = d.size;
    }
    for (Def& d : rows) {
      if (d.node) d.node->actual = d.size;
    }
    for (const Cell& c : cells) {
      // The offset is the sum of the definitions before the cell: columns of 100, 50 and 80 put
      // column 2 at x + 150.
      double cx = x + Span(cols, 0, c.col), cy = y + Span(rows, 0, c.row);
      double cw = Span(cols, c.col, c.colSpan), chh = Span(rows, c.row, c.rowSpan);
      // SizeGrid measured the child with unlimited height, so its desired size must be renewed for
      // the cell.
      Measure(c.child, cw, chh);
      Arrange(c.child, cx, cy, cw, chh);
    }
    return;
  }
  if (n->Is(ClassId::StackPanel)) {
    ArrangeStack(VisualChildren(n), x, y, w, h, n->GetInt(L"Orientation") == 1);
    return;
  }
  if (n->Is(ClassId::Canvas)) {
    for (Node* c : VisualChildren(n)) {
      // Children keep their desired size and may lie partly or wholly outside the canvas's box.
      Arrange(c, x + c->GetDouble(L"Canvas.Left"), y + c->GetDouble(L"Canvas.Top"), c->desiredW, c->desiredH);
    }
    return;
  }
  if (n->Is(ClassId::Popup)) {
    if (Node* c = ContentElement(n)) {
      Measure(c, kInf, kInf);
      // The place depends on the popup's own box and offsets alone, so the child may reach outside
      // the parent.
      Arrange(c, x + n->GetDouble(L"HorizontalOffset"), y + n->GetDouble(L"VerticalOffset"), c->desiredW,
              c->desiredH);
    }
    return;
  }
  Edges ch = Chrome(n);
  // The inner box after border and padding; edges thicker than the box leave a size of 0, not a
  // negative one.
  double ix = x + ch.l, iy = y + ch.t, iw = std::max(0.0, w - ch.W()), ih = std::max(0.0, h - ch.H());
  if (n->Is(ClassId::ComboBox)) {
    // The drop-down list lies under the box.
    double ly = y + h;
    for (Node* c : Items(n)) {
      Measure(c, kInf, kInf);
      // The items start at the outer left edge and are at least as wide as the box; a wider item
      // extends past it.
      Arrange(c, x, ly, std::max(w, c->desiredW), c->desiredH);
      ly += c->desiredH;
    }
    return;
  }
  if (n->Is(ClassId::ItemsControl)) {
    ArrangeStack(Items(n), ix, iy, iw, ih, false);
    return;
  }
  if (n->Is(ClassId::ScrollViewer)) {
    ArrangeViewport(n, n, ix, iy, iw, ih);
    return;
  }
  // The remaining classes give their children the same inner box, so several children overlap.
  for (Node* c : VisualChildren(n)) Arrange(c, ix, iy, iw, ih);
}

// ---- the generic element rules ----------------------------------------------------------------------------
struct Frame {
  // A NaN width or height means it was not set, and the size then follows from content or room.
  double w, h, minW, maxW, minH, maxH;
  Edges margin;
  int ha, va;
};

Frame FrameOf(Node* n) {
  // Objects that are not framework elements lack these properties, so they get no explicit size,
  // no limits and no margin.
  Frame f{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0, kInf, 0, kInf, {}, 3, 3};
  if (!n->Is(ClassId::FrameworkElement)) return f;
  f.w = n->GetDouble(L"Width");
  f.h = n->GetDouble(L"Height");
  f.minW = n->GetDouble(L"MinWidth");
  f.maxW = n->GetDouble(L"MaxWidth");
  f.minH = n->GetDouble(L"MinHeight");
  f.maxH = n->GetDouble(L"MaxHeight");
  f.margin = EdgesOf(n, L"Margin");
  f.ha = n->GetInt(L"HorizontalAlignment");
  f.va = n->GetInt(L"VerticalAlignment");
  return f;
}

// First half of the layout: works out how much room a node wants, margin included, and records it
// in desiredW and desiredH, with the size without margin in coreW and coreH. Arrange reads these,
// so a node has to be measured before it is arranged.
Size Measure(Node* n, double aw, double ah) {
  if (!n->Is(ClassId::UIElement) || Collapsed(n)) {
    // Old sizes are cleared, because stacks and canvases read desiredW and desiredH without asking
    // about visibility.
    n->desiredW = n->desiredH = n->coreW = n->coreH = 0;
    return {};
  }
  Frame f = FrameOf(n);
  double iw = Less(aw, f.margin.W()), ih = Less(ah, f.margin.H());
  // The room passed to the content: an explicit width replaces the offered one, and the limits
  // hold for both. Width 300 with MaxWidth 200 gives 200.
  double cw = std::isnan(f.w) ? Clamp(iw, f.minW, f.maxW) : Clamp(f.w, f.minW, f.maxW);
  double chh = std::isnan(f.h) ? Clamp(ih, f.minH, f.maxH) : Clamp(f.h, f.minH, f.maxH);
  // In unlimited room a maximum still counts, so wrapping text with MaxWidth 200 wraps at 200 even
  // inside a horizontal stack.
  if (std::isnan(f.w) && std::isinf(iw)) cw = std::isinf(f.maxW) ? kInf : f.maxW;
  if (std::isnan(f.h) && std::isinf(ih)) chh = std::isinf(f.maxH) ? kInf : f.maxH;
  Size core = MeasureCore(n, cw, chh);
  // An explicit size wins over the content's. For example, content 120 wide with side margins of
  // 10 gives coreW 120 and desiredW 140.
  n->coreW = Clamp(std::isnan(f.w) ? core.w : f.w, f.minW, f.maxW);
  n->coreH = Clamp(std::isnan(f.h) ? core.h : f.h, f.minH, f.maxH);
  // Negative margins may shrink the wish to nothing but not below it.
  n->desiredW = std::max(0.0, n->coreW + f.margin.W());
  n->desiredH = std::max(0.0, n->coreH + f.margin.H());
  return {n->desiredW, n->desiredH};
}

// Second half of the layout: turns the slot given by the parent into the node's box by margin,
// size and alignment, then lets ArrangeCore place the children in it.
void Arrange(Node* n, double x, double y, double w, double h) {
  if (!n->Is(ClassId::UIElement)) return;
  // Set before the visibility test, since Zero hands this point down to the subtree.
  n->boxX = x;
  n->boxY = y;
  if (Collapsed(n)) {
    Zero(n);
    return;
  }
  Frame f = FrameOf(n);
  double ix = x + f.margin.l, iy = y + f.margin.t;
  double iw = std::max(0.0, w - f.margin.W()), ih = std::max(0.0, h - f.margin.H());
  // Order of choice: an explicit width, then the whole slot if stretched, else the width found by
  // Measure. The limits hold for the first two here and were applied to coreW in Measure.
  double bw = !std::isnan(f.w) ? Clamp(f.w, f.minW, f.maxW)
                               : (f.ha == XRHorizontalAlignment_Stretch ? Clamp(iw, f.minW, f.maxW) : n->coreW);
  double bh = !std::isnan(f.h) ? Clamp(f.h, f.minH, f.maxH)
                               : (f.va == XRVerticalAlignment_Stretch ? Clamp(ih, f.minH, f.maxH) : n->coreH);
  // Centre and Stretch share the last case. A stretched element with Width 100 in a slot of 300 is
  // therefore centred, 100 from the left; one wider than its slot sticks out equally on both
  // sides.
  double bx = f.ha == XRHorizontalAlignment_Left ? ix
              : f.ha == XRHorizontalAlignment_Right ? ix + iw - bw
                                                    : ix + (iw - bw) / 2;
  double by = f.va == XRVerticalAlignment_Top ? iy
              : f.va == XRVerticalAlignment_Bottom ? iy + ih - bh
                                                   : iy + (ih - bh) / 2;
  n->boxX = bx;
  n->boxY = by;
  n->boxW = bw;
  n->boxH = bh;
  n->arranged = true;
  ArrangeCore(n);
}

}  // namespace

// Works from line lengths alone. Empty text still counts as one line, and a line break at the end
// adds an empty one, so a box keeps its height.
void TextSize(const std::wstring& text, double fontSize, bool wrap, double available, double* w, double* h) {
  size_t lines = 0;
  double widest = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(L'\n', start);
    std::wstring_view line(text.data() + start, (end == std::wstring::npos ? text.size() : end) - start);
    // Leaves out the carriage return of a CR LF pair, which would otherwise widen the line by one
    // character.
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    double natural = static_cast<double>(line.size()) * fontSize * 0.55;
    if (wrap && !std::isinf(available) && available > 0 && natural > available) {
      // Wrapping divides by width and does not look for word ends: 10 characters at size 20 are
      // 110 wide, and in 50 that makes 2.2, so 3 lines. The small amount taken off keeps rounding
      // noise from turning an exact 2 into 3.
      lines += static_cast<size_t>(std::ceil(natural / available - 1e-9));
      // A wrapped line counts as filling the available width.
      widest = std::max(widest, available);
    } else {
      lines += 1;
      widest = std::max(widest, natural);
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  *w = widest;
  *h = static_cast<double>(lines) * fontSize * 1.3;
}

// Brings the boxes of the whole tree holding n up to date, since one node's place depends on its
// ancestors and siblings. Callers can use it freely: it returns at once if the generation has not
// changed since the last layout.
void EnsureLayout(Node* n) {
  Node* root = RootOf(n);
  if (root->layoutGeneration == R().generation) return;
  // A pass that changed what it derives (a bar shown, a range) runs again.
  constexpr int kPasses = 4;
  // The limit matters where passes do not settle, such as a bar whose appearance changes the
  // content so that it is no longer needed. The last pass then stands.
  for (int pass = 0; pass < kPasses; ++pass) {
    // Cleared for this pass, so that only changes made in it ask for another.
    g_relayout = false;
    if (root->host != nullptr) {
      Measure(root, kScreenW, kScreenH);
      Arrange(root, 0, 0, kScreenW, kScreenH);
    } else {
      Measure(root, kInf, kInf);
      // A detached tree has no screen to fill and gets exactly the size it has just asked for.
      Arrange(root, 0, 0, root->desiredW, root->desiredH);
    }
    if (!g_relayout) break;
  }
  // Read after the passes, so a generation that moved while they set values still counts as laid
  // out.
  root->layoutGeneration = R().generation;
}

}  // namespace xrt
