// The exported base of pages and controls, through a derived view named
// "TestView" on a hosted page: answers and log lines for missing elements,
// the effects on present ones, new text elements and custom controls.
#include "page_fixture.h"

#include <panelcore/base_ui.h>

namespace panelcoretest {
namespace {

// Drives the BaseUI methods through a small derived view that does nothing but answer GetRoot with
// a pointer chosen by the test. The fixture opens a page, hands its root to the view and empties
// the log, so each test reads only the lines its own calls produced. A test calls a method by
// element name, then checks the return code and the log, or reads the element back through its own
// interface. The last test works without this fixture, because it needs a view constructed before
// the runtime starts.
class TestView : public MMI::BaseUI {
 public:
  explicit TestView(IXRFrameworkElement* root) : BaseUI(L"TestView"), root_(root) {}
  IXRFrameworkElement* GetRoot() override { return root_; }
  // Lets a root be given after construction, for a view that has to exist before there is a page.
  void setRoot(IXRFrameworkElement* root) { root_ = root; }

 private:
  // Held without a reference of its own, so the element must stay alive for as long as the view
  // may look anything up.
  IXRFrameworkElement* root_;
};

// A custom control of the tests, for AddCustomObject.
constexpr GUID kTestControlId = {0x5D1C7E52, 0x3A4B, 0x4C8D, {0x9E, 0x0F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

class TestControl : public XRCustomUserControlImpl<TestControl> {
 public:
  static HRESULT GetXamlSource(XRXamlSource* source) {
    // The markup is given as a string, so the control needs no file beside the test page.
    source->SetString(L"<UserControl " PAGE_NS L"><TextBlock x:Name=\"inner\" Text=\"made\"/></UserControl>");
    return S_OK;
  }
};

class BaseUITest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    Open("module_page.xaml");
    root_ = page_->Root();
    view_ = std::make_unique<TestView>(root_);
    // Discards whatever opening the page logged; the tests compare complete lists of new entries
    // and would otherwise trip over those lines.
    NewLogEntries();
  }
  // The reverse of SetUp: the view goes first because it holds the root as a plain pointer, then
  // the reference on the root, and the base fixture comes last.
  void TearDown() override {
    view_.reset();
    root_.Release();
    PageTest::TearDown();
  }

  XRPtr<IXRFrameworkElement> root_;
  std::unique_ptr<TestView> view_;
};

TEST_F(BaseUITest, AMissingElementAnswersEFailWithTheOperationsLine) {
  std::wstring text = L"kept";
  int number = 7;
  struct Row {
    // The name expected in the log line, which is not in each case the method's own: setInvisible
    // reports itself as setInVisibility.
    const char* operation;
    std::function<LONG(TestView&)> call;
  } rows[] = {
      {"setVisibility", [](TestView& v) { return v.setVisibility(L"nothing", true); }},
      {"setInVisibility", [](TestView& v) { return v.setInvisible(L"nothing", true); }},
      {"setTextBoxText", [](TestView& v) { return v.setTextBoxText(L"nothing", L"x"); }},
      {"setTextBoxTextColor", [](TestView& v) { return v.setTextBoxTextColor(L"nothing", 0xFF000000); }},
      {"setTextBlockText", [](TestView& v) { return v.setTextBlockText(L"nothing", L"x"); }},
      {"setPassWord", [](TestView& v) { return v.setPassWord(L"nothing", L"x"); }},
      {"AddOnClickHandler", [](TestView& v) { return v.AddOnClickHandler(L"nothing", nullptr); }},
      {"setFocus", [](TestView& v) { return v.setFocus(L"nothing"); }},
      {"setComboBoxIndex", [](TestView& v) { return v.setComboBoxIndex(L"nothing", 0); }},
      {"setComboBoxOpen", [](TestView& v) { return v.setComboBoxOpen(L"nothing", true); }},
      {"clearComboBox", [](TestView& v) { return v.clearComboBox(L"nothing"); }},
      {"fillComboBox", [](TestView& v) { return v.fillComboBox(L"nothing", {L"a"}); }},
      {"setBarColor", [](TestView& v) { return v.setBarColor(L"nothing", 0xFF000000); }},
      {"getBarSize", [&](TestView& v) { return v.getBarSize(L"nothing", &number); }},
      {"setBarSize", [](TestView& v) { return v.setBarSize(L"nothing", 5); }},
      {"getBarPosition", [&](TestView& v) { return v.getBarPosition(L"nothing", &number, &number); }},
      {"setBarPosition", [](TestView& v) { return v.setBarPosition(L"nothing", 1, 2); }},
      {"setBitmap", [](TestView& v) { return v.setBitmap(L"\\a.png", std::wstring(L"nothing"), L""); }},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(*view_), E_FAIL) << row.operation;
    // The whole list is compared, so an operation must write exactly one line. Reading the entries
    // also uses them up, which leaves the next row a fresh start.
    EXPECT_EQ(NewLogEntries(),
              (std::vector<std::string>{std::string("TestView: ") + row.operation + " can't find item nothing"}))
        << row.operation;
  }
  EXPECT_EQ(number, 7);  // the readers' outputs stay untouched

