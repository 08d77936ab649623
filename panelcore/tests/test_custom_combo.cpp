// The drop-down selector built from plain elements of the test page
// ("comboA" and "comboB" with their label, background and hidden scroll
// viewer): items and selection in the label, one list per page, presses
// on the label and on an entry, the observers, and a combo deleted while
// the page lives on.
#include "controls_fixture.h"

#include <panelcore/custom_combo.h>

namespace panelcoretest {
namespace {

class Observer : public MMI::CustomComboObserver {
 public:
  Observer(std::string name, std::vector<std::string>* calls) : name_(std::move(name)), calls_(calls) {}
  void itemSelected(const MMI::CustomCombo*, int index) override {
    calls_->push_back(name_ + " " + std::to_string(index));
  }

 private:
  std::string name_;
  std::vector<std::string>* calls_;
};

class CustomComboTest : public ControlTest {
 protected:
  void TearDown() override {
    OnUi([this] { combos_.clear(); });
    ControlTest::TearDown();
  }

  MMI::CustomCombo* Make(const wchar_t* name) {
    MMI::CustomCombo* made = nullptr;
    OnUi([&] {
      combos_.push_back(std::make_unique<MMI::CustomCombo>(name, view()->Host(), view()->Application()));
      made = combos_.back().get();
      made->setPopupHeight(100);
    });
    return made;
  }

  static std::string Label(const std::string& combo) { return Get(combo + "Label", "Text"); }
  static bool ListOpen() { return Ok(Driver("find customComboDropDownMenu")); }
  // Children of a combo's panel: its three parts, and the list while it is there.
  static int Parts(const std::string& combo) { return std::atoi(Get(combo, "Children").c_str()); }

  std::vector<std::unique_ptr<MMI::CustomCombo>> combos_;
};

TEST_F(CustomComboTest, ItemsAndSelectionShowInTheLabelWithoutTellingObservers) {
  MMI::CustomCombo* combo = Make(L"comboA");
  std::vector<std::string> calls;
  Observer observer("o", &calls);
  const std::vector<std::wstring> items = {L"red", L"green", L"blue"};
  struct Row {
    const char* step;
    std::function<void()> call;
    int index;
    const char* label;
  } rows[] = {
      {"no items", [&] { combo->setItems({}); }, -1, ""},
      {"items", [&] { combo->setItems(items); }, 0, "red"},
      {"index 2", [&] { combo->setSelectedIndex(2); }, 2, "blue"},
      {"index -5", [&] { combo->setSelectedIndex(-5); }, -1, ""},
      {"index 1", [&] { combo->setSelectedIndex(1); }, 1, "green"},
      {"index past the end", [&] { combo->setSelectedIndex(3); }, -1, ""},
  };
  OnUi([&] { combo->addObserver(&observer); });
  for (const Row& row : rows) {
    int index = 99;
    OnUi([&] {
      row.call();
      index = combo->getSelectedIndex();
    });
    EXPECT_EQ(index, row.index) << row.step;
    EXPECT_EQ(Label("comboA"), row.label) << row.step;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Get("comboABackground", "Source"), hu::WideToUtf8(Images()) + "\\comboBoxLabel.png");
}

TEST_F(CustomComboTest, OpeningTwiceMakesOneListAndClosingAClosedComboDoesNothing) {
  MMI::CustomCombo* combo = Make(L"comboA");
  OnUi([&] {
    combo->setItems({L"a", L"b"});
    combo->setOpen(false);
  });
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Parts("comboA"), 3);
  OnUi([&] {
    combo->setOpen(true);
    combo->setOpen(true);
    EXPECT_TRUE(combo->isOpen());
  });
  EXPECT_EQ(Parts("comboA"), 4);
  EXPECT_EQ(Get("customComboDropDownMenu/#0/#0", "Children"), "3");  // highlight and two entries
  // The list takes the look of the page's hidden scroll viewer.
  XRPtr<IXRStyle> pageLook, listLook;
  OnUi([&] {
    XRPtr<IXRScrollViewer> hidden = Find<IXRScrollViewer>(L"comboAScrollViewer");
    XRPtr<IXRPopup> popup = Find<IXRPopup>(L"customComboDropDownMenu");
    XRPtr<IXRUIElement> child;
    XRPtr<IXRScrollViewer> scroller;
    hidden->GetStyle(&pageLook);
    popup->GetChild(&child);
    child->QueryInterface(IID_IXRScrollViewer, reinterpret_cast<void**>(&scroller));
    scroller->GetStyle(&listLook);
  });
  ASSERT_TRUE(pageLook);
  EXPECT_EQ(listLook.Get(), pageLook.Get());
  OnUi([&] {
    combo->setOpen(false);
    EXPECT_FALSE(combo->isOpen());
  });
  EXPECT_EQ(Parts("comboA"), 3);
}

TEST_F(CustomComboTest, AnEntryPressedSelectsClosesAndTellsEachObserverOnce) {
  MMI::CustomCombo* combo = Make(L"comboA");
  std::vector<std::string> calls;
  Observer first("first", &calls), second("second", &calls);
  OnUi([&] {
    combo->setItems({L"red", L"green", L"blue"});
    combo->addObserver(&first);
    combo->addObserver(&second);
    combo->addObserver(&first);
  });
  ASSERT_TRUE(Ok(Driver("click comboALabel")));
  ASSERT_TRUE(ListOpen());
  const std::string entry = "customComboDropDownMenu/#0/#0/#2";  // after the highlight of row 0
  ASSERT_EQ(Get(entry, "Tag"), "1");
  ASSERT_TRUE(Ok(Driver("click " + entry)));
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Label("comboA"), "green");
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1"}));

