// Named element access on the page of MMITest, on its UI thread.
#include "harness_fixture.h"

#include <modules/module_text.h>
#include <modules/named_elements.h>

namespace harnesstest {
namespace {

// Changes are made through the named functions inside OnPage, then read back either by Items or by
// text commands addressed to host=MMITest, which do not go through the functions under test.
class NamedElements : public HarnessTest {
 protected:
  void SetUp() override {
    HarnessTest::SetUp();
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can rely
    // on the page being loaded.
    ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  }
  // The item texts of the list box "lstLines".
  std::vector<std::wstring> Items() {
    std::vector<std::wstring> texts;
    // The lambda fills texts by reference, so OnPage has to have finished it before Items returns.
    OnPage([&](IXRVisualHost* host, IXRApplication*) {
      auto list = FindNamedListBox(host, L"lstLines");
      XRPtr<IXRItemCollection> items;
      int count = 0;
      list->GetItems(&items);
      items->GetCount(&count);
      for (int k = 0; k < count; ++k) {
        IXRTextBlock* block = nullptr;
        items->GetItem(k, &block);
        texts.push_back(GetBstrProperty(block, &IXRTextBlock::GetText));
      }
    });
    return texts;
  }
};

TEST_F(NamedElements, MissingElementsAnswerAsEachFunctionSays) {
  OnPage([](IXRVisualHost* host, IXRApplication*) {
    // The odd start values show whether a function wrote to its output: for a missing element
    // index and count must still be 42 and text must still be "kept".
    int index = 42, count = 42;
    std::wstring text = L"kept";
    DebugLineRing ring;
    ring.Add(L"line");
    // Hiding a missing element and asking a missing list for its selection or count answer S_OK,
    // while setting a text or password and filling a list answer E_FAIL. Callers cannot take S_OK
    // as proof that the element exists.
    EXPECT_EQ(SetNamedVisibility(L"nothing", false, host), S_OK);
    EXPECT_EQ(SetNamedTextBlockText(L"nothing", L"x", host), E_FAIL);
    SetNamedTextBoxText(L"nothing", L"x", host);
    EXPECT_EQ(SetNamedPasswordText(L"nothing", L"x", host), E_FAIL);
    EXPECT_EQ(FillNamedListBox(L"nothing", ring, host, nullptr), E_FAIL);
    EXPECT_EQ(FillNamedListBox(L"lblTitle", ring, host, nullptr), E_FAIL);  // not a list box
    EXPECT_EQ(GetNamedListSelection(L"nothing", host, index), S_OK);
    EXPECT_EQ(GetNamedListCount(L"nothing", host, count), S_OK);
    GetNamedListSelectedText(L"nothing", host, text);
    EXPECT_EQ(index, 42);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(text, L"kept");
    // The name imgState exists on the page, but without a host and an application the call still
    // has to answer E_FAIL.
    EXPECT_EQ(SetNamedImage(L"\\x", L"imgState", L"\\a.png", nullptr, nullptr), E_FAIL);
    EXPECT_FALSE(FindNamedTextBox(host, L"lblTitle"));  // a text block, not a box
  });
}

TEST_F(NamedElements, SetsAndReadsTheNamedProperties) {
  OnPage([](IXRVisualHost* host, IXRApplication* application) {
    EXPECT_EQ(SetNamedVisibility(L"imgState", false, host), S_OK);
    EXPECT_EQ(SetNamedTextBlockText(L"lblTitle", L"Title \u00e9", host), S_OK);
    SetNamedTextBoxText(L"txtValue", L"-7", host);
    EXPECT_EQ(SetNamedPasswordText(L"pwdCode", L"1234", host), S_OK);
    std::wstring password;
    EXPECT_EQ(GetNamedPasswordText(L"pwdCode", host, password), S_OK);
    EXPECT_EQ(password, L"1234");
    // The test plug-in's own picture, which the build put into the MMI tree.
    EXPECT_EQ(SetNamedImage(L"\\user\\DUNVEL\\Apps\\MMI\\ImagesVGA2", L"imgState", L"\\popupMMITest.png", host,
                            application),
              S_OK);
    // This function takes the root element instead of the host. Detach gives up the smart
    // pointer's reference, so the pointer is passed on without being released here.
    ToggleNamedTextBoxSign(L"txtValue", FindNamedElement(host, L"LayoutRoot").Detach());
  });
  EXPECT_EQ(hu::xaml::Command("get imgState Visibility host=MMITest"), "OK Collapsed");
  // The command answers in UTF-8, where the one character U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(hu::xaml::Command("get lblTitle Text host=MMITest"), "OK Title \xC3\xA9");
  // The box was set to "-7" and its sign toggled once, which removes the minus.
  EXPECT_EQ(hu::xaml::Command("get txtValue Text host=MMITest"), "OK 7");
  // The source is the directory and the file name simply joined; the backslash between them comes
  // from the name.
  EXPECT_EQ(hu::xaml::Command("get imgState Source host=MMITest"),
            "OK \\user\\DUNVEL\\Apps\\MMI\\ImagesVGA2\\popupMMITest.png");
  EXPECT_NE(hu::xaml::Command("dump imgState host=MMITest").find(" resolved"), std::string::npos);
}

TEST_F(NamedElements, ListSelectionCountAndText) {
  OnPage([](IXRVisualHost* host, IXRApplication*) {
    int index = 42, count = 0;
    std::wstring text = L"stale";
    // An existing list without a selection answers 1, neither S_OK nor an error, and leaves index
    // alone. The selected text is cleared instead, unlike for a missing list, where it is kept.
    EXPECT_EQ(GetNamedListSelection(L"lstLines", host, index), 1);
    EXPECT_EQ(index, 42);
    GetNamedListSelectedText(L"lstLines", host, text);
    EXPECT_EQ(text, L"");
    EXPECT_EQ(GetNamedListCount(L"lstLines", host, count), S_OK);
    EXPECT_EQ(count, 5);
    SelectNamedListItem(L"lstLines", 3, host);
    EXPECT_EQ(GetNamedListSelection(L"lstLines", host, index), S_OK);
    EXPECT_EQ(index, 3);
    GetNamedListSelectedText(L"lstLines", host, text);
    EXPECT_EQ(text, L"item 3");
    // Index -1 removes the selection, so the next query answers 1 again.
    SelectNamedListItem(L"lstLines", -1, host);
    EXPECT_EQ(GetNamedListSelection(L"lstLines", host, index), 1);
  });
}

TEST_F(NamedElements, FillNamedListBoxShowsNewestFirstAndReusesItems) {
  DebugLineRing ring;
  for (const wchar_t* line : {L"first", L"second", L"third"}) ring.Add(line);
  OnPage([&](IXRVisualHost* host, IXRApplication* application) {
    EXPECT_EQ(FillNamedListBox(L"lstLines", ring, host, application), S_OK);
  });
  // Three lines overwrite rows 0 to 2 of the five; rows beyond the ring's count keep their old
  // text and are not removed.
  EXPECT_EQ(Items(), (std::vector<std::wstring>{L"third", L"second", L"first", L"item 3", L"item 4"}));

  // A full ring wraps: 107 lines keep the last 100, newest first; the list
  // grows by new text blocks.
  DebugLineRing full;
  for (int i = 0; i < 107; ++i) full.Add(L"line " + std::to_wstring(i));
  EXPECT_EQ(full.count, 100);
  EXPECT_EQ(full.writeIndex, 7);
  OnPage([&](IXRVisualHost* host, IXRApplication* application) {
    EXPECT_EQ(FillNamedListBox(L"lstLines", full, host, application), S_OK);
  });
  const auto items = Items();
  // Fatal on purpose, because items[99] below would otherwise read past the end.
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items.front(), L"line 106");
  EXPECT_EQ(items[99], L"line 7");
  // Row 99 is one of the 95 text blocks added to the first five, so this checks the font size
  // given to new rows.
  EXPECT_EQ(hu::xaml::Command("get lstLines/@TextBlock[99] FontSize host=MMITest"), "OK 20");
}

}  // namespace
}  // namespace harnesstest
