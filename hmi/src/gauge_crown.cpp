// The gauge ring: wedges of cubic Bézier arcs, laid out and coloured.
#include <hmi/gauge_crown.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
// The rotation of the outline uses this rounder value, as the device does.
constexpr double kRotationPi = 3.14;

// Degrees to radians: the division in single precision, the product in
// double, the result kept in single.
float Radians(float degrees, double pi) { return static_cast<float>(static_cast<double>(degrees / 180.0f) * pi); }

}  // namespace

// Columns are the sweep in degrees and the x and y of the first Bézier control point on a unit
// circle. UnitArc's search needs the sweeps in ascending order.
const ArcBezierRow ArcBezierTable[kArcBezierRows] = {
    {0.0f, -0.024f, -1.0f},  {2.8f, -0.024f, -1.0f}, {5.6f, -0.05f, -1.002f},
    {11.2f, -0.07f, -1.003f}, {22.5f, -0.09f, -1.008f}, {45.0f, -0.13f, -1.028f},
    {90.0f, -0.3f, -1.1f},   {180.0f, -1.0f, -1.33f}, {360.0f, -1.0f, -1.33f},
};

void ArcBezier::Reset() {
  *this = ArcBezier{};
  // Coefficients of the straight-line formula UnitArc uses for sweeps that lie above no table row,
  // that is, zero or negative ones.
  a = -0.0031460675f;
  b = 0.9768539f;
  c = -0.0011213484f;
  d = -0.0013213484f;
}

C_TrumoPartialGauge::C_TrumoPartialGauge() : m_outline{} { m_arc.Reset(); }

// Builds an arc of radius 1 centred on the top of the circle; y is negative because screen
// coordinates grow downward. A 90 degree sweep runs from (-0.707, -0.707) to (0.707, -0.707).
void C_TrumoPartialGauge::UnitArc(float sweep, ArcBezier* arc) {
  arc->sweepRadians = Radians(sweep, kPi);
  const float half = arc->sweepRadians / 2.0f;
  const float s = static_cast<float>(std::sin(static_cast<double>(half)));
  const float c = static_cast<float>(std::cos(static_cast<double>(half)));
  arc->p0x = -s;
  arc->p0y = -c;
  arc->p3x = s;
  arc->p3y = -c;

  int row = kArcBezierRows - 1;
  while (row >= 0 && !(ArcBezierTable[row].sweep < sweep)) --row;
  if (row < 0) {
    arc->p1x = arc->a * sweep + arc->b;
    arc->p1y = arc->c * sweep + arc->d;
  } else if (row == kArcBezierRows - 1) {
    arc->p1x = ArcBezierTable[row].x;
    arc->p1y = ArcBezierTable[row].y;
  } else {
    // Interpolates between the neighbouring rows. A sweep of 30 lies a third of the way from 22.5
    // to 45, giving x = -0.103 and y = -1.015. A sweep equal to a row's value starts from the row
    // before it with t = 1, which yields that row's own numbers.
    const ArcBezierRow& lo = ArcBezierTable[row];
    const ArcBezierRow& hi = ArcBezierTable[row + 1];
    const float t = (sweep - lo.sweep) / (hi.sweep - lo.sweep);
    arc->p1x = t * (hi.x - lo.x) + lo.x;
    arc->p1y = t * (hi.y - lo.y) + lo.y;
  }
  // The arc is symmetric about the vertical axis, so the second control point is the first one
  // mirrored.
  arc->p2x = -arc->p1x;
  arc->p2y = arc->p1y;
}

// With y pointing down, a positive angle turns counterclockwise on screen: the top point (0, -1)
// turned by 90 lands at about (-1, 0), on the left.
XRPoint C_TrumoPartialGauge::RotatePoint(float x, float y, float angle) {
  const double r = Radians(angle, kRotationPi);
  const double cosine = std::cos(r);
  const double sine = std::sin(r);
  return {static_cast<float>(x * cosine + y * sine), static_cast<float>(-x * sine + y * cosine)};
}

