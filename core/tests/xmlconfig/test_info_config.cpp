// The driving-style information: failure lines per group, the group
// settings copied into every record and carried from group to group.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "row_builder.h"
#include "xml_fixture.h"

namespace {

// Each test puts together a Groups value, lets InfoConfigTest::Load write its XML to a file and
// run LoadInfoConfig on it, then compares the return code, the log lines from TakeLines and the
// linked lists in content_. The loader tells the groups apart by position: the tests rename the
// elements freely and still expect the same lists. Load frees the former lists first, so a pointer
// taken from content_ must not be used after the next Load.
const std::wstring kLabel = L" File : InfoConfig ";

// These settings sit on the group element, not on its rows, yet the tests look for 20 and Scores
// in the records of the group.
const Attributes kSummaryGroup = {{"paramsType", "Scores"}, {"onScreenReportTime", "20"}};
const Attributes kParameterGroup = {{"paramsType", "Popups"}, {"repetitionTime", "300"}};
const Attributes kScore = {{"idd", "Overall"}, {"id", "250"}};
// A full parameter row. Leaving out popupId and leaving out idd give the same code but different
// lines, so the failure cases drop one at a time.
const Attributes kParameter = {
    {"idd", "Harsh braking"}, {"id", "1"}, {"dllValueId", "300"}, {"popupId", "920"}, {"value", "1"}};
const Attributes kValue = {{"idd", "Fragment"}, {"id", "1"}, {"info", "60"}};

// By default each group holds one complete row, so a test replaces only the group it is about and
// the others cannot cause its failure.
struct Groups {
  std::string summary = Wrap("Summary", Element("s", kScore), kSummaryGroup);
  std::string parameters = Wrap("Parameters", Element("p", kParameter), kParameterGroup);
  std::string third = Wrap("Third", Element("v", kValue), {{"paramsType", "Mission"}});
  std::string branch = Wrap("Branch", Element("b", With(kValue, "info", "150")), {{"paramsType", "Hmi"}});
  int count = 4;  // the first `count` groups are written

  std::string Xml() const {
    const std::string all[] = {summary, parameters, third, branch};
    std::string xml = "<TQVInfoConfig>";
    // The array has four entries and the index is not checked, so count must stay between 0 and 4.
    // A count of 3 writes all groups but the branch.
    for (int i = 0; i < count; ++i) xml += all[i];
    return xml + "</TQVInfoConfig>";
  }
};

class InfoConfigTest : public XmlParserTest {
 protected:
  // The records are released before the base fixture is torn down.
  void TearDown() override {
    FreeContent(&content_);
    XmlParserTest::TearDown();
  }
  DWORD Load(const Groups& groups) {
    FreeContent(&content_);
    std::wstring path = Write("TQVInfoConfig.xml", groups.Xml());
    // Throws away lines logged so far, so the caller's next TakeLines returns only what the loader
    // wrote.
    TakeLines();
    return LoadInfoConfig(path.c_str(), &content_);
  }
  // Zeroed at the start because the first Load calls FreeContent before anything was read.
  InfoConfigContent content_{};
};

TEST_F(InfoConfigTest, EveryGroupFailsWithItsOwnCodeAndLine) {
  struct Case {
    const char* what;
    Groups groups;
    DWORD result;
    std::wstring line;
  };
  // Starts from the complete default groups and applies one change to a copy, so the cases cannot
  // affect each other.
  auto groups = [](auto change) {
    Groups g;
    change(g);
    return g;
  };
  // How many groups are present decides the line, not the code: none gives the line naming
  // Summary, one gives Get Child, three give Get Branch element. A parameter group without rows
  // fails just like a row without attributes.
  const Case cases[] = {
      {"no group at all", groups([](Groups& g) { g.count = 0; }), TM_ERR_XML_MISSING_CHILD,
       L"ERROR TQV PARSER MODULE :  Get Child for Summary is Null File : InfoConfig \r\n"},
      {"one group", groups([](Groups& g) { g.count = 1; }), TM_ERR_XML_MISSING_CHILD, Err(L"Get Child", kLabel)},
      {"three groups", groups([](Groups& g) { g.count = 3; }), TM_ERR_XML_MISSING_CHILD,
       Err(L"Get Branch element", kLabel)},
      {"a row without attributes", groups([](Groups& g) { g.third = Wrap("Third", "<v/>"); }), TM_ERR_XML_NO_ATTRIBUTES,
       Err(L"No Attribute in the row", kLabel)},
      {"an empty parameter group", groups([](Groups& g) { g.parameters = Wrap("P", "", kParameterGroup); }),
       TM_ERR_XML_NO_ATTRIBUTES, Err(L"No Attribute in the row", kLabel)},
      {"a parameter row without popupId",
       groups([](Groups& g) { g.parameters = Wrap("P", Element("p", Without(kParameter, "popupId"))); }),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"parameters attribute", kLabel)},
      {"a parameter row without idd",
       groups([](Groups& g) { g.parameters = Wrap("P", Element("p", Without(kParameter, "idd"))); }),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Attribute not found", kLabel)},
      {"a branch row without info",
       groups([](Groups& g) { g.branch = Wrap("B", Element("b", Without(kValue, "info"))); }),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Attribute not found", kLabel)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.groups), c.result);
    // Comparing with a list of one also proves that a failure logs nothing besides its own line.
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{c.line});
  }

  // Load always writes a file, so the missing one is passed to the loader directly and the old
  // lines are dropped by hand. This failure logs two lines, one without the file label and one
  // with it.
  TakeLines();
  EXPECT_EQ(LoadInfoConfig(L"\\user\\TQV_Pelmaris\\Config\\Missing.xml", &content_), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n", Err(L"Dom Load ", kLabel)}));
}

TEST_F(InfoConfigTest, GroupSettingsGoIntoEveryRecordAndCarryOver) {
  Groups g;
  // The second row is a copy of kScore with an id that is no number and an idd of 60 characters.
  // Neither is an error: the id becomes 0 and the text is cut to 49 characters.
  g.summary =
      Wrap("A", Element("x", kScore) + Element("x", With(With(kScore, "id", "abc"), "idd", std::string(60, 'i'))),
           kSummaryGroup);
  g.parameters =
      Wrap("B", Element("y", kParameter) + Element("y", With(kParameter, "popupId", "925")), kParameterGroup);
  g.third = Wrap("C", Element("z", kValue));                         // no paramsType: the parameter group's
  g.branch = Wrap("D", "", {{"paramsType", "Branch"}, {"x", "1"}});  // read although not alone; no rows
  ASSERT_EQ(Load(g), TM_SUCCESS);
  EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});

