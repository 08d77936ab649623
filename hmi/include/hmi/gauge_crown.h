// The generated ring of the driving-style gauges: C_TrumoPartialGauge is
// one wedge (an annular sector drawn as a filled path of three cubic
// Bézier runs), C_GaugeCrown lays 100 of them side by side over an arc and
// colours them to show a fraction against two thresholds. The gauge
// controls own one crown each and set it up when they are loaded; the
// level pages set its value, colours and thresholds. UI thread only.
//
// The numbers follow the device's mixed precision exactly (single
// precision with a few named steps in double), so the HMI's sources are
// built without floating-point contraction.
#pragma once

#include <xaml/xr.h>

// One cubic Bézier approximating an arc of the unit circle, symmetric about
// the vertical axis with its middle at the top.
struct ArcBezier {
  float a, b, c, d;  // fallback coefficients for a sweep of 0 or less
  float sweepRadians;
  float p0x, p0y;  // start
  float p1x, p1y;  // first control point
  float p2x, p2y;  // second control point
  float p3x, p3y;  // end

  void Reset();
};
static_assert(sizeof(ArcBezier) == 13 * sizeof(float));

// The first control point of the unit arc by sweep: degrees, P1.x, P1.y.
struct ArcBezierRow {
  float sweep;
  float x;
  float y;
};
inline constexpr int kArcBezierRows = 9;
extern const ArcBezierRow ArcBezierTable[kArcBezierRows];

class C_TrumoPartialGauge {
 public:
  C_TrumoPartialGauge();

  // The unit arc of a sweep in degrees, into `arc` (reset by the caller).
  static void UnitArc(float sweep, ArcBezier* arc);
  // Turns (x, y) counter-clockwise on the screen by `angle` degrees.
  static XRPoint RotatePoint(float x, float y, float angle);

  // Creates the geometry objects once and makes them the path's data.
  HRESULT BuildPath();
  void SetSweep(float sweep);
  void SetVisible(bool visible);
  void SetRotation(float rotation) { m_rotation = rotation; }
  void SetRadii(float outer, float inner) {
    m_outerRadius = outer;
    m_innerRadius = inner;
  }
  void SetCentre(float x, float y) {
    m_centreX = x;
    m_centreY = y;
  }
  DWORD SetColor(XRColor color);
  void CalculatePathGauge();
  DWORD Draw();

  XRColor Color() const { return m_color; }
  float Sweep() const { return m_sweep; }
  float Rotation() const { return m_rotation; }
  IXRPath* Path() const { return m_path; }

 private:
  friend class C_GaugeCrown;

  XRPoint m_outline[8];
  float m_centreX = 0;
  float m_centreY = 0;
  XRPtr<IXRPath> m_path;
  XRPtr<IXRSolidColorBrush> m_brush;
  XRColor m_color = 0xFFFFFFFF;
  float m_outerRadius = 0;
  float m_innerRadius = 0;
  float m_sweep = 0;
  float m_rotation = 0;
  ArcBezier m_arc;
  XRPtr<IXRPointCollection> m_points[3];
  XRPtr<IXRPathFigure> m_figure;
};

class C_GaugeCrown {
 public:
  static constexpr int kWedges = 100;

  C_GaugeCrown() = default;
  C_GaugeCrown(const C_GaugeCrown&) = delete;
  C_GaugeCrown& operator=(const C_GaugeCrown&) = delete;

  // Empties the panel and gives it the 100 grey wedges, wedge 99 on top.
  HRESULT Init(IXRPanel* panel);
  void SetTotalSweep(float sweep);
  void Arrange(float start);
  void SetRadii(float outer, float inner);
  void SetCentre(float x, float y);
  void DrawAll();
  // Fills the ring to `value` (0..1), recolouring only wedges that change.
  void SetValue(float value);
  void Show(bool visible);

  const C_TrumoPartialGauge& Wedge(int i) const { return m_wedges[i]; }

  float m_outerRadius = 0;
  float m_innerRadius = 0;
  float m_totalSweep = 0;
  float m_middleAngle = 0;
  float m_centreX = 0;
  float m_centreY = 0;
  IXRPanel* m_panel = nullptr;
  C_TrumoPartialGauge m_wedges[kWedges];
  XRColor m_lowColor = 0xFFFF0000;
  XRColor m_middleColor = 0xFFFFCC00;
  XRColor m_highColor = 0xFF00FF00;
  XRColor m_emptyColor = 0xFF888888;
  float m_lowThreshold = 0.23f;
  float m_highThreshold = 0.77f;
};