  // Readers and the text colour answer 0 and write nothing.
  EXPECT_EQ(view_->getTextBoxText(L"nothing", text), 0);
  EXPECT_EQ(text, L"");
  // Put back before the next reader, so that its own effect on the output is seen and not that of
  // the reader before it.
  text = L"kept";
  EXPECT_EQ(view_->getTextBlockText(L"nothing", text), 0);
  EXPECT_EQ(text, L"");
  text = L"kept";
  EXPECT_EQ(view_->getPassWord(L"nothing", text), 0);
  EXPECT_EQ(text, L"");
  // Unlike setTextBoxTextColor in the table, this method answers 0 for a missing element, and it
  // answers 0 for a present one too. Its return value therefore cannot tell a caller whether the
  // colour was set.
  EXPECT_EQ(view_->setTextBlockTextColor(L"nothing", 0xFF000000), 0);
  // An element that cannot be found counts as invisible.
  EXPECT_TRUE(view_->isInvisible(L"nothing"));
  EXPECT_TRUE(NewLogEntries().empty());
}

TEST_F(BaseUITest, WithoutARootTheLookUpSaysSoFirst) {
  TestView rootless(nullptr);
  EXPECT_EQ(rootless.setTextBlockText(L"lblTitle", L"x"), E_FAIL);
  // Two lines in a fixed order: the look-up reports the missing root together with the name it was
  // asked for, then the operation adds its usual line.
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{"TestView: Can't get root element lblTitle",
                                                       "TestView: setTextBlockText can't find item lblTitle"}));
  IXRUIElement* made = nullptr;
  EXPECT_EQ(rootless.AddCustomObject(L"gridCustom", IID_IXRTextBlock, &made), E_FAIL);
  // The call is expected to fail, but anything it did hand out is released, so a wrong answer does
  // not leak as well.
  if (made) made->Release();
}

TEST_F(BaseUITest, VisibilityAndOpacityAreSeparate) {
  EXPECT_EQ(view_->setInvisible(L"txtName", true), S_OK);
  // setInvisible works through the opacity, so the element's Visibility still says visible while
  // isInvisible answers true.
  EXPECT_TRUE(Visible(L"txtName"));
  EXPECT_TRUE(view_->isInvisible(L"txtName"));
  EXPECT_EQ(view_->setInvisible(L"txtName", false), S_OK);
  EXPECT_FALSE(view_->isInvisible(L"txtName"));
  EXPECT_EQ(view_->setVisibility(L"txtName", false), S_OK);
  EXPECT_FALSE(Visible(L"txtName"));
  float opacity = 0;
  Element<IXRUIElement>(L"txtName")->GetOpacity(&opacity);
  // The other way round, collapsing the element leaves the opacity at the 1 that
  // setInvisible(false) put back.
  EXPECT_EQ(opacity, 1.0f);

  // isInvisible compares the opacity with a small limit instead of testing for exactly 0: 0.00005
  // still counts as invisible, while 0.0001 already counts as visible.
  const struct {
    float opacity;
    bool invisible;
  } thresholds[] = {{0.00005f, true}, {0.0001f, false}, {0.0f, true}, {0.5f, false}};
  for (const auto& row : thresholds) {
    Element<IXRUIElement>(L"bar")->SetOpacity(row.opacity);
    EXPECT_EQ(view_->isInvisible(L"bar"), row.invisible) << row.opacity;
  }
}

