// The message list placed by the module view into its panel "pnlList":
// rows inserted, removed and found, the selection and its highlight
// (which follows the highlighted row), the record handed back, the
// date-and-time text of a row and its wrapping.
#include "controls_fixture.h"

#include <panelcore/message_list.h>
#include <panelcore/settings_list.h>

#include <cairo.h>

#include <fstream>
#include <iterator>

namespace panelcoretest {
namespace {

using MMI::MessageListItem;

// Row backgrounds as the driver reports them. The highlight is recognised by this exact text, so a
// changed colour in the layout has to be changed here as well.
constexpr const char* kSelected = "#AF1E1E75";
constexpr const char* kUnselected = "#4F4040EC";

class MessageListTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before a list is placed into a page that may not exist.
    if (HasFatalFailure()) return;
    Place(L"pnlList", MMI::IID_IMessageList, L"messages", list_);
  }
  void TearDown() override {
    // The list is let go before the base class takes down the page that holds it.
    Drop(list_);
    ControlTest::TearDown();
  }

  HRESULT Do(const std::function<HRESULT(MMI::IMessageList*)>& operation) {
    // Starts as a failure, so an operation that did not run cannot pass for a success. The lambda
    // writes to this local, which relies on OnUi returning after the call has finished.
    HRESULT hr = E_FAIL;
    OnUi([&] { hr = operation(list_); });
    return hr;
  }
  HRESULT Insert(int index, const std::wstring& text, uintptr_t tag = 0, bool wrap = false) {
    // The record's fields are icon, text, time, tag and flag, in that order; the wrapping is no
    // part of the record and goes in beside it.
    return Do([&](MMI::IMessageList* list) { return list->insertItem(index, {L"", text, 0, tag, false}, wrap); });
  }
  int Selected() {
    // -2 is neither a row nor the list's "no selection" (-1), so a call that did not happen shows
    // up.
    int index = -2;
    OnUi([&] { index = list_->getSelectedIndex(); });
    return index;
  }

  static std::string Row(int index) { return "messages/List/#" + std::to_string(index); }
  static std::string Text(int index) { return Get(Row(index) + "/txtMessage", "Text"); }
  static std::string Background(int index) { return Get(Row(index) + "/LayoutRoot", "Background"); }
  static int Count() { return std::atoi(Get("messages/List", "Children").c_str()); }
  // A number as the driver writes it.
  static std::string ToText(double v) {
    // A stream writes six significant digits by default, so 1234.5678 becomes "1234.57". Expected
    // numbers are put through the same rounding before they are compared as text.
    std::ostringstream out;
    out << v;
    return out.str();
  }

  // Texts of all rows, and which row is highlighted ("*").
  static std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    // The star comes from the row's colour and not from getSelectedIndex, so comparing Rows() with
    // Selected() shows whether highlight and index agree.
    for (int i = 0; i < Count(); ++i) rows.push_back(Text(i) + (Background(i) == kSelected ? "*" : ""));
    return rows;
  }

  // A row's date-and-time text.
  std::wstring DateTime(int index) {
    std::wstring text;
    // Goes down through the interfaces: the list's own element, its panel "List", the child at the
    // index, and in that row the block "txtDateTime".
    OnUi([&] {
      XRPtr<IXRFrameworkElement> self, rows, row;
      XRPtr<IXRUIElementCollection> children;
      XRPtr<IXRTextBlock> block;
      BSTR value = nullptr;
      list_->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&self));
      XRPtr<IXRStackPanel> stack;
      self->FindName(L"List", &stack);
      stack->GetChildren(&children);
      children->GetItem(index, &row);
      row->FindName(L"txtDateTime", &block);
      block->GetText(&value);
      text = Take(value);
    });
    return text;
  }

  XRPtr<MMI::IMessageList> list_;
};

TEST_F(MessageListTest, TheFirstRowBecomesSelectedAndHighlighted) {
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Insert(0, L"one"), 0);
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Insert(1, L"two"), 0);
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Background(0), kSelected);
  EXPECT_EQ(Background(1), kUnselected);
}

