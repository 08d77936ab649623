// Duration texts and bars on a real page of the XAML runtime, and the
// named working-hours fields of a driver record.
#include <modules/duration_bar.h>
#include <modules/working_hours.h>

#include <platform/testing.h>
#include <platform/xamlruntime.h>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>

namespace {

// Checks the duration texts, the bar drawn on a live page and the slots of the working-hours
// record. The bar tests share a fixture that builds one page and binds a DurationBar to it; they
// call update and then read texts, widths and fills back from the elements themselves. The record
// test walks through the fields by number and checks that names, slots and accessors agree.
TEST(DurationText, FormatsSignedMinutes) {
  struct Row {
    int32_t minutes;
    const wchar_t* text;
  };
  // INT32_MIN stands for 2147483648 minutes, which is 35791394 hours and 8 minutes. The row for -1
  // shows that the sign survives when the hours are zero.
  const Row rows[] = {{0, L"00:00"},     {59, L"00:59"},     {75, L"01:15"},       {-75, L"-01:15"},
                      {-1, L"-00:01"},   {5999, L"99:59"},   {6000, L"100:00"},    {INT32_MIN, L"-35791394:08"}};
  for (const Row& r : rows) EXPECT_EQ(DurationText(r.minutes), r.text) << r.minutes;
}

TEST(DurationText, NeverWritesPastTheCapacity) {
  wchar_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  // The full text would be -100:00. A capacity of 5 leaves room for four characters and the zero,
  // and the mark at index 5 shows that nothing was written behind them.
  EXPECT_EQ(DurationText(-6000, buffer, 5), 0);
  EXPECT_EQ(std::wstring(buffer), L"-100");  // cut and terminated inside the 5 characters
  EXPECT_EQ(buffer[5], L'#');
  EXPECT_EQ(DurationText(75, buffer, 0), 0);
  EXPECT_EQ(buffer[0], L'-');  // capacity 0 writes nothing
}

// A 300-px bar row of a page hosted on the test's thread.
class BarTest : public ::testing::Test {
 protected:
  // The runtime has to be running before the application object is fetched, and the page must
  // exist before bind gets its host.
  void SetUp() override {
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_EQ(GetXRApplicationInstance(&app_), S_OK);
    // The texts start as "-" and the rectangles 7 pixels wide, values that make an untouched
    // element easy to tell from an updated one. pnlHidden has no width, for the test of a panel
    // without layout.
    XRXamlSource source;
    source.SetString(
        L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
        L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" Width=\"800\" Height=\"480\">"
        L"<StackPanel><TextBlock x:Name=\"txtHours\" Text=\"-\"/><TextBlock x:Name=\"txtRemain\" Text=\"-\"/>"
        L"<Grid x:Name=\"pnlBar\" Width=\"300\" HorizontalAlignment=\"Left\" Height=\"20\">"
        L"<Rectangle x:Name=\"rctGreen\" HorizontalAlignment=\"Left\" Width=\"7\"/>"
        L"<Rectangle x:Name=\"rctRed\" HorizontalAlignment=\"Right\" Width=\"7\"/></Grid>"
        L"<Grid x:Name=\"pnlHidden\" Width=\"0\"/></StackPanel></Grid>");
    XRWindowCreateParams params;
    params.Style = WS_POPUP;
    params.pTitle = L"BarPage";
    params.AllowsMultipleThreadAccess = true;
    ASSERT_EQ(app_->CreateHostFromXaml(&source, &params, &host_), S_OK);
    bar_.bind(app_, host_, L"txtHours", L"txtRemain", L"pnlBar", L"rctGreen", L"rctRed");
    // These put the start of the yellow range at 510 minutes.
    bar_.limit = 540;
    bar_.margin = 30;
  }
  // The window and both pointers go before the runtime is shut down, since they belong to it. The
  // host is tested because SetUp may have stopped before creating it.
  void TearDown() override {
    if (host_) host_->DestroyWindow();
    host_.Release();
    app_.Release();
    XamlRuntimeUninitialize();
  }

