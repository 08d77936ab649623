// The nine language documents: their keys in the one order every view
// relies on, font sizes that hold their numbers, each loadable as the
// application's resources, and the program's embedded copies equal to the
// files the configuration set installs; every text a view names present in
// each, and each of the eight translations its own language, differing
// from the English document only in its texts; each instrument-cluster text
// reads whole as the program lays it out for the cluster; each name of the
// driving-style pages drawn within its box. The embedded view documents are
// stored with the same encoding.
#include <acquisition/ic_popup_frames.h>
#include <gtest/gtest.h>
#include <hmi/control_classes.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/testing.h>
#include <platform/text.h>
#include <platform/xamlruntime.h>
#include <tqv/config_loaders.h>
#include <xaml/xr.h>
#include <xaml/xr_test.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hmi_test_support.h"
#include "language_documents.h"

namespace {

const char* const kSuffixes[] = {"_EN_UK", "_FR_FR", "_ES_ES", "_IT_IT", "_DE_DE",
                                 "_PT_BR", "_PT_PT", "_NL_NL", "_PL_PL"};  // resources 1001 to 1009
// The device language that selects each document.
constexpr LANGID kLangids[] = {2057, 1036, 1034, 1040, 1031, 1046, 2070, 1043, 1045};
static_assert(std::size(kLangids) == std::size(kSuffixes));

std::vector<std::string> ExpectedKeys() {
  std::vector<std::string> numbers;
  auto range = [&numbers](int from, int to) {
    for (int n = from; n <= to; ++n) numbers.push_back(std::to_string(n));
  };
  for (int n = 1; n <= 19; ++n) numbers.push_back(std::string(n < 10 ? "0" : "").append(std::to_string(n)));
  for (const char* n : {"120", "22", "23", "24", "25", "27"}) numbers.push_back(n);
  range(30, 36);
  range(40, 44);
  for (const char* n : {"71", "68", "69", "70", "113", "114", "122", "121", "109", "108", "110", "111", "112", "116",
                        "117", "107", "103", "104", "101", "105", "106", "123", "47"}) {
    numbers.push_back(n);
  }
  range(53, 58);
  range(60, 64);
  for (const char* n : {"66", "67", "119"}) numbers.push_back(n);
  range(130, 139);
  range(124, 128);
  range(140, 145);
  for (const char* n : {"204", "205", "206", "207", "209", "210", "212", "214", "215", "217", "218", "222", "228",
                        "NONE", "45"}) {
    numbers.push_back(n);
  }
  range(49, 52);
  for (const char* n : {"59", "115", "118", "146", "147"}) numbers.push_back(n);
  std::vector<std::string> keys;
  for (const std::string& n : numbers) keys.push_back(std::string("TQV_TXT_").append(n));
  keys.push_back("HMI_TXT_0013");
  keys.push_back("HMI_TXT_0014");
  for (int size : {15, 18, 21, 22, 20, 24, 25, 26, 28, 30, 32, 35, 36, 38, 40, 42, 43, 48}) {
    keys.push_back(std::string("TrumoFontSize").append(std::to_string(size)));
  }
  for (const char* style : {"arrowUp_btn", "arrowDown_button", "CursorBtn", "ButtonSettingsLeft",
                            "ButtonSettingsCentral", "ButtonSettingsRight", "ButtonSummaryLeft", "ButtonSummaryCentral",
                            "ButtonSummaryRight", "ButtonStyleYesNoPopUpSmall"}) {
    keys.push_back(style);
  }
  return keys;
}

std::string Embedded(UINT number, LPCWSTR type = L"XAML_SHELL") {
  HMODULE module = GetModuleHandle(static_cast<LPCWSTR>(nullptr));
  HRSRC found = FindResource(module, MAKEINTRESOURCE(number), type);
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(bytes, SizeofResource(module, found));
}

TEST(LanguageDocuments, HoldThe149KeysInOrderAndEqualTheirEmbeddedCopies) {
  const std::vector<std::string> expected = ExpectedKeys();
  ASSERT_EQ(expected.size(), 149u);
  const std::regex key("x:Key=\"([^\"]+)\"");
  const std::regex fontSize("x:Key=\"TrumoFontSize([0-9]+)\">([^<]*)<");
  UINT resource = 1001;
  for (const char* suffix : kSuffixes) {
    const std::string file = std::string(TQV_CONFIG_SET_DIR).append("/App").append(suffix).append(".xaml");
    const std::string text = hmitest::ReadFile(file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << file << ": no byte-order mark";
    std::vector<std::string> keys;
    for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
    EXPECT_EQ(keys, expected) << file;
    for (std::sregex_iterator it(text.begin(), text.end(), fontSize), end; it != end; ++it) {
      EXPECT_EQ((*it)[1], (*it)[2]) << file;
    }
    EXPECT_EQ(Embedded(resource), text) << "resource " << resource;
    ++resource;
  }
}

// The document with every text emptied: what must be the same in every language.
std::string Frame(const std::string& document) {
  static const std::regex entry("(<clr:String x:Key=\"[^\"]+\">)[^<]*(</clr:String>)");
  return std::regex_replace(document, entry, "$1$2");
}

// English texts a translation may keep: names, the empty-value dashes, the
// navigation abbreviation, and words that read the same in that language.
struct SameAsEnglish {
  const char* text;
  std::set<std::string> suffixes;  // empty: every language
};
const SameAsEnglish kSameAsEnglish[] = {
    {"--", {}},
    {"Verdimark:", {}},
    {"VKR:", {}},
    {"NAV", {}},
    {"NO", {"_ES_ES", "_IT_IT"}},
    {"Total", {"_FR_FR", "_ES_ES", "_PT_PT", "_PT_BR"}},
    {"STATUS", {"_DE_DE", "_NL_NL", "_PT_BR"}},
    {"ERROR", {"_ES_ES"}},
    {"Mission", {"_FR_FR"}},
    {"Trip", {"_NL_NL"}},
    {"Anticipation", {"_FR_FR"}},
    {"ANTICIPATION", {"_FR_FR"}},
    {"Score A", {"_NL_NL"}},
    {"Score B", {"_NL_NL"}},
};

bool MayStayEnglish(const std::string& text, const std::string& suffix) {
  for (const SameAsEnglish& same : kSameAsEnglish) {
    if (text == same.text && (same.suffixes.empty() || same.suffixes.count(suffix) != 0)) return true;
  }
  return false;
}

// Every resource the main page and the views name, with the keys the views
// define themselves (their own styles) left out.
std::set<std::string> KeysTheViewsName() {
  static const std::regex named("\\{StaticResource ([A-Za-z0-9_]+)\\}");
  static const std::regex own("x:Key=\"([^\"]+)\"");
  std::vector<std::string> documents{Embedded(1010)};
  for (UINT resource = 1013; resource <= 1032; ++resource) documents.push_back(Embedded(resource, L"XAML_VIEWS"));
  std::set<std::string> keys;
  for (const std::string& document : documents) {
    std::set<std::string> defined;
    for (std::sregex_iterator it(document.begin(), document.end(), own), end; it != end; ++it) defined.insert((*it)[1]);
    for (std::sregex_iterator it(document.begin(), document.end(), named), end; it != end; ++it) {
      if (defined.count((*it)[1]) == 0) keys.insert((*it)[1]);
    }
  }
  return keys;
}

TEST(LanguageDocuments, EachTranslationHoldsEveryViewTextInItsOwnLanguageAndTheEnglishFrame) {
  const std::string englishDocument =
      hmitest::ReadFile(std::string(TQV_CONFIG_SET_DIR).append("/App_EN_UK.xaml"));
  const auto english = tqvtest::DocumentTexts(englishDocument);
  ASSERT_EQ(english.size(), 121u);
  std::map<std::string, std::string> englishByKey(english.begin(), english.end());

  const std::set<std::string> viewKeys = KeysTheViewsName();
  ASSERT_GT(viewKeys.size(), 100u);
  for (const std::string& key : viewKeys) {
    EXPECT_NE(englishDocument.find("x:Key=\"" + key + "\""), std::string::npos) << key << " is named by a view";
  }

  for (const char* suffix : kSuffixes) {
    const std::string file = std::string(TQV_CONFIG_SET_DIR).append("/App").append(suffix).append(".xaml");
    const std::string document = hmitest::ReadFile(file);
    ASSERT_FALSE(document.empty()) << file;
    const auto texts = tqvtest::DocumentTexts(document);
    // Every key of the English document in its order, and nothing else
    // changed: header, font sizes, styles.
    ASSERT_EQ(texts.size(), english.size()) << file;
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].first, english[i].first) << file << " entry " << i;
    EXPECT_EQ(Frame(document), Frame(englishDocument)) << file;
    std::map<std::string, std::string> byKey(texts.begin(), texts.end());
    for (const std::string& key : viewKeys) {
      if (englishByKey.count(key) != 0 && !tqvtest::MayBeEmpty(key, suffix)) {
        EXPECT_FALSE(byKey[key].empty()) << file << " " << key;
      }
    }
    if (std::string(suffix) == "_EN_UK") continue;
    EXPECT_NE(document, englishDocument) << file;
    for (const auto& [key, text] : texts) {
      EXPECT_TRUE(!text.empty() || tqvtest::MayBeEmpty(key, suffix)) << file << " " << key;
      if (text == englishByKey[key]) {
        EXPECT_TRUE(MayStayEnglish(text, suffix)) << file << " " << key << " is left in English: " << text;
      }
    }
  }
}