// -3 is taken as the front and 99 as the end. The rows grow from b to a b, a b c and a b c d; b
// was the first one in, so it keeps the highlight although it now stands at 1.
TEST_F(MessageListTest, AnInsertPositionIsLimitedToTheRows) {
  EXPECT_EQ(Insert(0, L"b"), 0);
  EXPECT_EQ(Insert(-3, L"a"), 0);
  EXPECT_EQ(Insert(99, L"c"), 0);
  EXPECT_EQ(Do([](MMI::IMessageList* list) { return list->addItem({L"", L"d", 0, 0, false}, false); }), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b*", "c", "d"}));
  int count = 0;
  OnUi([&] { count = list_->getCount(); });
  EXPECT_EQ(count, 4);
}

TEST_F(MessageListTest, TheSelectionFollowsTheHighlightedRow) {
  Insert(0, L"a");
  Insert(1, L"b");
  Insert(2, L"c");
  EXPECT_EQ(Do([](MMI::IMessageList* list) { return list->selectNext(2); }), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c*"}));
  // The steps run on one list, and each starts from the rows the step before it left, so they
  // cannot be reordered. An insert or removal in front of the selected row shifts the index by one
  // (2 to 3, then 3 to 2), one behind it changes nothing. Removing the selected row selects row 0
  // and not a neighbour, and position -1 removes the first row.
  struct Row {
    const char* step;
    std::function<HRESULT(MMI::IMessageList*)> call;
    int selected;
    std::vector<std::string> rows;
  } rows[] = {
      {"insert before", [](MMI::IMessageList* l) { return l->insertItem(0, {L"", L"z", 0, 0, false}, false); }, 3,
       {"z", "a", "b", "c*"}},
      {"insert after", [](MMI::IMessageList* l) { return l->addItem({L"", L"y", 0, 0, false}, false); }, 3,
       {"z", "a", "b", "c*", "y"}},
      {"remove before", [](MMI::IMessageList* l) { return l->removeItemAt(1); }, 2, {"z", "b", "c*", "y"}},
      {"remove after", [](MMI::IMessageList* l) { return l->removeItemAt(3); }, 2, {"z", "b", "c*"}},
      {"remove the selected", [](MMI::IMessageList* l) { return l->removeItemAt(2); }, 0, {"z*", "b"}},
      {"remove the first", [](MMI::IMessageList* l) { return l->removeItemAt(-1); }, 0, {"b*"}},
      {"remove the only", [](MMI::IMessageList* l) { return l->removeItemAt(0); }, -1, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Do(row.call), 0) << row.step;
    EXPECT_EQ(Selected(), row.selected) << row.step;
    EXPECT_EQ(Rows(), row.rows) << row.step;
  }
  MessageListItem selected;
  // The list has just been emptied step by step; the next row must be selected again as in a new
  // list.
  Insert(0, L"only");
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->getSelectedItem(selected); }), 0);
  EXPECT_EQ(selected.text, L"only");
}

TEST_F(MessageListTest, RowsAreFoundByAllTheirValues) {
  // The two addresses serve as tags that are sure to differ, so rows with the same text can be
  // told apart.
  int first = 1, second = 2;
  const auto tagOf = [](int* p) { return reinterpret_cast<uintptr_t>(p); };
  Insert(0, L"same", tagOf(&first));
  Insert(1, L"same", tagOf(&second));
  Insert(2, L"other");
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->removeItem({L"", L"same", 0, tagOf(&second), false}); }), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"same*", "other"}));
  MessageListItem kept;
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->getSelectedItem(kept); }), 0);
  EXPECT_EQ(reinterpret_cast<int*>(kept.tag), &first);
  // The row with this tag is gone. The remaining "same" row differs in its tag alone, and that is
  // enough for no match: the answer is 1 and nothing is removed.
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->removeItem({L"", L"same", 0, tagOf(&second), false}); }), 1);
  // Text, time and tag match the row "other"; the flag differs.
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->removeItem({L"", L"other", 0, 0, true}); }), 1);
  // Two rows are left, so 2 lies just past the end. A position that is too high is refused, unlike
  // a negative one, which removes the first row.
  EXPECT_EQ(Do([](MMI::IMessageList* l) { return l->removeItemAt(2); }), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"same*", "other"}));
}

