// Input and events with the host on its own thread: the hook first,
// bubbling mouse buttons, clicks, refusals, popups and z-order, the toggle
// family, Loaded.
#include "xaml_test_support.h"

namespace xr_test {
namespace {

// These tests drive a hosted page through text commands and compare the labels recorded in rec
// with an exact expected list. A test creates a HostThread, finds elements by name, attaches
// probes that write to rec, then calls Drive and reads rec.Labels(). Handlers run on the host's
// thread while the test body runs on its own, so a property set directly from the test needs
// page.Sync() before its events are checked. The recorder keeps its labels until Clear, and some
// checks rely on that to show that nothing was added.
class InputTest : public XamlTest {
 protected:
  template <class Args, class I>
  void Listen(I* element, HRESULT (I::*add)(IXRDelegate<Args>*), const std::string& label) {
    XRPtr<IXRDelegate<Args>> probe = MakeProbe<Args>(&rec, label);
    ASSERT_EQ((element->*add)(probe), S_OK);
  }
  template <class Q>
  XRPtr<Q> In(HostThread& page, const wchar_t* name) {
    return Find<Q>(page.Root(), name);
  }
  // A fixture member outlives the locals of a test body, so the probes on a page's thread can
  // write to it until that page is gone.
  Recorder rec;
};

// Sees every window message first; swallows mouse buttons when asked.
struct Hook {
  std::mutex lock;
  std::vector<UINT> seen;
  bool swallow = false;
  // Must be set before the window exists: Proc uses it without a null check on the first mouse
  // button.
  Recorder* rec = nullptr;
  // TRUE ends the message here with *result as its answer; FALSE lets it go on to the elements.
  // The user pointer is the pvUserParam given at creation.
  static BOOL Proc(void* user, HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
    auto* self = static_cast<Hook*>(user);
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
      // Recorded before swallow is looked at, so a swallowed button still leaves its hook label.
      // There is no sender because no element is involved yet.
      self->rec->Record(msg == WM_LBUTTONDOWN ? "hook down" : "hook up", nullptr);
      if (self->swallow) {
        *result = 0;
        return TRUE;
      }
    }
    return FALSE;
  }
};

// The expected coordinates come from these sizes. Label, 100x50, is centred in the 200x100 Wrap,
// so its middle is 100,50; Ok starts at x 300 and is 80x40, so its middle is 340,20. The Canvas
// lies over both but has no Background, so clicks pass through it, and a miss lands on Outer,
// which has one.
const wchar_t kPage[] =
    L"<Grid " XR_NS L" x:Name=\"Outer\" Background=\"Black\">"
    L"<Border x:Name=\"Wrap\" Background=\"Gray\" Width=\"200\" Height=\"100\" HorizontalAlignment=\"Left\""
    L"        VerticalAlignment=\"Top\">"
    L"  <TextBlock x:Name=\"Label\" Text=\"label\" Width=\"100\" Height=\"50\"/></Border>"
    L"<Button x:Name=\"Ok\" Content=\"OK\" Width=\"80\" Height=\"40\" Margin=\"300,0,0,0\" HorizontalAlignment=\"Left\""
    L"        VerticalAlignment=\"Top\"/>"
    L"<Canvas>"
    L"  <Border x:Name=\"Hidden\" Canvas.Top=\"200\" Width=\"20\" Height=\"20\" Background=\"Red\" Visibility=\"Collapsed\"/>"
    L"  <Button x:Name=\"Off\" Canvas.Top=\"200\" Canvas.Left=\"50\" Width=\"20\" Height=\"20\" IsEnabled=\"False\"/>"
    L"  <Border x:Name=\"Ghost\" Canvas.Top=\"200\" Canvas.Left=\"100\" Width=\"20\" Height=\"20\" Background=\"Red\""
    L"          IsHitTestVisible=\"False\"/>"
    L"  <Border x:Name=\"Clear\" Canvas.Top=\"200\" Canvas.Left=\"150\" Width=\"20\" Height=\"20\" Background=\"Red\" Opacity=\"0\"/>"
    L"  <Grid Canvas.Top=\"200\" Canvas.Left=\"200\" IsEnabled=\"False\">"
    L"    <Border x:Name=\"InOff\" Width=\"20\" Height=\"20\" Background=\"Red\"/></Grid>"
    L"  <Border x:Name=\"High\" Canvas.Top=\"300\" Canvas.ZIndex=\"2\" Width=\"40\" Height=\"40\" Background=\"Red\"/>"
    L"  <Border x:Name=\"Low\" Canvas.Top=\"300\" Canvas.Left=\"10\" Canvas.ZIndex=\"1\" Width=\"40\" Height=\"40\" Background=\"Blue\"/>"
    L"  <Button x:Name=\"Under\" Canvas.Top=\"400\" Width=\"60\" Height=\"30\"/>"
    L"  <Popup x:Name=\"Pop\" Canvas.Top=\"400\" IsOpen=\"False\">"
    L"    <Border x:Name=\"Cover\" Width=\"100\" Height=\"50\" Background=\"Green\"/></Popup>"
    L"</Canvas>"
    L"</Grid>";

TEST_F(InputTest, MouseButtonsBubbleOnTheHostsThreadAfterTheHook) {
  // Declared before the page, so it is destroyed after it; the window holds a raw pointer to it.
  Hook hook;
  hook.rec = &rec;
  XRWindowCreateParams params = HostThread::Defaults();
  params.pHookProc = &Hook::Proc;
  params.pvUserParam = &hook;
  HostThread page(app, kPage, {}, params);
  ASSERT_EQ(page.created(), S_OK);
  XRPtr<IXRUIElement> outer = In<IXRUIElement>(page, L"Outer");
  XRPtr<IXRUIElement> wrap = In<IXRUIElement>(page, L"Wrap");
  XRPtr<IXRUIElement> label = In<IXRUIElement>(page, L"Label");
  XRPtr<IXRButton> ok = In<IXRButton>(page, L"Ok");
  for (IXRUIElement* e : {label.Get(), wrap.Get(), outer.Get()}) {
    BSTR name = nullptr;
    e->GetName(&name);
    std::string n = Narrow(name);
    // Freed only after Narrow has made its own std::string; GetName hands the string over to the
    // caller.
    SysFreeString(name);
    Listen(e, &IXRUIElement::AddMouseLeftButtonDownEventHandler, "down " + n);
    Listen(e, &IXRUIElement::AddMouseLeftButtonUpEventHandler, "up " + n);
  }
  // The cast makes both arguments of Listen name IXRUIElement; with the IXRButton pointer,
  // deduction would find two different types for I.
  Listen(static_cast<IXRUIElement*>(ok.Get()), &IXRUIElement::AddMouseLeftButtonDownEventHandler, "down Ok");
  Listen(static_cast<IXRButtonBase*>(ok.Get()), &IXRButtonBase::AddClickEventHandler, "click Ok");

  EXPECT_EQ(page.Drive("click Label"), "OK clicked at 100,50");
  EXPECT_EQ(rec.Labels(), (std::vector<std::string>{"hook down", "down Label", "down Wrap", "down Outer", "hook up",
                                                   "up Label", "up Wrap", "up Outer"}));
  {
    // The loop reads calls directly, so it holds the lock the recorder shares with the host's
    // thread. The hook's entries are in the list too, so this also checks the thread Proc runs on.
    std::lock_guard<std::mutex> g(rec.lock);
    for (const Recorder::Call& c : rec.calls) {
      EXPECT_EQ(c.thread, page.threadId()) << c.label << " runs on the host's thread";
      if (c.label == "down Wrap") {
        EXPECT_EQ(c.sender, L"Wrap") << "the sender is the handler's element";
      }
    }
  }

  // The button ends the bubbling of Down and clicks on its release.
  rec.Clear();
  EXPECT_EQ(page.Drive("click Ok"), "OK clicked at 340,20");
  // Outer contains Ok and listens for both Down and Up, yet neither of its labels appears: the
  // button keeps the press and the release from its ancestors.
  EXPECT_EQ(rec.Labels(), (std::vector<std::string>{"hook down", "down Ok", "hook up", "click Ok"}));

  // Handled stops the bubbling at the element that set it.
  rec.Clear();
  // The flag belongs to the recorder, so every probe on it marks its event handled; the innermost
  // one, Label, is reached first and ends the route.
  rec.handle = true;
  EXPECT_EQ(page.Drive("click Label"), "OK clicked at 100,50");
  // Down and Up are separate routes: handling the press at Label does not keep the release from
  // being raised there.
  EXPECT_EQ(rec.Labels(), (std::vector<std::string>{"hook down", "down Label", "hook up", "up Label"}));
  rec.handle = false;

  // A hook that handles the button stops everything.
  rec.Clear();
  hook.swallow = true;
  // The answer is OK even though no element hears the click: it tells where the press was sent,
  // not what became of it.
  EXPECT_EQ(page.Drive("click Ok"), "OK clicked at 340,20");
  EXPECT_EQ(rec.Labels(), (std::vector<std::string>{"hook down", "hook up"}));
}

TEST_F(InputTest, ClicksAreRefusedWhereAPersonCouldNotClick) {
  HostThread page(app, kPage);
  ASSERT_EQ(page.created(), S_OK);
  struct Row {
    const char* target;
    const char* answer;
  } rows[] = {
      {"Hidden", "ERROR hit Grid \"Outer\""},  // collapsed
      {"Off", "ERROR hit Grid \"Outer\""},     // disabled
      {"Ghost", "ERROR hit Grid \"Outer\""},   // not hit-test visible
      {"InOff", "ERROR hit Grid \"Outer\""},   // inside a disabled panel
      {"Clear", "OK"},                          // opacity 0 is hit
      {"Low", "ERROR hit Border \"High\""},    // the higher ZIndex lies on top
      {"High", "OK"},
  };
  for (const Row& r : rows) {
    std::string answer = page.Drive(std::string("click ") + r.target);
    // rfind with position 0 can match only at the start, so this is a prefix test. A plain "OK"
    // row thus accepts any coordinates after it.
    EXPECT_EQ(answer.rfind(r.answer, 0), 0u) << r.target << ": " << answer;
  }
  // Low covers x 10 to 50 and High x 0 to 40, both from y 300 to 340. Low's middle, 30,320, is
  // under High, but 45,320 is Low alone.
  EXPECT_EQ(page.Drive("click Low 45,320"), "OK clicked at 45,320") << "where it is not covered";

  // An open popup over a button takes the click.
  EXPECT_EQ(page.Drive("click Under"), "OK clicked at 30,415");
  XRPtr<IXRPopup> pop = In<IXRPopup>(page, L"Pop");
  ASSERT_EQ(pop->SetIsOpen(true), S_OK);
  // Cover spans 0,400 to 100,450, so Under's middle at 30,415 is now beneath it. The same click
  // went through just before, while the popup was closed.
  std::string answer = page.Drive("click Under");
  EXPECT_EQ(answer.rfind("ERROR hit Border \"Cover\"", 0), 0u) << answer;
  EXPECT_EQ(page.Drive("click Cover"), "OK clicked at 50,425");
}

TEST_F(InputTest, LeaveRaisesMouseLeaveAndRemovedHandlersStaySilent) {
  HostThread page(app, kPage);
  ASSERT_EQ(page.created(), S_OK);
  XRPtr<IXRUIElement> wrap = In<IXRUIElement>(page, L"Wrap");
  XRPtr<IXRDelegate<XRMouseEventArgs>> leave = MakeProbe<XRMouseEventArgs>(&rec, "leave");
  ASSERT_EQ(wrap->AddMouseLeaveEventHandler(leave), S_OK);
  EXPECT_EQ(page.Drive("leave Wrap"), "OK");
  EXPECT_EQ(rec.Labels(), std::vector<std::string>{"leave"});

  XRPtr<IXRButton> ok = In<IXRButton>(page, L"Ok");
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> click = MakeProbe<XRMouseButtonEventArgs>(&rec, "click");
  ASSERT_EQ(ok->AddClickEventHandler(click), S_OK);
  ASSERT_EQ(ok->RemoveClickEventHandler(click), S_OK);
  // Handlers are matched by the delegate itself, and one removal uses up one registration, so a
  // second finds nothing.
  EXPECT_EQ(ok->RemoveClickEventHandler(click), E_FAIL) << "removed already";
  ASSERT_EQ(wrap->RemoveMouseLeaveEventHandler(leave), S_OK);
  EXPECT_EQ(page.Drive("click Ok"), "OK clicked at 340,20");
  EXPECT_EQ(page.Drive("leave Wrap"), "OK");
  // rec was not cleared since the first leave, so the single label shows that neither the later
  // leave nor the click reached a removed handler.
  EXPECT_EQ(rec.Labels(), std::vector<std::string>{"leave"});
}

// R1 and R2 share group G across different panels, while R3 sits beside R2 without a group until
// the test gives it one. P1 and P2 have no group name and share only their parent.
const wchar_t kToggles[] =
    L"<StackPanel " XR_NS L">"
    L"<ToggleButton x:Name=\"Toggle\" Height=\"20\"/>"
    L"<CheckBox x:Name=\"Check\" Height=\"20\"/>"
    L"<StackPanel><RadioButton x:Name=\"R1\" GroupName=\"G\" Height=\"20\"/></StackPanel>"
    L"<StackPanel><RadioButton x:Name=\"R2\" GroupName=\"G\" Height=\"20\"/>"
    L"  <RadioButton x:Name=\"R3\" Height=\"20\"/></StackPanel>"
    L"<StackPanel><RadioButton x:Name=\"P1\" Height=\"20\"/><RadioButton x:Name=\"P2\" Height=\"20\"/></StackPanel>"
    L"</StackPanel>";

// The rows run in order on one page and each starts from the state the last one left, so moving or
// dropping a row changes what later rows expect. For example, R3 can uncheck R2 only because the
// click on R2 and the group row came before.
TEST_F(InputTest, ToggleFamilyRaisesCheckedAndUncheckedByItsRules) {
  HostThread page(app, kToggles);
  ASSERT_EQ(page.created(), S_OK);
  for (const wchar_t* name : {L"Toggle", L"Check", L"R1", L"R2", L"R3", L"P1", L"P2"}) {
    XRPtr<IXRToggleButton> t = In<IXRToggleButton>(page, name);
    // The suffix tells the two events apart: "+" is Checked and "-" is Unchecked, so a switch from
    // R1 to R2 reads "R1-", "R2+".
    Listen(t.Get(), &IXRToggleButton::AddCheckedEventHandler, Narrow(name) + "+");
    Listen(t.Get(), &IXRToggleButton::AddUncheckedEventHandler, Narrow(name) + "-");
  }
  XRPtr<IXRToggleButton> check = In<IXRToggleButton>(page, L"Check");
  XRPtr<IXRRadioButton> r3 = In<IXRRadioButton>(page, L"R3");
  struct Row {
    const char* action;  // a driver command, or "code <name> <0|1>", "group R3 G"
    std::vector<std::string> events;
  } rows[] = {
      {"click Toggle", {"Toggle+"}},
      {"click Toggle", {"Toggle-"}},
      {"code Check 1", {"Check+"}},
      {"code Check 1", {}},  // unchanged: nothing
      {"code Check 0", {"Check-"}},
      {"click R1", {"R1+"}},
      {"click R1", {}},  // a checked radio button's second click
      {"click R2", {"R1-", "R2+"}},  // same group name, another parent: the other's Unchecked first
      {"group R3 G", {}},
      {"code R3 1", {"R2-", "R3+"}},  // a group name given in code
      {"click P1", {"P1+"}},
      {"click P2", {"P1-", "P2+"}},  // no group name: the parent's radio buttons
      {"set Check IsChecked True", {"Check+"}},
  };
  for (const Row& r : rows) {
    rec.Clear();
    std::string a = r.action;
    if (a.rfind("code ", 0) == 0) {
      // The 7 is the five characters of "code " plus the space and digit at the end. "code Check
      // 1" has 12 characters, so substr(5, 5) gives "Check", and a.back() gives the new state.
      XRPtr<IXRToggleButton> t = In<IXRToggleButton>(page, hu::Utf8ToWide(a.substr(5, a.size() - 7)).c_str());
      ASSERT_EQ(t->SetIsChecked(a.back() == '1'), S_OK);
      page.Sync();  // events run on the host's thread
    } else if (a.rfind("group ", 0) == 0) {
      // The name and group in the row's text are not parsed; this branch works on R3 and G
      // whatever the row says.
      ASSERT_EQ(r3->SetGroupName(L"G"), S_OK);
    } else {
      std::string answer = page.Drive(a);
      ASSERT_EQ(answer.rfind("OK", 0), 0u) << a << ": " << answer;
    }
    EXPECT_EQ(rec.Labels(), r.events) << a;
    std::lock_guard<std::mutex> g(rec.lock);
    for (const Recorder::Call& c : rec.calls) EXPECT_EQ(c.thread, page.threadId()) << a;
  }
  bool isChecked = true;
  EXPECT_EQ(check->GetIsChecked(&isChecked), S_OK);
  EXPECT_TRUE(isChecked);

  // Set silently from another thread: a handler removed before the change
  // and added again after it hears nothing, though the events run later.
  XRPtr<IXRToggleButton> toggle = In<IXRToggleButton>(page, L"Toggle");
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> quiet = MakeProbe<XRMouseButtonEventArgs>(&rec, "quiet");
  ASSERT_EQ(toggle->AddCheckedEventHandler(quiet), S_OK);
  rec.Clear();
  ASSERT_EQ(toggle->RemoveCheckedEventHandler(quiet), S_OK);
  // The second row left Toggle unchecked, so this is a real change. Who hears it is settled here,
  // at the change, and not when the events run.
  ASSERT_EQ(toggle->SetIsChecked(true), S_OK);
  ASSERT_EQ(toggle->AddCheckedEventHandler(quiet), S_OK);
  page.Sync();
  // The probe attached by Listen was there all along; its label shows the event was raised, so the
  // missing "quiet" is not for want of an event.
  EXPECT_EQ(rec.Labels(), std::vector<std::string>{"Toggle+"});
}

// Records Loaded with the sender's laid-out width.
struct LoadedProbe {
  Recorder* rec;
  // Grows by one with each call, in step with the recorder's entries. A value of -1 means the
  // sender gave no width.
  std::vector<float> widths;
  HRESULT OnLoaded(IXRDependencyObject* sender, XRRoutedEventArgs*) {
    XRPtr<IXRFrameworkElement> fe;
    float w = -1;
    if (SUCCEEDED(sender->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&fe)))) fe->GetActualWidth(&w);
    widths.push_back(w);
    rec->Record("loaded", sender);
    return S_OK;
  }
};

