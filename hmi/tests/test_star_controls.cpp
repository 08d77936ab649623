// The star bar of the summary pages on the XAML runtime, hosted in a page
// on a UI thread: the stars' visual states and the percentage text that
// SetRating gives, read back from the elements of the star documents.
#include <gtest/gtest.h>
#include <hmi/star_controls.h>
#include <platform/debug.h>
#include <platform/xamlruntime.h>

#include <string>
#include <vector>

#include "hmi_test_support.h"

namespace {

class StarBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const BOOL runtime = XamlRuntimeInitialize();
    static const bool registered = SUCCEEDED(C_StarControl::Register()) && SUCCEEDED(C_StarBarControl::Register());
    ASSERT_TRUE(runtime);
    ASSERT_TRUE(registered);
    ui_.Run([this] {
      XRPtr<IXRApplication> application;
      ASSERT_TRUE(SUCCEEDED(GetXRApplicationInstance(&application)));
      // The texts and sizes of the English language document.
      XRXamlSource language;
      language.SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML_SHELL", 1001);
      ASSERT_TRUE(SUCCEEDED(application->LoadResourceDictionary(&language)));
      XRXamlSource page;
      page.SetString(
          L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
          L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" xmlns:c=\"clr-namespace:TrumoTQV.Controls\" "
          L"Width=\"800\" Height=\"480\"><c:StarBarControl x:Name=\"Bar\"/></Grid>");
      XRWindowCreateParams params;
      params.pTitle = L"StarBarHost";
      ASSERT_TRUE(SUCCEEDED(application->CreateHostFromXaml(&page, &params, &host_)));
      host_->ShowWindow();
      XRPtr<IXRFrameworkElement> root;
      host_->GetRootElement(&root);
      ASSERT_TRUE(SUCCEEDED(root->FindName(L"Bar", &element_)));
      bar_ = C_StarBarControl::From(element_);
      ASSERT_NE(bar_, nullptr);
      bar_->OnLoaded(nullptr);
    });
  }
  void TearDown() override {
    ui_.Run([this] {
      element_.Release();
      if (host_) host_->DestroyWindow();
      host_.Release();
    });
  }

  static bool Visible(IXRDependencyObject* star, const WCHAR* grid) {
    XRPtr<IXRUIElement> element;
    XRVisibility visibility = XRVisibility_Collapsed;
    if (SUCCEEDED(star->FindName(grid, &element))) element->GetVisibility(&visibility);
    return visibility == XRVisibility_Visible;
  }
  // What each star shows ('F' full, 'H' half, 'E' empty, '?' a mix), and the text.
  std::pair<std::string, std::wstring> Shown() {
    std::pair<std::string, std::wstring> shown;
    ui_.Run([&] {
      for (int i = 0; i < 5; ++i) {
        XRPtr<IXRDependencyObject> star;
        element_->FindName((L"TQV_Star" + std::to_wstring(i)).c_str(), &star);
        const bool empty = Visible(star, L"TQV_StarEmpty");
        const bool half = Visible(star, L"TQV_StarHalfGrid");
        const bool full = Visible(star, L"TQV_StarTotalGrid");
        shown.first += full && !half ? 'F' : half && !full && !empty ? 'H' : empty && !half && !full ? 'E' : '?';
      }
      XRPtr<IXRTextBlock> text;
      BSTR value = nullptr;
      element_->FindName(L"TQV_TextPercent", &text);
      text->GetText(&value);
      shown.second = value != nullptr ? value : L"";
      SysFreeString(value);
    });
    return shown;
  }

  hmitest::UiThread ui_;
  XRPtr<IXRVisualHost> host_;
  XRPtr<IXRDependencyObject> element_;  // keeps the bar
  C_StarBarControl* bar_ = nullptr;
};

TEST_F(StarBarTest, RatingsInHalfStarsAndPercentages) {
  EXPECT_EQ(Shown(), std::make_pair(std::string("EEEEE"), std::wstring())) << "as the documents show them";
  struct Case {
    DWORD halfStars;
    LONG percent;
    const char* stars;
    const wchar_t* text;
  } cases[] = {
      {7, 85, "FFFHE", L"85 %"},   {10, 100, "FFFFF", L"100 %"}, {1, 0, "HEEEE", L"0 %"},
      {0, 50, "EEEEE", L"50 %"},   {11, 50, "EEEEE", L"50 %"},   {4, -1, "FFEEE", L""},
      {4, 101, "FFEEE", L"--"},    {4, -2, "FFEEE", L"--"},      {9, 60, "FFFFH", L"60 %"},
  };
  for (const Case& c : cases) {
    ui_.Run([&] { EXPECT_EQ(bar_->SetRating(c.halfStars, c.percent), 0u); });
    EXPECT_EQ(Shown(), std::make_pair(std::string(c.stars), std::wstring(c.text))) << c.halfStars << "/" << c.percent;
  }
}

TEST_F(StarBarTest, AStarStateOutOfRangeShowsTheStarEmptyAndBreaks) {
  ui_.Run([&] { bar_->SetRating(10, 100); });
  const unsigned breaks = hu::DebugBreakCount();
  ui_.Run([&] {
    XRPtr<IXRDependencyObject> star;
    element_->FindName(L"TQV_Star2", &star);
    C_StarControl::From(star)->SetStarState(3);
  });
  EXPECT_EQ(hu::DebugBreakCount(), breaks + 1);
  EXPECT_EQ(Shown().first, "FFEFF");
}

}  // namespace
