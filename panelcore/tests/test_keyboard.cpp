// The on-screen keyboard on the test page's grid "pnlKeyBoard" with the
// text box "txtInput" and the password box "pwdInput": keys built from
// layout files (the installation's and small fixtures), pages, the decimal
// key, typing with and without an input mask, the special keys, the keys'
// colours and click sound, and a keyboard deleted while its keys stay.
#include "controls_fixture.h"

#include <panelcore/keyboard.h>
#include <panelcore/settings_list.h>

#include "keyboard_internal.h"

namespace panelcoretest {
namespace {

// The fixture layout "test": two pages of 4 x 11 keys, OK and Erase in the
// two last cells.
constexpr char kTestLayout[] =
    "<root><data name=\"kbSize\"><value>2,4,11</value></data>"
    "<data name=\"kbTbl1\"><value>abcdefghijklmnopqrstuvwxyz0123456789.-()+*</value></data>"
    "<data name=\"kbTbl2\"><value>ABCDEFGHIJKLMNOPQRSTUVWXYZ!?#$%&amp;/()=+*_;:</value></data>"
    "<data name=\"kbOK\"><value>4,11</value></data>"
    "<data name=\"kbErase\"><value>4,10</value></data></root>";

// Records the callbacks by name and in order, so a test can check both which key called what and
// that each press called once.
class Callbacks : public MMI::IKeyBoard {
 public:
  LONG onOK() override { return Add("OK"); }
  LONG onCancel() override { return Add("Cancel"); }
  LONG onSign() override { return Add("Sign"); }
  LONG onEnter() override { return Add("Enter"); }
  std::vector<std::string> calls;

 private:
  LONG Add(const char* call) {
    calls.push_back(call);
    return 1;
  }
};

class KeyboardTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // A failed assertion in the base SetUp only returns from that function. Without this check the
    // layout would be written for a page that never came up.
    if (HasFatalFailure()) return;
    WriteLayout("test", kTestLayout);
  }
  void TearDown() override {
    // The keyboard goes first, on the UI thread and while the page still exists, before the base
    // class takes the page down.
    OnUi([this] { keyboard_.reset(); });
    // The hook is global. Left in place, it would throw in the next test that builds a keyboard.
    MMI::testing::SetKeyboardBuildHook(nullptr);
    ControlTest::TearDown();
  }

  void WriteLayout(const std::string& name, const std::string& text) const {
    // The layout name is part of the file name: "test" is read from Common.kbtest.resx.
    WriteBytes("user/DUNVEL/Apps/MMI/Resources/Common.kb" + name + ".resx", text);
  }

  // A keyboard on the page built with the layout and mask; answers
  // setUiElements.
  LONG Show(const std::wstring& layout, const std::wstring& mask = L"", MMI::IKeyBoard* callback = nullptr) {
    // Starts as neither S_OK nor E_FAIL, so a call that never ran cannot pass for either answer.
    LONG result = 1;
    OnUi([&] {
      // The new keyboard is constructed before the assignment deletes the previous one. A null
      // callback is replaced by the recorder, so a keyboard without a callback cannot be made
      // through Show.
      keyboard_ = std::make_unique<MMI::KeyBoard>(XRPtr<IXRFrameworkElement>(view()->GetRoot()),
                                                  callback ? callback : &callbacks_);
      // The box is attached before the keys are built because setUiElements applies the mask to
      // the attached box.
      result = keyboard_->attachTextBox(L"txtInput");
      EXPECT_EQ(result, S_OK);
      result = keyboard_->setUiElements(L"pnlKeyBoard", layout, mask);
    });
    return result;
  }

  // Row and column count from 0 here but from 1 in the layout files: kbOK at 4,11 is Key(3, 10).
  static std::string Key(int row, int column) { return "kbButton_" + std::to_string(row) + "_" + std::to_string(column); }
  static std::string Label(int row, int column) {
    return Get("kbLabel_" + std::to_string(row) + "_" + std::to_string(column), "Text");
  }
  static void Press(const std::string& key) { ASSERT_TRUE(Ok(Driver("click " + key))) << key; }
  // The key of a character of the fixture layout's first page.
  static void Type(char c) {
    // The position in this string gives the key: x is character 23, so row 23 / 11 = 2 and column
    // 23 % 11 = 1. A character that is not on the page becomes -1 and fails the check below. The
    // text must stay the same as kbTbl1 of the fixture layout.
    const std::string page = "abcdefghijklmnopqrstuvwxyz0123456789.-()+*";
    const int k = static_cast<int>(page.find(c));
    ASSERT_GE(k, 0) << c;
    Press(Key(k / 11, k % 11));
  }

