// The list loaders: one table per file of the rows whose codes and lines
// differ, and the values each loader stores.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "xml_fixture.h"

#include <functional>

namespace {

// Most loaders here are tested twice: a table of FailureCase rows goes through ListLoaders::Run,
// which compares code and exact log lines, and a second test loads one larger file and walks the
// records. The same fault often gives another code or line in the first element than in a later
// one, so the tables try both places. Two layouts occur: some loaders hang all items behind a
// blank head node, others fill the supplied node as the first item. In both the test owns that
// first node and FreeListAfter releases those behind it, also after a failed load.
struct FailureCase {
  const char* what;
  std::string xml;
  DWORD result;
  std::vector<std::wstring> lines;
};

class ListLoaders : public XmlParserTest {
 protected:
  // A loader run for Run: loads into a fresh head node and frees the list.
  template <class Head>
  static std::function<DWORD(const wchar_t*)> LoadInto(DWORD (*loader)(const wchar_t*, Head*)) {
    // Wraps a typed loader so that Run needs to know nothing of the node type. The head lives on
    // the stack of the call, so the list is freed before returning and only the code gets out;
    // value checks need a test of their own.
    return [loader](const wchar_t* path) {
      Head head{};
      DWORD result = loader(path, &head);
      FreeListAfter(&head);
      return result;
    };
  }

  // Loads each case's file with `load` (which frees what it filled) and
  // checks the result and the exact lines.
  void Run(const std::vector<FailureCase>& cases, const std::function<DWORD(const wchar_t*)>& load) {
    // Failures are reported with the text in what and do not stop the loop, so one run shows all
    // the rows that differ.
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::wstring path = Write("case.xml", c.xml);
      // Clears lines left by the former case or by writing the file; without it they would count
      // against this load.
      TakeLines();
      EXPECT_EQ(load(path.c_str()), c.result);
      EXPECT_EQ(TakeLines(), c.lines);
    }
  }
};

// The labels end the log lines and are part of the exact comparison, including the blanks around
// them. Not all are file names: the archive answer has a plain text.
const std::wstring kConn = L" File : ConnectionConfig ";
const std::wstring kLog = L" File : DataLogConfig ";
const std::wstring kTx = L" File : TXRXConfig ";
const std::wstring kVeh = L" File : VehicleConfig ";
const std::wstring kSvc = L" File : ServiceConfig ";
const std::wstring kArc = L" File : Archive response ";

