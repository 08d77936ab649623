// The popup settings files: the reader's lines and codes, and the writer's
// exact text, its round trip and the user file that is never lost.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "row_builder.h"
#include "xml_fixture.h"

namespace {

// The blanks at both ends belong to the expected text, because log lines are compared whole.
const std::wstring kLabel = L" File : UserSettingConfig ";
// A valid row that the cases alter with With or Without, one attribute at a time in the code
// table, so a failure points to that attribute. The 905 lies inside the accepted identifiers, 901
// to 999.
const Attributes kItem = {{"idd", "GSI"}, {"id", "905"}, {"pelmdisp", "1"}, {"icdisp", "1"},
                          {"beep", "-1"}, {"lock", "0"}, {"tx", "1"}};

// Reader tests pass XML text to Load, which fills first_. Writer tests build items with Item,
// write them out and then check the bytes on the host or load them back into first_. Log lines
// pile up until TakeLines empties them, so a test drops old lines before the call it wants to
// check.
class UserSettingsTest : public XmlParserTest {
 protected:
  void SetUp() override {
    XmlParserTest::SetUp();
    std::filesystem::create_directories(root_ / "user/TQV_Pelmaris/Config");
  }
  void TearDown() override {
    // The head is a member of the fixture, so only the nodes behind it are released.
    FreeListAfter(&first_);
    // The replaced rename outlives a single test. Resetting it here also covers a test that stops
    // early at a failed ASSERT, as TearDown still runs then.
    SetUserSettingRenameForTesting(nullptr);
    XmlParserTest::TearDown();
  }
  // Wraps the rows in the root element, writes them to a file and returns the loader's code. The
  // log lines of that load are left for the caller to take, and the list stays in first_ until the
  // next Load or TearDown.
  DWORD Load(const std::string& items) {
    FreeListAfter(&first_);
    // Clearing the head loses its next pointer, so the old nodes have to be freed before this.
    first_ = UserSettingItem{};
    std::wstring path = Write("DefaultSettings.xml", "<UserSettingsConfig>" + items + "</UserSettingsConfig>");
    TakeLines();
    return LoadUserSettingConfig(path.c_str(), &first_);
  }
  // Binary mode keeps line ends as they are, which the exact text and size checks depend on. A
  // missing file reads as an empty string, so absence is checked with HostFileExists instead.
  std::string ReadHostFile(const std::string& name) {
    std::ifstream in(root_ / ("user/TQV_Pelmaris/Config/" + name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool HostFileExists(const std::string& name) {
    return std::filesystem::exists(root_ / ("user/TQV_Pelmaris/Config/" + name));
  }
  // The arguments follow the order of the attributes in the written row. The next pointer starts
  // out null, and a caller who wants a longer list links it by hand.
  static UserSettingItem Item(const wchar_t* idd, LONG id, LONG pelmdisp, LONG icdisp, LONG beep, LONG lock, LONG tx) {
    UserSettingItem item{};
    CopyXmlText(item.idd, idd);
    item.id = id;
    item.pelmdisp = pelmdisp;
    item.icdisp = icdisp;
    item.beep = beep;
    item.lock = lock;
    item.tx = tx;
    return item;
  }

  UserSettingItem first_{};
};

// Both limits are exclusive: 900 and 1000 fail, while 901 and 999 load. A missing idd answers with
// the missing child code, but a missing id or beep with the missing attribute code. Row elements
// may have any name, as "a" and "b" load too, yet a comment between rows counts as a row and fails
// the load.
TEST_F(UserSettingsTest, ItemsFailWithTheirOwnCodeAndLine) {
  struct Case {
    const char* what;
    std::string items;
    DWORD result;
    std::wstring line;
  } cases[] = {
      {"identifier 900", Element("prm", With(kItem, "id", "900")), TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters attribute not valid value", kLabel)},
      {"identifier 1000", Element("prm", With(kItem, "id", "1000")), TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters attribute not valid value", kLabel)},
      {"identifiers 901 and 999", Element("a", With(kItem, "id", "901")) + Element("b", With(kItem, "id", "999")),
       TM_SUCCESS, L""},
      {"no identifier", Element("prm", Without(kItem, "id")), TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters attribute", kLabel)},
      {"no name", Element("prm", Without(kItem, "idd")), TM_ERR_XML_MISSING_CHILD,
       Err(L"Name Node attribute value", kLabel)},
      {"no beep", Element("prm", Without(kItem, "beep")), TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters attribute", kLabel)},
      {"an element without attributes", "<prm/>", TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"parameters attribute no element in the row", kLabel)},
      {"a comment among the items", Element("prm", kItem) + "<!-- x -->", TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"no parameters attribute in the row", kLabel)},
      {"a root without child", "", TM_ERR_XML_MISSING_CHILD, Err(L"Invalid child value", kLabel)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.items), c.result);
    // An empty line in the table means that nothing at all may be logged, not that one empty line
    // is expected.
    EXPECT_EQ(TakeLines(), c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line});
  }

  TakeLines();
  // Load wrote only DefaultSettings.xml, so this path has no file yet and the load itself fails,
  // with two lines instead of one.
  EXPECT_EQ(LoadUserSettingConfig(kUserSettingConfigFile, &first_), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n", Err(L"Dom Load ", kLabel)}));
}

// The third row has a valid identifier but no tx. The load returns the error, yet 905 and 910
// remain linked, so a caller has nodes to free after a failure as well.
TEST_F(UserSettingsTest, ItemsReadBeforeAFailingOneStayInTheList) {
  EXPECT_EQ(Load(Element("prm", kItem) + Element("prm", With(kItem, "id", "910")) +
                 Element("prm", Without(With(kItem, "id", "920"), "tx"))),
            TM_ERR_XML_MISSING_ATTRIBUTE);
  EXPECT_EQ(TakeLines(), std::vector<std::wstring>{Err(L"parameters attribute", kLabel)});
  EXPECT_EQ(first_.id, 905);
  ASSERT_NE(first_.next, nullptr);
  EXPECT_EQ(first_.next->id, 910);
  // The failing row leaves no half-filled node at the end of the list.
  EXPECT_EQ(first_.next->next, nullptr);
}

TEST_F(UserSettingsTest, OneItemIsWrittenExactlyAndReadsBack) {
  UserSettingItem item = Item(L"A", 905, 1, 1, -1, 0, 1);
  TakeLines();
  ASSERT_EQ(WriteUserSettingFile(&item), TM_SUCCESS);
  EXPECT_EQ(TakeLines(),
            std::vector<std::wstring>{L"(WriteUserSettingFile) INFO - UserSettings file recreated...\r\n"});
  // Lines end in a single \n, and nothing follows the closing tag.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<UserSettingsConfig xsi:noNamespaceSchemaLocation=\"../schemas/UserSettingsConfig.xsd\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "<prm idd=\"A\" id=\"905\" pelmdisp=\"1\" icdisp=\"1\" beep=\"-1\" lock=\"0\" tx=\"1\" />\n"
      "</UserSettingsConfig>";
  std::string written = ReadHostFile("UserSettingConfig.xml");
  EXPECT_EQ(written, expected);
  // The four lines take 39, 141, 75 and 21 bytes including their line ends, which makes 276. There
  // is no room for a byte order mark or carriage returns.
  EXPECT_EQ(written.size(), 276u);
  // The list is written under the temporary name first, and the rename takes that name away.
  EXPECT_FALSE(HostFileExists("NewUserSettingConfig.xml"));

  ASSERT_EQ(LoadUserSettingConfig(kUserSettingConfigFile, &first_), TM_SUCCESS);
  EXPECT_EQ(std::wstring(first_.idd), L"A");
  EXPECT_EQ(first_.id, 905);
  EXPECT_EQ(first_.pelmdisp, 1);
  EXPECT_EQ(first_.icdisp, 1);
  EXPECT_EQ(first_.beep, -1);
  EXPECT_EQ(first_.lock, 0);
  EXPECT_EQ(first_.tx, 1);
  EXPECT_EQ(first_.next, nullptr);
}

// An XML parser turns a raw tab or line break inside an attribute into a space, so these survive
// only if written as character references. The accented letter checks the encoding, and -2, -3 and
// 12 show that numbers other than 0 and 1 pass unchanged.
TEST_F(UserSettingsTest, NamesWithMarkupCharactersRoundTrip) {
  UserSettingItem second = Item(L"Beep \u00e9 & co\tlist\r\nend", 990, -2, 0, 3, 1, -3);
  UserSettingItem item = Item(L"a&<\"b>", 910, 0, 1, 12, 0, 0);
  item.next = &second;
  ASSERT_EQ(WriteUserSettingFile(&item), TM_SUCCESS);
  ASSERT_EQ(LoadUserSettingConfig(kUserSettingConfigFile, &first_), TM_SUCCESS);
  EXPECT_EQ(std::wstring(first_.idd), L"a&<\"b>");
  EXPECT_EQ(first_.beep, 12);
  ASSERT_NE(first_.next, nullptr);
  EXPECT_EQ(std::wstring(first_.next->idd), L"Beep \u00e9 & co\tlist\r\nend");
  EXPECT_EQ(first_.next->pelmdisp, -2);
  EXPECT_EQ(first_.next->tx, -3);
  EXPECT_EQ(first_.next->next, nullptr);
}

TEST_F(UserSettingsTest, AFailedRenameLeavesTheUserFileAsItWas) {
  UserSettingItem before = Item(L"Old", 905, 1, 1, 2, 0, 1);
  ASSERT_EQ(WriteUserSettingFile(&before), TM_SUCCESS);
  const std::string old = ReadHostFile("UserSettingConfig.xml");

  SetUserSettingRenameForTesting([](LPCWSTR, LPCWSTR, DWORD) -> BOOL {
    // The writer logs the last error after a failed rename; ERROR_ACCESS_DENIED is the 5 in the
    // expected line.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  });
  UserSettingItem after = Item(L"New", 905, 0, 0, -1, 0, 0);
  TakeLines();
  EXPECT_EQ(WriteUserSettingFile(&after), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(TakeLines(), std::vector<std::wstring>{
                             L"(WriteUserSettingFile) ERROR - Error renaming UserSettings file: GLE code is 5\r\n"});
  EXPECT_EQ(ReadHostFile("UserSettingConfig.xml"), old);
  // The new list is complete in the temporary file; the next write replaces it.
  EXPECT_NE(ReadHostFile("NewUserSettingConfig.xml").find("idd=\"New\""), std::string::npos);

  SetUserSettingRenameForTesting(nullptr);
  // This write starts with the temporary file of the failed one still in place and has to get past
  // it.
  ASSERT_EQ(WriteUserSettingFile(&after), TM_SUCCESS);
  EXPECT_NE(ReadHostFile("UserSettingConfig.xml").find("idd=\"New\""), std::string::npos);
  EXPECT_FALSE(HostFileExists("NewUserSettingConfig.xml"));
}

TEST_F(UserSettingsTest, ATemporaryFileThatCannotBeDeletedStopsTheWrite) {
  // A directory under the temporary name makes the delete fail with access denied, again code 5.
  std::filesystem::create_directories(root_ / "user/TQV_Pelmaris/Config/NewUserSettingConfig.xml");
  UserSettingItem item = Item(L"A", 905, 1, 1, -1, 0, 1);
  TakeLines();
  EXPECT_EQ(WriteUserSettingFile(&item), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(TakeLines(),
            std::vector<std::wstring>{
                L"(WriteUserSettingFile) ERROR - Deleted the existing New Setting file: GLE code is 5\r\n"});
  // The write stopped before the rename, so no user file came into being.
  EXPECT_FALSE(HostFileExists("UserSettingConfig.xml"));
}

}  // namespace
