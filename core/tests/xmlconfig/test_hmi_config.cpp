// The HMI configuration: the walk by element name into the chain of
// scores, the gauge attributes with their ranges, the gauge counts per
// level, the driver-attention gauge, and the gauges' texts in the user's
// language.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "row_builder.h"
#include "xml_fixture.h"

#include <functional>
#include <string>

namespace {

const std::wstring kLabel = L" File : HMIConfig ";
const std::wstring kExceptionLine = L"C_ConfigurationManager::GetMessageText: Exception Occurred\r\n";

const Attributes kGauge = {{"HMIid", "1001"},          {"ScoreId", "200"},      {"BenefitId", "0"},
                           {"ValidityId", "210"},      {"MinIndicatorId", "0"}, {"MaxIndicatorId", "300"},
                           {"BenefitThreshold", "50"}, {"BenefitEnable", "1"},  {"THYellow", "40"},
                           {"THGreen", "70"},          {"GaugeName", "N"},      {"Description", "D"}};
const Attributes kVkrGauge = {
    {"HMIid", "1150"}, {"ScoreId", "390"}, {"ValidityId", "0"}, {"THYellow", "30"}, {"THRed", "10"}};

// Builds HMI files: every gauge gets its own HMIid n and names the texts
// "N<n>" and "D<n>", which the language section holds in English and
// German.
struct HmiBuilder {
  int next = 1001;
  Attributes firstGauge = kGauge;  // the very first gauge built
  std::string extraEnglish;        // lid elements placed before the generated ones

  std::string Gauge() {
    int id = next++;
    std::string n = std::to_string(id);
    Attributes attributes = id == 1001 ? firstGauge : With(kGauge, "HMIid", n);
    for (auto& [name, value] : attributes) {
      if (name == "GaugeName" && value == "N") value = "N" + n;
      if (name == "Description" && value == "D") value = "D" + n;
    }
    return Element("gauge", attributes);
  }
  std::string Level(const std::string& name, int gauges) {
    std::string inner;
    for (int i = 0; i < gauges; ++i) inner += Gauge();
    return Wrap(name, inner);
  }
  // A score with its four levels; a count below 0 leaves that level out.
  std::string Score(const std::string& idd, int liv1 = 2, int liv2 = 2, int sx = 3, int dx = 3) {
    std::string inner;
    if (liv1 >= 0) inner += Level("Liv1", liv1);
    if (liv2 >= 0) inner += Level("Liv2", liv2);
    if (sx >= 0) inner += Level("Liv3Sx", sx);
    if (dx >= 0) inner += Level("Liv3Dx", dx);
    return Wrap("Score", inner, {{"idd", idd}});
  }
  static std::string VkrScore(const std::string& vkrInner = Element("gauge", kVkrGauge)) {
    return Wrap("Score", Wrap("VKR", vkrInner), {{"idd", "VKR"}});
  }
  std::string Language() const {
    std::string en = extraEnglish;
    std::string de;
    for (int id = 1001; id < next; ++id) {
      std::string n = std::to_string(id);
      en += "<lid id=\"N" + n + "\">Gauge " + n + "</lid><lid id=\"D" + n + "\">Description " + n + "</lid>";
      de += "<lid id=\"N" + n + "\">Anzeige " + n + "</lid><lid id=\"D" + n + "\">Beschreibung " + n + "</lid>";
    }
    return Wrap("LANGUAGE", Wrap("LANGID_EN", en) + "<!-- German -->" + Wrap("LANGID_DE", de));
  }
  std::string File(const std::string& scores) const { return "<HMIConfig>" + scores + Language() + "</HMIConfig>"; }
  // "A", "B" and the driver-attention score.
  std::string Standard() {
    std::string scores = Score("A");
    scores += Score("B");
    return File(scores + VkrScore());
  }
};

class HmiConfigTest : public XmlParserTest {
 protected:
  void TearDown() override {
    FreeHmiChain(&first_);
    XmlParserTest::TearDown();
  }
  void SetLangId(int langid) {
    std::filesystem::create_directories(root_ / ".sim");
    std::ofstream(root_ / ".sim/system.ini", std::ios::trunc) << "langid=" << langid << "\n";
  }
  DWORD Parse(const std::string& xml) {
    FreeHmiChain(&first_);
    std::wstring path = Write("HmiConfig.xml", xml);
    TakeLines();
    C_ConfigurationManager manager;
    return manager.ParseHMIConfigFile(path.c_str(), &first_);
  }
  std::vector<std::wstring> ErrorLines() {
    std::vector<std::wstring> lines = TakeLines();
    std::erase(lines, kExceptionLine);
    return lines;
  }
  static size_t Count(const HmiGaugeConfig* gauge) {
    size_t n = 0;
    for (; gauge != nullptr; gauge = gauge->next) ++n;
    return n;
  }

