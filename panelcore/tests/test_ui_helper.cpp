// The page helpers of the MMI core on a hosted page: the global menu and
// the combo drop-down built in code, translation, texts and images of named
// elements, and raising and lowering the module window.
#include "page_fixture.h"

#include "ui_helper.h"

namespace panelcoretest {
namespace {

using MMI::UIHelper;

// A press handler that counts its calls and keeps the Tag of its sender.
class Presses {
 public:
  // The delegate calls back into this object, so a Presses must stay alive for as long as a press
  // can reach its handler. The tests keep theirs as locals until the end of the test body.
  Presses() { CreateDelegate(this, &Presses::OnPress, &handler_); }
  ~Presses() { handler_->Release(); }
  // A copy would release the same handler a second time, while the delegate went on calling the
  // object it was created for.
  Presses(const Presses&) = delete;
  Presses& operator=(const Presses&) = delete;

  // The pointer is lent without an added reference; the Presses object keeps its own until it is
  // destroyed.
  IXRDelegate<XRMouseButtonEventArgs>* handler() const { return handler_; }
  int count() const { return count_; }
  const std::wstring& lastTag() const { return lastTag_; }

 private:
  HRESULT OnPress(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
    ++count_;
    // Stays null if there is no sender or the sender is no framework element. getTag accepts null,
    // so such a press is still counted.
    XRPtr<IXRFrameworkElement> element;
    if (sender) sender->QueryInterface(IXRFrameworkElement::Iid(), reinterpret_cast<void**>(&element));
    lastTag_ = UIHelper::getTag(element);
    return S_OK;
  }

  IXRDelegate<XRMouseButtonEventArgs>* handler_ = nullptr;
  // The count is atomic but the tag is not. The tests read both only after the driver has answered
  // the click.
  std::atomic<int> count_{0};
  std::wstring lastTag_;
};

class PageHelpers : public PageTest {
 protected:
  // Adds the host name so that the command goes to this page. Callers compare just the first two
  // characters of the answer with "OK", as more text may follow.
  std::string Drive(const std::string& command) const { return hu::xaml::Command(command + " host=ModulePage"); }

  // Collects the children of a panel that can be had as a T. The others are left out, so a
  // position in the result need not be the child's position in the panel.
  template <class T>
  std::vector<XRPtr<T>> Children(IXRPanel* panel) const {
    std::vector<XRPtr<T>> found;
    XRPtr<IXRUIElementCollection> children;
    int count = 0;
    // The tests run left to right, so a null panel is never called. A failure gives an empty list,
    // which then fails the caller's comparison instead of crashing.
    if (!panel || FAILED(panel->GetChildren(&children)) || FAILED(children->GetCount(&count))) return found;
    for (int i = 0; i < count; ++i) {
      XRPtr<T> child;
      if (SUCCEEDED(children->GetItem(i, &child))) found.push_back(child);
    }
    return found;
  }

  static XRThickness Margin(IXRFrameworkElement* element) {
    // Starts at -1 so that a failed GetMargin cannot pass for a real margin of 0, which one of the
    // menu tests expects.
    XRThickness margin{-1, -1, -1, -1};
    element->GetMargin(&margin);
    return margin;
  }

  // The journal keeps growing, so this answers just the part added since the last call: with 4
  // entries seen and 9 present, the last 5. Tests also call it and ignore the result to skip the
  // calls of their own preparation.
  std::vector<std::string> NewWindowCalls() {
    std::vector<std::string> all = JournalOf("windows");
    // min keeps the start inside the vector if the journal is now shorter than what was seen
    // before; without it the iterator would run past the end.
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seenWindowCalls_, all.size())),
                                   all.end());
    seenWindowCalls_ = all.size();
    return fresh;
  }

  size_t seenWindowCalls_ = 0;
};

// ---- the global menu ----