// The lines of a programmed text slot, as the cluster breaks them.
std::vector<std::string> ClusterLines(const CPB_ICPT_ISC1_CANFrame& frame) {
  const auto* field = reinterpret_cast<const char*>(frame.TextField());
  const std::string text(field, strnlen(field, CPB_ICPT_ISC1_CANFrame::kTextFieldBytes));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each driving-event text of the instrument cluster as the program
// programs it into a text slot: single-byte in the layer's ANSI code page,
// laid out in lines of 17 characters. It is padded so that every line
// breaks between words, and each of its letters reaches the cluster as
// itself. The head unit's own texts keep every letter of the language.
TEST(LanguageDocuments, EveryClusterTextBreaksBetweenWordsInTheClustersCodePage) {
  for (const char* suffix : kSuffixes) {
    const std::string file = std::string(TQV_CONFIG_SET_DIR).append("/App").append(suffix).append(".xaml");
    size_t clusterTexts = 0;
    for (const auto& [key, text] : tqvtest::DocumentTexts(hmitest::ReadFile(file))) {
      if (!tqvtest::IsClusterTextKey(key)) continue;
      ++clusterTexts;
      const std::string what = std::string(suffix) + " " + key + " \"" + text + "\"";
      const std::wstring wide = hu::Utf8ToWide(text);
      // The cluster takes no more; the rest would be cut off.
      EXPECT_LE(wide.size(), static_cast<size_t>(CPB_ICPT_ISC1_CANFrame::kMaxTextChars)) << what;
      std::string narrow(wide.size() + 1, '\0');
      BOOL substituted = FALSE;
      const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(),
                                            static_cast<int>(narrow.size()), nullptr, &substituted);
      EXPECT_FALSE(substituted) << what << ": a letter the cluster's code page lacks";
      narrow.resize(static_cast<size_t>(std::max(bytes, 0)));
      CPB_ICPT_ISC1_CANFrame frame;
      frame.SetText(narrow.c_str());
      EXPECT_EQ(tqvtest::ClusterLinesFault(ClusterLines(frame)), "") << what;
    }
    EXPECT_EQ(clusterTexts, 13u) << suffix;
  }
}