  void SetBox(const std::string& text, int caret, int maxLength) {
    OnUi([&] {
      XRPtr<IXRTextBox> box = Find<IXRTextBox>(L"txtInput");
      // A length of 0 means no limit. The caret is set last so that it holds whatever the new text
      // does to it.
      box->SetMaxLength(maxLength);
      box->SetText(hu::Utf8ToWide(text).c_str());
      box->SetSelectionStart(caret);
    });
  }
  static std::string BoxText() { return Get("txtInput", "Text"); }
  static int Caret() { return std::atoi(Get("txtInput", "SelectionStart").c_str()); }

  void SaveDecimal(MMI::UDecimal decimal) {
    MMI::SettingsList settings(false);
    settings.setDecimal(decimal);
    // The keyboard reads the setting through the model when its keys are built, so this has to
    // come before Show.
    model_->saveSettings(&settings);
  }

  Callbacks callbacks_;
  // Declared after callbacks_ and so destroyed before it, since the keyboard is given a plain
  // pointer to that object.
  std::unique_ptr<MMI::KeyBoard> keyboard_;
};

TEST_F(KeyboardTest, ALayoutBuildsItsGridOfKeys) {
  ASSERT_EQ(Show(L"test"), S_OK);
  EXPECT_EQ(Get("pnlKeyBoard", "RowDefinitions"), "4");
  EXPECT_EQ(Get("pnlKeyBoard", "ColumnDefinitions"), "11");
  EXPECT_EQ(Get("pnlKeyBoard", "Children"), "44");
  const std::string page = "abcdefghijklmnopqrstuvwxyz0123456789.-()+*";
  // Only 42 of the 44 cells carry characters. The last one, k = 41, lands on row 3, column 8, and
  // the two cells after it belong to Erase and OK.
  for (int k = 0; k < 42; ++k) {
    const int row = k / 11, column = k % 11;
    EXPECT_EQ(Label(row, column), page.substr(k, 1)) << Key(row, column);
    EXPECT_EQ(Get(Key(row, column), "Tag"), page.substr(k, 1)) << Key(row, column);
  }
  // The last row: nine characters, then Erase and OK.
  EXPECT_EQ(Label(3, 8), "*");
  // A special key holds a second picture in the place of the label, on top of the background
  // picture that is child 0. That is why no label is found for it below.
  EXPECT_EQ(Get(Key(3, 9) + "/#1", "Source"), hu::WideToUtf8(Images()) + "\\kbErase.png");
  EXPECT_EQ(Get(Key(3, 10) + "/#1", "Source"), hu::WideToUtf8(Images()) + "\\kbOK.png");
  EXPECT_FALSE(Ok(Driver("find kbLabel_3_9")));
  EXPECT_EQ(Get(Key(0, 0), "Background"), "#4F000000");
  EXPECT_EQ(Get(Key(0, 0) + "/#0", "Source"), hu::WideToUtf8(Images()) + "\\kbBack.png");
  EXPECT_EQ(Get(Key(3, 10), "Grid.Row"), "3");
  EXPECT_EQ(Get(Key(3, 10), "Grid.Column"), "10");
  EXPECT_EQ(Get("kbLabel_0_0", "FontSize"), "28");
}

TEST_F(KeyboardTest, TheGridKeepsItsKeysSquareWithinTheScreen) {
  WriteLayout("ten", "<root><data name=\"kbSize\"><value>1,4,10</value></data>"
                     "<data name=\"kbTbl1\"><value>0123456789</value></data></root>");
  // At height 300 each of the 4 rows is 75 high, so 10 square keys need 750. At 400 they would
  // need 1000, but the width stops at 780. Each key is then 78 wide and the height shrinks to 4 x
  // 78 = 312.
  struct Row {
    const char* height;
    const char* width;
    const char* result;
  } rows[] = {{"300", "750", "300"}, {"400", "780", "312"}};
  for (const Row& row : rows) {
    // Building the keyboard changes the height, so each row sets its own again beforehand.
    ASSERT_EQ(Driver(std::string("set pnlKeyBoard Height ") + row.height), "OK");
    ASSERT_EQ(Show(L"ten"), S_OK);
    EXPECT_EQ(Get("pnlKeyBoard", "Width"), row.width) << row.height;
    EXPECT_EQ(Get("pnlKeyBoard", "Height"), row.result) << row.height;
  }
}