TEST_F(BaseUITest, TextsPasswordsAndTheirColours) {
  std::wstring text;
  EXPECT_EQ(view_->setTextBoxText(L"txtName", L"Bruno"), S_OK);
  view_->getTextBoxText(L"txtName", text);
  EXPECT_EQ(text, L"Bruno");
  EXPECT_EQ(view_->setTextBlockText(L"lblTitle", L"Title"), S_OK);
  view_->getTextBlockText(L"lblTitle", text);
  EXPECT_EQ(text, L"Title");
  EXPECT_EQ(view_->setPassWord(L"pwdCode", L"9876"), S_OK);
  view_->getPassWord(L"pwdCode", text);
  EXPECT_EQ(text, L"9876");
  // An element of another kind is not found as this one.
  EXPECT_EQ(view_->setTextBoxText(L"lblTitle", L"x"), E_FAIL);

  EXPECT_EQ(view_->setTextBoxTextColor(L"txtName", 0xFF112233), S_OK);
  EXPECT_EQ(view_->setTextBlockTextColor(L"lblTitle", 0xFF445566), 0);
  XRPtr<IXRBrush> boxBrush, blockBrush;
  Element<IXRTextBox>(L"txtName")->GetForeground(&boxBrush);
  Element<IXRTextBlock>(L"lblTitle")->GetForeground(&blockBrush);
  EXPECT_EQ(Colour(boxBrush), 0xFF112233u);
  EXPECT_EQ(Colour(blockBrush), 0xFF445566u);
  // One comparison covers the whole test: only the call on the wrong kind of element wrote a line,
  // and the successful setters and readers wrote none.
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{"TestView: setTextBoxText can't find item lblTitle"}));
}

TEST_F(BaseUITest, ComboBoxesAreFilledSelectedAndCleared) {
  XRPtr<IXRComboBox> combo = Element<IXRComboBox>(L"cmbChoice");
  XRPtr<IXRItemCollection> items;
  combo->GetItems(&items);
  // The start value -2 is neither an item's index nor the -1 that stands for no selection, so the
  // check below passes only if the getter really wrote.
  int selected = -2, count = 0;

  EXPECT_EQ(view_->setComboBoxIndex(L"cmbChoice", 1), S_OK);
  // Index 1 was accepted and 2 is refused, so the valid range ends at the last item. Since -1 is
  // refused as well, this method cannot be used to remove the selection. A refused index leaves
  // the earlier selection in place and writes no log line.
  for (int index : {-1, 2}) EXPECT_EQ(view_->setComboBoxIndex(L"cmbChoice", index), E_FAIL) << index;
  combo->GetSelectedIndex(&selected);
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(NewLogEntries().empty());

  EXPECT_EQ(view_->clearComboBox(L"cmbChoice"), S_OK);
  EXPECT_EQ(view_->fillComboBox(L"cmbChoice", {L"red", L"green"}), S_OK);
  // A second fill appends and does not replace: two calls with two texts each give four items in
  // call order. A caller who wants a new list has to call clearComboBox first, as done above.
  EXPECT_EQ(view_->fillComboBox(L"cmbChoice", {L"blue", L"white"}), S_OK);
  items->GetCount(&count);
  ASSERT_EQ(count, 4);
  std::vector<std::wstring> texts;
  for (int i = 0; i < count; ++i) {
    XRPtr<IXRComboBoxItem> item;
    items->GetItem(i, &item);
    BSTR content = nullptr;
    item->GetContentText(&content);
    texts.push_back(Take(content));
    float height = 0, font = 0;
    XRPtr<IXRBrush> foreground;
    item->GetHeight(&height);
    item->GetFontSize(&font);
    item->GetForeground(&foreground);
    // The items made by fillComboBox share one fixed look: height 25, font size 20 and opaque
    // black text.
    EXPECT_EQ(height, 25);
    EXPECT_EQ(font, 20);
    EXPECT_EQ(Colour(foreground), 0xFF000000u);
  }
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"red", L"green", L"blue", L"white"}));

  EXPECT_EQ(view_->setComboBoxOpen(L"cmbChoice", true), S_OK);
  bool open = false;
  combo->GetIsDropDownOpen(&open);
  EXPECT_TRUE(open);
}

