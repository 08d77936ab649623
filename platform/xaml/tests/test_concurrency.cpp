// Another thread changes the page while its host renders and the driver
// clicks: everything goes through the application's lock.
#include "xaml_test_support.h"

namespace xr_test {
namespace {

class ConcurrencyTest : public XamlTest {};

// A host busy beyond the driver's bound answers "no answer"; the verb runs
// once the host is free again, after its caller's thread has ended.
TEST_F(ConcurrencyTest, AVerbAnsweredTooLateRunsAfterItsCallerHasGone) {
  std::string late;
  HostThread page(app, L"<Grid " XR_NS L"><TextBlock x:Name=\"Text\" Text=\"late\"/></Grid>",
                  [&](IXRVisualHost*) {
                    std::thread caller([&] { late = hu::xaml::Command("get Text Text host=TestPage"); });
                    caller.join();
                  });
  ASSERT_EQ(page.created(), S_OK);
  EXPECT_EQ(late.rfind("ERROR", 0), 0u) << late;
  EXPECT_NE(late.find("no answer"), std::string::npos) << late;
  page.Sync();
  EXPECT_EQ(page.Drive("get Text Text"), "OK late");
}

TEST_F(ConcurrencyTest, ChangesFromAnotherThreadMeetRendersAndClicks) {
  // The button stays where it is while the rest of the stack changes.
  HostThread page(app, L"<Grid " XR_NS L" Background=\"Black\"><StackPanel x:Name=\"Stack\">"
                       L"<Button x:Name=\"Ok\" Content=\"OK\" Width=\"100\" Height=\"40\"/>"
                       L"<TextBlock x:Name=\"Text\" Foreground=\"White\" FontSize=\"20\"/></StackPanel></Grid>");
  ASSERT_EQ(page.created(), S_OK);
  XRPtr<IXRTextBlock> text = Find<IXRTextBlock>(page.Root(), L"Text");
  XRPtr<IXRStackPanel> stack = Find<IXRStackPanel>(page.Root(), L"Stack");
  Recorder rec;
  XRPtr<IXRButton> ok = Find<IXRButton>(page.Root(), L"Ok");
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> click = MakeProbe<XRMouseButtonEventArgs>(&rec, "click");
  ASSERT_EQ(ok->AddClickEventHandler(click), S_OK);

  std::atomic<bool> done{false};
  std::thread writer([&]() {
    XRPtr<IXRUIElementCollection> children;
    stack->GetChildren(&children);
    for (int i = 0; i < 10000; ++i) {
      text->SetText(std::to_wstring(i).c_str());
      text->SetVisibility(i % 2 ? XRVisibility_Collapsed : XRVisibility_Visible);
      XRPtr<IXRBorder> extra;
      app->CreateObject(&extra);
      extra->SetHeight(5);
      children->Add(extra, nullptr);
      if (i % 3 == 0) children->RemoveAt(2);
      if (i % 50 == 0) {
        int count = 0;
        children->GetCount(&count);
        while (count > 2) children->RemoveAt(--count);
      }
    }
    done = true;
  });
  std::string file = (root_ / "busy.png").string();
  int renders = 0, clicks = 0;
  while (!done) {
    EXPECT_EQ(hu::xaml::Render(page.host(), file), S_OK);
    ++renders;
    std::string answer = page.Drive("click Ok");
    if (answer.rfind("OK", 0) == 0) ++clicks;
    Sleep(5);  // leaves the writer room between pictures
  }
  writer.join();
  EXPECT_GT(renders, 0);
  EXPECT_EQ(page.Drive("get Text Text"), "OK 9999");
  EXPECT_EQ(static_cast<int>(rec.Labels().size()), clicks);
}

}  // namespace
}  // namespace xr_test