  HmiScoreConfig first_{};
};

TEST_F(HmiConfigTest, TheStandardFileGivesTheThreeScoresInTheUsersLanguage) {
  struct Case {
    int langid;
    const wchar_t* name;
    const wchar_t* description;
  } cases[] = {{1031, L"Anzeige 1001", L"Beschreibung 1001"},
               {1033, L"Gauge 1001", L"Description 1001"},
               {2057, L"Gauge 1001", L"Description 1001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    SetLangId(c.langid);
    HmiBuilder file;
    long liveBefore = hu::LiveComObjects();
    ASSERT_EQ(Parse(file.Standard()), TM_SUCCESS);
    EXPECT_EQ(hu::LiveComObjects(), liveBefore);
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});

    std::vector<std::wstring> names;
    for (const HmiScoreConfig* node = &first_; node != nullptr; node = node->next) names.push_back(node->idd);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"VKR"}));
    for (const HmiScoreConfig* node : {&first_, first_.next}) {
      EXPECT_EQ(node->VkrBlock, nullptr);
      EXPECT_EQ(Count(node->Liv1), 2u);
      EXPECT_EQ(Count(node->Liv2), 2u);
      EXPECT_EQ(Count(node->Liv3Sx), 3u);
      EXPECT_EQ(Count(node->Liv3Dx), 3u);
    }
    const HmiGaugeConfig* g = first_.Liv1;
    EXPECT_EQ(std::wstring(g->GaugeName), c.name);
    EXPECT_EQ(std::wstring(g->Description), c.description);
    EXPECT_EQ(g->HMIid, 1001u);
    EXPECT_EQ(g->ScoreId, 200u);
    EXPECT_EQ(g->BenefitId, 0u);
    EXPECT_EQ(g->ValidityId, 210u);
    EXPECT_EQ(g->MaxIndicatorId, 300u);
    EXPECT_EQ(g->MinIndicatorId, 0u);
    EXPECT_EQ(g->IndicatorsValid, 1u);
    EXPECT_EQ(g->BenefitThreshold, 50u);
    EXPECT_EQ(g->BenefitEnable, 1u);
    EXPECT_EQ(g->THYellow, 40u);
    EXPECT_EQ(g->THGreen, 70u);
    EXPECT_EQ(first_.Liv1->next->HMIid, 1002u);  // document order
    EXPECT_EQ(first_.next->Liv3Dx->next->next->HMIid, 1020u);

    const HmiScoreConfig* vkr = first_.next->next;
    ASSERT_NE(vkr->VkrBlock, nullptr);
    EXPECT_EQ(vkr->Liv1, nullptr);
    EXPECT_EQ(vkr->Liv3Sx, nullptr);
    EXPECT_EQ(vkr->next, nullptr);
    EXPECT_EQ(vkr->VkrBlock->HMIid, 1150u);
    EXPECT_EQ(vkr->VkrBlock->ScoreId, 390u);
    EXPECT_EQ(vkr->VkrBlock->ValidityId, 0u);
    EXPECT_EQ(vkr->VkrBlock->THYellow, 30u);
    EXPECT_EQ(vkr->VkrBlock->THRed, 10u);

    // The document went with the parse: a lookup now finds nothing.
    wchar_t text[kHmiDescriptionChars] = {};
    C_ConfigurationManager().GetMessageText(L"LANGID_EN", L"N1001", text);
    EXPECT_EQ(std::wstring(text), L"");
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{kExceptionLine});
  }
}