TEST_F(BaseUITest, BarsArePlacedSizedAndColoured) {
  EXPECT_EQ(view_->setBarPosition(L"bar", 10, 5), S_OK);
  XRThickness margin{};
  // Starts at a value other than the expected one, so the check cannot pass by accident.
  XRHorizontalAlignment alignment = XRHorizontalAlignment_Stretch;
  XRPtr<IXRRectangle> bar = Element<IXRRectangle>(L"bar");
  bar->GetMargin(&margin);
  bar->GetHorizontalAlignment(&alignment);
  // The two arguments become the left and top margins. The right margin ends at 0 and the bottom
  // one at 4, although neither is passed in.
  EXPECT_EQ((std::vector<float>{margin.Left, margin.Top, margin.Right, margin.Bottom}),
            (std::vector<float>{10, 5, 0, 4}));
  // Left alignment makes the left margin alone decide where the bar begins. A stretched element
  // with a fixed width would be centred in the remaining room instead.
  EXPECT_EQ(alignment, XRHorizontalAlignment_Left);

  int width = 0;
  EXPECT_EQ(view_->getBarSize(L"bar", &width), S_OK);
  // Nothing has set a size yet, so 50 is the width the bar has on the page.
  EXPECT_EQ(width, 50);
  EXPECT_EQ(view_->setBarSize(L"bar", 80), S_OK);
  EXPECT_EQ(view_->getBarSize(L"bar", &width), S_OK);
  EXPECT_EQ(width, 80);
  int x = -1, y = -1;
  EXPECT_EQ(view_->getBarPosition(L"bar", &x, &y), S_OK);
  float left = 0, top = 0;
  bar->GetActualLeft(&left);
  bar->GetActualTop(&top);
  // getBarPosition reports where layout placed the bar, cut to whole numbers, and is therefore
  // compared with the actual position and not with the margins. Only x is also checked against the
  // value passed in.
  EXPECT_EQ(x, static_cast<int>(left));
  EXPECT_EQ(y, static_cast<int>(top));
  EXPECT_EQ(x, 10);

  EXPECT_EQ(view_->setBarColor(L"bar", 0xFFFF8000), S_OK);
  XRPtr<IXRBrush> fill;
  bar->GetFill(&fill);
  EXPECT_EQ(Colour(fill), 0xFFFF8000u);
}

TEST_F(BaseUITest, BitmapsComeFromTheImageFolderOrTheFolderGiven) {
  // The explicit std::wstring selects the overload that looks the image up by name; another
  // overload takes the image pointer itself.
  EXPECT_EQ(view_->setBitmap(L"\\logo.png", std::wstring(L"imgLogo"), L""), S_OK);
  // Without a folder the file name is appended to the image folder under the code base. No
  // separator is added, so the name has to bring its own leading backslash.
  EXPECT_EQ(Source(L"imgLogo"), std::wstring(kCodeBase) + L"ImagesVGA2\\logo.png");
  EXPECT_EQ(view_->setBitmap(L"logo.png", std::wstring(L"imgLogo"), L"\\other"), S_OK);
  EXPECT_EQ(Source(L"imgLogo"), L"\\otherlogo.png");  // joined as they stand
  EXPECT_EQ(view_->setBitmap(L"\\logo.png", static_cast<IXRImage*>(nullptr), L""), E_FAIL);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{"TestView: setBitmap invalid image pointer \\logo.png"}));
}

TEST_F(BaseUITest, WithStrictImagesAnUnresolvedBitmapIsReported) {
  ScopedEnv strict("HEADUNIT_XAML_STRICT_IMAGES", "1");
  // Only this file is created, in the folder the default path leads to, so found.png resolves and
  // lost.png does not.
  WritePng("user/DUNVEL/Apps/MMI/ImagesVGA2/found.png");
  EXPECT_EQ(view_->setBitmap(L"\\found.png", std::wstring(L"imgLogo"), L""), S_OK);
  EXPECT_TRUE(FAILED(view_->setBitmap(L"\\lost.png", std::wstring(L"imgLogo"), L"")));
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{std::string("TestView: setBitmap image not available ") +
                                                       hu::WideToUtf8(kCodeBase) + "ImagesVGA2\\lost.png"}));
  // The failed call left the source from the successful one in place.
  EXPECT_EQ(Source(L"imgLogo"), std::wstring(kCodeBase) + L"ImagesVGA2\\found.png");
}