TEST_F(PageHelpers, TheMenuOpensUpwardsOutOfTheBottomBarWithOneEntryPerItem) {
  Open("module_page.xaml");
  Presses home, dashboard, exit;
  const std::vector<MMI::MenuEntry> entries = {
      {L"Home", home.handler()}, {L"Dashboard", dashboard.handler()}, {L"Exit", exit.handler()}};
  UIHelper::showMenu(host(), app_, entries);
  UIHelper::showMenu(host(), app_, entries);  // replaces the first

  XRPtr<IXRPopup> popup = Element<IXRPopup>(UIHelper::kMenuPopup);
  ASSERT_TRUE(popup);
  EXPECT_EQ(ChildCount(L"pnlBottom"), 4);  // its three elements and one menu
  bool open = false;
  popup->GetIsOpen(&open);
  EXPECT_TRUE(open);
  // Three entries need more than the room in the bar, so the top margin turns negative and the
  // menu rises 61 above the bar's upper edge.
  const XRThickness margin = Margin(popup);
  EXPECT_EQ((std::vector<float>{margin.Left, margin.Top, margin.Right, margin.Bottom}),
            (std::vector<float>{5, -61, 5, 5}));  // (100 - 5) - 3 x 52

  XRPtr<IXRUIElement> child;
  popup->GetChild(&child);
  XRPtr<IXRStackPanel> list;
  // ASSERT ends the test here, because everything below calls through list and would crash on a
  // popup with other content.
  ASSERT_TRUE(child && SUCCEEDED(child->QueryInterface(IXRStackPanel::Iid(), reinterpret_cast<void**>(&list))));
  XRPtr<IXRBrush> background;
  list->GetBackground(&background);
  EXPECT_EQ(Colour(background), 0xFF2020FFu);
  std::vector<std::wstring> texts;
  for (const XRPtr<IXRTextBlock>& entry : Children<IXRTextBlock>(list)) {
    texts.push_back(UIHelper::getTextBlockText(entry));
    float font = 0, height = 0;
    entry->GetFontSize(&font);
    entry->GetHeight(&height);
    XRPtr<IXRBrush> foreground;
    entry->GetForeground(&foreground);
    EXPECT_EQ(font, 38);
    EXPECT_EQ(height, 42);
    EXPECT_EQ(Colour(foreground), 0xFFFFFFFFu);
    EXPECT_EQ(Margin(entry).Top, 5);
  }
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Home", L"Dashboard", L"Exit"}));

  // The index counts from 0, so [1] is Dashboard, and the counts below show that no other entry's
  // handler was called.
  EXPECT_EQ(Drive("click " + hu::WideToUtf8(UIHelper::kMenuPopup) + "/@TextBlock[1]").substr(0, 2), "OK");
  EXPECT_EQ((std::vector<int>{home.count(), dashboard.count(), exit.count()}), (std::vector<int>{0, 1, 0}));
}

TEST_F(PageHelpers, AMenuLowerThanTheBarStaysInIt) {
  Open("module_page.xaml");
  Presses home;
  // One entry would give a margin of 95 - 52 = 43, but the margin is capped at 0. Only a menu
  // taller than the room in the bar moves it upwards.
  UIHelper::showMenu(host(), app_, {{L"Home", home.handler()}});
  XRPtr<IXRPopup> popup = Element<IXRPopup>(UIHelper::kMenuPopup);
  ASSERT_TRUE(popup);
  EXPECT_EQ(Margin(popup).Top, 0);  // 95 - 52 is above 0
}

TEST_F(PageHelpers, ClosingTheMenuRemovesItAndIsHarmlessWithoutOne) {
  Open("module_page.xaml");
  // Nothing is open yet, so this has to leave the three elements of the bar untouched.
  UIHelper::closeMenu(host());
  EXPECT_EQ(ChildCount(L"pnlBottom"), 3);
  // A null handler is accepted, which lets a test open a menu when it does not care about presses.
  UIHelper::showMenu(host(), app_, {{L"Home", nullptr}});
  UIHelper::closeMenu(host());
  // The popup must be gone both by name and from the bar's children, or the next showMenu could
  // find or stack on a leftover.
  EXPECT_FALSE(Element<IXRPopup>(UIHelper::kMenuPopup));
  EXPECT_EQ(ChildCount(L"pnlBottom"), 3);
}

TEST_F(PageHelpers, WithoutABottomBarTheMenuAndItsButtonLeaveThePageAlone) {
  Open("sparse_page.xaml");
  Presses menu;
  UIHelper::attachMenuButton(host(), menu.handler());
  UIHelper::showMenu(host(), app_, {{L"Home", nullptr}});
  EXPECT_FALSE(Element<IXRPopup>(UIHelper::kMenuPopup));
  // The click itself succeeds because the icon is on this page too. The count of 0 therefore shows
  // that no handler was attached, not that the icon is absent.
  EXPECT_EQ(Drive("click pbApp").substr(0, 2), "OK");
  EXPECT_EQ(menu.count(), 0);
}

TEST_F(PageHelpers, TheMenuButtonIsTheModuleIcon) {
  Open("module_page.xaml");
  Presses menu;
  UIHelper::attachMenuButton(host(), menu.handler());
  EXPECT_EQ(Drive("click pbApp").substr(0, 2), "OK");
  EXPECT_EQ(menu.count(), 1);
}

