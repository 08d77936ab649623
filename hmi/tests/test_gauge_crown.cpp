// The gauge ring on the real XAML runtime: the unit arc and rotation, the
// outline of the wedges read back from their path geometry, and the colour
// runs read back from their brushes.
#include <hmi/gauge_crown.h>

#include <platform/xamlruntime.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// A coordinate rounded to three decimals, as the reference outline is given.
long Thousandths(float v) { return std::lround(static_cast<double>(v) * 1000.0); }

struct ArcCase {
  float sweep;
  XRPoint p0, p1, p2, p3;
  bool checkEnds;
};

TEST(UnitArc, FollowsTheTableAndItsEdges) {
  const ArcBezierRow& last = ArcBezierTable[kArcBezierRows - 1];
  const ArcCase cases[] = {
      {90, {-0.7071068f, -0.7071068f}, {-0.3f, -1.1f}, {0.3f, -1.1f}, {0.7071068f, -0.7071068f}, true},
      {180, {-1, 0}, {-1, -1.33f}, {1, -1.33f}, {1, 0}, true},
      {2.9f, {}, {-0.0249286f, -1.0000714f}, {0.0249286f, -1.0000714f}, {}, false},
      // 2.8 is not smaller than 2.8: rows 0 and 1 at t = 1.
      {2.8f, {}, {-0.024f, -1.0f}, {0.024f, -1.0f}, {}, false},
      {400, {}, {last.x, last.y}, {-last.x, last.y}, {}, false},
      // No row below a sweep of 0: the fallback coefficients (b, d).
      {0, {-0.0f, -1}, {0.9768539f, -0.0013213484f}, {-0.9768539f, -0.0013213484f}, {0, -1}, true},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.sweep);
    ArcBezier arc;
    arc.Reset();
    C_TrumoPartialGauge::UnitArc(c.sweep, &arc);
    EXPECT_NEAR(arc.p1x, c.p1.x, 1e-6);
    EXPECT_NEAR(arc.p1y, c.p1.y, 1e-6);
    EXPECT_NEAR(arc.p2x, c.p2.x, 1e-6);
    EXPECT_NEAR(arc.p2y, c.p2.y, 1e-6);
    if (!c.checkEnds) continue;
    EXPECT_NEAR(arc.p0x, c.p0.x, 1e-6);
    EXPECT_NEAR(arc.p0y, c.p0.y, 1e-6);
    EXPECT_NEAR(arc.p3x, c.p3.x, 1e-6);
    EXPECT_NEAR(arc.p3y, c.p3.y, 1e-6);
  }
}

TEST(UnitArc, RotationTakesPiAsThreePointOneFour) {
  const XRPoint p = C_TrumoPartialGauge::RotatePoint(0, -1, 90);
  EXPECT_NEAR(p.x, -0.9999997f, 1e-7);
  EXPECT_NEAR(p.y, -0.0007963f, 1e-7);
}

class CrownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_EQ(GetXRApplicationInstance(&app), S_OK);
    ASSERT_EQ(app->CreateObject(&panel), S_OK);
    XRPtr<IXRUIElementCollection> children;
    ASSERT_EQ(panel->GetChildren(&children), S_OK);
    for (int i = 0; i < 5; ++i) {  // what the document holds before the ring
      XRPtr<IXRPath> placeholder;
      ASSERT_EQ(app->CreateObject(&placeholder), S_OK);
      ASSERT_EQ(children->Add(placeholder, nullptr), S_OK);
    }
    // As a large gauge sets its ring up when loaded.
    ASSERT_EQ(crown.Init(panel), S_OK);
    crown.SetRadii(107, 95);
    crown.SetTotalSweep(240);
    crown.SetCentre(111, 111);
    crown.DrawAll();
  }
  void TearDown() override {
    panel.Release();
    app.Release();
    XamlRuntimeUninitialize();
  }

  // The wedge in the panel at `index`, as the runtime holds it.
  XRPtr<IXRPath> Child(int index) {
    XRPtr<IXRUIElementCollection> children;
    EXPECT_EQ(panel->GetChildren(&children), S_OK);
    XRPtr<IXRPath> path;
    EXPECT_EQ(children->GetItem(index, &path), S_OK);
    return path;
  }

  XRColor ColourOf(int index) {
    XRPtr<IXRBrush> fill;
    Child(index)->GetFill(&fill);
    XRPtr<IXRSolidColorBrush> brush;
    fill->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&brush));
    XRColor color = 0;
    brush->GetColor(&color);
    return color;
  }

  // Paints a wedge's brush behind the crown's back: a later write by the
  // crown shows as the colour coming back.
  void Taint(int index) {
    XRPtr<IXRBrush> fill;
    Child(index)->GetFill(&fill);
    XRPtr<IXRSolidColorBrush> brush;
    fill->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&brush));
    brush->SetColor(kTaint);
  }

  std::array<int, 4> CountColours() {  // red, amber, green, grey
    std::array<int, 4> counts{};
    for (int i = 0; i < C_GaugeCrown::kWedges; ++i) {
      switch (ColourOf(i)) {
        case 0xFFFF0000: ++counts[0]; break;
        case 0xFFFFCC00: ++counts[1]; break;
        case 0xFF00FF00: ++counts[2]; break;
        case 0xFF888888: ++counts[3]; break;
        default: ADD_FAILURE() << "wedge " << i << " has colour " << std::hex << ColourOf(i);
      }
    }
    return counts;
  }

  static constexpr XRColor kTaint = 0xFF0000FF;
  XRPtr<IXRApplication> app;
  XRPtr<IXRGrid> panel;
  C_GaugeCrown crown;
};