// ---- connections ------------------------------------------------------------------
TEST_F(ListLoaders, ConnectionsFailPerPositionAsTheirRulesSay) {
  // A connection that loads without complaint. The cases put it in front to move the faulty
  // element to a later place, where other codes and lines apply.
  const std::string ok = "<c idd=\"A\" id=\"1\"><p id=\"2\" dataType=\"INT\"/></c>";
  const std::string bare = "<c/>";
  // A connection without attributes fails the load in first place but is skipped later on. A
  // missing idd or id gives the missing-attribute code in the first connection and the
  // no-attributes code in a later one. For parameters it runs the other way: a bare first one
  // gives the missing-attribute code, a bare later one the no-attributes code. A connection with
  // no parameters only logs a warning.
  std::vector<FailureCase> cases = {
      {"first connection without attributes", "<r>" + bare + ok + "</r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"Attribute", kConn)}},
      {"first connection without id", "<r><c idd=\"A\"><p id=\"2\" dataType=\"INT\"/></c></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"Parameter Attribute", kConn)}},
      {"later connection without attributes is skipped", "<r>" + ok + bare + ok + "</r>", TM_SUCCESS, {}},
      {"later connection without idd", "<r>" + ok + "<c id=\"3\"><p id=\"2\" dataType=\"INT\"/></c></r>",
       TM_ERR_XML_NO_ATTRIBUTES, {Err(L"Parameter Attribute", kConn)}},
      {"first parameter of the first connection without attributes", "<r><c idd=\"A\" id=\"1\"><p/></c></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"Attribute", kConn)}},
      {"later parameter of the first connection without attributes",
       "<r><c idd=\"A\" id=\"1\"><p id=\"2\" dataType=\"INT\"/><p/></c></r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"Attribute", kConn)}},
      {"first parameter of a later connection without attributes",
       "<r>" + ok + "<c idd=\"B\" id=\"4\"><p/></c></r>", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Parameter Attribute", kConn)}},
      {"later parameter of a later connection without attributes",
       "<r>" + ok + "<c idd=\"B\" id=\"4\"><p id=\"2\" dataType=\"INT\"/><p/></c></r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"Attribute", kConn)}},
      {"parameter without dataType", "<r><c idd=\"A\" id=\"1\"><p id=\"2\"/></c></r>", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Parameter Attribute", kConn)}},
      {"connection without parameters", "<r><c idd=\"A\" id=\"1\"/></r>", TM_SUCCESS,
       {L"WARNING TQV PARSER MODULE :  No Child  File : ConnectionConfig \r\n"}},
      {"root without connections", "<r/>", TM_SUCCESS, {}},
  };
  // LoadInto takes the node type from the loader's signature, so it need not be named here.
  Run(cases, LoadInto(&LoadConnectionsConfig));
}

TEST_F(ListLoaders, ConnectionsKeepOrderItemTypesAndDataTypes) {
  // The line breaks and blanks between the elements are deliberate: they must not be taken for
  // rows. The bare element between the first two connections must vanish without ending the list.
  std::wstring path = Write("ConnectionsConfig.xml",
                            "<r>\n"
                            " <c idd=\"Outputs\" id=\"9513abc\">\n"
                            "  <p id=\"200\" dataType=\"double\" itemType=\"gauge\"/>\n"
                            "  <p id=\"201\" dataType=\"UINT\"/>\n"
                            " </c>\n"
                            " <c/>\n"
                            " <c idd=\"Other\" id=\"9600\">\n"
                            "  <p id=\"2\" dataType=\"BOOL\" itemType=\"gauge\"/>\n"
                            "  <p id=\"3\" dataType=\"DOUBLE\"/>\n"
                            "  <p id=\"4\" dataType=\"INT\"/>\n"
                            " </c>\n"
                            " <c idd=\"Empty\" id=\"9502\"/>\n"
                            "</r>");
  ConnectionItem head{};
  ASSERT_EQ(LoadConnectionsConfig(path.c_str(), &head), TM_SUCCESS);
  // The supplied node is only a head; the first connection is the one behind it.
  ConnectionItem* c = head.next;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::wstring(c->idd), L"Outputs");
  // The id 9513abc is read up to the first letter, giving 9513, which lies in the range whose
  // parameters take their itemType from the file.
  EXPECT_EQ(c->id, 9513);
  ConnectionParameter* p = c->parameters;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->id, 200);
  EXPECT_EQ(std::wstring(p->itemType), L"gauge");
  // Type names match by exact case, so double in small letters falls to kDataTypeOther while
  // DOUBLE below is known.
  EXPECT_EQ(p->dataType, kDataTypeOther);
  ASSERT_NE(p->next, nullptr);
  EXPECT_EQ(std::wstring(p->next->itemType), L"");  // no itemType under 9510-9515
  EXPECT_EQ(p->next->dataType, kDataTypeUint);
  EXPECT_EQ(p->next->next, nullptr);

  c = c->next;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->id, 9600);
  // Connection 9600 lies outside the range that reads itemType, so all its parameters get the text
  // NULL, even the one whose row says gauge.
  std::vector<std::pair<std::wstring, LONG>> params;
  for (p = c->parameters; p != nullptr; p = p->next) params.emplace_back(p->itemType, p->dataType);
  EXPECT_EQ(params, (std::vector<std::pair<std::wstring, LONG>>{
                        {L"NULL", kDataTypeBool}, {L"NULL", kDataTypeDouble}, {L"NULL", kDataTypeInt}}));
  c = c->next;
  ASSERT_NE(c, nullptr);
  // A connection without parameters stays in the list with a null parameter list, so code walking
  // the list must expect that.
  EXPECT_EQ(c->parameters, nullptr);
  EXPECT_EQ(c->next, nullptr);
  FreeListAfter(&head);
}

// ---- data logging -------------------------------------------------------------------
TEST_F(ListLoaders, DataLoggingFailsPerPositionAsItsRulesSay) {
  // Builds one complete instance with a single sampling entry, where only the fragment size varies
  // between the cases.
  auto instance = [](const char* fragmentSize) {
    return std::string("<i instanceName=\"I\" fragmentSize=\"") + fragmentSize +
           "\" flushPeriod=\"60\"><s id=\"2\" cycletime=\"1000\" length=\"16\"/></i>";
  };
  // The size is checked from the second instance on: 0 passes in the first and fails in the
  // second. The word big converts to 0 and so fails with the same line. An instance without
  // entries is an error, yet a root without instances logs an ERROR line and still returns
  // success.
  std::vector<FailureCase> cases = {
      {"fragment size 0 on the first instance is accepted", "<r>" + instance("0") + "</r>", TM_SUCCESS, {}},
      {"fragment size 0 on the second instance", "<r>" + instance("0") + instance("0") + "</r>",
       TM_ERR_XML_ZERO_FRAGMENT_SIZE, {L"ERROR TQV PARSER MODULE :  Fragment size is too small # 0 #\r\n"}},
      {"a fragment size that is no number", "<r>" + instance("512") + instance("big") + "</r>",
       TM_ERR_XML_ZERO_FRAGMENT_SIZE, {L"ERROR TQV PARSER MODULE :  Fragment size is too small # 0 #\r\n"}},
      {"instance without sampling entries",
       "<r><i instanceName=\"I\" fragmentSize=\"1\" flushPeriod=\"1\"/></r>", TM_ERR_XML_MISSING_CHILD,
       {Err(L"No Child", kLog)}},
      {"root without instances", "<r/>", TM_SUCCESS, {L"ERROR TQV PARSER MODULE :  Not present a sampling list\r\n"}},
      {"first instance without attributes", "<r><i/></r>", TM_ERR_XML_NO_ATTRIBUTES, {Err(L"Attribute", kLog)}},
      {"first instance without flushPeriod", "<r><i instanceName=\"I\" fragmentSize=\"1\"><s/></i></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"Parameter Attribute", kLog)}},
      {"later instance without flushPeriod",
       "<r>" + instance("1") + "<i instanceName=\"I\" fragmentSize=\"1\"><s/></i></r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"Parameter Attribute", kLog)}},
      {"later instance without attributes is skipped", "<r>" + instance("1") + "<i/>" + instance("2") + "</r>",
       TM_SUCCESS, {}},
      {"first entry of the first instance without length",
       "<r><i instanceName=\"I\" fragmentSize=\"1\" flushPeriod=\"1\"><s id=\"2\" cycletime=\"1\"/></i></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {L"ERROR TQV PARSER MODULE :  Parameter Attribute\r\n"}},
      {"first entry of the first instance without attributes",
       "<r><i instanceName=\"I\" fragmentSize=\"1\" flushPeriod=\"1\"><s/></i></r>", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Attribute", kLog)}},
      {"later entry without attributes",
       "<r><i instanceName=\"I\" fragmentSize=\"1\" flushPeriod=\"1\"><s id=\"2\" cycletime=\"1\" length=\"1\"/><s/>"
       "</i></r>",
       TM_ERR_XML_NO_ATTRIBUTES, {Err(L"Attribute", kLog)}},
  };
  Run(cases, LoadInto(&LoadDataLoggingConfig));
}

TEST_F(ListLoaders, DataLoggingKeepsInstancesAndEntriesInOrderAndTheFailedOnesOut) {
  std::wstring path = Write("DataLoggingConfig.xml",
                            "<r><i instanceName=\"Payload\" fragmentSize=\"4096\" flushPeriod=\"60\">"
                            "<s id=\"2\" cycletime=\"1000\" length=\"16\"/><s id=\"151\" cycletime=\"5000\" length=\"32\"/>"
                            "</i><i instanceName=\"Second\" fragmentSize=\"0\" flushPeriod=\"1\">"
                            "<s id=\"3\" cycletime=\"1\" length=\"1\"/></i></r>");
  DataLoggingInstance head{};
  // The second instance has fragment size 0, so the load fails after the first was stored. The
  // code is asserted so that the checks below are known to look at a partial list.
  ASSERT_EQ(LoadDataLoggingConfig(path.c_str(), &head), TM_ERR_XML_ZERO_FRAGMENT_SIZE);
  DataLoggingInstance* i = head.next;
  ASSERT_NE(i, nullptr);  // what was read before the failure stays in the list
  EXPECT_EQ(std::wstring(i->instanceName), L"Payload");
  EXPECT_EQ(i->fragmentSize, 4096);
  EXPECT_EQ(i->flushPeriod, 60);
  // The entries hang off their own instance in file order: 2, then 151, and nothing after that.
  ASSERT_NE(i->samplings, nullptr);
  EXPECT_EQ(i->samplings->id, 2);
  EXPECT_EQ(i->samplings->cycletime, 1000);
  EXPECT_EQ(i->samplings->length, 16);
  ASSERT_NE(i->samplings->next, nullptr);
  EXPECT_EQ(i->samplings->next->id, 151);
  EXPECT_EQ(i->samplings->next->next, nullptr);
  // The instance that failed is not linked, so the list ends with the last good one.
  EXPECT_EQ(i->next, nullptr);
  // A failed load does not clean up after itself; the caller must free what was read so far.
  FreeListAfter(&head);
}

// ---- transmission ------------------------------------------------------------------
TEST_F(ListLoaders, TransmissionFailsPerPositionAsItsRulesSay) {
  // A complete medium with one content, used to push the faulty one into second place.
  const std::string medium = "<m mediaType=\"GPRS\" URL=\"u\" Compression=\"0\"><c id=\"8000\"/></m>";
  // The line tells where a medium without contents stood: Get Child for the first, No Child for a
  // later one. The code can mislead: the first content of a later medium that lacks its id returns
  // the no-attributes code although the row has an attribute, while the same fault in the first
  // medium, or further down, returns the missing-attribute code.
  std::vector<FailureCase> cases = {
      {"first medium without attributes", "<r><m><c id=\"1\"/></m>" + medium + "</r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"Attribute not found", kTx)}},
      {"later medium without attributes is skipped", "<r>" + medium + "<m/>" + medium + "</r>", TM_SUCCESS, {}},
      {"first medium without URL", "<r><m mediaType=\"GPRS\" Compression=\"0\"><c id=\"1\"/></m></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"No Attribute in the row", kTx)}},
      {"later medium without URL", "<r>" + medium + "<m mediaType=\"USB\" Compression=\"0\"><c id=\"1\"/></m></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"Parameter Attribute", kTx)}},
      {"first medium without contents", "<r><m mediaType=\"GPRS\" URL=\"u\" Compression=\"0\"/></r>",
       TM_ERR_XML_MISSING_CHILD, {Err(L"Get Child", kTx)}},
      {"later medium without contents", "<r>" + medium + "<m mediaType=\"USB\" URL=\"u\" Compression=\"0\"/></r>",
       TM_ERR_XML_MISSING_CHILD, {Err(L"No Child", kTx)}},
      {"first content of the first medium without id",
       "<r><m mediaType=\"GPRS\" URL=\"u\" Compression=\"0\"><c x=\"1\"/></m></r>", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"parameter attributes value", kTx)}},
      {"later content of the first medium without attributes",
       "<r><m mediaType=\"GPRS\" URL=\"u\" Compression=\"0\"><c id=\"1\"/><c/></m></r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"No Attribute in the row", kTx)}},
      {"first content of a later medium without id",
       "<r>" + medium + "<m mediaType=\"USB\" URL=\"u\" Compression=\"0\"><c x=\"1\"/></m></r>",
       TM_ERR_XML_NO_ATTRIBUTES, {Err(L"No Attribute in the row", kTx)}},
      {"later content of a later medium without attributes",
       "<r>" + medium + "<m mediaType=\"USB\" URL=\"u\" Compression=\"0\"><c id=\"1\"/><c/></m></r>",
       TM_ERR_XML_NO_ATTRIBUTES, {Err(L"Attribute not found", kTx)}},
      {"later content of a later medium without id",
       "<r>" + medium + "<m mediaType=\"USB\" URL=\"u\" Compression=\"0\"><c id=\"1\"/><c x=\"2\"/></m></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"No Attribute in the row", kTx)}},
      {"root without media", "<r/>", TM_SUCCESS, {}},
  };
  Run(cases, LoadInto(&LoadTXRXConfig));
}

TEST_F(ListLoaders, TransmissionStoresMediaSettingsAndEveryContentInOrder) {
  // Longer than the URL field, to show that the text is cut and the load goes on.
  const std::string url80(80, 'u');
  std::wstring path = Write(
      "TXRXConfig.xml",
      "<r>"
      "<m mediaType=\"GPRS\" URL=\"" + url80 + "\" Compression=\"0\" Encryption=\"1\" Password=\"pw\" QueueSize=\"20\">"
      "<c id=\"8000\"/><c id=\"8001\"/><c id=\"8002\"/></m>"
      "<m mediaType=\"USB\" URL=\"\\tmp\" Compression=\"1\" Encryption=\"1\" Password=\"placeholder\">"
      "<c id=\"8003\"/><c id=\"8004\"/><c id=\"8005\"/></m>"
      "<m mediaType=\"X\" URL=\"x\" Compression=\"1\"><c id=\"8006\"/><c id=\"8007\"/><c id=\"8008\"/></m>"
      "</r>");
  TxRxMedium head{};
  ASSERT_EQ(LoadTXRXConfig(path.c_str(), &head), TM_SUCCESS);
  // The first medium, with Compression 0, gives Encryption 1 and a Password in the file but must
  // store 0 and the text NULL. The third gives neither and must store 0 and empty text. A reader
  // of the records therefore meets two different forms of no password.
  struct Expected {
    const wchar_t* type;
    LONG compression, encryption, queueSize;
    const wchar_t* password;
  } expected[] = {
      {L"GPRS", 0, 0, 20, L"NULL"},
      {L"USB", 1, 1, 0, L"placeholder"},
      {L"X", 1, 0, 0, L""},
  };
  // Ids are gathered over all three media in one list, which proves both the order within a medium
  // and that no content slipped into its neighbour.
  std::vector<LONG> ids;
  TxRxMedium* m = head.next;
  for (const Expected& e : expected) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::wstring(m->mediaType), e.type);
    EXPECT_EQ(m->Compression, e.compression);
    EXPECT_EQ(m->Encryption, e.encryption);
    EXPECT_EQ(m->QueueSize, e.queueSize);
    EXPECT_EQ(std::wstring(m->Password), e.password);
    for (MediumContent* c = m->contents; c != nullptr; c = c->next) ids.push_back(c->id);
    m = m->next;
  }
  // There must be exactly as many media as expected rows; the loop alone would not notice an extra
  // one.
  EXPECT_EQ(m, nullptr);
  // Of the 80 characters 49 remain.
  EXPECT_EQ(std::wstring(head.next->URL), std::wstring(49, L'u'));
  EXPECT_EQ(ids, (std::vector<LONG>{8000, 8001, 8002, 8003, 8004, 8005, 8006, 8007, 8008}));
  FreeListAfter(&head);
}

// ---- vehicle --------------------------------------------------------------------------
TEST_F(ListLoaders, VehicleValuesAreRealsRoundedTo32Bits) {
  // The last value is 2 to the power of 24 plus 1, the first whole number a 32-bit float cannot
  // hold. The second container must be ignored altogether.
  std::wstring path = Write("VehicleConfig.xml",
                            "<r><ps>"
                            "<p idd=\"Mass\" id=\"9004\">3.5</p>"
                            "<p idd=\"Comma\" id=\"9005\">12,5</p>"
                            "<p idd=\"Empty\" id=\"9006\"></p>"
                            "<p idd=\"Fine\" id=\"9007\"> 16777217 </p>"
                            "</ps><ps><p idd=\"Ignored\" id=\"1\">1</p></ps></r>");
  VehicleParameter head{};
  ASSERT_EQ(LoadVehicleConfig(path.c_str(), &head), TM_SUCCESS);
  std::vector<std::pair<LONG, float>> values;
  for (VehicleParameter* p = head.next; p != nullptr; p = p->next) values.emplace_back(p->id, p->value);
  // Reading stops at the comma, so 12,5 gives 12, and empty text gives 0. The value 16777217
  // becomes 16777216, the nearest float. Exact comparison works because each expected value can be
  // held exactly.
  EXPECT_EQ(values, (std::vector<std::pair<LONG, float>>{
                        {9004, 3.5f}, {9005, 12.0f}, {9006, 0.0f}, {9007, 16777216.0f}}));
  EXPECT_EQ(std::wstring(head.next->idd), L"Mass");
  FreeListAfter(&head);
}

TEST_F(ListLoaders, VehicleFailsPerPositionAsItsRulesSay) {
  // A missing container and an empty one log the same line and differ only in the code. For a
  // parameter without attributes it is the reverse: the code stays the same, and the line tells
  // the first from a later one.
  std::vector<FailureCase> cases = {
      {"root without container", "<r/>", TM_ERR_XML_BAD_ROOT, {Err(L"Root element", kVeh)}},
      {"container without parameters", "<r><ps/></r>", TM_ERR_XML_MISSING_CHILD, {Err(L"Root element", kVeh)}},
      {"first parameter without attributes", "<r><ps><p>1</p></ps></r>", TM_ERR_XML_NO_ATTRIBUTES,
       {Err(L"No Attribute in the row", kVeh)}},
      {"later parameter without attributes", "<r><ps><p idd=\"a\" id=\"1\">1</p><p>2</p></ps></r>",
       TM_ERR_XML_NO_ATTRIBUTES, {Err(L"Attributes", kVeh)}},
      {"parameter without idd", "<r><ps><p id=\"1\">1</p></ps></r>", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"parameter attributes value", kVeh)}},
  };
  Run(cases, LoadInto(&LoadVehicleConfig));
}

// ---- tau and engine maps -----------------------------------------------------------------
TEST_F(ListLoaders, TauAndEngineMapTextsKeepTheirArrayWidthLessOne) {
  // The text has 500 digits so that it overruns the field and shows where the cut falls, at 399
  // characters.
  std::wstring tauPath = Write("TauConfig.xml", "<TauConfig><TauParams><prm idd=\"Gearbox ratios\" id=\"9001\">" +
                                                    std::string(500, '7') + "</prm></TauParams></TauConfig>");
  TauParameter tau{};
  tau.next = reinterpret_cast<TauParameter*>(&tau);  // must be reset by the loader
  // This loader fills the supplied node itself, unlike those that leave it as a blank head. Its
  // old contents must not matter, which is why next was set to a non-null value above.
  ASSERT_EQ(LoadTauConfig(tauPath.c_str(), &tau), TM_SUCCESS);
  EXPECT_EQ(std::wstring(tau.text), std::wstring(399, L'7'));
  EXPECT_EQ(tau.id, 9001);
  EXPECT_EQ(tau.next, nullptr);  // one parameter fills only the supplied node

  // The second table is an empty element: it still gets a node with its id, and its text is empty.
  std::wstring pqmPath = Write("PQMConfig.xml", "<PQMConfig><Tables><t idd=\"PQM\" id=\"9016\">" +
                                                    std::string(8000, '1') + "</t><t idd=\"MTM\" id=\"9017\"/>"
                                                    "</Tables></PQMConfig>");
  auto* pqm = new PQMTable{};  // large: keep it off the stack
  ASSERT_EQ(LoadPQMConfig(pqmPath.c_str(), pqm), TM_SUCCESS);
  // The text of 8000 characters is cut to 7199, with one place left for the end mark.
  EXPECT_EQ(std::wstring(pqm->text), std::wstring(7199, L'1'));
  ASSERT_NE(pqm->next, nullptr);
  EXPECT_EQ(pqm->next->id, 9017);
  EXPECT_EQ(std::wstring(pqm->next->text), L"");
  // Frees only the tables behind the first one; the first came from new in this test and is
  // deleted separately.
  FreeListAfter(pqm);
  delete pqm;
}

// Both loaders read the same files and must return the same codes. Their lines differ only for the
// container without elements, where one says Root element and the other Child element.
TEST_F(ListLoaders, TauAndEngineMapsFailWithTheirLinesAndKeepAZeroedNodeForAFailingSibling) {
  struct Case {
    const char* what;
    std::string xml;
    DWORD result;
    std::wstring tauLine, pqmLine;
    // True where the second row fails: its node already hangs in the list by then and stays there
    // zeroed, so after a failure a list may end in a node that holds no data.
    bool linkedZeroNode;
  } cases[] = {
      {"root without container", "<r/>", TM_ERR_XML_BAD_ROOT, L"Root element", L"Root element", false},
      {"container without elements", "<r><c/></r>", TM_ERR_XML_MISSING_CHILD, L"Root element", L"Child element",
       false},
      {"first element without attributes", "<r><c><p>1</p></c></r>", TM_ERR_XML_NO_ATTRIBUTES,
       L"No Attribute in the row", L"No Attribute in the row", false},
      {"second element without id", "<r><c><p idd=\"a\" id=\"1\">1</p><p idd=\"b\">2</p></c></r>",
       TM_ERR_XML_MISSING_ATTRIBUTE, L"parameter attributes value", L"parameter attributes value", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring path = Write("case.xml", c.xml);
    TakeLines();
    TauParameter tau{};
    EXPECT_EQ(LoadTauConfig(path.c_str(), &tau), c.result);
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{Err(c.tauLine, L" File : TauConfig ")});
    // Stops the test on a mismatch in either direction, a missing node as well as an unexpected
    // one.
    ASSERT_EQ(tau.next != nullptr, c.linkedZeroNode);
    if (tau.next != nullptr) {
      EXPECT_EQ(tau.next->id, 0);
      // The failing row does have an idd, the letter b. It must not be stored, so the row's
      // attributes are taken over all together or not at all.
      EXPECT_EQ(tau.next->idd[0], L'\0');
      EXPECT_EQ(tau.next->next, nullptr);
    }
    FreeListAfter(&tau);
    // Allocated on the heap for each case because of its size, as in the test above.
    auto* pqm = new PQMTable{};
    EXPECT_EQ(LoadPQMConfig(path.c_str(), pqm), c.result);
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{Err(c.pqmLine, L" File : PQMConfig ")});
    FreeListAfter(pqm);
    delete pqm;
  }
}

// ---- service ---------------------------------------------------------------------------
std::string ServiceXml(const std::string& overrides, const std::string& settings) {
  // `overrides` replaces attributes by name: "name=value|..." (value "-" drops it).
  std::vector<std::pair<std::string, std::string>> attrs = {
      {"httpCredentials", "user:placeholder"}, {"host", "backoffice.example.invalid"}, {"endPoint", "/tqv/upload"},
      {"srcPort", "1024"}, {"dstPort", "443"}, {"httpProtoVer", "1"}, {"basicAuth", "1"},
      {"httpReqTimeoutSec", "60"}, {"reTxThreshold", "3"}, {"reTxTimeoutSec", "45"}, {"retryOn", "500;502;"}};
  // Walks the items between the bars. For srcPort=0|dstPort=1 the first round sets srcPort to 0
  // and the second sets dstPort to 1. An item must contain an equals sign, and a name that is not
  // in the list changes nothing.
  size_t pos = 0;
  while (pos < overrides.size()) {
    size_t end = overrides.find('|', pos);
    // The last item has no bar behind it and runs to the end of the text.
    if (end == std::string::npos) end = overrides.size();
    std::string item = overrides.substr(pos, end - pos);
    size_t eq = item.find('=');
    for (auto& a : attrs) {
      // Splits at the first equals sign only, so a value may contain more of them, but no bar.
      if (a.first == item.substr(0, eq)) a.second = item.substr(eq + 1);
    }
    pos = end + 1;
  }
  std::string xml = "<ServiceConfig><service";
  for (const auto& a : attrs) {
    // A single hyphen leaves the attribute out, which differs from giving it an empty value.
    if (a.second != "-") xml += " " + a.first + "=\"" + a.second + "\"";
  }
  return xml + ">" + settings + "</service></ServiceConfig>";
}

// The loader refuses a service element without settings, so the endpoint cases need these to get
// as far as the endpoint.
const std::string kSettings = "<s idd=\"Polling\" id=\"5001\" value=\"15\"/><s idd=\"Archive\" id=\"5002\" value=\"1\"/>";

TEST_F(ListLoaders, ServiceEndpointValuesAreJudgedAndConverted) {
  struct Case {
    const char* overrides;
    DWORD result;
    std::vector<std::wstring> lines;
    // Runs only where it is set. The failing cases pass nullptr, as only their code and lines are
    // compared.
    std::function<void(const ServiceEndpoint&)> check;
  } cases[] = {
      {"retryOn=500;503;404;", TM_SUCCESS, {},
       [](const ServiceEndpoint& e) {
         ASSERT_EQ(e.retryCodeCount, 3u);
         EXPECT_EQ(std::vector<DWORD>(e.retryCodes, e.retryCodes + 3), (std::vector<DWORD>{500, 503, 404}));
       }},
      {"retryOn=500;503;404", TM_SUCCESS, {}, [](const ServiceEndpoint& e) { EXPECT_EQ(e.retryCodeCount, 2u); }},
      {"retryOn=50;", TM_SUCCESS,
       {L"(TQVXMLParser) WARNING - Invalid attribute value for the HTTP Response Codes to enable selective "
        L"ReTransmissions. This feature will not be available.\r\n"},
       [](const ServiceEndpoint& e) { EXPECT_EQ(e.retryCodeCount, 0u); }},
      {"retryOn=500; 503;", TM_SUCCESS,
       {L"(TQVXMLParser) WARNING - Invalid attribute value for the HTTP Response Codes to enable selective "
        L"ReTransmissions. This feature will not be available.\r\n"},
       [](const ServiceEndpoint& e) { EXPECT_EQ(e.retryCodeCount, 0u); }},
      {"srcPort=65533|dstPort=1", TM_SUCCESS, {},
       [](const ServiceEndpoint& e) {
         EXPECT_EQ(e.srcPort, 65533u);
         EXPECT_EQ(e.dstPort, 1u);
       }},
      {"srcPort=65534", TM_ERR_XML_MISSING_ATTRIBUTE,
       {L"ERROR TQV PARSER MODULE :  Source port attributes value is out of range  File : ServiceConfig \r\n"},
       nullptr},
      {"srcPort=0", TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"Source port attributes value is out of range", kSvc)},
       nullptr},
      {"srcPort=-5", TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"Source port attributes value is out of range", kSvc)},
       nullptr},
      {"dstPort=65535", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Destination port attributes value is out of range", kSvc)}, nullptr},
      {"reTxTimeoutSec=10|httpProtoVer=1|basicAuth=0", TM_SUCCESS, {},
       [](const ServiceEndpoint& e) {
         EXPECT_EQ(e.reTxTimeoutSec, 30);
         EXPECT_EQ(e.httpProtoVer, 0u);
         EXPECT_EQ(e.basicAuth, 0u);
       }},
      {"reTxTimeoutSec=45|httpProtoVer=2|basicAuth=5", TM_SUCCESS, {},
       [](const ServiceEndpoint& e) {
         EXPECT_EQ(e.reTxTimeoutSec, 45);
         EXPECT_EQ(e.httpProtoVer, 1u);
         EXPECT_EQ(e.basicAuth, 1u);
         EXPECT_EQ(e.httpReqTimeoutSec, 60);
         EXPECT_EQ(e.reTxThreshold, 3);
         EXPECT_EQ(std::wstring(e.host), L"backoffice.example.invalid");
         EXPECT_EQ(std::wstring(e.endPoint), L"/tqv/upload");
       }},
      {"host=-", TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"parameter attributes value", kSvc)}, nullptr},
      {"dstPort=-", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Wrong Source or Destination parameter attributes value", kSvc)}, nullptr},
      {"retryOn=-", TM_ERR_XML_MISSING_ATTRIBUTE,
       {L"ERROR TQV PARSER MODULE :  parameter attributes value  File : ServiceConfig . Check httpProtoVer or "
        L"basicAuth or httpReqTimeoutSec attribute(s).\r\n"},
       nullptr},
  };
  // A retry code counts only when a semicolon closes it: 500;503;404 yields two codes, the same
  // text with a final semicolon three. One bad entry drops the whole list with a warning, so 500;
  // 503; leaves none because of the blank. Source port 65533 passes, 65534 fails. A reTxTimeoutSec
  // of 10 is raised to 30 while 45 stays. The httpProtoVer is stored one lower, 1 as 0 and 2 as 1,
  // and a basicAuth of 5 becomes 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overrides);
    std::wstring path = Write("ServiceConfig.xml", ServiceXml(c.overrides, kSettings));
    TakeLines();
    ServiceEndpoint endpoint{};
    ServiceItem first{};
    // The content only points at the two nodes, so the test owns both and they must outlive the
    // load.
    ServiceConfigContent content{&endpoint, &first};
    EXPECT_EQ(LoadServiceConfig(path.c_str(), &content), c.result);
    EXPECT_EQ(TakeLines(), c.lines);
    if (c.check) c.check(endpoint);
    // Needed after failures too, since settings may have been linked before the endpoint was
    // refused.
    FreeListAfter(&first);
  }
}

TEST_F(ListLoaders, ServiceSettingsAreCheckedBeforeTheEndpointIsFilled) {
  const std::string longRetry(300, '5');  // does not fit 260 bytes
  struct Case {
    const char* what;
    std::string xml;
    DWORD result;
    std::vector<std::wstring> lines;
    // Says whether the endpoint was written at all. Only the last case gets that far.
    bool endpointFilled;
  } cases[] = {
      {"service element without settings", ServiceXml("", ""), TM_ERR_XML_MISSING_CHILD,
       {Err(L"Root element", kSvc)}, false},
      {"first setting without value, bad port", ServiceXml("srcPort=0", "<s idd=\"a\" id=\"5001\"/>"),
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"parameter attributes value", kSvc)}, false},
      {"first setting without attributes", ServiceXml("", "<s/>"), TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Attribute elements", kSvc)}, false},
      {"service element without attributes", "<r><service>" + kSettings + "</service></r>", TM_ERR_XML_BAD_ROOT,
       {L"ERROR TQV PARSER MODULE :  RootElement for file  File : ServiceConfig  is not valid\r\n"}, false},
      {"root without service element", "<r/>", TM_ERR_XML_BAD_ROOT, {Err(L"Root element", kSvc)}, false},
      {"retryOn too long for its buffer", ServiceXml("retryOn=" + longRetry, kSettings), TM_SUCCESS,
       {L"(TQVXMLParser) WARNING - Invalid attribute value for the HTTP Response Codes to enable selective "
        L"ReTransmissions. This feature will not be available.\r\n"},
       true},
  };
  // The order of the checks shows in the second case: the setting lacks its value and the source
  // port is 0, and only the line about the setting may appear. A caller can thus rely on an
  // untouched endpoint when the settings are bad.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring path = Write("ServiceConfig.xml", c.xml);
    TakeLines();
    ServiceEndpoint endpoint{};
    ServiceItem first{};
    ServiceConfigContent content{&endpoint, &first};
    EXPECT_EQ(LoadServiceConfig(path.c_str(), &content), c.result);
    EXPECT_EQ(TakeLines(), c.lines);
    // The host serves as the sign that the endpoint was filled, because the endpoint starts zeroed
    // and ServiceXml gives a host by default.
    EXPECT_EQ(endpoint.host[0] != L'\0', c.endpointFilled);
    // Holds for the successful case too: a retryOn text of 300 characters gives a warning and no
    // codes, but does not fail the load.
    EXPECT_EQ(endpoint.retryCodeCount, 0u);
    FreeListAfter(&first);
  }
}

