// The button list placed by the module view into its panel "pnlView":
// pages, cells and tags of a build, paging on, presses handed to the
// module's handler, the layout size taken from the element interface, and
// the library's control registrations.
#include "controls_fixture.h"

#include <panelcore/button_list.h>

namespace panelcoretest {
namespace {

using MMI::ButtonListItem;

// What the module's click handler received.
struct Presses {
  // One record for each press, in the order the presses arrived.
  std::vector<ButtonListItem> items;
  // The context is the pointer given to setClickHandler and must be a Presses that is still alive.
  // The record arrives by value, so it can be moved into the list.
  static HRESULT Handler(void* context, ButtonListItem item) {
    static_cast<Presses*>(context)->items.push_back(std::move(item));
    return S_OK;
  }
};

class ButtonListTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function. Without this check the list
    // would be placed on a page that may not have come up.
    if (HasFatalFailure()) return;
    Place(L"pnlView", MMI::IID_IButtonList, L"buttons", list_);
  }
  void TearDown() override {
    // The list is given up before the base fixture takes its surroundings down.
    Drop(list_);
    ControlTest::TearDown();
  }

  // Makes plain records captioned C0, C1 and so on, so a caption tells which item landed in a
  // cell.
  HRESULT Build(int count, int columns, int rows) {
    std::vector<ButtonListItem> items;
    for (int i = 0; i < count; ++i) items.push_back({L"C" + std::to_wstring(i), L"", L"", L"", 0});
    return Build(items, columns, rows);
  }
  HRESULT Build(const std::vector<ButtonListItem>& items, int columns, int rows) {
    // Starts as a failure, so a call that never ran cannot pass for a success.
    HRESULT hr = E_FAIL;
    OnUi([&] { hr = list_->setButtons(items, columns, rows); });
    return hr;
  }

  // Driver path of a cell: page, row, column.
  static std::string Cell(int page, int row, int column) {
    // The indices count from 0: Cell(1, 0, 2) gives "buttons/List/#1/#0/#2", the third cell in the
    // first row of the second page.
    return "buttons/List/#" + std::to_string(page) + "/#" + std::to_string(row) + "/#" + std::to_string(column);
  }
  // An answer that is not a number also gives 0, so a count of 0 alone does not prove that the
  // element exists.
  static int Count(const std::string& path) { return std::atoi(Get(path, "Children").c_str()); }

  XRPtr<MMI::IButtonList> list_;
};

TEST_F(ButtonListTest, TheLibrarysControlsAreRegisteredInTheirOrder) {
  std::istringstream answer(Driver("controls"));
  std::string line;
  std::getline(answer, line);
  EXPECT_EQ(line, "OK 4");
  std::vector<std::string> names;
  while (std::getline(answer, line)) {
    std::istringstream parts(line);
    std::string id, name, xmlns, module;
    parts >> id >> name >> xmlns >> module;
    names.push_back(id + " " + name + " " + xmlns);
    // The module is only searched for the library's name and stays out of the compared text; the
    // stream reads it up to the first space.
    EXPECT_NE(module.find("Panelcore"), std::string::npos) << line;
  }
  // Compared as an ordered list, so a change in the order of registration fails as well.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "{A22498F0-DBFA-48D3-AB3B-696EB78417AD} MessageItem clr-namespace:MessageItemNamespace",
                       "{9BB4F997-204F-46CB-81DD-27C3AC7084C8} MessageList clr-namespace:MessageListNamespace",
                       "{0E250FA0-1256-464C-8AE7-FA49673EF2DB} Topbar clr-namespace:TopbarNamespace",
                       "{F2F05068-D818-496D-8E09-B5A30AA1397C} ButtonList clr-namespace:ButtonListNamespace"}));
}