// The XAML runtime with the program's resources and, as at start-up, its
// control classes, which the views name (registered once per process).
::testing::AssertionResult ViewRuntime(XRPtr<IXRApplication>& application) {
  static const BOOL runtime = XamlRuntimeInitialize();
  if (!runtime || FAILED(GetXRApplicationInstance(&application))) return ::testing::AssertionFailure() << "no runtime";
  application->AddResourceModule(GetModuleHandle(static_cast<LPCWSTR>(nullptr)));
  static const bool registered = [] {
    hmitest::InstallStandIns();
    C_UiUtility().RegisterUserControls();
    return true;
  }();
  return ::testing::AssertionResult(registered);
}

// Makes the language document of resource 1001 + index the application's resources.
HRESULT LoadLanguage(IXRApplication* application, size_t index) {
  XRXamlSource language;
  language.SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML_SHELL",
                       static_cast<UINT>(1001 + index));
  return application->LoadResourceDictionary(&language);
}

TEST(LanguageDocuments, EachLoadsAsTheApplicationsResources) {
  XRPtr<IXRApplication> application;
  ASSERT_TRUE(ViewRuntime(application));
  hu::DebugCapture::Start();
  for (size_t language = 0; language < std::size(kSuffixes); ++language) {
    EXPECT_TRUE(SUCCEEDED(LoadLanguage(application, language))) << kSuffixes[language];
  }
  EXPECT_FALSE(hu::DebugCapture::Contains(L"XAML error"));
  hu::DebugCapture::Stop();
}