  // Reads the text from the page rather than from the bar. The string returned by GetText belongs
  // to the caller and is freed here.
  std::wstring Text(const wchar_t* name) {
    XRPtr<IXRFrameworkElement> root;
    host_->GetRootElement(&root);
    XRPtr<IXRTextBlock> block;
    root->FindName(name, &block);
    BSTR text = nullptr;
    block->GetText(&text);
    std::wstring out = text ? text : L"";
    SysFreeString(text);
    return out;
  }
  XRPtr<IXRRectangle> Rect(const wchar_t* name) {
    XRPtr<IXRFrameworkElement> root;
    host_->GetRootElement(&root);
    XRPtr<IXRRectangle> rect;
    root->FindName(name, &rect);
    return rect;
  }
  // Returns the width that was set on the rectangle. The start value of -1 cannot be mistaken for
  // a real width if the read fails.
  int Width(const wchar_t* name) {
    float width = -1;
    Rect(name)->GetWidth(&width);
    return static_cast<int>(width);
  }
  // Gives 0 when there is no fill or when it is not a solid colour.
  XRColor Fill(const wchar_t* name) {
    XRPtr<IXRBrush> brush;
    Rect(name)->GetFill(&brush);
    if (!brush) return 0;
    XRPtr<IXRSolidColorBrush> solid;
    brush->QueryInterface(IID_IXRSolidColorBrush, reinterpret_cast<void**>(&solid));
    XRColor colour = 0;
    if (solid) solid->GetColor(&colour);
    return colour;
  }