// Nests points, segments, figure and geometry under m_path, which must already exist. m_figure and
// m_points are kept as members so that Draw can replace the coordinates without rebuilding this
// tree.
HRESULT C_TrumoPartialGauge::BuildPath() {
  XRPtr<IXRApplication> app;
  HRESULT hr = GetXRApplicationInstance(&app);
  if (FAILED(hr)) return hr;
  XRPtr<IXRPathGeometry> geometry;
  XRPtr<IXRPathFigureCollection> figures;
  XRPtr<IXRPathSegmentCollection> segments;
  XRPtr<IXRPolyBezierSegment> runs[3];
  app->CreateObject(&geometry);
  app->CreateObject(&figures);
  app->CreateObject(&m_figure);
  app->CreateObject(&segments);
  for (auto& run : runs) app->CreateObject(&run);
  for (auto& points : m_points) app->CreateObject(&points);

  m_path->SetData(geometry);
  geometry->SetFigures(figures);
  figures->Clear();
  figures->Add(m_figure, nullptr);
  m_figure->SetSegments(segments);
  segments->Clear();
  for (int i = 0; i < 3; ++i) {
    segments->Add(runs[i], nullptr);
    m_points[i]->Clear();
    runs[i]->SetPoints(m_points[i]);
  }
  m_figure->SetIsFilled(true);
  // An open figure is still filled as if closed; the setting affects the stroke alone, whose
  // thickness Init sets to 0.
  m_figure->SetIsClosed(false);
  return S_OK;
}

void C_TrumoPartialGauge::SetSweep(float sweep) {
  m_sweep = sweep;
  // Hides a sliver too thin to draw. A larger sweep later doesn't show the wedge again, which is
  // why Arrange makes it visible before calling this.
  if (sweep < 0.5f) SetVisible(false);
}

void C_TrumoPartialGauge::SetVisible(bool visible) {
  m_path->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
}

DWORD C_TrumoPartialGauge::SetColor(XRColor color) {
  XRPtr<IXRBrush> fill;
  m_path->GetFill(&fill);
  XRPtr<IXRSolidColorBrush> brush;
  // Recolours the existing brush in place instead of creating one per change. When the fill isn't
  // a solid brush, just m_color is updated.
  if (fill) fill->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&brush));
  if (brush) {
    brush->SetColor(color);
    m_path->SetFill(brush);
  }
  m_color = color;
  return 1;
}

void C_TrumoPartialGauge::CalculatePathGauge() {
  m_arc.Reset();
  UnitArc(m_sweep, &m_arc);
  // The outer arc goes forward and the inner arc backward, so the outline runs round the wedge
  // without crossing itself. Both use the same unit points with different radii.
  const XRPoint unit[8] = {{m_arc.p0x, m_arc.p0y}, {m_arc.p1x, m_arc.p1y}, {m_arc.p2x, m_arc.p2y},
                           {m_arc.p3x, m_arc.p3y}, {m_arc.p3x, m_arc.p3y}, {m_arc.p2x, m_arc.p2y},
                           {m_arc.p1x, m_arc.p1y}, {m_arc.p0x, m_arc.p0y}};
  for (int i = 0; i < 8; ++i) {
    // Rotation comes before scaling and shifting, while the circle's centre is still the origin;
    // afterwards it would swing the wedge about the canvas corner.
    const XRPoint turned = RotatePoint(unit[i].x, unit[i].y, m_rotation);
    const float radius = i < 4 ? m_outerRadius : m_innerRadius;
    m_outline[i] = {turned.x * radius + m_centreX, turned.y * radius + m_centreY};
  }
}

DWORD C_TrumoPartialGauge::Draw() {
  CalculatePathGauge();
  for (auto& points : m_points) points->Clear();
  m_figure->SetStartPoint(&m_outline[0]);
  // Three points make one Bézier curve, starting where the last one ended; point 0 is the figure's
  // start. The middle run repeats points 3 and 4 as control points, which makes it the straight
  // edge from the outer to the inner arc.
  const int runs[3][3] = {{1, 2, 3}, {3, 4, 4}, {5, 6, 7}};
  for (int r = 0; r < 3; ++r) {
    for (int p : runs[r]) m_points[r]->Add(&m_outline[p], nullptr);
  }
  return 0;
}