TEST_F(InputTest, LoadedIsRaisedOncePerEntryOnTheHostsThreadAfterLayout) {
  // The delegate is made from a pointer to this local, so it is declared before the page and
  // destroyed after it.
  LoadedProbe probe{&rec, {}};
  XRPtr<IXRDelegate<XRRoutedEventArgs>> onLoaded;
  ASSERT_EQ(CreateDelegate(&probe, &LoadedProbe::OnLoaded, &onLoaded), S_OK);
  // The callback gets the host during its creation, early enough to attach the handler before the
  // page's first Loaded.
  HostThread page(app, L"<StackPanel " XR_NS L"><Border x:Name=\"Early\" Height=\"10\"/></StackPanel>",
                  [&](IXRVisualHost* host) {
                    XRPtr<IXRFrameworkElement> root;
                    host->GetRootElement(&root);
                    XRPtr<IXRFrameworkElement> early;
                    ASSERT_EQ(root->FindName(L"Early", &early), S_OK);
                    ASSERT_EQ(early->AddLoadedEventHandler(onLoaded), S_OK);
                    EXPECT_TRUE(rec.Labels().empty()) << "not inside the creation";
                  });
  ASSERT_EQ(page.created(), S_OK);
  page.Sync();
  ASSERT_EQ(rec.Labels(), std::vector<std::string>{"loaded"});
  EXPECT_EQ(rec.calls[0].sender, L"Early");
  EXPECT_EQ(rec.calls[0].thread, page.threadId());
  // Early sets only its Height, so 800 is the width the stack gave it; the handler's starting
  // value of -1 would show a failed read.
  EXPECT_EQ(probe.widths[0], 800.0f) << "laid out before it is raised";

  // An element added later gets its own; one never attached gets none.
  XRPtr<IXRBorder> late, loose;
  ASSERT_EQ(app->CreateObject(&late), S_OK);
  ASSERT_EQ(app->CreateObject(&loose), S_OK);
  // The recorder identifies a sender by name, so an element made in code needs one for the check
  // below.
  late->SetName(L"Late");
  ASSERT_EQ(late->AddLoadedEventHandler(onLoaded), S_OK);
  // It shares the delegate with Late, so an event raised for the unattached element would show as
  // an extra "loaded".
  ASSERT_EQ(loose->AddLoadedEventHandler(onLoaded), S_OK);
  XRPtr<IXRStackPanel> panel;
  ASSERT_EQ(page.Root()->QueryInterface(IID_IXRStackPanel, reinterpret_cast<void**>(&panel)), S_OK);
  XRPtr<IXRUIElementCollection> children;
  ASSERT_EQ(panel->GetChildren(&children), S_OK);
  ASSERT_EQ(children->Add(late, nullptr), S_OK);
  page.Sync();
  // The list was not cleared: the first label is Early's and the second Late's, so adding Late did
  // not raise Early's event again.
  EXPECT_EQ(rec.Labels(), (std::vector<std::string>{"loaded", "loaded"}));
  EXPECT_EQ(rec.calls.back().sender, L"Late");
  EXPECT_EQ(rec.calls.back().thread, page.threadId());

  // Each entry raises it once more.
  ASSERT_EQ(children->Remove(late), S_OK);
  // Removed and added again with no Sync between, which still counts as one new entry, bringing
  // the total to three.
  ASSERT_EQ(children->Add(late, nullptr), S_OK);
  page.Sync();
  EXPECT_EQ(rec.Labels().size(), 3u);
}

}  // namespace
}  // namespace xr_test