TEST_F(HmiConfigTest, GaugeAttributesAreRangeTestedAsUnsignedNumbers) {
  struct Case {
    const char* attribute;
    const char* value;  // null: attribute left out
    DWORD result;
    std::wstring line;
    DWORD HmiGaugeConfig::*field = nullptr;  // on success: the stored value
    DWORD stored = 0;
  } cases[] = {
      {"ScoreId", "199", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"ScoreId", "400", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"ScoreId", "200", TM_SUCCESS, L"", &HmiGaugeConfig::ScoreId, 200},
      {"ScoreId", "399", TM_SUCCESS, L"", &HmiGaugeConfig::ScoreId, 399},
      {"ValidityId", "abc", TM_SUCCESS, L"", &HmiGaugeConfig::ValidityId, 0},
      {"THYellow", "-1", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"THYellow", "100", TM_SUCCESS, L"", &HmiGaugeConfig::THYellow, 100},
      {"THGreen", "101", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"BenefitEnable", "2", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"HMIid", "1199", TM_SUCCESS, L"", &HmiGaugeConfig::HMIid, 1199},
      {"HMIid", "1200", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"HMIid", "abc", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"MinIndicatorId", "abc", TM_SUCCESS, L"", &HmiGaugeConfig::MinIndicatorId, 0},
      {"MinIndicatorId", nullptr, TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters Min Indicator attribute value", kLabel)},
      {"MaxIndicatorId", "0", TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters Max Indicator attribute value", kLabel)},
      {"MaxIndicatorId", nullptr, TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters Max Indicator attribute value", kLabel)},
      {"GaugeName", nullptr, TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"Description", nullptr, TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value Description", kLabel)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + (c.value ? c.value : "(absent)"));
    HmiBuilder file;
    file.firstGauge = c.value ? With(kGauge, c.attribute, c.value) : Without(kGauge, c.attribute);
    EXPECT_EQ(Parse(file.Standard()), c.result);
    std::vector<std::wstring> lines = ErrorLines();
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line});
    if (c.field != nullptr) {
      EXPECT_EQ(first_.Liv1->*(c.field), c.stored);
    }
  }
}

TEST_F(HmiConfigTest, TheWalkFailsWhereTheLayoutBreaks) {
  struct Case {
    const char* what;
    std::function<std::string(HmiBuilder&)> file;
    DWORD result;
    std::wstring line;
  };
  const std::string comment = "<!-- note -->";
  const Case cases[] = {
      {"level 1 with one gauge", [](HmiBuilder& b) { return b.File(b.Score("A", 1) + b.VkrScore()); },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Number of gauge not is 2 for Level 1", kLabel)},
      {"level 1 with three gauges", [](HmiBuilder& b) { return b.File(b.Score("A", 3) + b.VkrScore()); },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Number of gauge not is 2 for Level 1", kLabel)},
      {"level 2 with three gauges", [](HmiBuilder& b) { return b.File(b.Score("A", 2, 3) + b.VkrScore()); },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L" Number of gauge not is 2 for Level 2", kLabel)},
      {"left third level with ten gauges", [](HmiBuilder& b) { return b.File(b.Score("A", 2, 2, 10) + b.VkrScore()); },
       TM_ERR_XML_MISSING_ATTRIBUTE,
       L"ERROR TQV PARSER MODULE :   File : HMIConfig  Number of gauge is greater than 9 Level 3Sx \r\n"},
      {"right third level with ten gauges",
       [](HmiBuilder& b) { return b.File(b.Score("A", 2, 2, 3, 10) + b.VkrScore()); }, TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"Number of gauge is greater than 9 Level 3Dx", kLabel)},
      {"third levels with nine gauges", [](HmiBuilder& b) { return b.File(b.Score("A", 2, 2, 9, 9) + b.VkrScore()); },
       TM_SUCCESS, L""},
      {"a comment inside a level",
       [&](HmiBuilder& b) {
         std::string gauge = b.Gauge();
         return b.File(Wrap("Score", Wrap("Liv1", gauge + comment + b.Gauge()), {{"idd", "A"}}) + b.VkrScore());
       },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"a comment inside the driver-attention element",
       [&](HmiBuilder& b) { return b.File(b.Score("A") + b.VkrScore(comment + Element("g", kVkrGauge))); }, TM_SUCCESS,
       L""},
      {"a comment at the top before the driver-attention score",
       [&](HmiBuilder& b) { return b.File(b.Score("A") + comment + b.VkrScore()); }, TM_ERR_XML_MISSING_CHILD,
       Err(L"Invalid VKR values", kLabel)},
      {"no driver-attention score", [](HmiBuilder& b) { return b.File(b.Score("A")); }, TM_ERR_XML_MISSING_CHILD,
       Err(L"Invalid VKR values", kLabel)},
      {"a second score without its left third level",
       [](HmiBuilder& b) {
         std::string a = b.Score("A");
         return b.File(a + b.Score("B", 2, 2, -1) + b.VkrScore());
       },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Configuration values Liv3Sx", kLabel)},
      {"a score without level 1",
       [](HmiBuilder& b) {
         std::string a = b.Score("A", -1);
         return b.File(a + b.Score("B") + b.VkrScore());
       },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Configuration values Liv1", kLabel)},
      {"a level without gauges",
       [](HmiBuilder& b) {
         return b.File(Wrap("Score", "<Liv1/>", {{"idd", "A"}}) + b.VkrScore());
       },
       TM_ERR_XML_MISSING_CHILD, Err(L"Invalid child value", kLabel)},
      {"a score without children", [](HmiBuilder& b) { return b.File("<Score idd=\"A\"/>" + b.VkrScore()); },
       TM_ERR_XML_MISSING_CHILD, Err(L"Invalid child value", kLabel)},
      {"a driver-attention element without children",
       [](HmiBuilder& b) {
         return b.File(b.Score("A") + Wrap("Score", "<VKR/>", {{"idd", "VKR"}}));
       },
       TM_ERR_XML_MISSING_CHILD, Err(L"Invalid child value", kLabel)},
      {"a driver-attention child out of range",
       [](HmiBuilder& b) { return b.File(b.Score("A") + b.VkrScore(Element("g", With(kVkrGauge, "THRed", "101")))); },
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute value", kLabel)},
      {"a score with attributes but no idd",
       [](HmiBuilder& b) {
         return b.File(Wrap("Score", b.Level("Liv1", 2), {{"name", "A"}}) + b.VkrScore());
       },
       TM_ERR_XML_MISSING_CHILD, Err(L"Name Node attribute value", kLabel)},
      {"a score without attributes",
       [](HmiBuilder& b) { return b.File(Wrap("Score", b.Level("Liv1", 2)) + b.VkrScore()); }, TM_ERR_XML_MISSING_CHILD,
       Err(L"Name Node attribute value", kLabel)},
      {"a score after the driver-attention score",
       [](HmiBuilder& b) {
         std::string a = b.Score("A");
         return b.File(a + b.VkrScore() + b.Score("B"));
       },
       TM_ERR_XML_MISSING_CHILD, Err(L"Invalid VKR values", kLabel)},
      {"a score holding levels and the driver-attention element",
       [](HmiBuilder& b) {
         return b.File(Wrap("Score", b.Level("Liv1", 2) + Wrap("VKR", Element("g", kVkrGauge)), {{"idd", "A"}}));
       },
       TM_ERR_XML_MISSING_CHILD, Err(L"Invalid VKR values", kLabel)},
      {"a root without children", [](HmiBuilder&) { return std::string("<HMIConfig/>"); }, TM_ERR_XML_BAD_ROOT,
       Err(L"Invalid Root value", kLabel)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HmiBuilder builder;
    EXPECT_EQ(Parse(c.file(builder)), c.result);
    EXPECT_EQ(ErrorLines(), c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line});
  }

  TakeLines();
  C_ConfigurationManager manager;
  EXPECT_EQ(manager.ParseHMIConfigFile(L"\\user\\TQV_Pelmaris\\Config\\Missing.xml", &first_), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n", Err(L"Dom Load ", kLabel)}));
}

TEST_F(HmiConfigTest, WhatWasReadBeforeAFailureStaysInTheChain) {
  HmiBuilder file;
  std::string scores = file.Score("A");
  scores += file.Score("B", 2, 2, 10);
  EXPECT_EQ(Parse(file.File(scores + file.VkrScore())), TM_ERR_XML_MISSING_ATTRIBUTE);
  ASSERT_NE(first_.next, nullptr);
  EXPECT_EQ(Count(first_.Liv3Dx), 3u);
  EXPECT_EQ(std::wstring(first_.next->idd), L"B");
  EXPECT_EQ(Count(first_.next->Liv3Sx), 10u);  // all ten were read before the count failed
  EXPECT_EQ(first_.next->next, nullptr);

  HmiBuilder three;
  EXPECT_EQ(Parse(three.File(three.Score("A", 3) + three.VkrScore())), TM_ERR_XML_MISSING_ATTRIBUTE);
  EXPECT_EQ(Count(first_.Liv1), 2u);  // the count failed before the third gauge was read
  EXPECT_EQ(first_.Liv2, nullptr);
}

TEST_F(HmiConfigTest, ADriverAttentionElementWithoutAttributedChildrenCountsAsMet) {
  HmiBuilder file;
  ASSERT_EQ(Parse(file.File(file.Score("A") + file.VkrScore("<g/><!-- none -->"))), TM_SUCCESS);
  ASSERT_NE(first_.next, nullptr);
  ASSERT_NE(first_.next->VkrBlock, nullptr);
  EXPECT_EQ(first_.next->VkrBlock->HMIid, 0u);
  EXPECT_EQ(first_.next->VkrBlock->THRed, 0u);
}

// ---- message texts ----------------------------------------------------------------

TEST_F(HmiConfigTest, TextsAreCutAndTheFirstOfTwoIdentifiersCounts) {
  HmiBuilder file;
  file.extraEnglish = "<lid id=\"N1001\">" + std::string(300, 'n') + "</lid>" + "<lid id=\"D1001\">" +
                      std::string(300, 'd') + "</lid>" + "<!-- not a text --><other id=\"N1002\">no</other>" +
                      "<lid id=\"N1002\">  First  </lid>";
  ASSERT_EQ(Parse(file.Standard()), TM_SUCCESS);
  EXPECT_EQ(std::wstring(first_.Liv1->GaugeName), std::wstring(49, L'n'));
  EXPECT_EQ(std::wstring(first_.Liv1->Description), std::wstring(259, L'd'));
  EXPECT_EQ(std::wstring(first_.Liv1->next->GaugeName), L"First");
  EXPECT_EQ(std::wstring(first_.Liv1->next->Description), L"Description 1002");
  EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});
}

TEST_F(HmiConfigTest, AnIdentifierIsComparedNeverEvaluated) {
  for (const char* id : {"x&quot;y", "x&quot;] | //lid[@id=&quot;N1002", "N1002&quot; or &quot;1&quot;=&quot;1"}) {
    SCOPED_TRACE(id);
    HmiBuilder file;
    file.firstGauge = With(kGauge, "GaugeName", id);
    ASSERT_EQ(Parse(file.Standard()), TM_SUCCESS);
    EXPECT_EQ(std::wstring(first_.Liv1->GaugeName), L"");
    EXPECT_EQ(std::wstring(first_.Liv1->Description), L"Description 1001");
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{kExceptionLine});
  }
}

TEST_F(HmiConfigTest, ALanguageTheFileLacksLeavesEveryTextEmpty) {
  SetLangId(2070);
  EXPECT_STREQ(C_ConfigurationManager::LanguageTag(2070), L"LANGID_PT");
  EXPECT_STREQ(C_ConfigurationManager::LanguageTag(1046), L"LANGID_PT_BR");
  HmiBuilder file;
  ASSERT_EQ(Parse(file.Standard()), TM_SUCCESS);
  for (const HmiScoreConfig* node : {&first_, first_.next}) {
    for (const HmiGaugeConfig* level : {node->Liv1, node->Liv2, node->Liv3Sx, node->Liv3Dx}) {
      for (const HmiGaugeConfig* g = level; g != nullptr; g = g->next) {
        EXPECT_EQ(std::wstring(g->GaugeName), L"");
        EXPECT_EQ(std::wstring(g->Description), L"");
      }
    }
  }
  // One line per lookup: a name and a description for each of the 20 gauges.
  EXPECT_EQ(TakeLines(), std::vector<std::wstring>(40, kExceptionLine));
}

}  // namespace