TEST_F(ButtonListTest, ItemsBeyondOnePageGetANextPageButtonOnEveryPage) {
  // A page of 5 by 2 has 10 cells, too few for 11 items. Each page therefore gives its last cell
  // to the page button and has room for 9 items: 0 to 8 on the first page, 9 and 10 on the second.
  ASSERT_EQ(Build(11, 5, 2), S_OK);
  ASSERT_EQ(Count("buttons/List"), 2);
  EXPECT_EQ(Get("buttons/List/#0", "Visibility"), "Visible");
  EXPECT_EQ(Get("buttons/List/#1", "Visibility"), "Collapsed");
  // Page 1: items 1 to 9 row by row, the page button last.
  for (int i = 0; i < 9; ++i) {
    // Item 7, for example, belongs in row 7 / 5 = 1 and column 7 % 5 = 2.
    const std::string cell = Cell(0, i / 5, i % 5);
    EXPECT_EQ(Get(cell + "/#0", "Tag"), "Button" + std::to_string(i)) << cell;
    // The image and the caption carry the same tag, so a press on either can be traced to its
    // item.
    EXPECT_EQ(Get(cell + "/#1", "Tag"), "Button" + std::to_string(i)) << cell;
    EXPECT_EQ(Get(cell + "/#1", "Text"), "C" + std::to_string(i)) << cell;
    EXPECT_EQ(Get(cell + "/#0", "Source"), hu::WideToUtf8(Images()) + "\\btnSelectBlank.png") << cell;
  }
  // Page 2: items 10 and 11 in its first row, the rest empty but the page button.
  EXPECT_EQ(Get(Cell(1, 0, 0) + "/#1", "Tag"), "Button9");
  EXPECT_EQ(Get(Cell(1, 0, 1) + "/#1", "Tag"), "Button10");
  EXPECT_EQ(Count(Cell(1, 0, 2)), 0);
  EXPECT_EQ(Count(Cell(1, 1, 3)), 0);
  for (int page = 0; page < 2; ++page) {
    const std::string next = Cell(page, 1, 4);
    ASSERT_EQ(Count(next), 1) << page;
    EXPECT_EQ(Get(next + "/#0", "Tag"), "") << page;
    EXPECT_EQ(Get(next + "/#0", "Source"), hu::WideToUtf8(Images()) + "\\Next.png") << page;
  }
  const std::vector<double> cell = Box(Cell(0, 0, 0));
  // Entry 2 of a box is its width and entry 3 its height.
  EXPECT_EQ(cell[2], 160);  // 800 / 5
  const std::vector<double> row = Box("buttons/List/#0/#0");
  EXPECT_EQ(row[3], 180);  // 360 / 2
}

TEST_F(ButtonListTest, ExactlyOnePageOfItemsHasNoNextPageButton) {
  // Ten items fill the ten cells exactly, so the last cell keeps item 9 and is not given to a page
  // button.
  ASSERT_EQ(Build(10, 5, 2), S_OK);
  ASSERT_EQ(Count("buttons/List"), 1);
  EXPECT_EQ(Get(Cell(0, 1, 4) + "/#1", "Tag"), "Button9");
  EXPECT_EQ(Get(Cell(0, 1, 4) + "/#1", "Text"), "C9");
}

TEST_F(ButtonListTest, NoItemsLeaveTheListEmpty) {
  ASSERT_EQ(Build(0, 5, 2), S_OK);
  // No items means no page at all, not one empty page.
  EXPECT_EQ(Count("buttons/List"), 0);
}

TEST_F(ButtonListTest, TheNextPageButtonCyclesThroughThePages) {
  ASSERT_EQ(Build(20, 3, 2), S_OK);  // 5 per page: 4 pages
  ASSERT_EQ(Count("buttons/List"), 4);
  const std::vector<std::string> shown = {"Visible", "Collapsed", "Collapsed", "Collapsed"};
  for (int press = 1; press <= 4; ++press) {
    // Each press has to go to the page now showing, which before press n is page (n - 1) % 4. The
    // fourth press is made on page 3, and 4 % 4 = 0 brings the first page back.
    ASSERT_TRUE(Ok(Driver("click " + Cell((press - 1) % 4, 1, 2) + "/#0"))) << press;
    for (int page = 0; page < 4; ++page) {
      EXPECT_EQ(Get("buttons/List/#" + std::to_string(page), "Visibility"), page == press % 4 ? "Visible" : "Collapsed")
          << "after press " << press << ", page " << page;
    }
  }
}

TEST_F(ButtonListTest, APressHandsTheHandlerACopyOfTheButtonsRecord) {
  Presses presses;
  int record = 42;
  // userData can carry an address: the pointer to this local is sent through the list and compared
  // again after the press.
  const uintptr_t pointer = reinterpret_cast<uintptr_t>(&record);
  ASSERT_EQ(Build({{L"Plain", L"", L"", L"first", 7},
                   {L"Icon", L"\\kbOK.png", L"", L"second", pointer},
                   {L"", L"\\kbNext.png", Images(), L"third", 9}},
                  3, 1),
            S_OK);
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 0, 0) + "/#1")));  // before a handler: nothing
  EXPECT_TRUE(presses.items.empty());

  OnUi([&] { EXPECT_EQ(list_->setClickHandler(&presses, &Presses::Handler), S_OK); });
  const std::vector<double> image = Box(Cell(0, 0, 0) + "/#0");
  ASSERT_EQ(image.size(), 4u);
  // Aimed 2 units inside the image's top left corner, so that the press is meant for the image and
  // not for the caption beside it in the same cell.
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 0, 0) + "/#0 " + std::to_string(int(image[0]) + 2) + "," +
                        std::to_string(int(image[1]) + 2))));
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 0, 0) + "/#1")));
  // A cell with an icon wraps its parts in one more element, hence the additional "/#0"; a plain
  // cell holds image and caption directly.
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 0, 1) + "/#0/#0")));  // the icon's image
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 0, 1) + "/#0/#1")));  // and its caption
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 0, 2) + "/#0/#0")));
  // Two presses on the first button, two on the second and one on the third; the press made before
  // a handler was set is not delivered later.
  ASSERT_EQ(presses.items.size(), 5u);
  const std::vector<std::wstring> texts = {L"first", L"first", L"second", L"second", L"third"};
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(presses.items[i].userText, texts[i]) << i;
  EXPECT_EQ(presses.items[0].userData, 7u);
  EXPECT_EQ(reinterpret_cast<int*>(presses.items[2].userData), &record);
  EXPECT_EQ(presses.items[2].icon, L"\\kbOK.png");
  EXPECT_EQ(Count(Cell(0, 0, 2) + "/#0"), 1);  // an icon without caption
  const std::string images = hu::WideToUtf8(Images());
  EXPECT_EQ(Get(Cell(0, 0, 1) + "/#0/#0", "Source"), images + "\\kbOK.png");
  EXPECT_EQ(Get(Cell(0, 0, 1) + "/#0/#1", "Text"), "Icon");
  EXPECT_EQ(Get(Cell(0, 0, 2) + "/#0/#0", "Source"), images + "\\kbNext.png");
}

