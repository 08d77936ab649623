// Scroll bars in a scroll viewer's template: range, thumb, arrows that
// repeat on the layer's clock, paging, dragging, visibility and states.
#include "xaml_test_support.h"

#include <platform/clock.h>

#include <fstream>

namespace xr_test {
namespace {

std::wstring ScrollPage() {
  std::ifstream in(std::string(HU_XAML_TEST_DATA) + "/scroll_page.xaml", std::ios::binary);
  return hu::Utf8ToWide(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Paths into the viewer's template and the bar's.
const std::string kBar = "Scroll/VerticalScrollBar";
const std::string kDown = kBar + "/VerticalSmallIncrease";
const std::string kUp = kBar + "/VerticalSmallDecrease";
const std::string kThumb = kBar + "/VerticalThumb";

// What a bar's Scroll handlers heard.
struct ScrollLog {
  std::mutex lock;
  std::vector<std::pair<XRScrollEventType, float>> moves;
  HRESULT On(IXRDependencyObject*, XRScrollEventArgs* args) {
    std::lock_guard<std::mutex> g(lock);
    moves.emplace_back(args->ScrollEventType, args->NewValue);
    return S_OK;
  }
};

class ScrollTest : public XamlTest {
 protected:
  static float Offset(const HostThread& page) {
    XRPtr<IXRScrollViewer> viewer;
    EXPECT_EQ(page.Root()->FindName(L"Scroll", &viewer), S_OK);
    float offset = -1;
    if (viewer) viewer->GetVerticalOffset(&offset);
    return offset;
  }
};

TEST_F(ScrollTest, TheVerticalBarShowsTheOffsetAndItsPartsMoveIt) {
  HostThread page(app, ScrollPage());
  ASSERT_EQ(page.created(), S_OK);
  // Ten 50-high rows in a 200-high viewer: a 32-wide bar at its right
  // edge, range 0..300, the thumb 200/500 of the 136 between the arrows.
  EXPECT_EQ(page.Drive("get " + kBar + " box"), "OK 268,0,32,200");
  EXPECT_EQ(page.Drive("get " + kBar + " Maximum"), "OK 300");
  EXPECT_EQ(page.Drive("get " + kBar + " ViewportSize"), "OK 200");
  EXPECT_EQ(page.Drive("get " + kBar + " Value"), "OK 0");
  EXPECT_EQ(page.Drive("get " + kThumb + " box"), "OK 268,32,32,54.4");
  EXPECT_EQ(page.Drive("get Row0 box"), "OK 0,0,268,50") << "the content leaves the bar's column";

  // The bar is a part of the viewer's template: the driver reaches it,
  // the page's names do not.
  ASSERT_EQ(page.Drive("find " + kBar).rfind("OK ScrollBar \"VerticalScrollBar\"", 0), 0u);
  XRPtr<IXRDependencyObject> part;
  EXPECT_EQ(page.Root()->FindName(L"VerticalScrollBar", &part), E_FAIL);

  struct Step {
    std::string command;
    float offset;  // afterwards
    const char* why;
  } steps[] = {
      {"click " + kDown, 16, "an arrow steps one line"},
      {"click " + kBar + " 284,150", 216, "a press in the track below the thumb pages by the viewport"},
      {"click " + kBar + " 284,150", 300, "a page stops at the maximum"},
      {"click " + kDown, 300, "never past the maximum"},
      {"click " + kBar + " 284,40", 100, "a press above the thumb pages up"},
      {"drag " + kThumb + " 0 300", 300, "the thumb dragged past the end of its track"},
      {"drag " + kThumb + " 0 -68", 50, "68 of the 81.6 free pixels are 250 of the 300"},
      {"click " + kUp, 34, "a line up"},
      {"click " + kBar + " 284,40", 0, "a page up stops at 0"},
      {"click " + kUp, 0, "never below 0"},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(page.Drive(s.command).rfind("OK", 0), 0u) << s.command;
    EXPECT_FLOAT_EQ(Offset(page), s.offset) << s.why;
    std::string value = page.Drive("get " + kBar + " Value");
    EXPECT_EQ(value, "OK " + std::to_string(static_cast<int>(s.offset))) << "the bar shows the one offset: " << s.why;
  }
  ASSERT_EQ(page.Drive("drag " + kThumb + " 0 300").rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("get Row9 box"), "OK 0,150,268,50") << "the last row at the bottom";
  EXPECT_EQ(page.Drive("get " + kThumb + " box"), "OK 268,113.6,32,54.4") << "the thumb at the end of its track";

  // An offset set by a program moves the bar.
  XRPtr<IXRScrollViewer> viewer;
  ASSERT_EQ(page.Root()->FindName(L"Scroll", &viewer), S_OK);
  ASSERT_EQ(viewer->ScrollToVerticalOffset(100), S_OK);
  EXPECT_EQ(page.Drive("get " + kBar + " Value"), "OK 100");
  float viewport = 0, extent = 0;
  EXPECT_EQ(viewer->GetViewportHeight(&viewport), S_OK);
  EXPECT_EQ(viewer->GetExtentHeight(&extent), S_OK);
  EXPECT_EQ(viewport, 200.0f);
  EXPECT_EQ(extent, 500.0f);
}

TEST_F(ScrollTest, ABarOfItsOwnRangeAndAThumbReportEachMove) {
  HostThread page(app, ScrollPage());
  ASSERT_EQ(page.created(), S_OK);
  ScrollLog log;
  XRPtr<IXRDelegate<XRScrollEventArgs>> heard;
  ASSERT_EQ(CreateDelegate(&log, &ScrollLog::On, &heard), S_OK);
  XRPtr<IXRScrollBar> bar = Find<IXRScrollBar>(page.Root(), L"Free");
  ASSERT_EQ(bar->AddScrollEventHandler(heard), S_OK);
  Recorder rec;
  XRPtr<IXRThumb> knob = Find<IXRThumb>(page.Root(), L"Knob");
  ASSERT_EQ(knob->AddDragStartedEventHandler(MakeProbe<XRDragStartedEventArgs>(&rec, "started")), S_OK);
  ASSERT_EQ(knob->AddDragDeltaEventHandler(MakeProbe<XRDragDeltaEventArgs>(&rec, "delta")), S_OK);
  ASSERT_EQ(knob->AddDragCompletedEventHandler(MakeProbe<XRDragCompletedEventArgs>(&rec, "completed")), S_OK);

  // Horizontal: only its horizontal root shows; 16-wide arrows, the thumb
  // 168 x 5 / 15 of the track.
  EXPECT_EQ(page.Drive("get Free/VerticalRoot Visibility"), "OK Collapsed");
  EXPECT_EQ(page.Drive("get Free/HorizontalThumb box"), "OK 416,300,56,18");
  EXPECT_EQ(page.Drive("click Free/HorizontalSmallIncrease").rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("click Free 580,309").rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("drag Free/HorizontalThumb 112 0").rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("click Free/HorizontalSmallDecrease").rfind("OK", 0), 0u);
  page.Sync();
  std::vector<std::pair<XRScrollEventType, float>> expected = {
      {XRScrollEventType_SmallIncrement, 1},
      {XRScrollEventType_LargeIncrement, 5},
      {XRScrollEventType_ThumbTrack, 10},  // 112 of the 112 free pixels from 5: past the end, held at 10
      {XRScrollEventType_SmallDecrement, 9},
  };
  EXPECT_EQ(log.moves, expected);
  float value = 0;
  EXPECT_EQ(bar->GetValue(&value), S_OK);
  EXPECT_EQ(value, 9.0f);

  // A thumb alone reports its drag and stays where it is.
  EXPECT_EQ(page.Drive("drag Knob 30 -5"), "OK dragged from 410,410 to 440,405");
  page.Sync();
  EXPECT_EQ(rec.Labels(), (std::vector<std::string>{"started", "delta", "completed"}));
  EXPECT_EQ(page.Drive("get Knob box"), "OK 400,400,20,20");
}

}  // namespace
}  // namespace xr_test