TEST_F(ListLoaders, ParseRetryCodesRefusesMissingArgumentsAndOverflow) {
  DWORD codes[2] = {};
  // A value the function would not produce here, so the check further down can tell that refused
  // calls leave the count alone.
  DWORD count = 7;
  EXPECT_FALSE(ParseRetryCodes(nullptr, 4, codes, 2, &count));
  EXPECT_FALSE(ParseRetryCodes("500;", 0, codes, 2, &count));
  EXPECT_FALSE(ParseRetryCodes("500;", 4, codes, 0, &count));
  EXPECT_FALSE(ParseRetryCodes("500;", 4, codes, 2, nullptr));
  // The stated length is 4 but the text is empty, and the text decides.
  EXPECT_FALSE(ParseRetryCodes("", 4, codes, 2, &count));
  // Without a closing semicolon there is no complete code, so this is a refusal and not an empty
  // success.
  EXPECT_FALSE(ParseRetryCodes("500", 3, codes, 2, &count));
  // Stands before the overflow call on purpose: the count is promised to be unchanged only for the
  // refusals above.
  EXPECT_EQ(count, 7u);
  // Three codes for an array of two: the call fails instead of returning the first two as if they
  // were all.
  EXPECT_FALSE(ParseRetryCodes("500;501;502;", 12, codes, 2, &count));  // never beyond the array
  // Eight characters cover 500;501; and so exactly two codes. The third lies beyond the stated
  // length and is not looked at, which is why the same text and array now succeed.
  EXPECT_TRUE(ParseRetryCodes("500;501;502;", 8, codes, 2, &count));    // the length bounds the text
  EXPECT_EQ(count, 2u);
}