TEST_F(ButtonListTest, RebuildingStartsOverWithFewerButtons) {
  ASSERT_EQ(Build(11, 5, 2), S_OK);
  // Leaves the first page on purpose, so the checks below also show that a rebuild goes back to
  // it.
  ASSERT_TRUE(Ok(Driver("click " + Cell(0, 1, 4) + "/#0")));  // to page 2
  ASSERT_EQ(Build(3, 5, 2), S_OK);
  ASSERT_EQ(Count("buttons/List"), 1);
  EXPECT_EQ(Get("buttons/List/#0", "Visibility"), "Visible");
  EXPECT_EQ(Get(Cell(0, 0, 0) + "/#0", "Tag"), "Button0");
  EXPECT_EQ(Get(Cell(0, 0, 2) + "/#0", "Tag"), "Button2");
  EXPECT_EQ(Count(Cell(0, 0, 3)), 0);
}

TEST_F(ButtonListTest, TheElementsSizeSetsTheNextBuildsCellsNotTheElement) {
  OnUi([&] {
    XRPtr<IXRFrameworkElement> element;
    // An ASSERT in here ends only the lambda; the rest of the test would still run.
    ASSERT_EQ(list_->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element)), S_OK);
    EXPECT_EQ(element->SetWidth(400), S_OK);
    EXPECT_EQ(element->SetHeight(200), S_OK);
    float width = 0;
    element->GetWidth(&width);
    // NaN is the runtime's value for an automatic size. The list keeps the width for its own
    // layout and does not pass it on to the element.
    EXPECT_TRUE(std::isnan(width));
  });
  ASSERT_EQ(Build(4, 4, 2), S_OK);
  EXPECT_EQ(Box(Cell(0, 0, 0))[2], 100);        // 400 / 4
  EXPECT_EQ(Box("buttons/List/#0/#0")[3], 100);  // 200 / 2
}

TEST_F(ButtonListTest, AGridTooSmallForItsItemsIsRefusedAndChangesNothing) {
  // Gives the refused builds something to damage: after each of them this one page and its third
  // button must still be there.
  ASSERT_EQ(Build(3, 5, 2), S_OK);
  struct Row {
    int count, columns, rows;
  } rows[] = {{2, 1, 1}, {1, 0, 2}, {1, 2, 0}, {5, -1, 3}};
  for (const Row& row : rows) {
    EXPECT_EQ(Build(row.count, row.columns, row.rows), E_INVALIDARG) << row.columns << "x" << row.rows;
    EXPECT_EQ(Count("buttons/List"), 1);
    EXPECT_EQ(Get(Cell(0, 0, 2) + "/#0", "Tag"), "Button2");
  }
  EXPECT_EQ(Build(1, 1, 1), S_OK);  // one item fits one cell
}

TEST_F(ButtonListTest, TheInterfaceQueryAnswersItsOwnIdentifierAndRefusesOthers) {
  OnUi([&] {
    XRPtr<MMI::IButtonList> again;
    EXPECT_EQ(list_->QueryInterface(MMI::IID_IButtonList, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again.Get(), list_.Get());
    EXPECT_EQ(list_->QueryInterface(MMI::IID_IButtonList, nullptr), E_POINTER);
    void* other = nullptr;
    // An unknown identifier gets E_FAIL here, not the E_NOINTERFACE that is usual in COM, so
    // callers should test for failure in general.
    EXPECT_EQ(list_->QueryInterface(IID_IXRTextBlock, &other), E_FAIL);
    EXPECT_EQ(other, nullptr);
  });
}

}  // namespace
}  // namespace panelcoretest