TEST_F(MessageListTest, AnEmptyListRefusesWhatNeedsASelection) {
  // Filled with values that are not defaults, so that a refused getSelectedItem can be seen to
  // leave the caller's record alone.
  MessageListItem record{L"\\keep.png", L"keep", 5, 6, true};
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->getSelectedItem(record); }), 1);
  EXPECT_EQ(record.text, L"keep");
  EXPECT_EQ(record.tag, 6u);
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->updateSelectedItem({L"", L"new", 0, 0, false}); }), 1);
  // Moving the selection in an empty list is no error, but it selects nothing; reading, updating
  // and removing answer 1 instead.
  EXPECT_EQ(Do([](MMI::IMessageList* l) { return l->selectNext(1); }), 0);
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Do([](MMI::IMessageList* l) { return l->removeItemAt(0); }), 1);
  EXPECT_EQ(Do([](MMI::IMessageList* l) { return l->reserved(); }), 0);
  Insert(0, L"a");
  EXPECT_EQ(Do([](MMI::IMessageList* l) { return l->clear(); }), 0);
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Count(), 0);
}

TEST_F(MessageListTest, TheSelectionMovesWithinTheRows) {
  for (int i = 0; i < 4; ++i) Insert(i, std::to_wstring(i));
  // The calls build on one another: from 0 to 1, 3, 2, 0, 0 and 3. Steps that are too long stop at
  // the first or last row, up to the largest int.
  struct Row {
    std::function<HRESULT(MMI::IMessageList*)> call;
    int selected;
  } rows[] = {{[](MMI::IMessageList* l) { return l->selectNext(1); }, 1},
              {[](MMI::IMessageList* l) { return l->selectNext(99); }, 3},
              {[](MMI::IMessageList* l) { return l->selectPrevious(1); }, 2},
              {[](MMI::IMessageList* l) { return l->selectPrevious(99); }, 0},
              {[](MMI::IMessageList* l) { return l->selectPrevious(0x7FFFFFFF); }, 0},
              {[](MMI::IMessageList* l) { return l->selectNext(0x7FFFFFFF); }, 3}};
  for (const Row& row : rows) {
    EXPECT_EQ(Do(row.call), 0);
    EXPECT_EQ(Selected(), row.selected);
    EXPECT_EQ(Background(row.selected), kSelected);
  }
}

TEST_F(MessageListTest, ThePressedRowBecomesSelected) {
  for (int i = 0; i < 3; ++i) Insert(i, L"row" + std::to_wstring(i));
  // The click goes to the text inside the row, so the press has to reach the row from its child.
  ASSERT_TRUE(Ok(Driver("click " + Row(2) + "/txtMessage")));
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"row0", "row1", "row2*"}));
}

TEST_F(MessageListTest, TheSelectedRowTakesAndGivesBackAWholeRecord) {
  int record = 0;
  Insert(0, L"old", 0, true);
  // The icon starts with a backslash because it is appended to the image folder as it stands,
  // which the Source check below relies on.
  const MessageListItem update{L"\\kbOK.png", L"new text", model_->getTicks(0, 0, 8, 1, 2, 2013),
                               reinterpret_cast<uintptr_t>(&record), true};
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->updateSelectedItem(update); }), 0);
  MessageListItem read;
  EXPECT_EQ(Do([&](MMI::IMessageList* l) { return l->getSelectedItem(read); }), 0);
  EXPECT_EQ(read.icon, update.icon);
  EXPECT_EQ(read.text, update.text);
  EXPECT_EQ(read.time, update.time);
  EXPECT_EQ(reinterpret_cast<int*>(read.tag), &record);
  EXPECT_TRUE(read.flag);
  EXPECT_EQ(Get(Row(0) + "/pbIcon", "Source"), hu::WideToUtf8(Images()) + "\\kbOK.png");
  EXPECT_EQ(Get(Row(0) + "/txtMessage", "TextWrapping"), "Wrap");  // kept from the insert
}

TEST_F(MessageListTest, ARowsWrappingFollowsItsInsert) {
  Insert(0, L"wrapped", 0, true);
  Insert(1, L"single", 0, false);
  EXPECT_EQ(Get(Row(0) + "/txtMessage", "TextWrapping"), "Wrap");
  EXPECT_EQ(Get(Row(1) + "/txtMessage", "TextWrapping"), "NoWrap");
}