TEST_F(KeyboardTest, PagingOnReusesTheKeysAndWrapsToTheFirstPage) {
  ASSERT_EQ(Show(L"qwerty48"), S_OK);  // three pages; "kbNext" at 3,12
  XRPtr<IXRGrid> before, after;
  OnUi([&] { before = Find<IXRGrid>(L"kbButton_1_0"); });
  const std::string expected[] = {"q", "Q", "*", "q"};
  for (size_t page = 0; page < 4; ++page) {
    // Three presses for four checks: the first page is checked as built, and the third press wraps
    // from the last page to the first.
    if (page > 0) Press(Key(2, 11));
    EXPECT_EQ(Label(1, 0), expected[page]);
    EXPECT_EQ(Get(Key(1, 0), "Tag"), expected[page]);
  }
  OnUi([&] { after = Find<IXRGrid>(L"kbButton_1_0"); });
  // The same object as before paging, so the pages change the label and tag of existing keys and
  // do not create new ones.
  EXPECT_EQ(before.Get(), after.Get());
  Press(Key(3, 0));  // "kbShift" pages on too
  EXPECT_EQ(Label(1, 0), "Q");
}

TEST_F(KeyboardTest, TheDecimalKeyFollowsTheDecimalSetting) {
  // Both files hold the same keys and differ only in name. The point turns into a comma in digits1
  // but stays in plain, so the layout's name decides whether the setting applies.
  WriteLayout("digits1", "<root><data name=\"kbSize\"><value>1,1,3</value></data>"
                         "<data name=\"kbTbl1\"><value>1.2</value></data></root>");
  WriteLayout("plain", "<root><data name=\"kbSize\"><value>1,1,3</value></data>"
                       "<data name=\"kbTbl1\"><value>1.2</value></data></root>");
  struct Row {
    MMI::UDecimal decimal;
    const wchar_t* layout;
    const char* key;
  } rows[] = {{MMI::UDECIMAL_COMMA, L"digits1", ","}, {MMI::UDECIMAL_POINT, L"digits1", "."},
              {MMI::UDECIMAL_COMMA, L"plain", "."}};
  for (const Row& row : rows) {
    SaveDecimal(row.decimal);
    ASSERT_EQ(Show(row.layout), S_OK);
    EXPECT_EQ(Label(0, 0), "1");
    EXPECT_EQ(Label(0, 1), row.key) << hu::WideToUtf8(row.layout);
    EXPECT_EQ(Label(0, 2), "2");
  }
}

TEST_F(KeyboardTest, AMissingLayoutFallsBackToTheFullKeyboard) {
  ASSERT_EQ(Show(L"nosuch"), S_OK);
  EXPECT_EQ(Get("pnlKeyBoard", "ColumnDefinitions"), "12");
  EXPECT_EQ(Label(0, 0), "1");
  EXPECT_EQ(Label(1, 0), "q");
  // Each flag starts opposite to the answer expected, so a call that did not run would be noticed.
  bool test = true, full = false, missing = false;
  OnUi([&] {
    test = keyboard_->containsExitButtons(L"test");
    full = keyboard_->containsExitButtons(L"qwerty48");
    missing = keyboard_->containsExitButtons(L"nosuch");
  });
  EXPECT_FALSE(test);  // OK only
  EXPECT_TRUE(full);
  // A layout that cannot be found is judged by the full keyboard that takes its place, which has
  // the exit keys.
  EXPECT_TRUE(missing);
}

TEST_F(KeyboardTest, ACharacterGoesInAtTheCaretUnlessTheBoxIsFull) {
  struct Row {
    const char* text;
    int caret, maxLength;
    const char* typed;
    int newCaret;
  } rows[] = {{"abc", 1, 0, "axbc", 2}, {"abc", 1, 3, "axbc", 2}, {"abc", 3, 3, "abc", 3}, {"", 0, 0, "x", 1}};
  ASSERT_EQ(Show(L"test"), S_OK);
  for (const Row& row : rows) {
    SetBox(row.text, row.caret, row.maxLength);
    Type('x');
    EXPECT_EQ(BoxText(), row.typed) << row.text << " " << row.caret << " " << row.maxLength;
    EXPECT_EQ(Caret(), row.newCaret) << row.text << " " << row.caret << " " << row.maxLength;
  }
  SetBox("abc", 0, 0);
  Press(Key(3, 9));  // Erase at the start removes the first character
  EXPECT_EQ(BoxText(), "bc");
  EXPECT_EQ(Caret(), 0);
  // Away from the start, Erase takes the character before the caret: at 2 that is b, and the caret
  // moves back to 1.
  SetBox("abc", 2, 0);
  Press(Key(3, 9));
  EXPECT_EQ(BoxText(), "ac");
  EXPECT_EQ(Caret(), 1);
}

