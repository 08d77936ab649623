// The module text helpers: conversions, number texts, the file test, the
// periodic handler's arithmetic and the text-box helpers on real elements
// of the XAML runtime.
#include <modules/module_text.h>

#include <platform/testing.h>
#include <platform/win32.h>
#include <xaml/xr.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Checks the text conversions, number texts, file test and tick arithmetic with tables of inputs
// and expected results, and the text-box helpers on elements created by the runtime. Helpers that
// release the element they are given get an extra reference first, so the test's own pointer stays
// valid for the checks afterwards. A small stand-alone element type counts releases, which real
// elements would not show.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

TEST(ModuleText, SplitToWideKeepsEveryPiece) {
  struct Case {
    std::string input;
    // Entries are expected for empty pieces too, including the one behind a trailing separator.
    // Byte 0x80 is the euro sign in Windows-1252.
    std::vector<std::wstring> entries;
  } cases[] = {
      {"a;;b;", {L"a", L"", L"b", L""}},
      {"", {L""}},
      {";", {L"", L""}},
      {"x\x80y", {L"x\u20ACy"}},
  };
  for (const Case& c : cases) {
    // The old entry must be gone afterwards, as the function clears the list first.
    std::vector<std::wstring> entries{L"stale"};
    const int count =
        SplitToWide(';', reinterpret_cast<const uint8_t*>(c.input.data()), static_cast<int>(c.input.size()), entries);
    EXPECT_EQ(entries, c.entries) << c.input;
    EXPECT_EQ(count, static_cast<int>(c.entries.size())) << c.input;
  }
}

TEST(ModuleText, ConversionsUseWindows1252AndUtf8) {
  // The length of 5 takes in the zero, yet the result has to stop at it.
  EXPECT_EQ(NarrowToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(NarrowToWide("\x80"), L"\u20AC");
  EXPECT_EQ(NarrowToWide(""), L"");
  EXPECT_EQ(WideToNarrow(L"\u20AC"), "\x80");
  // This Cyrillic letter has no place in Windows-1252 and turns into a question mark, 0x3F.
  EXPECT_EQ(WideToNarrow(L"\u0416"), "\x3F");
  EXPECT_EQ(WideToNarrow(L""), "");

  // In order: a zero ends the text before length does, an invalid byte empties the result, length
  // cuts off the third letter, and a leading zero leaves nothing.
  struct Case {
    std::vector<uint8_t> bytes;
    int length;
    std::wstring text;
  } cases[] = {
      {Bytes({0xC3, 0xA9, 0x00, 0x41}), 4, L"\u00E9"},
      {Bytes({0xFF}), 1, L""},
      {Bytes({0x41, 0x42, 0x43}), 2, L"AB"},
      {Bytes({0x00, 0x41}), 2, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes.data(), c.length), c.text);
  EXPECT_EQ(Utf8ToWide(nullptr, 3), L"");
}

TEST(ModuleText, NumberTexts) {
  // Reading stops at the first character that does not fit, so the trailing x is ignored, and a
  // text without a number gives 0.
  struct Decimal {
    const char* text;
    double value;
  } decimals[] = {{"3,75", 3.75}, {"  -1.5e2x", -150.0}, {"abc", 0.0}, {"2.5", 2.5}};
  for (const Decimal& d : decimals) EXPECT_DOUBLE_EQ(ParseDecimal(d.text), d.value) << d.text;

  // Nine digits exceed 32 bits and are held at the largest unsigned value, which reads as -1. The
  // text " -1" gets the same bits through negation.
  struct Hex {
    const char* text;
    int32_t value;
  } hexes[] = {{"0x1F", 31}, {"ff", 255}, {"FFFFFFFF", -1}, {"80000000", INT32_MIN}, {"zz", 0},
               {"123456789", -1}, {" -1", -1}};
  for (const Hex& h : hexes) EXPECT_EQ(HexStringToInt(h.text), h.value) << h.text;

  // INT32_MIN is the longest result, with eleven characters.
  EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToString(42), "42");
  EXPECT_EQ(IntToWideString(-5), L"-5");
  EXPECT_EQ(IntToWideString(1000000), L"1000000");
}

TEST(ModuleText, ElapsedSecondsKeepTheDevicesWrap) {
  // Collects the ticks at which the elapsed time is a multiple of 60 seconds.
  auto runs = [](int period, uint32_t ticks) {
    std::vector<uint32_t> at;
    for (uint32_t t = 1; t <= ticks; ++t) {
      if (ElapsedSeconds(period, t) % 60 == 0) at.push_back(t);
    }
    return at;
  };
  EXPECT_EQ(runs(1000, 130), (std::vector<uint32_t>{60, 120}));
  // At 500 ms two ticks fall into each second, so ticks 120 and 121 both give 60. Tick 1 counts
  // too, since half a second is cut to 0, a multiple of 60.
  EXPECT_EQ(runs(500, 250), (std::vector<uint32_t>{1, 120, 121, 240, 241}));
  // 500 x 4,294,968 passes 2^31: the low 32 bits, signed, then divided.
  EXPECT_EQ(ElapsedSeconds(500, 4294968u), static_cast<int32_t>(500u * 4294968u) / 1000);
  // The product, 2147484000, is just above the largest int32_t, so the wrapped time is negative.
  EXPECT_LT(ElapsedSeconds(500, 4294968u), 0);
}