  // The background opens it too (left of the label's margin); a second
  // press closes it unchanged.
  const std::vector<double> box = Box("comboABackground");
  ASSERT_EQ(box.size(), 4u);
  ASSERT_TRUE(Ok(Driver("click comboABackground " + std::to_string(int(box[0]) + 2) + "," +
                        std::to_string(int(box[1] + box[3] / 2)))));
  EXPECT_TRUE(ListOpen());
  ASSERT_TRUE(Ok(Driver("click comboALabel")));
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CustomComboTest, OpeningTheSecondComboClosesTheFirstsList) {
  MMI::CustomCombo* a = Make(L"comboA");
  MMI::CustomCombo* b = Make(L"comboB");
  OnUi([&] {
    a->setItems({L"a1", L"a2"});
    b->setItems({L"b1", L"b2", L"b3"});
    a->setOpen(true);
    b->setOpen(true);
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(b->isOpen());
  });
  EXPECT_EQ(Parts("comboA"), 3);
  EXPECT_EQ(Parts("comboB"), 4);
  EXPECT_EQ(Get("customComboDropDownMenu/#0/#0", "Children"), "4");
  // A press on the first's label while the second's list is open closes it.
  ASSERT_TRUE(Ok(Driver("click comboALabel")));
  EXPECT_FALSE(ListOpen());
}

TEST_F(CustomComboTest, ADeletedComboLeavesNoHandlerAndNoOpenListBehind) {
  MMI::CustomCombo* combo = Make(L"comboA");
  MMI::CustomCombo* other = Make(L"comboB");
  std::vector<std::string> calls;
  Observer observer("o", &calls);
  OnUi([&] {
    combo->setItems({L"a1", L"a2"});
    combo->addObserver(&observer);
    combo->setOpen(true);
    other->setItems({L"b1"});
    combos_.erase(combos_.begin());  // the combo goes while its list is open
  });
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Parts("comboA"), 3);
  ASSERT_TRUE(Ok(Driver("click comboALabel")));
  ASSERT_TRUE(Ok(Driver("click comboA")));
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Label("comboA"), "a1");
  EXPECT_TRUE(calls.empty());

  // Another combo's open list is not this one's to remove.
  Make(L"comboA");
  OnUi([&] {
    other->setOpen(true);
    combos_.pop_back();  // the second comboA
  });
  EXPECT_TRUE(ListOpen());
}

TEST_F(CustomComboTest, ACopySharesTheElementsButPressesReachTheOriginal) {
  MMI::CustomCombo* combo = Make(L"comboA");
  std::vector<std::string> calls;
  Observer observer("o", &calls);
  OnUi([&] {
    combo->setItems({L"x", L"y"});
    combo->addObserver(&observer);
    auto copy = std::make_unique<MMI::CustomCombo>(*combo);
    EXPECT_EQ(copy->getSelectedIndex(), 0);
    copy->setSelectedIndex(1);  // shows in the shared label
    combos_.push_back(std::move(copy));
  });
  EXPECT_EQ(Label("comboA"), "y");
  OnUi([&] { combos_.pop_back(); });  // the copy goes; the label keeps its handler
  ASSERT_TRUE(Ok(Driver("click comboALabel")));
  EXPECT_TRUE(ListOpen());
}

}  // namespace
}  // namespace panelcoretest