TEST_F(KeyboardTest, AMaskFixesTheLiteralsAndTheCaretSkipsThem) {
  SetBox("", 0, 0);
  ASSERT_EQ(Show(L"test", L"(000)"), S_OK);
  // The input positions are shown as spaces between the literals. The box's length becomes that of
  // the mask, 5, and the caret starts at 1, after the opening bracket.
  EXPECT_EQ(BoxText(), "(   )");
  EXPECT_EQ(Get("txtInput", "MaxLength"), "5");
  EXPECT_EQ(Caret(), 1);
  // After 3 the caret jumps from the last digit over the closing bracket to 5. There is no input
  // position left there, so 4 changes nothing.
  const std::pair<char, std::pair<const char*, int>> steps[] = {
      {'1', {"(1  )", 2}}, {'2', {"(12 )", 3}}, {'3', {"(123)", 5}}, {'4', {"(123)", 5}}};
  for (const auto& [key, after] : steps) {
    Type(key);
    EXPECT_EQ(BoxText(), after.first) << key;
    EXPECT_EQ(Caret(), after.second) << key;
  }
  // From 5 the caret goes back over the bracket to position 3, and the digit there turns into a
  // space again.
  Press(Key(3, 9));  // Erase: the previous input position
  EXPECT_EQ(BoxText(), "(12 )");
  EXPECT_EQ(Caret(), 3);
}

TEST_F(KeyboardTest, AMaskKeepsTheBoxsCharactersAtInputPositionsOnly) {
  // The characters are matched by their position in the box, and one that falls on a literal is
  // lost and not moved along. In the last row the mask is written with four characters but fills
  // only three places.
  struct Row {
    const char* before;
    const wchar_t* mask;
    const char* shown;
  } rows[] = {
      {"1234", L"00-00", "12-4 "},  // 3 falls on the literal; nothing for the fifth
      {"123456", L"000", "123"},    // beyond the mask: dropped
      {"", L"A\\0*", " 0 "},        // "\0" is a literal 0 between two input positions
  };
  ASSERT_EQ(Show(L"test"), S_OK);
  for (const Row& row : rows) {
    SetBox(row.before, 0, 0);
    LONG result = 1;
    // This overload takes no grid. It applies the mask to the attached box and so can be called
    // again for each row without building the keys anew.
    OnUi([&] { result = keyboard_->setUiElements(L"test", row.mask); });
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(BoxText(), row.shown) << row.before;
  }
  SetBox("", 0, 0);
  OnUi([&] { keyboard_->setUiElements(L"test", L"0\\"); });  // a closing backslash stands for itself
  EXPECT_EQ(BoxText(), " \\");
  EXPECT_EQ(Get("txtInput", "MaxLength"), "2");
}

TEST_F(KeyboardTest, APasswordBoxGetsItsCharactersAtTheEnd) {
  ASSERT_EQ(Show(L"test"), S_OK);
  ASSERT_EQ(Driver("set pwdInput Password ab"), "OK");
  // Attaching the password box replaces the text box that Show attached, so the same keys now
  // write here.
  OnUi([&] { EXPECT_EQ(keyboard_->attachTextBox(L"pwdInput"), S_OK); });
  Type('x');
  Type('y');
  EXPECT_EQ(Get("pwdInput", "Password"), "abxy");
  // Erase takes the last character too: abxy becomes abx.
  Press(Key(3, 9));
  EXPECT_EQ(Get("pwdInput", "Password"), "abx");
}

TEST_F(KeyboardTest, WithoutAnAttachedBoxPressesChangeNothing) {
  ASSERT_EQ(Show(L"test"), S_OK);
  SetBox("keep", 2, 0);
  // A label cannot be attached. The failed attempt also drops the text box attached by Show, since
  // the presses below no longer reach it.
  OnUi([&] { EXPECT_EQ(keyboard_->attachTextBox(L"lblTitle"), E_FAIL); });
  Type('x');
  Press(Key(3, 9));
  EXPECT_EQ(BoxText(), "keep");
}

