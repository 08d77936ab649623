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

TEST_F(ScrollTest, AHeldArrowRepeatsAfterItsDelayOnTheLayersClock) {
  hu::ManualClock clock;
  HostThread page(app, ScrollPage());
  ASSERT_EQ(page.created(), S_OK);
  EXPECT_EQ(page.Drive("get " + kDown + " states"), "OK CommonStates=Normal");
  ASSERT_EQ(page.Drive("press " + kDown), "OK pressed at 284,184");
  EXPECT_EQ(page.Drive("get " + kDown + " states"), "OK CommonStates=Pressed");
  EXPECT_EQ(Offset(page), 16.0f) << "a line on the press";
  // Delay 500 ms (the default), then every 50 ms (the style's interval).
  struct Step {
    DWORD advance;
    float offset;
  } steps[] = {{499, 16}, {1, 32}, {49, 32}, {1, 48}, {450, 192}};
  for (const Step& s : steps) {
    ASSERT_TRUE(clock.Advance(s.advance));
    EXPECT_EQ(Offset(page), s.offset) << "after " << s.advance << " ms more";
  }
  ASSERT_EQ(page.Drive("release " + kDown), "OK released at 284,184");
  EXPECT_EQ(page.Drive("get " + kDown + " states"), "OK CommonStates=Normal");
  ASSERT_TRUE(clock.Advance(500));
  EXPECT_EQ(Offset(page), 192.0f) << "no click on the release, no repeat after it";

  // A held press in the track pages until the thumb reaches the pointer.
  ASSERT_EQ(page.Drive("press " + kBar + " 284,40").rfind("OK", 0), 0u);
  EXPECT_EQ(Offset(page), 0.0f);
  ASSERT_EQ(page.Drive("release " + kBar + " 284,40").rfind("OK", 0), 0u);
  ASSERT_EQ(page.Drive("press " + kBar + " 284,160").rfind("OK", 0), 0u);
  EXPECT_EQ(Offset(page), 200.0f);
  ASSERT_TRUE(clock.Advance(1000));
  EXPECT_EQ(Offset(page), 300.0f) << "the page stops at the end";
  ASSERT_EQ(page.Drive("release " + kBar + " 284,160").rfind("OK", 0), 0u);
  ASSERT_EQ(page.Drive("press " + kBar + " 284,33").rfind("OK", 0), 0u);
  ASSERT_TRUE(clock.Advance(1000));
  EXPECT_EQ(Offset(page), 0.0f);
  ASSERT_EQ(page.Drive("release " + kBar + " 284,33").rfind("OK", 0), 0u);
  // The driver's hold: a press, layer time, the release.
  EXPECT_EQ(page.Drive("hold " + kDown + " 0"), "OK held 0 ms");
  EXPECT_EQ(Offset(page), 16.0f);
  EXPECT_EQ(page.Drive("hold " + kDown), "ERROR hold <path> <ms> [x,y] (ms up to 600000)");
}

TEST_F(ScrollTest, ADisabledBarShowsItsStateAndIgnoresPresses) {
  HostThread page(app, ScrollPage());
  ASSERT_EQ(page.created(), S_OK);
  EXPECT_EQ(page.Drive("get " + kBar + " states"), "OK CommonStates=Normal");
  ASSERT_EQ(page.Drive("press " + kThumb).rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("get " + kThumb + " states"), "OK CommonStates=Pressed");
  ASSERT_EQ(page.Drive("release " + kThumb).rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("get " + kThumb + " states"), "OK CommonStates=Normal");

  ASSERT_EQ(page.Drive("set " + kBar + " IsEnabled False"), "OK");
  EXPECT_EQ(page.Drive("get " + kBar + " states"), "OK CommonStates=Disabled");
  HWND hwnd = nullptr;
  ASSERT_EQ(page.host()->GetContainerHWND(&hwnd), S_OK);
  for (int y : {184, 150, 50}) {  // the down arrow, the track, the thumb
    SendMessage(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(284, y));
    SendMessage(hwnd, WM_MOUSEMOVE, 1, MAKELPARAM(284, y + 100));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(284, y + 100));
  }
  EXPECT_EQ(Offset(page), 0.0f);
  EXPECT_EQ(page.Drive("get " + kDown + " states"), "OK CommonStates=Normal");
}