TEST_F(BaseUITest, ClickHandlersAndFocusReachTheirElements) {
  struct Press {
    HRESULT OnPress(IXRDependencyObject*, XRMouseButtonEventArgs*) {
      ++count;
      return S_OK;
    }
    // Atomic, so that it may be raised on another thread than the one reading it.
    std::atomic<int> count{0};
  } press;
  IXRDelegate<XRMouseButtonEventArgs>* handler = nullptr;
  // The delegate refers to a plain local object that it cannot keep alive, so no press may arrive
  // once this test has ended.
  CreateDelegate(&press, &Press::OnPress, &handler);
  EXPECT_EQ(view_->AddOnClickHandler(L"imgLogo", handler), S_OK);
  // The test gives up its own reference before the click; the press below still arrives because
  // the element holds one of its own.
  handler->Release();
  EXPECT_EQ(hu::xaml::Command("click imgLogo host=ModulePage").substr(0, 2), "OK");
  EXPECT_EQ(press.count, 1);

  EXPECT_EQ(view_->setFocus(L"txtName"), S_OK);
  EXPECT_EQ(hu::xaml::Command("get txtName focused host=ModulePage"), "OK True");
}

TEST_F(BaseUITest, NewTextElementsAreWhiteCentredAndWrapping) {
  XRPtr<IXRTextBlock> block;
  ASSERT_EQ(view_->createTextBlock(block), S_OK);
  XRPtr<IXRTextBox> box;
  ASSERT_EQ(view_->createTextBox(box), S_OK);

  float blockFont = 0, boxFont = 0;
  BSTR blockFamily = nullptr, boxFamily = nullptr;
  XRPtr<IXRBrush> blockForeground, boxForeground, boxBackground;
  // These outputs start at values that differ from the expected ones, so a getter that wrote
  // nothing would be noticed.
  XRTextWrapping blockWrapping = XRTextWrapping_NoWrap, boxWrapping = XRTextWrapping_NoWrap;
  XRTextAlignment blockText = XRTextAlignment_Left, boxText = XRTextAlignment_Left;
  XRHorizontalAlignment blockH = XRHorizontalAlignment_Left, boxH = XRHorizontalAlignment_Left;
  XRVerticalAlignment blockV = XRVerticalAlignment_Top, boxV = XRVerticalAlignment_Top;
  block->GetFontSize(&blockFont);
  block->GetFontFamily(&blockFamily);
  block->GetForeground(&blockForeground);
  block->GetTextWrapping(&blockWrapping);
  block->GetTextAlignment(&blockText);
  block->GetHorizontalAlignment(&blockH);
  block->GetVerticalAlignment(&blockV);
  box->GetFontSize(&boxFont);
  box->GetFontFamily(&boxFamily);
  box->GetForeground(&boxForeground);
  box->GetBackground(&boxBackground);
  box->GetTextWrapping(&boxWrapping);
  box->GetTextAlignment(&boxText);
  box->GetHorizontalAlignment(&boxH);
  box->GetVerticalAlignment(&boxV);

  EXPECT_EQ(blockFont, 26);
  EXPECT_EQ(boxFont, 26);
  EXPECT_EQ(Take(blockFamily), L"Arial");
  EXPECT_EQ(Take(boxFamily), L"Arial");
  EXPECT_EQ(Colour(blockForeground), 0xFFFFFFFFu);
  EXPECT_EQ(Colour(boxForeground), 0xFFFFFFFFu);
  EXPECT_EQ(Colour(boxBackground), 0x50C85050u);
  EXPECT_EQ(blockWrapping, XRTextWrapping_Wrap);
  EXPECT_EQ(boxWrapping, XRTextWrapping_Wrap);
  EXPECT_EQ(blockText, XRTextAlignment_Center);
  EXPECT_EQ(boxText, XRTextAlignment_Center);
  EXPECT_EQ((std::vector<int>{blockH, blockV, boxH, boxV}),
            (std::vector<int>{XRHorizontalAlignment_Center, XRVerticalAlignment_Center, XRHorizontalAlignment_Center,
                              XRVerticalAlignment_Center}));
}