TEST_F(KeyboardTest, TheExitKeysCallTheirCallbackOnce) {
  ASSERT_EQ(Show(L"digits1"), S_OK);  // the installation's: Erase, Cancel, OK, Sign, Enter
  // The keys are pressed in the order OK, Cancel, Sign, Enter, which the recorded list must repeat
  // with one call each.
  for (const std::string& key : {Key(2, 3), Key(1, 3), Key(3, 2), Key(3, 3)}) Press(key);
  EXPECT_EQ(callbacks_.calls, (std::vector<std::string>{"OK", "Cancel", "Sign", "Enter"}));

  OnUi([&] {
    // Built directly, because Show would put the recorder in the place of the null callback. The
    // OK key must accept having nobody to call, and the count stays at the four earlier calls.
    keyboard_ = std::make_unique<MMI::KeyBoard>(XRPtr<IXRFrameworkElement>(view()->GetRoot()), nullptr);
    EXPECT_EQ(keyboard_->setUiElements(L"pnlKeyBoard", L"digits1", L""), S_OK);
  });
  Press(Key(2, 3));
  EXPECT_EQ(callbacks_.calls.size(), 4u);
}

TEST_F(KeyboardTest, APressedKeyLightsUpAndClicks) {
  ASSERT_EQ(Show(L"test"), S_OK);
  // Pressed without being released, so the lit colour can be read before it goes back.
  PressAt(Key(0, 0), false);
  EXPECT_EQ(Get(Key(0, 0), "Background"), "#FFFFFFFF");
  const std::wstring sound = model_->GetSoundFolderPath() + L"\\KeyClick.wav";
  // Counted before the second press, which would add to the number of click lines.
  EXPECT_EQ(CountDebugLines(L"HN MMI: VLOG: PLAYSOUND: " + sound + L"\r\n"), 1u);
  PressAt(Key(0, 0));  // down and up
  EXPECT_EQ(Get(Key(0, 0), "Background"), "#4F000000");
  PressAt(Key(0, 1), false);
  // Leaving the key puts its colour back just as a release does, so a key that the pointer slides
  // off does not stay lit.
  ASSERT_EQ(Driver("leave " + Key(0, 1)), "OK");
  EXPECT_EQ(Get(Key(0, 1), "Background"), "#4F000000");
}

TEST_F(KeyboardTest, AFaultWhileBuildingIsLoggedAndAnswersSuccess) {
  // The hook throws while the keys are being built. The fault is caught inside, written to the log
  // with the layout's name and the exception's text, and setUiElements still answers S_OK. A
  // caller therefore cannot learn of it from the result.
  MMI::testing::SetKeyboardBuildHook([] { throw std::length_error("too long"); });
  NewLogEntries();
  EXPECT_EQ(Show(L"test"), S_OK);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{
                                 "Keyboard: Fault while constructing the keyboard type:'test' exception:'too long'"}));
  // The grid is left without keys.
  EXPECT_EQ(Get("pnlKeyBoard", "Children"), "0");
}

TEST_F(KeyboardTest, AnUnusableLayoutIsRefused) {
  // Three sizes that cannot be used: one without its column count, one with a million columns and
  // one with no rows. Unlike a layout that is not found, these are refused and do not fall back to
  // the full keyboard.
  WriteLayout("short", "<root><data name=\"kbSize\"><value>1,4</value></data></root>");
  WriteLayout("huge", "<root><data name=\"kbSize\"><value>1,4,1000000</value></data></root>");
  WriteLayout("flat", "<root><data name=\"kbSize\"><value>1,0,4</value></data></root>");
  for (const wchar_t* layout : {L"short", L"huge", L"flat"}) {
    EXPECT_EQ(Show(layout), E_FAIL) << hu::WideToUtf8(layout);
  }
  LONG result = S_OK;
  // A grid that is not on the page is refused as well, even with a layout that is valid.
  OnUi([&] { result = keyboard_->setUiElements(L"noSuchGrid", L"test", L""); });
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(Get("pnlKeyBoard", "Children"), "0");
}

TEST_F(KeyboardTest, TheKeysOfADeletedKeyboardStayButDoNothing) {
  ASSERT_EQ(Show(L"test"), S_OK);
  SetBox("abc", 3, 0);
  // The keys belong to the page's grid and outlive the keyboard. Their handlers must therefore
  // cope with a keyboard that is gone.
  OnUi([&] { keyboard_.reset(); });
  EXPECT_EQ(Get("pnlKeyBoard", "Children"), "44");
  Type('x');
  Press(Key(3, 9));
  // The OK key, pressed after a character and Erase, so that typing, erasing and the callback are
  // each tried on the keys left behind.
  Press(Key(3, 10));
  EXPECT_EQ(BoxText(), "abc");
  EXPECT_TRUE(callbacks_.calls.empty());
}

}  // namespace
}  // namespace panelcoretest