TEST_F(ScrollTest, TheVisibilitySettingsShowHideAndLockTheBar) {
  struct Case {
    const char* visibility;
    bool shortContent;  // one row, below the viewport
    const char* bar;    // its Visibility
    const char* rowBox;
    float afterArrow;   // -1: no arrow to press
    float afterOffset;  // after ScrollToVerticalOffset(100)
  } cases[] = {
      {"Visible", false, "Visible", "0,0,268,50", 16, 100},
      {"Visible", true, "Visible", "0,0,268,50", 0, 0},   // the thumb fills, the arrows do nothing
      {"Auto", false, "Visible", "0,0,268,50", 16, 100},
      {"Auto", true, "Collapsed", "0,0,300,50", -1, 0},   // no bar, the content takes its room
      {"Hidden", false, "Collapsed", "0,0,300,50", -1, 100},  // scrolls through the offsets only
      {"Disabled", false, "Collapsed", "0,0,300,50", -1, 0},  // no scrolling at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.visibility) + (c.shortContent ? " short" : " long"));
    HostThread page(app, ScrollPage());
    ASSERT_EQ(page.created(), S_OK);
    ASSERT_EQ(page.Drive(std::string("set Scroll VerticalScrollBarVisibility ") + c.visibility), "OK");
    for (int row = 1; c.shortContent && row < 10; ++row) {
      ASSERT_EQ(page.Drive("set Row" + std::to_string(row) + " Visibility Collapsed"), "OK");
    }
    EXPECT_EQ(page.Drive("get " + kBar + " Visibility"), std::string("OK ") + c.bar);
    EXPECT_EQ(page.Drive("get Row0 box"), std::string("OK ") + c.rowBox);
    if (c.afterArrow >= 0) {
      EXPECT_EQ(page.Drive("get " + kThumb + " box"), c.shortContent ? "OK 268,32,32,136" : "OK 268,32,32,54.4");
      ASSERT_EQ(page.Drive("click " + kDown).rfind("OK", 0), 0u);
      EXPECT_EQ(Offset(page), c.afterArrow);
    } else {
      EXPECT_EQ(page.Drive("click " + kDown).rfind("ERROR", 0), 0u) << "no arrow to press";
    }
    XRPtr<IXRScrollViewer> viewer = Find<IXRScrollViewer>(page.Root(), L"Scroll");
    ASSERT_EQ(viewer->ScrollToVerticalOffset(100), S_OK);
    EXPECT_EQ(Offset(page), c.afterOffset);
  }
}

TEST_F(ScrollTest, AViewerWithoutAHeightTakesWhatItsContentNeedsWithinItsRoom) {
  HostThread page(app, ScrollPage());
  ASSERT_EQ(page.created(), S_OK);
  ASSERT_EQ(page.Drive("set Scroll Height Auto"), "OK");
  ASSERT_EQ(page.Drive("set Scroll MaxHeight 200"), "OK");
  ASSERT_EQ(page.Drive("set Scroll VerticalScrollBarVisibility Auto"), "OK");
  EXPECT_EQ(page.Drive("get Scroll box"), "OK 0,0,300,200") << "ten rows: the room";
  EXPECT_EQ(page.Drive("get " + kBar + " Visibility"), "OK Visible");
  for (int row = 2; row < 10; ++row) ASSERT_EQ(page.Drive("set Row" + std::to_string(row) + " Visibility Collapsed"), "OK");
  EXPECT_EQ(page.Drive("get Scroll box"), "OK 0,0,300,100") << "two rows: their height";
  EXPECT_EQ(page.Drive("get " + kBar + " Visibility"), "OK Collapsed");
}