HRESULT C_GaugeCrown::Init(IXRPanel* panel) {
  m_panel = panel;
  XRPtr<IXRUIElementCollection> children;
  HRESULT hr = panel->GetChildren(&children);
  if (FAILED(hr)) return hr;
  // Anything already on the panel is removed, so a second Init doesn't stack another ring on top
  // of the first.
  children->Clear();
  XRPtr<IXRApplication> app;
  hr = GetXRApplicationInstance(&app);
  if (FAILED(hr)) return hr;
  for (C_TrumoPartialGauge& wedge : m_wedges) {
    app->CreateObject(&wedge.m_path);
    // Every wedge needs a brush of its own, because SetColor changes the brush in place and a
    // shared one would recolour the whole ring.
    app->CreateObject(&wedge.m_brush);
    wedge.m_brush->SetColor(m_emptyColor);
    wedge.m_color = m_emptyColor;
    wedge.m_path->SetStrokeThickness(0);
    wedge.m_path->SetFill(wedge.m_brush);
    wedge.BuildPath();
    children->Add(wedge.m_path, nullptr);
  }
  return S_OK;
}

void C_GaugeCrown::SetTotalSweep(float sweep) {
  m_totalSweep = sweep;
  // The extra half degree makes neighbouring wedges overlap, so no thin gaps show between them.
  for (C_TrumoPartialGauge& wedge : m_wedges) wedge.SetSweep(sweep / kWedges + 0.5f);
  Arrange(0);
}

void C_GaugeCrown::Arrange(float start) {
  m_middleAngle = start + m_totalSweep / 2.0f;
  const float step = static_cast<float>(static_cast<double>(m_totalSweep) / kWedges);
  // Rotation falls with the index, so wedge 0 is at the lower left and the ring fills clockwise.
  // With 100 wedges over 240 degrees the step is 2.4, and the rotations run from 118.8 down to
  // -118.8, symmetric about the top.
  const float first = m_middleAngle - step / 2.0f;
  for (int i = 0; i < kWedges; ++i) {
    m_wedges[i].SetVisible(true);
    m_wedges[i].SetRotation(first - step * static_cast<float>(i));
    m_wedges[i].SetSweep(static_cast<float>(static_cast<double>(step) + 0.5));
  }
}

void C_GaugeCrown::SetRadii(float outer, float inner) {
  m_outerRadius = outer;
  m_innerRadius = inner;
  for (C_TrumoPartialGauge& wedge : m_wedges) wedge.SetRadii(outer, inner);
}

void C_GaugeCrown::SetCentre(float x, float y) {
  m_centreX = x;
  m_centreY = y;
  for (C_TrumoPartialGauge& wedge : m_wedges) wedge.SetCentre(x, y);
}

// Outlines are computed at this moment, so it must follow the setting of sweep, radii and centre;
// colour changes don't need it.
void C_GaugeCrown::DrawAll() {
  for (C_TrumoPartialGauge& wedge : m_wedges) wedge.Draw();
}

void C_GaugeCrown::SetValue(float value) {
  // The small addition offsets single-precision rounding before truncation: 0.29f is slightly
  // below 0.29 and would give 28 instead of 29.
  int n = static_cast<int>((static_cast<double>(value) + 0.0001) * 100.0);
  const int t1 = static_cast<int>(m_lowThreshold * 100.0f);
  const int t2 = static_cast<int>(m_highThreshold * 100.0f);
  // A count outside the ring, negative ones included, fills every wedge.
  if (n < 0 || n > kWedges) n = kWedges;
  for (int i = 0; i < kWedges; ++i) {
    XRColor color = m_emptyColor;
    // With thresholds 0.4 and 0.7 and a value of 0.75, wedges 0 to 39 get the low colour, 40 to 69
    // the middle one, 70 to 74 the high one, and the rest the empty colour.
    if (i < n) color = i < t1 ? m_lowColor : i < t2 ? m_middleColor : m_highColor;
    // Wedges whose colour stays the same are skipped, so a small movement touches few XAML
    // objects.
    if (m_wedges[i].Color() != color) m_wedges[i].SetColor(color);
  }
}

void C_GaugeCrown::Show(bool visible) {
  if (m_panel != nullptr) m_panel->SetVisibility(visible ? XRVisibility_Visible : XRVisibility_Collapsed);
}