TEST(ModuleText, FileExistsAndHasFlag) {
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root / "data/folder");
  std::ofstream(root / "data/file.png") << "x";
  EXPECT_TRUE(FileExists(L"\\data\\file.png"));
  EXPECT_FALSE(FileExists(L"\\data\\missing.png"));
  // A folder does not count as a file, with or without a closing backslash.
  EXPECT_FALSE(FileExists(L"\\data\\folder"));
  EXPECT_FALSE(FileExists(L"\\data\\folder\\"));

  EXPECT_TRUE(HasFlag(0x200000, 0x200000));
  EXPECT_FALSE(HasFlag(0x2, 0x1));
  // One shared bit is enough; the other bits in the flags do not matter.
  EXPECT_TRUE(HasFlag(0x8002, 0x2));
}

// Text boxes made by the runtime itself.
class ModuleTextElements : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_EQ(GetXRApplicationInstance(&app_), S_OK);
  }
  // The application pointer is released while the runtime is still up.
  void TearDown() override {
    app_.Release();
    XamlRuntimeUninitialize();
  }
  // The returned pointer holds one reference of its own, so a test must add another before calling
  // a helper that releases.
  XRPtr<IXRTextBox> TextBox(const wchar_t* text) {
    XRPtr<IXRTextBox> box;
    EXPECT_EQ(app_->CreateObject(&box), S_OK);
    box->SetText(text);
    return box;
  }
  static std::wstring Text(IXRTextBox* box) {
    BSTR text = nullptr;
    box->GetText(&text);
    // Built with the stored length, so a zero inside the text would not hide what follows it.
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return out;
  }
  static int Caret(IXRTextBox* box) {
    // Stays at -1 if the position cannot be read, which matches no caret.
    int start = -1;
    box->GetSelectionStart(&start);
    return start;
  }
  hu::TempDeviceRoot root_;
  XRPtr<IXRApplication> app_;
};

// An element whose string getter answers as it is told and counts releases.
struct StringElement {
  HRESULT result = S_OK;
  const wchar_t* value = nullptr;
  UINT length = 0;
  int releases = 0;
  // The text and the result are set independently, so a case can combine them freely.
  HRESULT Get(BSTR* out) {
    *out = value ? SysAllocStringLen(value, length) : nullptr;
    return result;
  }
  // Only counts and deletes nothing, so the element can live on the stack and be examined after
  // its release.
  ULONG Release() { return static_cast<ULONG>(++releases); }
};

TEST(ModuleText, GetBstrPropertyKeepsZerosAndAlwaysReleases) {
  struct Case {
    HRESULT result;
    const wchar_t* value;
    UINT length;
    std::wstring text;
  } cases[] = {
      {S_OK, L"a\0b", 3, std::wstring(L"a\0b", 3)},
      {S_OK, nullptr, 0, L""},
      {E_FAIL, nullptr, 0, L""},
      {S_OK, L"", 0, L""},
  };
  for (const Case& c : cases) {
    StringElement element{c.result, c.value, c.length};
    EXPECT_EQ(GetBstrProperty(&element, &StringElement::Get), c.text);
    // Exactly one release is expected, also when the getter fails or yields no string.
    EXPECT_EQ(element.releases, 1);
  }
  // A null element must give an empty text without a call through the pointer.
  EXPECT_EQ(GetBstrProperty(static_cast<StringElement*>(nullptr), &StringElement::Get), L"");
}

TEST_F(ModuleTextElements, GetTextBoxTextReadsTheBox) {
  std::wstring text = L"stale";
  // Without a box the call still succeeds and replaces the old text.
  EXPECT_EQ(GetTextBoxText(nullptr, text), S_OK);
  EXPECT_EQ(text, L"");

  auto box = TextBox(L"42,5");
  box->AddRef();  // the reference GetTextBoxText releases
  EXPECT_EQ(GetTextBoxText(box.Get(), text), S_OK);
  EXPECT_EQ(text, L"42,5");
}

TEST_F(ModuleTextElements, ToggleTextBoxSign) {
  struct Case {
    const wchar_t* before;
    const wchar_t* after;
  } cases[] = {{L"12", L"-12"}, {L"-12", L"12"}, {L"-", L""}, {L"0,5", L"-0,5"}};
  for (const Case& c : cases) {
    auto box = TextBox(c.before);
    box->AddRef();  // the reference the helper releases
    ToggleTextBoxSign(box.Get());
    EXPECT_EQ(Text(box.Get()), c.after) << hu::WideToUtf8(c.before);
    // The caret has to follow the new length: after "12" becomes "-12" it stands at 3.
    EXPECT_EQ(Caret(box.Get()), static_cast<int>(std::wcslen(c.after)));
  }
  auto empty = TextBox(L"");
  empty->SetSelectionStart(0);
  // An empty box keeps its text, but the helper still uses up one reference.
  empty->AddRef();
  ToggleTextBoxSign(empty.Get());
  EXPECT_EQ(Text(empty.Get()), L"");
  ToggleTextBoxSign(nullptr);
}

TEST_F(ModuleTextElements, ElementNameAndTag) {
  XRPtr<IXRTextBlock> block;
  ASSERT_EQ(app_->CreateObject(&block), S_OK);
  block->SetName(L"txtEdit");
  block->SetTag(L"17");
  // Each getter below releases the block once, so a reference is added before each of the two
  // calls.
  block->AddRef();
  EXPECT_EQ(GetElementName(block.Get()), L"txtEdit");
  block->AddRef();
  EXPECT_EQ(GetElementTag(block.Get()), L"17");
  EXPECT_EQ(GetElementName(nullptr), L"");
}

}  // namespace