  const InfoSummaryItem* s = content_.summaryItems;
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->next, nullptr);
  // Both records must carry the values of the group element, although neither row has these
  // attributes itself.
  for (const InfoSummaryItem* item = s; item != nullptr; item = item->next) {
    EXPECT_EQ(item->onScreenReportTime, 20);
    EXPECT_EQ(std::wstring(item->paramsType), L"Scores");
  }
  EXPECT_EQ(std::wstring(s->idd), L"Overall");
  EXPECT_EQ(s->id, 250);
  EXPECT_EQ(std::wstring(s->next->idd), std::wstring(49, L'i'));
  EXPECT_EQ(s->next->id, 0);

  const InfoParameterItem* p = content_.parameterItems;
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->next, nullptr);
  // Two rows, two records: nothing may follow the second.
  EXPECT_EQ(p->next->next, nullptr);
  for (const InfoParameterItem* item = p; item != nullptr; item = item->next) {
    EXPECT_EQ(item->repetitionTime, 300);
    EXPECT_EQ(std::wstring(item->paramsType), L"Popups");
    EXPECT_EQ(item->dllValueId, 300);
    EXPECT_EQ(item->value, 1);
  }
  EXPECT_EQ(p->popupId, 920);
  EXPECT_EQ(p->next->popupId, 925);

  ASSERT_NE(content_.valueItems, nullptr);
  // The third group element has no attributes at all, so the text last read, Popups from the
  // parameter group, is still in force.
  EXPECT_EQ(std::wstring(content_.valueItems->paramsType), L"Popups");
  EXPECT_EQ(content_.valueItems->info, 60);
  // A branch group with attributes but no rows is a success with an empty list, unlike the
  // parameter group, which needs a row.
  EXPECT_EQ(content_.branchItems, nullptr);
  EXPECT_EQ(content_.reservedItems, nullptr);
}

// Two situations are kept apart. An element with no attributes at all leaves the former paramsType
// in force, while one that has other attributes but no paramsType sets it to empty text.
TEST_F(InfoConfigTest, AGroupElementWithoutASettingReadsItAsEmptyOrCarriesTheTextOn) {
  struct Case {
    const char* what;
    Attributes summary, parameters;
    std::wstring summaryType;
    LONG summaryTime;
    std::wstring parameterType;
    // Numbers do not carry over as the text does: without its attribute the time is 0.
    LONG parameterTime;
  } cases[] = {
      {"parameter group without attributes", {{"paramsType", "Scores"}}, {}, L"Scores", 0, L"Scores", 0},
      {"each group without paramsType", {{"onScreenReportTime", "15"}}, {{"repetitionTime", "300"}}, L"", 15, L"", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Groups g;
    g.summary = Wrap("A", Element("x", kScore), c.summary);
    g.parameters = Wrap("B", Element("y", kParameter), c.parameters);
    // Neither case touches the third group, so its Mission is the text that the bare branch
    // element carries on.
    g.branch = Wrap("D", Element("b", With(kValue, "info", "150")));  // no paramsType
    ASSERT_EQ(Load(g), TM_SUCCESS);
    EXPECT_EQ(std::wstring(content_.summaryItems->paramsType), c.summaryType);
    EXPECT_EQ(content_.summaryItems->onScreenReportTime, c.summaryTime);
    EXPECT_EQ(std::wstring(content_.parameterItems->paramsType), c.parameterType);
    EXPECT_EQ(content_.parameterItems->repetitionTime, c.parameterTime);
    ASSERT_NE(content_.branchItems, nullptr);
    EXPECT_EQ(std::wstring(content_.branchItems->paramsType), L"Mission");  // the third group's
    EXPECT_EQ(content_.branchItems->info, 150);
  }
}

}  // namespace