// ---- the combo drop-down ----

TEST_F(PageHelpers, TheDropDownListsTheItemsWithTheSelectedRowHighlighted) {
  Open("module_page.xaml");
  Presses rows;
  // The 1 selects the second row, 240 is the greatest height, and true opens the list upwards.
  UIHelper::openComboDropDown(host(), app_, {L"A", L"B", L"C"}, 1, L"pnlCombo", rows.handler(), 240, true, nullptr);
  EXPECT_TRUE(UIHelper::isComboDropDownOpen(host()));
  XRPtr<IXRPopup> popup = Element<IXRPopup>(UIHelper::kComboDropDown);
  ASSERT_TRUE(popup);
  EXPECT_EQ(ChildCount(L"pnlCombo"), 1);
  float offset = 0;
  popup->GetVerticalOffset(&offset);
  // Opening upwards shifts the popup by its full maximum height, measured from the panel.
  EXPECT_EQ(offset, -240);

  XRPtr<IXRUIElement> child;
  popup->GetChild(&child);
  XRPtr<IXRScrollViewer> scroller;
  ASSERT_TRUE(child && SUCCEEDED(child->QueryInterface(IXRScrollViewer::Iid(), reinterpret_cast<void**>(&scroller))));
  float maxHeight = 0, minWidth = 0, maxWidth = 0;
  scroller->GetMaxHeight(&maxHeight);
  scroller->GetMinWidth(&minWidth);
  scroller->GetMaxWidth(&maxWidth);
  // Equal lower and upper bounds fix the width at 200 whatever the item texts are, while the
  // height may stay below 240.
  EXPECT_EQ((std::vector<float>{maxHeight, minWidth, maxWidth}), (std::vector<float>{240, 200, 200}));
  // Starts at a value other than the expected one, so that Auto can only come from the getter.
  XRScrollBarVisibility scrolling = XRScrollBarVisibility_Disabled;
  scroller->GetVerticalScrollBarVisibility(&scrolling);
  EXPECT_EQ(scrolling, XRScrollBarVisibility_Auto);

  XRPtr<IXRUIElement> content;
  scroller->GetContent(&content);
  XRPtr<IXRGrid> grid;
  ASSERT_TRUE(content && SUCCEEDED(content->QueryInterface(IXRGrid::Iid(), reinterpret_cast<void**>(&grid))));
  XRPtr<IXRRowDefinitionCollection> definitions;
  int rowCount = 0;
  grid->GetRowDefinitions(&definitions);
  definitions->GetCount(&rowCount);
  // One row for each item: the highlight gets no row of its own but shares that of the selected
  // text.
  EXPECT_EQ(rowCount, 3);

  std::vector<std::wstring> tags, texts;
  std::vector<int> highlighted;
  // The grid mixes two kinds of children, the text blocks and the panel behind the selected row.
  // They are told apart by whether the query for a text block succeeds.
  for (const XRPtr<IXRUIElement>& element : Children<IXRUIElement>(grid)) {
    int row = -1;
    element->GetAttachedProperty(L"Grid.Row", &row);
    XRPtr<IXRTextBlock> block;
    if (SUCCEEDED(element->QueryInterface(IXRTextBlock::Iid(), reinterpret_cast<void**>(&block)))) {
      texts.push_back(UIHelper::getTextBlockText(block));
      tags.push_back(UIHelper::getTag(block));
      continue;
    }
    XRPtr<IXRStackPanel> highlight;
    // Whatever is not a text block must be a highlight panel; a third kind of child ends the test
    // here.
    ASSERT_EQ(element->QueryInterface(IXRStackPanel::Iid(), reinterpret_cast<void**>(&highlight)), S_OK);
    XRPtr<IXRBrush> background;
    highlight->GetBackground(&background);
    EXPECT_EQ(Colour(background), 0xFFADD8E6u);
    highlighted.push_back(row);
  }
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"A", L"B", L"C"}));
  // The tag holds the row index as text. It is how a press handler learns from its sender which
  // item was chosen.
  EXPECT_EQ(tags, (std::vector<std::wstring>{L"0", L"1", L"2"}));
  // A single entry equal to the selected index: one highlight, and in the right row.
  EXPECT_EQ(highlighted, (std::vector<int>{1}));

  UIHelper::closeComboDropDown(host());
  EXPECT_FALSE(UIHelper::isComboDropDownOpen(host()));
  EXPECT_EQ(ChildCount(L"pnlCombo"), 0);
}