  hu::TempDeviceRoot root_;
  XRPtr<IXRApplication> app_;
  XRPtr<IXRVisualHost> host_;
  DurationBar bar_;
};

TEST_F(BarTest, NormalModeAgainstLimitAndMargin) {
  struct Row {
    bool reversed;
    int32_t value;
    const wchar_t* hours;
    const wchar_t* remaining;
    int green, red;
    XRColor greenFill;  // 0: not checked
  };
  // The green share is cut to whole pixels: 520 x 300 / 540 is 288.9 and gives 288. Past the limit
  // the bar is scaled to the value, so 6540 gives 540 x 300 / 6540 = 24 green and 276 red,
  // together the full 300.
  const Row rows[] = {
      {false, 300, L"05:00", L"04:00", 166, 0, kBarGreen},
      {false, 520, L"08:40", L"00:20", 288, 0, kBarYellow},
      {false, 600, L"10:00", L"-01:00", 270, 30, kBarYellow},  // red share of 60/600 rounded up
      {false, 541, L"09:01", L"-00:01", 299, 1, kBarYellow},   // any excess shows
      {false, 6540, L"99:99", L"-99:99", 24, 276, kBarYellow},
      {false, 0, L"00:00", L"09:00", 0, 0, 0},
      {true, 300, L"05:00", L"04:00", 166, 0, kBarRed},
      {true, 600, L"10:00", L"00:00", 300, 0, kBarGreen},
  };
  for (const Row& r : rows) {
    bar_.reversed = r.reversed;
    bar_.update(r.value, 0);
    EXPECT_EQ(bar_.value, r.value);
    EXPECT_EQ(Text(L"txtHours"), r.hours) << r.value;
    EXPECT_EQ(Text(L"txtRemain"), r.remaining) << r.value;
    EXPECT_EQ(Width(L"rctGreen"), r.green) << r.value;
    EXPECT_EQ(Width(L"rctRed"), r.red) << r.value;
    // For a value of 0 update returns before it sets a fill, so that row has no colour to compare.
    if (r.greenFill != 0) {
      EXPECT_EQ(Fill(L"rctGreen"), r.greenFill) << r.value;
    }
  }
  // The rows past the limit painted it, and the later rows only change its width.
  EXPECT_EQ(Fill(L"rctRed"), kBarRed);
}

TEST_F(BarTest, CountdownModeIsNeverNegativeAndFillsForALimitOfZero) {
  struct Row {
    int32_t limit, value;
    const wchar_t* remaining;
    int green, red;
  };
  // The margin is still 30 here. In the last row -40 lies below 0 - 30, so the branch that would
  // divide by the limit is taken and Share returns the full 300 pixels.
  const Row rows[] = {
      {540, 300, L"04:00", 0, 166},  // the red rectangle shows the share
      {540, 520, L"00:20", 288, 0},
      {540, 9000, L"00:00", 300, 0},
      {0, -40, L"00:40", 0, 300},  // below L - M with a limit of 0: full width, no division
  };
  for (const Row& r : rows) {
    bar_.limit = r.limit;
    // Any mode other than 0 selects the countdown.
    bar_.update(r.value, 1);
    EXPECT_EQ(Text(L"txtRemain"), r.remaining) << r.value;
    EXPECT_EQ(Width(L"rctGreen"), r.green) << r.value;
    EXPECT_EQ(Width(L"rctRed"), r.red) << r.value;
  }
}

TEST_F(BarTest, APanelOfWidthZeroChangesNothing) {
  DurationBar hidden;
  hidden.bind(app_, host_, L"txtHours", L"txtRemain", L"pnlHidden", L"rctGreen", L"rctRed");
  // A value unlike the 300 passed to update, so the check below can tell that update returned
  // before storing it.
  hidden.value = 12;
  hidden.update(300, 0);
  EXPECT_EQ(hidden.value, 12);
  EXPECT_EQ(Text(L"txtHours"), L"-");
  EXPECT_EQ(Width(L"rctGreen"), 7);
  // Missing elements are passed over.
  SetRectangleWidth(host_, L"nothing", 5);
  SetRectangleFill(L"txtHours", host_, app_, kBarRed);  // a text, not a rectangle
  setTextBlockForeground(L"nothing", host_, app_, kBarRed);
  // The preset has to survive, because a missing element leaves the width untouched while the call
  // still returns S_OK.
  int width = 42;
  EXPECT_EQ(GetElementWidth(host_, L"nothing", width), S_OK);
  EXPECT_EQ(width, 42);
}

TEST(WorkingHoursFields, EveryNameHasItsOwnSlotInsideTheRecord) {
  MMI::DriverInfo driver;
  std::set<const int*> slots;
  for (int k = 0; k < working_hours::kFieldCount; ++k) {
    const auto field = static_cast<working_hours::Field>(k);
    // Value returns a reference into the record, so its address can be compared with the record's
    // bounds.
    int& slot = working_hours::Value(driver, field);
    const auto* base = reinterpret_cast<const char*>(&driver);
    const auto* at = reinterpret_cast<const char*>(&slot);
    EXPECT_TRUE(at >= base && at + sizeof(int) <= base + sizeof(driver));
    // insert reports false for an address it already holds, which would mean that two names share
    // one slot.
    EXPECT_TRUE(slots.insert(&slot).second) << working_hours::FieldName(field);
    working_hours::Field found{};
    // Looking the name up again must lead back to the same field, so names are unique as well.
    ASSERT_TRUE(working_hours::FindField(working_hours::FieldName(field), found));
    EXPECT_EQ(found, field);
  }
  working_hours::dayDrive(driver) = 481;
  working_hours::shownBreakThreshold(driver) = 15;
  working_hours::extendedDrive(driver) = true;
  EXPECT_EQ(working_hours::Value(driver, working_hours::Field::dayDrive), 481);
  // The fields run on from one array into the next: the last field's index in hoursValuesB is its
  // number less kHoursValuesA. Reading 15 there shows that shownBreakThreshold is that last field.
  EXPECT_EQ(driver.hoursValuesB[working_hours::kFieldCount - 1 - MMI::DriverInfo::kHoursValuesA], 15);
  working_hours::Flag flag{};
  ASSERT_TRUE(working_hours::FindFlag("extendedDrive", flag));
  // Reads the flag through a const record, unlike the write above.
  EXPECT_TRUE(working_hours::Value(std::as_const(driver), flag));
  working_hours::Field none{};
  EXPECT_FALSE(working_hours::FindField("activity", none));  // a member of the record, not a slot
}

}  // namespace
