// Geometry and transforms, collections, hosts.
#include "xaml_test_support.h"

namespace xr_test {
namespace {

// These tests call the object interfaces directly and check both the HRESULT and the state left
// behind, above all after a refused call. Trees that need no window come from Parse or
// CreateObject; where clicks, typing or a window matter, a HostThread runs the page and Drive
// sends it commands. Each test builds its own objects, but steps within a test build on one
// another, so indices and selections depend on the operations before them.
class ObjectTest : public XamlTest {};

TEST_F(ObjectTest, GeometryBuiltInCodeReadsBackAndPathDataParses) {
  // A wedge as the gauge builds it: figure, three poly-Bézier segments with
  // their own point collections.
  XRPtr<IXRPathGeometry> geometry;
  XRPtr<IXRPathFigureCollection> figures;
  XRPtr<IXRPathFigure> figure;
  XRPtr<IXRPathSegmentCollection> segments;
  ASSERT_EQ(app->CreateObject(&geometry), S_OK);
  ASSERT_EQ(app->CreateObject(&figures), S_OK);
  ASSERT_EQ(app->CreateObject(&figure), S_OK);
  ASSERT_EQ(app->CreateObject(&segments), S_OK);
  // Each collection is joined to its owner while still empty and filled afterwards. The read-back
  // below finds the later items only if the owner keeps the collection itself and not a snapshot
  // of it.
  ASSERT_EQ(geometry->SetFigures(figures), S_OK);
  ASSERT_EQ(figures->Clear(), S_OK);
  ASSERT_EQ(figures->Add(figure, nullptr), S_OK);
  ASSERT_EQ(figure->SetSegments(segments), S_OK);
  XRPoint start{18.5f, 164.8f};
  ASSERT_EQ(figure->SetStartPoint(&start), S_OK);
  ASSERT_EQ(figure->SetIsFilled(true), S_OK);
  ASSERT_EQ(figure->SetIsClosed(false), S_OK);
  // Kept by the test so that a point can be changed through this pointer later and seen through
  // the one read back from the geometry.
  std::vector<XRPtr<IXRPointCollection>> points(3);
  for (int s = 0; s < 3; ++s) {
    XRPtr<IXRPolyBezierSegment> seg;
    ASSERT_EQ(app->CreateObject(&seg), S_OK);
    ASSERT_EQ(app->CreateObject(&points[s]), S_OK);
    ASSERT_EQ(seg->SetPoints(points[s]), S_OK);
    ASSERT_EQ(segments->Add(seg, nullptr), S_OK);
    for (int i = 0; i < 3; ++i) {
      // The coordinates name their place: x is ten times the segment plus the point, y is minus
      // the point. Segment 1, point 2 is therefore 12,-2, which is what the read-back checks.
      XRPoint p{static_cast<float>(s * 10 + i), static_cast<float>(-i)};
      ASSERT_EQ(points[s]->Add(&p, nullptr), S_OK);
    }
  }
  XRPtr<IXRPathFigureCollection> readFigures;
  XRPtr<IXRPathFigure> readFigure;
  XRPtr<IXRPathSegmentCollection> readSegments;
  XRPtr<IXRPolyBezierSegment> second;
  XRPtr<IXRPointCollection> secondPoints;
  ASSERT_EQ(geometry->GetFigures(&readFigures), S_OK);
  ASSERT_EQ(readFigures->GetItem(0, &readFigure), S_OK);
  ASSERT_EQ(readFigure->GetSegments(&readSegments), S_OK);
  int count = 0;
  EXPECT_EQ(readSegments->GetCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(readSegments->GetItem(1, &second), S_OK);
  ASSERT_EQ(second->GetPoints(&secondPoints), S_OK);
  XRPoint p{};
  ASSERT_EQ(secondPoints->GetItem(2, &p), S_OK);
  EXPECT_EQ(p.x, 12.0f);
  EXPECT_EQ(p.y, -2.0f);
  XRPoint moved{1, 1};
  ASSERT_EQ(points[1]->SetItem(2, &moved), S_OK) << "the same collection, not a copy";
  ASSERT_EQ(secondPoints->GetItem(2, &p), S_OK);
  EXPECT_EQ(p.x, 1.0f);
  // Three points give the indices 0 to 2, so 3 is the first one outside.
  EXPECT_EQ(secondPoints->GetItem(3, &p), E_INVALIDARG);
  XRPoint read{};
  EXPECT_EQ(readFigure->GetStartPoint(&read), S_OK);
  EXPECT_EQ(read.x, 18.5f);

  // Path data: M, L, H, V, C, Z, absolute and relative.
  XRPtr<IXRDependencyObject> page =
      Parse(L"<Path " XR_NS L" Data=\"M 10,20 l 5,0 H 30 v 10 C 1,2 3,4 5,6 z M 0 0 L1-1\"/>");
  ASSERT_TRUE(page);
  XRPtr<IXRPath> path;
  ASSERT_EQ(page->QueryInterface(IID_IXRPath, reinterpret_cast<void**>(&path)), S_OK);
  XRPtr<IXRGeometry> data;
  ASSERT_EQ(path->GetData(&data), S_OK);
  XRPtr<IXRPathGeometry> parsed;
  ASSERT_EQ(data->QueryInterface(IID_IXRPathGeometry, reinterpret_cast<void**>(&parsed)), S_OK);
  XRPtr<IXRPathFigureCollection> parsedFigures;
  ASSERT_EQ(parsed->GetFigures(&parsedFigures), S_OK);
  EXPECT_EQ(parsedFigures->GetCount(&count), S_OK);
  // Each M starts a figure, and there are two. In the second, "L1-1" has no separator: the minus
  // sign begins the y value.
  EXPECT_EQ(count, 2);
  XRPtr<IXRPathFigure> first;
  XRPtr<IXRPathSegmentCollection> firstSegments;
  ASSERT_EQ(parsedFigures->GetItem(0, &first), S_OK);
  ASSERT_EQ(first->GetSegments(&firstSegments), S_OK);
  EXPECT_EQ(firstSegments->GetCount(&count), S_OK);
  // The commands l, H, v and C give one segment each. M only sets the start point, and z adds no
  // segment but shows in IsClosed.
  EXPECT_EQ(count, 4);
  bool closed = false;
  EXPECT_EQ(first->GetIsClosed(&closed), S_OK);
  EXPECT_TRUE(closed);
  XRPtr<IXRLineSegment> vertical;
  // Item 2 is the relative v. From 10,20, "l 5,0" leads to 15,20, "H 30" to 30,20 and "v 10" to
  // 30,30; H and v are both stored as plain line segments with absolute end points.
  ASSERT_EQ(firstSegments->GetItem(2, &vertical), S_OK);
  ASSERT_EQ(vertical->GetPoint(&read), S_OK);
  EXPECT_EQ(read.x, 30.0f);
  EXPECT_EQ(read.y, 30.0f);
  XRPtr<IXRBezierSegment> curve;
  ASSERT_EQ(firstSegments->GetItem(3, &curve), S_OK);
  // The third pair of C is the end of the curve, here 5,6; the first two pairs are its control
  // points.
  ASSERT_EQ(curve->GetPoint3(&read), S_OK);
  EXPECT_EQ(read.x, 5.0f);
  HRESULT bad = S_OK;
  // Q is outside the accepted commands, and one such command fails the whole parse: no object
  // comes back and the reason is in bad.
  EXPECT_FALSE(Parse(L"<Path " XR_NS L" Data=\"M 0,0 Q 1,1 2,2\"/>", &bad));
  EXPECT_EQ(bad, E_FAIL);
}

TEST_F(ObjectTest, ARotateTransformInAGroupTakesANewAngle) {
  HostThread page(app, L"<Canvas " XR_NS L" Background=\"Black\">"
                       L"<Border x:Name=\"Needle\" Width=\"100\" Height=\"20\" Background=\"White\""
                       L"        RenderTransformOrigin=\"0.5,0.5\"><Border.RenderTransform><TransformGroup>"
                       L"  <ScaleTransform ScaleX=\"1\"/><RotateTransform x:Name=\"Turn\" Angle=\"0\"/>"
                       L"</TransformGroup></Border.RenderTransform></Border></Canvas>");
  ASSERT_EQ(page.created(), S_OK);
  // FindName reaches a transform inside a property of an element, not only the elements
  // themselves.
  XRPtr<IXRRotateTransform> turn = Find<IXRRotateTransform>(page.Root(), L"Turn");
  EXPECT_EQ(page.Drive("click Needle 50,45").rfind("ERROR hit Canvas", 0), 0u) << "below the needle";
  // The origin 0.5,0.5 is the needle's middle, 50,10. Turned by 90 degrees about it, the 100x20
  // box covers x 40 to 60 and y -40 to 60, so 50,45 falls inside; unturned, it ends at y 20.
  ASSERT_EQ(turn->SetAngle(90), S_OK);
  float angle = 0;
  EXPECT_EQ(turn->GetAngle(&angle), S_OK);
  EXPECT_EQ(angle, 90.0f);
  EXPECT_EQ(page.Drive("click Needle 50,45"), "OK clicked at 50,45") << "the turned needle lies there now";
  EXPECT_EQ(page.Drive("get Needle box"), "OK 0,0,100,20") << "transforms do not change layout";
}

TEST_F(ObjectTest, CollectionsDoEveryOperationAndKeepElementsInOneParent) {
  XRPtr<IXRDependencyObject> page = Parse(L"<Grid " XR_NS L"><StackPanel x:Name=\"Other\"/>"
                                          L"<Popup x:Name=\"Pop\"/></Grid>");
  XRPtr<IXRGrid> grid;
  ASSERT_EQ(page->QueryInterface(IID_IXRGrid, reinterpret_cast<void**>(&grid)), S_OK);
  XRPtr<IXRUIElementCollection> kids;
  ASSERT_EQ(grid->GetChildren(&kids), S_OK);
  std::vector<XRPtr<IXRTextBlock>> blocks(3);
  for (auto& b : blocks) ASSERT_EQ(app->CreateObject(&b), S_OK);
  int index = -1, count = 0;
  EXPECT_EQ(kids->Add(blocks[0], &index), S_OK);
  // The grid already holds Other and Pop from the markup, so the first block added comes third.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(kids->Insert(0, blocks[1]), S_OK);
  // The index lies beyond the end, and the refused block must not be left half inserted: the count
  // of 4 and the Contains check below depend on that.
  EXPECT_EQ(kids->Insert(9, blocks[2]), E_INVALIDARG);
  EXPECT_EQ(kids->GetCount(&count), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(kids->IndexOf(blocks[0], &index), S_OK);
  // Inserting at 0 moved everything up by one: blocks[1], Other, Pop, blocks[0].
  EXPECT_EQ(index, 3);
  bool has = false;
  EXPECT_EQ(kids->Contains(blocks[2], &has), S_OK);
  EXPECT_FALSE(has);
  XRPtr<IXRTextBlock> item;
  EXPECT_EQ(kids->GetItem(0, &item), S_OK);
  EXPECT_EQ(item.Get(), blocks[1].Get());
  EXPECT_EQ(kids->GetItem(4, &item), E_INVALIDARG);
  XRPtr<IXRStackPanel> other;
  ASSERT_EQ(page->FindName(L"Other", &other), S_OK);
  XRPtr<IXRUIElementCollection> otherKids;
  ASSERT_EQ(other->GetChildren(&otherKids), S_OK);
  // Add does not move an element that has a parent; it has to be removed from the old one first,
  // as the steps below do.
  EXPECT_EQ(otherKids->Add(blocks[0], nullptr), E_FAIL) << "it has a parent";
  EXPECT_EQ(otherKids->Add(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(kids->Remove(blocks[0]), S_OK);
  EXPECT_EQ(kids->Remove(blocks[0]), E_FAIL);
  EXPECT_EQ(otherKids->Add(blocks[0], nullptr), S_OK) << "free again";
  XRPtr<IXRDependencyObject> parent;
  EXPECT_EQ(blocks[0]->GetParent(&parent), S_OK);
  // Pointers to different interfaces of one COM object need not be equal. Only the IUnknown
  // pointers tell whether two of them are the same object.
  XRPtr<IUnknown> parentIdentity, otherIdentity;
  ASSERT_EQ(parent->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&parentIdentity)), S_OK);
  ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&otherIdentity)), S_OK);
  EXPECT_EQ(parentIdentity.Get(), otherIdentity.Get());
  // With blocks[0] gone, index 0 is blocks[1]. Other and Pop remain, which puts 5 outside the
  // range.
  EXPECT_EQ(kids->RemoveAt(0), S_OK);
  EXPECT_EQ(kids->RemoveAt(5), E_INVALIDARG);
  // Having no parent is a success code of its own, S_FALSE, so SUCCEEDED alone would not tell the
  // cases apart. The pointer still held Other from the earlier read and has to come back null.
  EXPECT_EQ(blocks[1]->GetParent(&parent), S_FALSE);
  EXPECT_FALSE(parent);
  EXPECT_EQ(kids->Clear(), S_OK);
  EXPECT_EQ(kids->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  // A popup's parent is the panel holding it.
  XRPtr<IXRPopup> pop;
  XRPtr<IXRDependencyObject> popParent;
  // The root has a name so that the parent can be recognized through GetName.
  XRPtr<IXRDependencyObject> page2 = Parse(L"<Grid " XR_NS L" x:Name=\"Holder\"><Popup x:Name=\"Pop\"/></Grid>");
  ASSERT_EQ(page2->FindName(L"Pop", &pop), S_OK);
  ASSERT_EQ(pop->GetParent(&popParent), S_OK);
  BSTR name = nullptr;
  popParent->GetName(&name);
  EXPECT_EQ(std::wstring(name), L"Holder");
  SysFreeString(name);
}

TEST_F(ObjectTest, SelectionStaysWithinTheItems) {
  HostThread page(app, L"<StackPanel " XR_NS L"><ComboBox x:Name=\"Combo\"><ComboBoxItem Content=\"a\"/>"
                       L"<ComboBoxItem Content=\"b\"/></ComboBox>"
                       L"<ListBox x:Name=\"List\"><ListBoxItem Content=\"x\"/><ListBoxItem Content=\"y\"/>"
                       L"<ListBoxItem Content=\"z\"/></ListBox></StackPanel>");
  ASSERT_EQ(page.created(), S_OK);
  XRPtr<IXRComboBox> combo = Find<IXRComboBox>(page.Root(), L"Combo");
  XRPtr<IXRListBox> list = Find<IXRListBox>(page.Root(), L"List");
  // Starts at a valid index, so the -1 below must come from the call.
  int selected = 0;
  EXPECT_EQ(combo->GetSelectedIndex(&selected), S_OK);
  EXPECT_EQ(selected, -1);
  // The casts give both list entries the common type the loop needs.
  for (IXRSelector* s : {static_cast<IXRSelector*>(combo.Get()), static_cast<IXRSelector*>(list.Get())}) {
    XRPtr<IXRItemCollection> items;
    ASSERT_EQ(s->GetItems(&items), S_OK);
    int count = 0;
    items->GetCount(&count);
    EXPECT_EQ(s->SetSelectedIndex(count - 1), S_OK);
    EXPECT_EQ(s->SetSelectedIndex(count), E_INVALIDARG);
    EXPECT_EQ(s->SetSelectedIndex(-2), E_INVALIDARG);
    EXPECT_EQ(s->GetSelectedIndex(&selected), S_OK);
    EXPECT_EQ(selected, count - 1) << "a refused index changes nothing";
    // -1 is accepted as "nothing selected", while -2 is refused. It also clears the selection
    // before the steps on the list below.
    EXPECT_EQ(s->SetSelectedIndex(-1), S_OK);
  }
  EXPECT_EQ(page.Drive("select List 3"), "ERROR index 3 outside 0..2");
  EXPECT_EQ(page.Drive("select List 1"), "OK");
  XRPtr<IXRItemCollection> items;
  ASSERT_EQ(list->GetItems(&items), S_OK);
  XRPtr<IXRListBoxItem> extra;
  ASSERT_EQ(app->CreateObject(&extra), S_OK);
  // The selected item is y at index 1. With extra in front, the order is extra, x, y, z, so y is
  // at 2 and the index follows it.
  ASSERT_EQ(items->Insert(0, extra), S_OK);
  EXPECT_EQ(page.Drive("get List SelectedIndex"), "OK 2") << "the selected item keeps its selection";
  // This removes y itself. The selection becomes empty rather than passing to z, which takes over
  // index 2.
  ASSERT_EQ(items->RemoveAt(2), S_OK);
  EXPECT_EQ(page.Drive("get List SelectedIndex"), "OK -1") << "the selected item went";
  // A person picks from the list with a click.
  EXPECT_EQ(page.Drive("click @ListBoxItem[1]").rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("get List SelectedIndex"), "OK 1");
}

TEST_F(ObjectTest, HostsShowEndAndRefuseDestructionFromOtherThreads) {
  XRWindowCreateParams params = HostThread::Defaults();
  params.pTitle = L"Titled";
  HostThread page(app, L"<Grid " XR_NS L"/>", {}, params);
  ASSERT_EQ(page.created(), S_OK);
  HWND hwnd = nullptr;
  ASSERT_EQ(page.host()->GetContainerHWND(&hwnd), S_OK);
  wchar_t title[32] = L"";
  GetWindowText(hwnd, title, 32);
  EXPECT_STREQ(title, L"Titled");
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(page.host()->ShowWindow(), S_OK) << "returns at once from another thread";
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // The test's thread did not create the window, so the call is refused and the window must still
  // be there afterwards.
  EXPECT_EQ(page.host()->DestroyWindow(), XR_E_INVALID_THREAD_ACCESS);
  EXPECT_TRUE(IsWindow(hwnd));
  // The argument becomes the exit code, and the page has to be stopped before exitCode() is read.
  page.Stop(7);
  EXPECT_EQ(page.exitCode(), 7u) << "StartDialog answers the code EndDialog sent";

  // Destroyed once on its own thread, the second time is refused.
  HRESULT first = E_FAIL, second = E_FAIL, start = E_FAIL;
  // The host is created and destroyed on the same thread because destruction is refused elsewhere.
  // The join comes before the results are read, since the lambda writes them by reference.
  std::thread([&]() {
    XRXamlSource source;
    source.SetString(L"<Grid " XR_NS L"/>");
    XRPtr<IXRVisualHost> host;
    XRWindowCreateParams p = HostThread::Defaults();
    ASSERT_EQ(app->CreateHostFromXaml(&source, &p, &host), S_OK);
    first = host->DestroyWindow();
    // The host object lives on through its pointer after its window is gone, so later calls reach
    // it and get an invalid state, StartDialog included.
    second = host->DestroyWindow();
    UINT code = 0;
    start = host->StartDialog(&code);
  }).join();
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, XR_E_INVALID_STATE);
  EXPECT_EQ(start, XR_E_INVALID_STATE);
}

TEST_F(ObjectTest, ImageSourcesResolveByTheirForm) {
  // A null name gives the module of the running program, so the test's own resources are the ones
  // searched.
  ASSERT_EQ(app->AddResourceModule(GetModuleHandle(static_cast<LPCWSTR>(nullptr))), S_OK);
  std::filesystem::create_directories(root_ / "pics");
  // Stored with a capital B while one row asks for blue.png, which makes that row a test of the
  // case-blind lookup.
  std::filesystem::copy_file(std::string(HU_XAML_TEST_DATA) + "/blue_6x3.png", root_ / "pics/Blue.png");
  struct Row {
    const wchar_t* uri;
    bool resolves;
    // The expected pixel width also tells the pictures apart: Red is 4 wide and blue 6. A source
    // that leads nowhere has width 0.
    int width;
  } rows[] = {
      {L"/Images/Red.png", true, 4},      // type XAML_RESOURCE, the path upper-cased
      {L"blue_6x3.png", true, 6},         // a resource of any type, named as written
      {L"\\pics\\blue.png", true, 6},    // a device path (found whatever its case)
      {L"pics/Blue.png", true, 6},        // no such resource: a device path after all
      {L"/Images/None.png", false, 0},
      {L"\\pics", false, 0},            // a folder is no picture
  };
  for (const Row& r : rows) {
    XRPtr<IXRBitmapImage> bitmap;
    ASSERT_EQ(app->CreateObject(&bitmap), S_OK);
    EXPECT_EQ(bitmap->SetUriSource(r.uri), S_OK) << "an unresolved source is no failure by default";
    int width = -1;
    EXPECT_EQ(bitmap->GetPixelWidth(&width), S_OK);
    EXPECT_EQ(width, r.width) << Narrow(r.uri);
    XRPtr<IXRImage> image;
    ASSERT_EQ(app->CreateObject(&image), S_OK);
    // Without stretching, the actual width is the picture's own width and not that of the room
    // around it.
    ASSERT_EQ(image->SetStretch(XRStretch_None), S_OK);
    ASSERT_EQ(image->SetSource(bitmap), S_OK);
    float actual = -1;
    EXPECT_EQ(image->GetActualWidth(&actual), S_OK);
    EXPECT_EQ(actual, static_cast<float>(r.width)) << "an image takes its picture's size, 0 without one";
  }
  // Takes effect at the next SetUriSource although the app already exists. From here, a source
  // that cannot be found is a failure of the call itself.
  setenv("HEADUNIT_XAML_STRICT_IMAGES", "1", 1);
  XRPtr<IXRBitmapImage> strict;
  ASSERT_EQ(app->CreateObject(&strict), S_OK);
  EXPECT_EQ(strict->SetUriSource(L"/Images/None.png"), E_FAIL);
  EXPECT_EQ(strict->SetUriSource(L"/Images/Red.png"), S_OK);
  // The environment belongs to the whole process; left set, it would make missing pictures fail in
  // tests that run later.
  unsetenv("HEADUNIT_XAML_STRICT_IMAGES");
}

TEST_F(ObjectTest, TheDriverTypesAtTheCaretWithinMaxLength) {
  HostThread page(app, L"<StackPanel " XR_NS L"><TextBox x:Name=\"Box\" Text=\"abc\" MaxLength=\"6\"/>"
                       L"<PasswordBox x:Name=\"Pin\"/></StackPanel>");
  ASSERT_EQ(page.created(), S_OK);
  XRPtr<IXRTextBox> box = Find<IXRTextBox>(page.Root(), L"Box");
  // Puts the caret between a and b, so typing xy gives axybc and leaves the caret after the new
  // text, at 3.
  ASSERT_EQ(box->SetSelectionStart(1), S_OK);
  EXPECT_EQ(page.Drive("type Box xy"), "OK axybc");
  EXPECT_EQ(page.Drive("get Box SelectionStart"), "OK 3");
  // The text has 5 characters and may have 6, so only the 1 goes in, at the caret. The command
  // still answers OK, with the resulting text.
  EXPECT_EQ(page.Drive("type Box 12345"), "OK axy1bc") << "no further than MaxLength";
  // An offset past the end is no error; it is cut to the text's length, here 6.
  ASSERT_EQ(box->SetSelectionStart(99), S_OK);
  int caret = 0;
  EXPECT_EQ(box->GetSelectionStart(&caret), S_OK);
  EXPECT_EQ(caret, 6) << "the caret stays within the text";
  // For a password box the answer does not repeat the text, so the content is read back
  // separately.
  EXPECT_EQ(page.Drive("type Pin 4711"), "OK");
  EXPECT_EQ(page.Drive("get Pin Password"), "OK 4711");
  // Typing through the driver does not move the focus; only Focus or a click does in the steps
  // below.
  EXPECT_EQ(page.Drive("get Box focused"), "OK False");
  bool focused = false;
  EXPECT_EQ(box->Focus(&focused), S_OK);
  EXPECT_TRUE(focused);
  EXPECT_EQ(page.Drive("get Box focused"), "OK True");
  EXPECT_EQ(page.Drive("click Pin").rfind("OK", 0), 0u);
  EXPECT_EQ(page.Drive("get Pin focused"), "OK True") << "a press on a box gives it the focus";
  std::string hosts = hu::xaml::Command("hosts");
  // Compared only up to the thread number, which differs from run to run. The 1 shows that this
  // page is the only host listed.
  EXPECT_EQ(hosts.rfind("OK 1\nTestPage thread=", 0), 0u) << hosts;
}

}  // namespace
}  // namespace xr_test