TEST(ViewDocuments, EveryEmbeddedViewIsUtf8WithAByteOrderMarkAndParses) {
  XRPtr<IXRApplication> application;
  ASSERT_TRUE(ViewRuntime(application));
  const HMODULE module = GetModuleHandle(static_cast<LPCWSTR>(nullptr));
  ASSERT_TRUE(SUCCEEDED(LoadLanguage(application, 0)));
  for (UINT resource = 1013; resource <= 1032; ++resource) {
    const std::string text = Embedded(resource, L"XAML_VIEWS");
    ASSERT_FALSE(text.empty()) << resource;
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF<UserControl", 0), 0u) << "resource " << resource << ": " << text.substr(0, 40);
    XRXamlSource source;
    source.SetResource(module, L"XAML_VIEWS", resource);
    XRPtr<IXRDependencyObject> root;
    EXPECT_TRUE(SUCCEEDED(application->ParseXaml(&source, &root))) << resource;
    EXPECT_TRUE(root != nullptr) << resource;
  }
}

// ---- where the driving-style pages draw their names ----------------------------------

// A view of the program as it parses it, with the resources loaded now.
XRPtr<IXRDependencyObject> ParseView(IXRApplication* application, ControlRow row) {
  XRXamlSource source;
  source.SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML_VIEWS", ControlClass(row).resource);
  XRPtr<IXRDependencyObject> root;
  if (FAILED(application->ParseXaml(&source, &root))) root.Release();
  return root;
}

float ActualWidth(IXRDependencyObject* scope, const wchar_t* name) {
  XRPtr<IXRFrameworkElement> element;
  float width = -1;
  if (scope != nullptr && SUCCEEDED(scope->FindName(name, &element))) element->GetActualWidth(&width);
  return width;
}

// Whether the text of the element `name` is drawn within `box` pixels.
::testing::AssertionResult DrawnWithin(IXRDependencyObject* scope, const wchar_t* name, float box) {
  XRPtr<IXRDependencyObject> element;
  float drawn = -1;
  if (scope == nullptr || FAILED(scope->FindName(name, &element)) ||
      FAILED(hu::xaml::DrawnTextWidth(element, &drawn))) {
    return ::testing::AssertionFailure() << "no text " << hu::WideToUtf8(name);
  }
  if (drawn <= box) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << hu::WideToUtf8(name) << " is drawn " << drawn << " px wide in " << box
                                       << " px";
}

// A text of the language document drawn by an element of a view, which
// its own box must hold.
struct DocumentName {
  ControlRow view;
  const wchar_t* element;
  const char* key;
};
const DocumentName kDocumentNames[] = {
    {kRowTQVLiv3, L"TQV_preventiveDriving", "TQV_TXT_49"}, {kRowTQVLiv3, L"TQV_gearShifting", "TQV_TXT_51"},
    {kRowTQVSummaryMain, L"TQV_ButtonSummaryLeft", "TQV_TXT_66"},
    {kRowTQVSummaryMain, L"TQV_ButtonSummaryRight", "TQV_TXT_67"},
    {kRowTQVSummaryMain, L"TQV_ItemText0", "TQV_TXT_68"}, {kRowTQVSummaryMain, L"TQV_ItemText1", "TQV_TXT_69"},
    {kRowTQVSummaryMain, L"TQV_ItemText2", "TQV_TXT_70"}, {kRowTQVSummaryMain, L"TQV_ItemText3", "TQV_TXT_71"},
};