// ---- archive answer -----------------------------------------------------------------------
TEST_F(ListLoaders, ArchiveItemsCarryDriverPeriodsAndTheCountInTheFirstItem) {
  // The loader is given its usual fixed path below, so the file has to be put by hand where that
  // path leads in the test's directory tree. The stream is a temporary and closes at the end of
  // the statement, before the load.
  std::filesystem::create_directories(root_ / "tmp/MissionArchive");
  std::ofstream(root_ / "tmp/MissionArchive/HTTPArchive.xml", std::ios::binary)
      << "<answer><archive driverId=\"DRV0001\">"
         "<item distance=\"123.25\" fuelScore=\"81\" auxBrakeScore=\"72\" missionId=\"17\" "
         "endtime=\"20261214101500\"/>"
         "<item distance=\"900\" fuelScore=\"80\" auxBrakeScore=\"70\" period=\"LASTWEEK\"/>"
         "<item distance=\"3600.5\" fuelScore=\"79\" auxBrakeScore=\"71\" period=\"LASTMONTH\"/>"
         "<item distance=\"1\" fuelScore=\"1\" auxBrakeScore=\"1\" period=\"lastweek\"/>"
         "</archive></answer>";
  ArchiveResponseItem first{};
  ASSERT_EQ(LoadArchiveResponse(kArchiveResponseFile, &first), TM_SUCCESS);
  // Four items in the file, the one held in the supplied node included.
  EXPECT_EQ(first.count, 4u);
  EXPECT_EQ(first.missionId, 17);
  EXPECT_EQ(first.distance, 123.25);
  EXPECT_EQ(first.fuelScore, 81);
  EXPECT_EQ(first.auxBrakeScore, 72);
  EXPECT_EQ(std::wstring(first.endtime), L"20261214101500");
  std::vector<LONG> periods;
  // Starts at the supplied node because it is itself the first item, not a blank head.
  for (ArchiveResponseItem* i = &first; i != nullptr; i = i->next) {
    periods.push_back(i->period);
    // The driver is named once on the archive element and copied into each item.
    EXPECT_EQ(std::wstring(i->driverId), L"DRV0001");
    if (i != &first) {
      // Only the first item holds the count, so a reader must take it from there and not from a
      // later node. The other fields are 0 or empty because these rows lack the attributes.
      EXPECT_EQ(i->count, 0u);
      EXPECT_EQ(i->missionId, 0);
      EXPECT_EQ(i->endtime[0], L'\0');
    }
  }
  // No period gives 0, LASTWEEK 1 and LASTMONTH 2. The lower-case lastweek is not recognised and
  // also gives 0, without an error.
  EXPECT_EQ(periods, (std::vector<LONG>{0, 1, 2, 0}));
  FreeListAfter(&first);
}