TEST_F(BaseUITest, CustomControlsGoIntoGridsOnly) {
  ASSERT_EQ(TestControl::Register(kTestControlId, L"TestControl", L"clr-namespace:TestControlNamespace"), S_OK);
  IXRUIElement* made = nullptr;
  EXPECT_EQ(view_->AddCustomObject(L"gridCustom", kTestControlId, &made), S_OK);
  ASSERT_NE(made, nullptr);
  XRPtr<IXRUIElementCollection> children;
  Element<IXRGrid>(L"gridCustom")->GetChildren(&children);
  int index = -1;
  // The index starts at -1, so a search that finds nothing cannot be mistaken for the first place
  // in the grid.
  children->IndexOf(made, &index);
  EXPECT_EQ(index, 0);
  // AddCustomObject hands the caller a reference that has to be released, separate from the one
  // the grid holds.
  made->Release();

  made = nullptr;
  // The panel exists but is not a grid. The call fails without adding a child and, unlike the
  // operations on missing elements, without a log line.
  EXPECT_EQ(view_->AddCustomObject(L"stackNotGrid", kTestControlId, &made), E_FAIL);
  if (made) made->Release();
  EXPECT_EQ(ChildCount(L"stackNotGrid"), 0);
  EXPECT_TRUE(NewLogEntries().empty());
}

using BaseUIWithoutRuntime = HeadUnitTest;

TEST_F(BaseUIWithoutRuntime, WithoutTheApplicationObjectNothingIsCreated) {
  // A view made before the runtime is initialised gets no application object.
  TestView orphan(nullptr);
  // This fixture leaves starting and stopping the runtime to the test. Initialising it only now
  // does not help the view above, which looked for the application object while it was being
  // constructed.
  ASSERT_TRUE(XamlRuntimeInitialize());
  XRPtr<IXRApplication> application;
  ASSERT_EQ(GetXRApplicationInstance(&application), S_OK);
  ASSERT_EQ(TestControl::Register(kTestControlId, L"TestControl", L"clr-namespace:TestControlNamespace"), S_OK);
  auto page = std::make_unique<HostedPage>(application, PageText("module_page.xaml"), L"ModulePage");
  XRPtr<IXRFrameworkElement> root = page->Root();
  // With a real root the look-ups succeed, so the failures below come from the missing application
  // object and not from missing elements.
  orphan.setRoot(root);
  XRPtr<IXRTextBlock> block;
  XRPtr<IXRTextBox> box;
  IXRUIElement* made = nullptr;
  EXPECT_EQ(orphan.createTextBlock(block), E_FAIL);
  EXPECT_EQ(orphan.createTextBox(box), E_FAIL);
  EXPECT_FALSE(block);
  EXPECT_EQ(orphan.fillComboBox(L"cmbChoice", {L"a"}), E_FAIL);
  EXPECT_EQ(orphan.setBarColor(L"bar", 0xFF000000), E_FAIL);
  EXPECT_EQ(orphan.setTextBoxTextColor(L"txtName", 0xFF000000), E_FAIL);
  EXPECT_EQ(orphan.setBitmap(L"\\logo.png", std::wstring(L"imgLogo"), L""), E_FAIL);
  EXPECT_EQ(orphan.AddCustomObject(L"gridCustom", kTestControlId, &made), E_FAIL);
  // Changing a text creates no new object, so a root is all this call needs.
  EXPECT_EQ(orphan.setTextBlockText(L"lblTitle", L"still works"), S_OK);
  // Everything obtained from the runtime is let go before it shuts down: the root, then its page,
  // then the application. The view still holds the plain root pointer afterwards and must not be
  // used past this point.
  root.Release();
  page.reset();
  application.Release();
  XamlRuntimeUninitialize();
}

}  // namespace
}  // namespace panelcoretest