TEST_F(PageHelpers, ADropDownBelowItsPanelWithoutSelectionAnswersPressesWithTheRowIndex) {
  Open("module_page.xaml");
  Presses rows;
  // This first list differs from the second in selection and direction, so a leftover would show
  // below as a second child, a highlight or a negative offset.
  UIHelper::openComboDropDown(host(), app_, {L"A", L"B", L"C"}, 1, L"pnlCombo", rows.handler(), 90, true, nullptr);
  UIHelper::openComboDropDown(host(), app_, {L"A", L"B", L"C"}, -1, L"pnlCombo", rows.handler(), 90, false, nullptr);
  EXPECT_EQ(ChildCount(L"pnlCombo"), 1);  // the second replaced the first
  XRPtr<IXRPopup> popup = Element<IXRPopup>(UIHelper::kComboDropDown);
  ASSERT_TRUE(popup);
  float offset = 0;
  popup->GetVerticalOffset(&offset);
  EXPECT_EQ(offset, 30);  // the panel's height
  // With a selection of -1 there is no highlight, and the highlight would be the one StackPanel in
  // the drop-down.
  EXPECT_EQ(Drive("dump " + hu::WideToUtf8(UIHelper::kComboDropDown)).find("StackPanel"), std::string::npos);

  EXPECT_EQ(Drive("click " + hu::WideToUtf8(UIHelper::kComboDropDown) + "/@TextBlock[2]").substr(0, 2), "OK");
  EXPECT_EQ(rows.count(), 1);
  EXPECT_EQ(rows.lastTag(), L"2");
}

TEST_F(PageHelpers, ADropDownForAMissingPanelChangesNothing) {
  Open("module_page.xaml");
  UIHelper::openComboDropDown(host(), app_, {L"A"}, 0, L"pnlNothing", nullptr, 90, false, nullptr);
  EXPECT_FALSE(UIHelper::isComboDropDownOpen(host()));
}

// ---- texts and translation ----

TEST_F(PageHelpers, TranslationSetsEachTextAndItsShadow) {
  Open("module_page.xaml");
  // The shadow is found by adding "Shadow" to the element's name, so lblTitle also sets
  // lblTitleShadow. The missing element stands in the middle on purpose, to have a valid one after
  // it.
  UIHelper::translate(host(), {{L"lblTitle", L"Menu"}, {L"lblMissing", L"x"}, {L"lblDateTime", L"12:00"}});
  EXPECT_EQ(Text(L"lblTitle"), L"Menu");
  EXPECT_EQ(Text(L"lblTitleShadow"), L"Menu");
  EXPECT_EQ(Text(L"lblDateTime"), L"12:00");  // the loop ran past the missing element
  EXPECT_EQ(Text(L"lblDateTimeShadow"), L"12:00");
}

TEST_F(PageHelpers, TranslationOfAPageWithoutShadowsSetsTheTexts) {
  Open("sparse_page.xaml");
  // A text without a shadow element is still set, so pages need not supply the shadows.
  UIHelper::translate(host(), {{L"lblTitle", L"Menu"}});
  EXPECT_EQ(Text(L"lblTitle"), L"Menu");
}

TEST_F(PageHelpers, TextsAndImagesOfNamedElements) {
  Open("module_page.xaml");
  EXPECT_EQ(UIHelper::setText(L"lblTitle", L"Title", host()), S_OK);
  // A missing element, an element of another type and a null host all give E_FAIL, so the result
  // does not tell them apart.
  EXPECT_EQ(UIHelper::setText(L"lblNothing", L"Title", host()), E_FAIL);
  EXPECT_EQ(UIHelper::setText(L"txtName", L"Title", host()), E_FAIL);  // a text box is no text block
  EXPECT_EQ(UIHelper::setText(L"lblTitle", L"Title", nullptr), E_FAIL);
  EXPECT_EQ(Text(L"lblTitle"), L"Title");

  // Folder and file are joined as they are; the file name brings the backslash between them.
  EXPECT_EQ(UIHelper::loadHostImage(L"\\folder", L"\\file.png", L"imgLogo", host(), app_), S_OK);
  EXPECT_EQ(Source(L"imgLogo"), L"\\folder\\file.png");
  EXPECT_EQ(UIHelper::loadHostImage(L"\\folder", L"\\file.png", L"imgNothing", host(), app_), E_FAIL);
  // For an element of the wrong type just some failure code is expected, while a missing element
  // or host must give exactly E_FAIL.
  EXPECT_TRUE(FAILED(UIHelper::loadHostImage(L"\\folder", L"\\file.png", L"lblTitle", host(), app_)));
  EXPECT_EQ(UIHelper::loadHostImage(L"\\folder", L"\\file.png", L"imgLogo", nullptr, app_), E_FAIL);

  EXPECT_EQ(UIHelper::getTextBoxText(Element<IXRTextBox>(L"txtName").Get()), L"Anna");
  EXPECT_EQ(UIHelper::getTextBoxText(Element<IXRPasswordBox>(L"pwdCode").Get()), L"1234");
  // The cast picks the overload: getTextBoxText takes a text box or a password box, so a plain
  // nullptr would be ambiguous.
  EXPECT_EQ(UIHelper::getTextBoxText(static_cast<IXRTextBox*>(nullptr)), L"");
  EXPECT_EQ(UIHelper::getTag(nullptr), L"");
}