TEST_F(ListLoaders, ArchiveAnswerFailsWithItsLines) {
  // An archive element with neither attributes nor items returns the bad-root code, so its
  // attributes are judged before its items. With a driverId but no items it returns the
  // missing-child code.
  std::vector<FailureCase> cases = {
      {"archive without items", "<a><archive driverId=\"D\"/></a>", TM_ERR_XML_MISSING_CHILD,
       {Err(L"Root element", kArc)}},
      {"archive without driverId", "<a><archive x=\"1\"><i distance=\"1\" fuelScore=\"1\" auxBrakeScore=\"1\"/>"
                                   "</archive></a>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"parameter attributes value", kArc)}},
      {"archive without attributes", "<a><archive/></a>", TM_ERR_XML_BAD_ROOT,
       {L"ERROR TQV PARSER MODULE :  RootElement for file  File : Archive response  is not valid\r\n"}},
      {"root without archive", "<a/>", TM_ERR_XML_BAD_ROOT, {Err(L"Root element", kArc)}},
      {"item without fuelScore", "<a><archive driverId=\"D\"><i distance=\"1\" auxBrakeScore=\"1\"/></archive></a>",
       TM_ERR_XML_MISSING_ATTRIBUTE, {Err(L"parameter attributes value", kArc)}},
      {"item without attributes", "<a><archive driverId=\"D\"><i/></archive></a>", TM_ERR_XML_MISSING_ATTRIBUTE,
       {Err(L"Attribute elements", kArc)}},
  };
  // Uses its own function in place of LoadInto so that the count can be checked while the first
  // item still exists.
  Run(cases, [](const wchar_t* path) {
    ArchiveResponseItem first{};
    DWORD result = LoadArchiveResponse(path, &first);
    // After a failure the count must be 0, even where an item was present in the file, so a caller
    // does not take a partial answer for a full one.
    EXPECT_EQ(first.count, 0u);
    FreeListAfter(&first);
    return result;
  });
}

}  // namespace