TEST_F(ScrollTest, TheNewClassesParseAndAnswerTheirInterfacesByName) {
  XRPtr<IXRDependencyObject> root = Parse(
      L"<Grid " XR_NS L">"
      L"<ScrollBar x:Name=\"B\" Orientation=\"Horizontal\" Maximum=\"10\" Value=\"3\" ViewportSize=\"2\""
      L"           SmallChange=\"0.5\" LargeChange=\"4\"/>"
      L"<RepeatButton x:Name=\"R\" Delay=\"250\" Interval=\"40\" Content=\"More\"/>"
      L"<Thumb x:Name=\"T\"/>"
      L"<Track x:Name=\"K\" Orientation=\"Vertical\"><Track.Thumb><Thumb x:Name=\"KT\"/></Track.Thumb>"
      L"  <Track.IncreaseRepeatButton><RepeatButton x:Name=\"KI\"/></Track.IncreaseRepeatButton></Track>"
      L"<ScrollContentPresenter x:Name=\"P\"/>"
      L"</Grid>");
  ASSERT_TRUE(root);
  struct Row {
    const wchar_t* name;
    const IID* iid;
  } rows[] = {{L"B", &IID_IXRScrollBar},   {L"B", &IID_IXRRangeBase},     {L"R", &IID_IXRRepeatButton},
              {L"R", &IID_IXRButtonBase},  {L"T", &IID_IXRThumb},         {L"K", &IID_IXRTrack},
              {L"KT", &IID_IXRThumb},      {L"KI", &IID_IXRRepeatButton}, {L"P", &IID_IXRScrollContentPresenter},
              {L"P", &IID_IXRContentPresenter}};
  for (const Row& r : rows) {
    XRPtr<IXRDependencyObject> found = Find<IXRDependencyObject>(root, r.name);
    void* face = nullptr;
    EXPECT_EQ(found->QueryInterface(*r.iid, &face), S_OK) << Narrow(r.name);
    if (face != nullptr) static_cast<IUnknown*>(face)->Release();
  }
  XRPtr<IXRScrollBar> bar = Find<IXRScrollBar>(root, L"B");
  float value = 0;
  XROrientation orientation = XROrientation_Vertical;
  EXPECT_EQ(bar->GetOrientation(&orientation), S_OK);
  EXPECT_EQ(orientation, XROrientation_Horizontal);
  for (auto [get, expected] : {std::pair{&IXRScrollBar::GetViewportSize, 2.0f}, {&IXRScrollBar::GetSmallChange, 0.5f},
                               {&IXRScrollBar::GetLargeChange, 4.0f}, {&IXRScrollBar::GetValue, 3.0f}}) {
    EXPECT_EQ((bar.Get()->*get)(&value), S_OK);
    EXPECT_EQ(value, expected);
  }
  XRPtr<IXRRepeatButton> repeat = Find<IXRRepeatButton>(root, L"R");
  int ms = 0;
  EXPECT_EQ(repeat->GetDelay(&ms), S_OK);
  EXPECT_EQ(ms, 250);
  EXPECT_EQ(repeat->GetInterval(&ms), S_OK);
  EXPECT_EQ(ms, 40);
  XRPtr<IXRTrack> track = Find<IXRTrack>(root, L"K");
  XRPtr<IXRThumb> thumb;
  EXPECT_EQ(track->GetThumb(&thumb), S_OK);
  EXPECT_TRUE(thumb);
  XRPtr<IXRScrollBar> made;
  EXPECT_EQ(app->CreateObject(&made), S_OK) << "created by its interface";

  // A bar's template naming a part of no class the runtime knows: the
  // document fails with its error line, naming the part.
  HRESULT hr = S_OK;
  EXPECT_FALSE(Parse(L"<ScrollBar " XR_NS L"><ScrollBar.Template><ControlTemplate TargetType=\"ScrollBar\">"
                     L"<Grid><Track/>\n<Knob x:Name=\"VerticalKnob\"/></Grid>"
                     L"</ControlTemplate></ScrollBar.Template></ScrollBar>",
                     &hr));
  EXPECT_EQ(hr, E_FAIL);
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_EQ(ErrorLines()[0], L"XAML error string:2:1: unknown element 'Knob'\r\n");
}

}  // namespace
}  // namespace xr_test