TEST_F(MessageListTest, TheDateStandsOverTheTime) {
  // After the first argument come minute, hour, day, month and year: 22:30 on 12 December 2012.
  const uint64_t t = model_->getTicks(0, 30, 22, 12, 12, 2012);
  // The default has to come first, because a format saved by one pass stays in the settings for
  // those after it. A blank at the end of the date format gives way to the line break, so
  // "dd-MM-yy " shows "12-12-12" and then the time. With a blank in front there is no break, and
  // "12-12" runs into "22:30".
  struct Row {
    const wchar_t* dateFormat;  // null: the settings' default
    std::wstring shown;
  } rows[] = {
      {nullptr, L"12-12\r\n22:30"},            // "dd-MM" and "HH:mm": broken after the date
      {L"dd-MM-yy ", L"12-12-12\r\n22:30"},    // as the head unit sets it
      {L" dd-MM", L" 12-1222:30"},             // a leading blank stays, and no break
  };
  int index = 0;
  for (const Row& row : rows) {
    // The format is saved before the row is added, and the new row is the one read, so the test
    // makes no claim about rows already shown.
    if (row.dateFormat) {
      MMI::SettingsList settings(false);
      settings.setDateFormat(row.dateFormat);
      model_->saveSettings(&settings);
    }
    Do([&](MMI::IMessageList* l) { return l->addItem({L"", L"x", t, 0, false}, false); });
    EXPECT_EQ(DateTime(index++), row.shown);
  }
}