// The names of the third level's gauges in the device language `langid`,
// as the program reads them from the configuration set under `root`:
// both scores, both areas.
std::vector<std::wstring> ThirdLevelGaugeNames(const hu::TempDeviceRoot& root, LANGID langid) {
  std::filesystem::create_directories(root / ".sim");
  std::ofstream(root / ".sim/system.ini", std::ios::trunc) << "langid=" << langid << "\n";
  std::vector<std::wstring> names;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return names;
  HmiScoreConfig first{};
  C_ConfigurationManager manager;
  if (manager.ParseHMIConfigFile(kHmiConfigFile, &first) == TM_SUCCESS) {
    for (const HmiScoreConfig* score = &first; score != nullptr; score = score->next) {
      for (const HmiGaugeConfig* area : {score->Liv3Sx, score->Liv3Dx}) {
        for (const HmiGaugeConfig* gauge = area; gauge != nullptr; gauge = gauge->next) {
          names.emplace_back(gauge->GaugeName);
        }
      }
    }
  }
  FreeHmiChain(&first);
  CoUninitialize();
  return names;
}

// The names of the language document of resource 1001 + `language` and of
// its gauge texts, each where its page draws it.
void CheckDrawnNames(IXRApplication* application, size_t language, const hu::TempDeviceRoot& root) {
  ASSERT_TRUE(SUCCEEDED(LoadLanguage(application, language)));
  std::map<ControlRow, XRPtr<IXRDependencyObject>> views;
  for (ControlRow row : {kRowTQVLiv3, kRowTQVSummaryMain, kRowTQVSummaryList}) {
    views[row] = ParseView(application, row);
    ASSERT_TRUE(views[row]) << ControlClass(row).resource;
  }
  for (const DocumentName& name : kDocumentNames) {
    IXRDependencyObject* view = views[name.view];
    EXPECT_TRUE(DrawnWithin(view, name.element, ActualWidth(view, name.element))) << name.key;
  }

  XRPtr<IXRDependencyObject> gauge;
  ASSERT_TRUE(SUCCEEDED(views[kRowTQVLiv3]->FindName(L"TQV_Gauge01", &gauge)));
  XRPtr<IXRTextBlock> caption;
  ASSERT_TRUE(SUCCEEDED(gauge->FindName(L"TQV_GaugeName", &caption)));
  IXRDependencyObject* list = views[kRowTQVSummaryList];
  XRPtr<IXRTextBlock> row;
  ASSERT_TRUE(SUCCEEDED(list->FindName(L"TQV_ItemText0", &row)));
  const std::vector<std::wstring> names = ThirdLevelGaugeNames(root, kLangids[language]);
  EXPECT_EQ(names.size(), 14u);
  for (const std::wstring& name : names) {
    caption->SetText(name.c_str());
    row->SetText(name.c_str());
    EXPECT_TRUE(DrawnWithin(gauge, L"TQV_GaugeName", ActualWidth(views[kRowTQVLiv3], L"TQV_Gauge01")))
        << hu::WideToUtf8(name);
    EXPECT_TRUE(DrawnWithin(list, L"TQV_ItemText0", ActualWidth(list, L"TQV_ItemText0"))) << hu::WideToUtf8(name);
  }
}

// Every name the driving-style pages draw stays within the box the page
// gives it, in each language, measured as the runtime draws it on the views
// parsed with that language's resources: the third level's area buttons;
// the summary's tabs and score rows; each third-level gauge name under its
// small gauge and as a row of the summary's list, set as the program sets
// it. (The first two levels draw their scores' captions outside any box.)
TEST(LanguageDocuments, EveryDrivingStyleNameIsDrawnWithinItsBox) {
  XRPtr<IXRApplication> application;
  ASSERT_TRUE(ViewRuntime(application));
  hu::TempDeviceRoot root;
  ASSERT_TRUE(hmitest::InstallConfig(root.path()));
  for (size_t language = 0; language < std::size(kSuffixes); ++language) {
    SCOPED_TRACE(kSuffixes[language]);
    CheckDrawnNames(application, language, root);
  }
  // The other tests of the process read the English texts.
  EXPECT_TRUE(SUCCEEDED(LoadLanguage(application, 0)));
}

}  // namespace