TEST_F(CrownTest, WedgesReplaceThePanelsChildrenAndCarryTheirOutline) {
  XRPtr<IXRUIElementCollection> children;
  ASSERT_EQ(panel->GetChildren(&children), S_OK);
  int count = 0;
  children->GetCount(&count);
  ASSERT_EQ(count, 100);

  for (int i = 0; i < 100; ++i) {
    EXPECT_NEAR(crown.Wedge(i).Rotation(), 118.8f - 2.4f * i, 1e-4) << i;
    EXPECT_NEAR(crown.Wedge(i).Sweep(), 2.9f, 1e-4) << i;
    EXPECT_EQ(ColourOf(i), 0xFF888888u) << i;
    float thickness = -1;
    Child(i)->GetStrokeThickness(&thickness);
    EXPECT_EQ(thickness, 0.0f);
    EXPECT_EQ(Child(i).Get(), crown.Wedge(i).Path()) << "children in wedge order";
  }

  // Wedge 0 read back from the runtime: start point and three runs.
  XRPtr<IXRGeometry> data;
  ASSERT_EQ(Child(0)->GetData(&data), S_OK);
  XRPtr<IXRPathGeometry> geometry;
  ASSERT_EQ(data->QueryInterface(IXRPathGeometry::Iid(), reinterpret_cast<void**>(&geometry)), S_OK);
  XRPtr<IXRPathFigureCollection> figures;
  XRPtr<IXRPathFigure> figure;
  XRPtr<IXRPathSegmentCollection> segments;
  ASSERT_EQ(geometry->GetFigures(&figures), S_OK);
  ASSERT_EQ(figures->GetItem(0, &figure), S_OK);
  bool filled = false, closed = true;
  figure->GetIsFilled(&filled);
  figure->GetIsClosed(&closed);
  EXPECT_TRUE(filled);
  EXPECT_FALSE(closed);
  std::vector<XRPoint> points(1);
  figure->GetStartPoint(&points[0]);
  ASSERT_EQ(figure->GetSegments(&segments), S_OK);
  int runs = 0;
  segments->GetCount(&runs);
  ASSERT_EQ(runs, 3);
  for (int r = 0; r < 3; ++r) {
    XRPtr<IXRPolyBezierSegment> run;
    XRPtr<IXRPointCollection> collection;
    ASSERT_EQ(segments->GetItem(r, &run), S_OK);
    ASSERT_EQ(run->GetPoints(&collection), S_OK);
    int n = 0;
    collection->GetCount(&n);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) {
      XRPoint p{};
      collection->GetItem(i, &p);
      points.push_back(p);
    }
  }
  // Start, the outer arc, in to the inner arc end (twice), the inner arc.
  const XRPoint outline[8] = {{18.513f, 164.807f}, {18.457f, 164.792f}, {15.892f, 160.114f},
                              {15.909f, 160.059f}, {26.574f, 154.557f}, {26.558f, 154.606f},
                              {28.836f, 158.759f}, {28.885f, 158.772f}};
  const int order[10] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Thousandths(points[i].x), Thousandths(outline[order[i]].x)) << "point " << i;
    EXPECT_EQ(Thousandths(points[i].y), Thousandths(outline[order[i]].y)) << "point " << i;
  }
}

TEST_F(CrownTest, ValueFillsColourRunsByPosition) {
  struct Case {
    float value;
    std::array<int, 4> counts;  // red, amber, green, grey
  };
  const Case cases[] = {
      {0, {0, 0, 0, 100}},    {1, {23, 54, 23, 0}},  {0.5f, {23, 27, 0, 50}},
      {0.2299f, {23, 0, 0, 77}}, {1.5f, {23, 54, 23, 0}}, {-0.5f, {23, 54, 23, 0}},
      {0.0f, {0, 0, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    crown.SetValue(c.value);
    EXPECT_EQ(CountColours(), c.counts);
  }
}

TEST_F(CrownTest, ValueRecoloursOnlyTheWedgesThatChange) {
  crown.SetValue(0.5f);
  for (int i = 0; i < 100; ++i) Taint(i);
  crown.SetValue(0.5f);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ColourOf(i), kTaint) << "wedge " << i << " written again";

  crown.SetValue(0.3f);
  for (int i = 0; i < 100; ++i) {
    const XRColor expected = i >= 30 && i < 50 ? 0xFF888888 : kTaint;
    EXPECT_EQ(ColourOf(i), expected) << i;
  }
}

TEST_F(CrownTest, NarrowSweepCollapsesUntilTheNextArrange) {
  C_TrumoPartialGauge& wedge = crown.m_wedges[7];
  wedge.SetSweep(0.4f);
  XRVisibility visibility = XRVisibility_Visible;
  Child(7)->GetVisibility(&visibility);
  EXPECT_EQ(visibility, XRVisibility_Collapsed);
  crown.Arrange(0);
  Child(7)->GetVisibility(&visibility);
  EXPECT_EQ(visibility, XRVisibility_Visible);

  crown.Show(false);
  panel->GetVisibility(&visibility);
  EXPECT_EQ(visibility, XRVisibility_Collapsed);
}

}  // namespace