// The colour (0xRRGGBB) of one pixel of a PNG; -1 when it cannot be read.
long PixelAt(const std::filesystem::path& png, double x, double y) {
  // Cairo answers a surface in an error state and not null when the file cannot be read, so the
  // status is asked first and the surface is destroyed either way.
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.string().c_str());
  // A masked colour is between 0 and 0xFFFFFF, so -1 cannot be mistaken for one.
  long rgb = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    // The stride is the length of a row in bytes and may exceed four times the width. The caller
    // picks a point inside the picture.
    const unsigned char* row = cairo_image_surface_get_data(s) + static_cast<int>(y) * cairo_image_surface_get_stride(s);
    rgb = reinterpret_cast<const uint32_t*>(row)[static_cast<int>(x)] & 0xFFFFFF;
  }
  cairo_surface_destroy(s);
  return rgb;
}

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(MessageListTest, TwentyRowsScrollByTheBarOfTheLayoutsStyles) {
  // The test page's panel is 500 wide, and so is the list here: nothing
  // of the page lies over its bar.
  OnUi([&] {
    XRPtr<IXRFrameworkElement> self;
    ASSERT_EQ(list_->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&self)), S_OK);
    self->SetWidth(500);
  });
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Insert(i, L"Message " + std::to_wstring(i)), 0);
  const std::string bar = "messages/scroll/VerticalScrollBar";
  // A box is left, top, width and height, so [0] + [2] is the right edge and [1] + [3] the lower
  // one.
  const std::vector<double> viewer = Box("messages/scroll"), strip = Box(bar);
  ASSERT_EQ(viewer.size(), 4u);
  ASSERT_EQ(strip.size(), 4u);
  EXPECT_EQ(strip[2], 32) << "the vertical bar is 32 wide";
  EXPECT_EQ(strip[0] + strip[2], viewer[0] + viewer[2]) << "at the viewer's right edge";
  EXPECT_EQ(strip[3], viewer[3]);
  // Rows of 54 (50 and their margins) in the viewport inside the padding.
  const double viewport = viewer[3] - 8;
  EXPECT_EQ(Get(bar, "ViewportSize"), ToText(viewport));
  // The range is the height of the rows less what is visible: 20 rows of 54 make 1080, and a
  // viewport of 400 would leave 680 to scroll.
  EXPECT_EQ(Get(bar, "Maximum"), ToText(20 * 54 - viewport));
  const std::vector<double> up = Box(bar + "/VerticalSmallDecrease"), thumb = Box(bar + "/VerticalThumb");
  ASSERT_EQ(up.size(), 4u);
  ASSERT_EQ(thumb.size(), 4u);
  EXPECT_EQ(up[3], 32) << "arrows 32 high";
  // The track is the bar without its two arrows of 32, hence 64. With a viewer 408 high and a
  // viewport of 400 the thumb would be 344 x 400 / 1080, about 127.4.
  EXPECT_NEAR(thumb[3], (viewer[3] - 64) * viewport / (20 * 54), 1e-6) << "thumb = track x viewport / extent";

  const std::filesystem::path pictures(PANELCORE_PICTURES);
  std::filesystem::create_directories(pictures);
  const std::filesystem::path before = pictures / "message_list_top.png", after = pictures / "message_list_end.png";
  ASSERT_EQ(hu::xaml::Render(view()->Host(), before), S_OK);
  EXPECT_EQ(PixelAt(before, up[0] + 4, up[1] + 4), 0x30308F) << "the arrow's face";
  // 16 is the middle of the bar, which is 32 wide.
  EXPECT_EQ(PixelAt(before, thumb[0] + 16, thumb[1] + thumb[3] / 2), 0x8399A9) << "the thumb";
  EXPECT_EQ(PixelAt(before, thumb[0] + 16, thumb[1] + thumb[3] + 20), 0x181860) << "the track below it";
  // Read before the drag, as the position the scrolled rows are measured against.
  const double firstRow = Box(Row(0))[1];

  // The thumb dragged to the end: the later rows come up.
  ASSERT_TRUE(Ok(Driver("drag " + bar + "/VerticalThumb 0 400")));
  // However far the drag of 400 would carry the thumb, the value has to end at the bar's Maximum.
  EXPECT_EQ(Get(bar, "Value"), ToText(20 * 54 - viewport));
  EXPECT_EQ(Box(Row(0))[1], firstRow - (20 * 54 - viewport)) << "the rows moved up by the range";
  const std::vector<double> last = Box(Row(19));
  EXPECT_LE(last[1] + last[3], viewer[1] + viewer[3]) << "the last row shows";
  ASSERT_EQ(hu::xaml::Render(view()->Host(), after), S_OK);
  EXPECT_NE(Bytes(before), Bytes(after));
  const std::vector<double> moved = Box(bar + "/VerticalThumb");
  EXPECT_EQ(PixelAt(after, moved[0] + 16, moved[1] + moved[3] / 2), 0x8399A9) << "the thumb at the end";
  // Sampled where the middle of the thumb was at the top, so the thumb must have left that point
  // and the track been painted again.
  EXPECT_EQ(PixelAt(after, thumb[0] + 16, thumb[1] + thumb[3] / 2), 0x181860) << "the track where it was";
}

TEST_F(MessageListTest, ARowMadeAloneAnswersItsDefaults) {
  OnUi([&] {
    XRPtr<MMI::IMessageItem> row;
    ASSERT_EQ(app_->CreateObject(MMI::IID_IMessageItem, &row), S_OK);
    // The variables start with values that are not the defaults, so a getter that answers S_OK
    // without writing is noticed.
    uint64_t time = 7;
    uintptr_t tag = 7;
    bool flag = true;
    std::wstring text = L"x";
    EXPECT_EQ(row->getTime(time), S_OK);
    EXPECT_EQ(row->getTag(tag), S_OK);
    EXPECT_EQ(row->getFlag(flag), S_OK);
    EXPECT_EQ(row->getText(text), S_OK);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(tag, 0u);
    EXPECT_FALSE(flag);
    EXPECT_EQ(text, L"");
    EXPECT_EQ(row->showSelected(), S_OK);
    EXPECT_EQ(row->QueryInterface(MMI::IID_IMessageItem, nullptr), E_POINTER);
    void* other = nullptr;
    // A foreign interface is refused with E_FAIL and not with E_NOINTERFACE, for the row as for
    // the list; a null target is E_POINTER.
    EXPECT_EQ(row->QueryInterface(MMI::IID_IMessageList, &other), E_FAIL);
    EXPECT_EQ(list_->QueryInterface(MMI::IID_IMessageItem, &other), E_FAIL);
  });
}

}  // namespace
}  // namespace panelcoretest
