// Language resource files read into key/text tables, and the text helpers.
#include "panelcore_fixture.h"

#include <panelcore/language_resources.h>

#include <map>
#include <optional>

namespace panelcoretest {
namespace {

using MMI::LanguageResourceLoader;

// The same folder in two spellings: a host-relative path for writing the file and the device path
// handed to the loader. The two change together, or lookups that expect a text meet a missing
// file.
constexpr char kFolder[] = "user/DUNVEL/Apps/MMI/Resources";
constexpr wchar_t kDeviceFolder[] = L"\\user\\DUNVEL\\Apps\\MMI\\Resources";

std::string Document(const std::string& entries) { return "<root>" + entries + "</root>"; }

std::string Entry(const std::string& name, const std::string& value) {
  return "<data name=\"" + name + "\" xml:space=\"preserve\"><value>" + value + "</value></data>";
}

// UTF-16LE bytes of a text, with a byte-order mark.
std::string Utf16LeWithBom(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  // The low byte goes first: U+00DF becomes DF 00. The texts arrive as UTF-16 units already, so no
  // surrogate work is needed.
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// One table with the odd cases mixed in: a foreign prefix (Q), a key with no dot, one that starts
// with the dot, an entry without a value, one without a name, and a duplicate. Translations reads
// it too, so a new entry starting with "P.lbl" or ".lbl" changes its expected maps.
const std::string kTypical = Document(Entry("P.Name", "N") + Entry("P.lblA", "A") + Entry("P.lblB", "B") +
                                      Entry("Q.lblC", "C") + Entry("Name", "bare") + Entry(".lblD", "D") +
                                      "<data name=\"P.Empty\"/>" + "<data><value>nameless</value></data>" +
                                      Entry("P.Twice", "first") + Entry("P.Twice", "second"));

struct LookupCase {
  const char* label;
  // An empty string is not the same as none: it writes a file of zero bytes.
  std::optional<std::string> file;  // none: no file at all
  std::wstring prefix;
  std::wstring key;
  // With none the one-argument getText is called, whose answer for a missing key is the key
  // itself.
  std::optional<std::wstring> fallback;
  std::wstring expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

class LanguageResources : public PanelcoreTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LanguageResources, LooksUpThePrefixedKey) {
  const LookupCase& c = GetParam();
  // The file name is joined from module and language, "Mod" and "de", and the file is in place
  // before the loader is made.
  if (c.file) WriteBytes(std::string(kFolder) + "/Mod.de.resx", *c.file);
  const LanguageResourceLoader loader(kDeviceFolder, L"Mod", L"de", c.prefix);
  EXPECT_EQ(c.fallback ? loader.getText(c.key, *c.fallback) : loader.getText(c.key), c.expected);
}

const std::string kCut = Document(Entry("P.Name", "N"));

// Prefix and key are joined with a dot, so "P" and "Name" find "P.Name", while an empty prefix
// looks for plain "Name". An entry without a value counts as found, with an empty text, so the
// fallback stays unused. The junk strings carry explicit lengths, 9 and 4, because a plain literal
// would end at its first zero byte. "\x9F" is split from "en" since the hex escape would otherwise
// swallow the e.
INSTANTIATE_TEST_SUITE_P(
    Files, LanguageResources,
    ::testing::Values(
        LookupCase{"found", kTypical, L"P", L"Name", std::nullopt, L"N"},
        LookupCase{"missingKeyAnswersTheKey", kTypical, L"P", L"Missing", std::nullopt, L"Missing"},
        LookupCase{"missingKeyAnswersTheFallback", kTypical, L"P", L"Missing", L"X", L"X"},
        LookupCase{"foundIgnoresTheFallback", kTypical, L"P", L"Name", L"X", L"N"},
        LookupCase{"emptyPrefixLooksUpTheKeyAlone", kTypical, L"", L"Name", std::nullopt, L"bare"},
        LookupCase{"laterDuplicateWins", kTypical, L"P", L"Twice", std::nullopt, L"second"},
        LookupCase{"withoutValueTheTextIsEmpty", kTypical, L"P", L"Empty", L"X", L""},
        LookupCase{"withoutNameTheKeyIsEmpty", kTypical, L"", L"", L"X", L"nameless"},
        LookupCase{"keysKeepTheirCase", Document(Entry("P.name", "n")), L"P", L"Name", std::nullopt, L"Name"},
        LookupCase{"missingFile", std::nullopt, L"P", L"Name", std::nullopt, L"Name"},
        LookupCase{"illFormedFile", "<root><data name=\"P.Name\"><value>N</value></root>", L"P", L"Name",
                   std::nullopt, L"Name"},
        LookupCase{"emptyFile", "", L"P", L"Name", std::nullopt, L"Name"},
        LookupCase{"otherDocumentElement", "<resources>" + Entry("P.Name", "N") + "</resources>", L"P", L"Name",
                   std::nullopt, L"Name"},
        LookupCase{"utf8WithoutMark", Document(Entry("P.btnClose", "Schlie\xC3\x9F" "en")), L"P", L"btnClose",
                   std::nullopt, L"Schlie\u00DFen"},
        LookupCase{"utf16WithMark",
                   Utf16LeWithBom(u"<?xml version=\"1.0\" encoding=\"utf-16\"?><root><data name=\"P.btnClose\">"
                                  u"<value>Schlie\u00DFen</value></data></root>"),
                   L"P", L"btnClose", std::nullopt, L"Schlie\u00DFen"},
        LookupCase{"zerosAndJunkAfterTheClosingTag", kCut + std::string("\0\0garbage", 9), L"P", L"Name",
                   std::nullopt, L"N"},
        LookupCase{"openTagAfterTheClosingTag", kCut + "garbage<open", L"P", L"Name", std::nullopt, L"N"},
        LookupCase{"utf16JunkAfterTheClosingTag",
                   Utf16LeWithBom(u"<root><data name=\"P.Name\"><value>N</value></data></root>") +
                       std::string("<\0g\0", 4),
                   L"P", L"Name", std::nullopt, L"N"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.label); });

class Translations : public PanelcoreTest {};

TEST_F(Translations, SelectionKeepsTheSubprefixAndDropsTheLead) {
  WriteBytes(std::string(kFolder) + "/Mod.en.resx", kTypical);
  using Map = std::map<std::wstring, std::wstring>;
  // Prefix, dot and "lbl" select P.lblA and P.lblB; the lead "P." is cut off and "lbl" stays in
  // the key. Q.lblC has another prefix.
  EXPECT_EQ(LanguageResourceLoader(kDeviceFolder, L"Mod", L"en", L"P").selectTranslations(L"lbl"),
            (Map{{L"lblA", L"A"}, {L"lblB", L"B"}}));
  // Without a prefix the lead is still ".".
  EXPECT_EQ(LanguageResourceLoader(kDeviceFolder, L"Mod", L"en", L"").selectTranslations(L"lbl"),
            (Map{{L"lblD", L"D"}}));
  EXPECT_TRUE(LanguageResourceLoader(kDeviceFolder, L"Other", L"en", L"P").selectTranslations(L"lbl").empty());
}

TEST(TextHelpers, JoinParseAndConcatenate) {
  using MMI::joinTexts;
  EXPECT_EQ(joinTexts({L"a", L"b", L"c"}, L";"), L"a;b;c");
  EXPECT_EQ(joinTexts({L"a"}, L";"), L"a");
  EXPECT_EQ(joinTexts({}, L";"), L"");
  EXPECT_EQ(joinTexts({L"", L""}, L","), L",");

  const struct {
    const wchar_t* text;
    int expected;
  } numbers[] = {{L"  -42x", -42}, {L"x", 0}, {L"+7", 7}, {L"", 0}, {L"99999999999", 2147483647}};
  // Blanks in front are skipped, reading stops at the first character that is not a digit, and no
  // digits give 0. 99999999999 does not fit an int and is held at 2147483647.
  for (const auto& n : numbers) EXPECT_EQ(MMI::parseInteger(n.text), n.expected) << n.text;

  EXPECT_EQ(MMI::concatTexts(L"kb", L"qwerty48"), L"kbqwerty48");
}

}  // namespace
}  // namespace panelcoretest