// ---- the module window ----

TEST_F(PageHelpers, MaximizedTheWindowIsTopmostAtScreenSizeAndKeepsItsPlace) {
  Open("module_page.xaml");
  HWND window = page_->Window();
  // Skips the window calls made while the page was opened, so the list below starts with those of
  // setMaximized.
  NewWindowCalls();
  EXPECT_EQ(UIHelper::setMaximized(host(), "Diagnose"), S_OK);
  std::vector<std::string> calls;
  // Cuts each entry at the first space, which leaves the function name; the comparison then checks
  // the order of the calls without their arguments.
  for (const std::string& call : NewWindowCalls()) calls.push_back(call.substr(0, call.find(' ')));
  EXPECT_EQ(calls, (std::vector<std::string>{"ShowWindow", "SetForegroundWindow", "SetWindowPos", "SetActiveWindow",
                                             "UpdateWindow"}));
  // SetWindowPos is the third of the five calls and so the third from the end. A call added after
  // it in setMaximized would shift this index.
  const std::string place = JournalOf("windows").at(JournalOf("windows").size() - 3);
  // -1 is HWND_TOPMOST, and the flags include SWP_NOMOVE, so x=0 y=0 is ignored. The window stays
  // at 100, 50 and takes the new size: 100 + 800 = 900 and 50 + 480 = 530.
  EXPECT_NE(place.find("after=-1 x=0 y=0 cx=800 cy=480 flags=0x42"), std::string::npos) << place;
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<LONG>{100, 50, 900, 530}));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_TRUE(GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(CountDebugLines(L"HN MMI: VLOG: UIHelper::setMaximized called\r\n"), 1u);
}

TEST_F(PageHelpers, MinimizedTheWindowMovesHomeKeepsItsSizeAndLosesItsMenu) {
  Open("module_page.xaml");
  HWND window = page_->Window();
  // Raises the window and opens a menu first, so there is a topmost state to lose and a menu to
  // close.
  UIHelper::setMaximized(host(), "Diagnose");
  UIHelper::showMenu(host(), app_, {{L"Home", nullptr}});
  NewWindowCalls();
  EXPECT_EQ(UIHelper::setMinimized(host(), "Diagnose"), S_OK);
  const std::vector<std::string> calls = NewWindowCalls();
  // ASSERT guards the index into calls below, and the count of 1 shows that lowering neither hides
  // nor activates the window by a separate call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, calls[0].find(' ')), "SetWindowPos");
  // -2 is HWND_NOTOPMOST, and the flags include SWP_NOSIZE, so here the zero size is ignored and
  // the position counts: the window goes to 0, 0 and stays 800 by 480.
  EXPECT_NE(calls[0].find("after=-2 x=0 y=0 cx=0 cy=0 flags=0x11"), std::string::npos) << calls[0];
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<LONG>{0, 0, 800, 480}));
  EXPECT_FALSE(GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Lowering the window closes the menu as well, or it would still stand open when the page is
  // raised again.
  EXPECT_FALSE(Element<IXRPopup>(UIHelper::kMenuPopup));
  EXPECT_EQ(CountDebugLines(L"HN MMI: VLOG: UiHelper::setMinimized called\r\n"), 1u);
}

TEST_F(PageHelpers, WithoutAHostOnlyTheTraceIsWritten) {
  NewWindowCalls();
  // A null host is not an error: the answer is S_OK and no window function is called, yet the
  // trace line is still written.
  EXPECT_EQ(UIHelper::setMaximized(nullptr, "Diagnose"), S_OK);
  EXPECT_EQ(UIHelper::setMinimized(nullptr, "Diagnose"), S_OK);
  EXPECT_TRUE(NewWindowCalls().empty());
  EXPECT_EQ(CountDebugLines(L"HN MMI: VLOG: UIHelper::setMaximized called\r\n"), 1u);
}

}  // namespace
}  // namespace panelcoretest
