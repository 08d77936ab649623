// The CAN signal table: per-position failure lines and codes, keyword
// tables, conversions and defaults of the four groups.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "row_builder.h"
#include "xml_fixture.h"

namespace {

// The tests describe a file as up to four strings of rows, which Table wraps into groups, and
// InputDataTest::Load writes that file and runs LoadInputDataConfig on it. What comes back is a
// code, the captured log lines and four linked lists in content_. Groups are known by their place
// in the file, not by their element names. Each Load frees the lists of the one before, so
// pointers into content_ last only until the next call.
const std::wstring kLabel = L" File : InputDataConfig ";

// A complete signal row. Tests derive their rows from it with With and Without, so a case differs
// from a good row only in the attribute it names.
const Attributes kSignal = {
    {"msgid", "18FEF100"}, {"idd", "VehicleSpeed"},  {"id", "2"},          {"busType", "FMS"}, {"startbit", "8"},
    {"length", "16"},      {"msgLength", "8"},       {"cycletime", "100"}, {"byteorder", "I"}, {"unit", "km/h"},
    {"valuetype", "U"},    {"factor", "0.00390625"}, {"offset", "0"},      {"min", "0"},       {"max", "250.99"},
    {"direction", "IN"}};
// Packet counts only when multipacket is set, so this row has both. Rows that clear multipacket
// keep the packet of 6 in the text and must still store 0.
const Attributes kMessage = {{"msgid", "18FE6BEE"}, {"id", "101"},       {"idd", "IDDriver"},  {"busType", "FMS"},
                             {"direction", "IN"},   {"msgLength", "40"}, {"multipacket", "1"}, {"packet", "6"}};
// The idd is a keyword here, not free text: it selects the gpsKind of the record, and an unknown
// spelling such as gps::heading fails the load.
const Attributes kGps = {{"msgid", "0"},     {"idd", "GPS::Lat"}, {"id", "151"},         {"busType", "GPS"},
                         {"msgLength", "8"}, {"length", "64"},    {"cycletime", "1000"}, {"byteorder", "I"},
                         {"unit", "deg"},    {"valuetype", "S"},  {"factor", "1"},       {"offset", "0"},
                         {"min", "-90"},     {"max", "90"},       {"direction", "IN"}};
// Unlike the signal rows, this one has no length and no startbit, and its busType is stored as
// plain text.
const Attributes kAux = {{"msgid", "18FEF5EE"}, {"idd", "AmbientAirTemp"}, {"id", "201"},      {"busType", "FMS"},
                         {"msgLength", "8"},    {"cycletime", "1000"},     {"byteorder", "I"}, {"unit", "C"},
                         {"valuetype", "U"},    {"factor", "0.03125"},     {"offset", "-273"}, {"min", "-273"},
                         {"max", "1735"},       {"direction", "IN"}};

// An empty list gives an empty string, which Table turns into a group without rows.
std::string Rows(const std::string& element, const std::vector<Attributes>& rows) {
  std::string xml;
  for (const Attributes& row : rows) xml += Element(element, row);
  return xml;
}

// A table with the given row lists; a group given as nullopt is left out
// (with every group after it).
std::string Table(const std::string& signals, const std::string& messages = Rows("m", {kMessage}),
                  const std::optional<std::string>& gps = Rows("g", {kGps}),
                  const std::optional<std::string>& aux = Rows("a", {kAux})) {
  // The signals and messages groups are written in any case; pass an empty string to get one
  // without rows.
  std::string xml = "<InputDataConfig>" + Wrap("Signals", signals) + Wrap("Messages", messages);
  if (gps) xml += Wrap("GPS", *gps);
  // The auxiliary group is written only after a GPS group. Without this check it would move up to
  // third place and be read as the GPS group.
  if (gps && aux) xml += Wrap("Aux", *aux);
  return xml + "</InputDataConfig>";
}

class InputDataTest : public XmlParserTest {
 protected:
  // The lists are freed while the fixture is still up, before the base class takes it down.
  void TearDown() override {
    FreeContent(&content_);
    XmlParserTest::TearDown();
  }
  DWORD Load(const std::string& xml) {
    FreeContent(&content_);
    std::wstring path = Write("InputDataConfig.xml", xml);
    // Empties the captured lines just before the loader runs, so a test sees the lines of this
    // load alone.
    TakeLines();
    return LoadInputDataConfig(path.c_str(), &content_);
  }
  // Must start zeroed, since Load frees the content before its first use.
  InputDataConfigContent content_{};
};

struct FailureCase {
  const char* what;
  std::string xml;
  DWORD result;
  std::wstring line;  // empty: no line
};

TEST_F(InputDataTest, EveryPositionFailsWithItsOwnCodeAndLine) {
  // A good signals group, needed so that the cases about the later groups get past the first one.
  const std::string signal = Rows("s", {kSignal});
  // The line often depends on the row's place. A bad busType logs Invalid Attribute Signals in the
  // first signal row and Invalid Attribute Signal in a later one. In the GPS group the two texts
  // trade places: a first row without attributes logs No Attribute in the row, a later one
  // Attribute not found, and a missing msgLength does the reverse.
  const FailureCase cases[] = {
      {"lower-case busType in the first signal row", Table(Rows("s", {With(kSignal, "busType", "vdb")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Attribute Signals", kLabel)},
      {"lower-case busType in a later signal row", Table(Rows("s", {kSignal, With(kSignal, "busType", "vdb")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Attribute Signal", kLabel)},
      {"signal direction outside its table", Table(Rows("s", {With(kSignal, "direction", "in")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Attribute Signals", kLabel)},
      {"signal without direction", Table(Rows("s", {Without(kSignal, "direction")})), TM_ERR_XML_MISSING_ATTRIBUTE,
       Err(L"Attribute not found", kLabel)},
      {"signal row without attributes", Table(signal + "<s/>"), TM_ERR_XML_NO_ATTRIBUTES,
       Err(L"No Attribute in the row", kLabel)},
      {"no signal rows", Table(""), TM_ERR_XML_NO_ATTRIBUTES, Err(L"No Attribute in the row", kLabel)},
      {"message with a bad direction and a bad busType: direction first",
       Table(signal, Rows("m", {With(With(kMessage, "direction", "BOTH"), "busType", "CAN")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Attribute Message", kLabel)},
      {"message with a bad busType", Table(signal, Rows("m", {With(kMessage, "busType", "CAN")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Attribute", kLabel)},
      {"message without multipacket", Table(signal, Rows("m", {Without(kMessage, "multipacket")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Attribute not found", kLabel)},
      {"message row without attributes", Table(signal, "<m/>"), TM_ERR_XML_NO_ATTRIBUTES,
       Err(L"No Attribute in the row", kLabel)},
      {"lower-case GPS item name", Table(signal, Rows("m", {kMessage}), Rows("g", {With(kGps, "idd", "gps::heading")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Invalid Attribute GPS", kLabel)},
      {"first GPS row without attributes", Table(signal, Rows("m", {kMessage}), "<g/>"), TM_ERR_XML_NO_ATTRIBUTES,
       Err(L"No Attribute in the row", kLabel)},
      {"first GPS row without msgLength", Table(signal, Rows("m", {kMessage}), Rows("g", {Without(kGps, "msgLength")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"Attribute not found", kLabel)},
      {"later GPS row without attributes", Table(signal, Rows("m", {kMessage}), Rows("g", {kGps}) + "<g/>"),
       TM_ERR_XML_NO_ATTRIBUTES, Err(L"Attribute not found", kLabel)},
      {"later GPS row without msgLength",
       Table(signal, Rows("m", {kMessage}), Rows("g", {kGps, Without(kGps, "msgLength")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"No Attribute in the row", kLabel)},
      {"no GPS rows", Table(signal, Rows("m", {kMessage}), ""), TM_ERR_XML_NO_ATTRIBUTES,
       Err(L"No Attribute in the row", kLabel)},
      {"auxiliary row without valuetype",
       Table(signal, Rows("m", {kMessage}), Rows("g", {kGps}), Rows("a", {Without(kAux, "valuetype")})),
       TM_ERR_XML_MISSING_ATTRIBUTE, Err(L"No Attribute in the row", kLabel)},
      {"later auxiliary row without attributes",
       Table(signal, Rows("m", {kMessage}), Rows("g", {kGps}), Rows("a", {kAux}) + "<a/>"), TM_ERR_XML_NO_ATTRIBUTES,
       Err(L"Attribute not found", kLabel)},
      {"only two groups", Table(signal, Rows("m", {kMessage}), std::nullopt), TM_ERR_XML_MISSING_CHILD,
       Err(L"Get Child", kLabel)},
      {"an empty root", "<InputDataConfig/>", TM_ERR_XML_MISSING_CHILD, Err(L"Get Child", kLabel)},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.xml), c.result);
    // The list must match exactly, so a failing load has to stop after its first line.
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{c.line});
  }

  TakeLines();
  // Called directly because Load would create the file. An unreadable file logs a general line
  // first and then the one that names the table.
  EXPECT_EQ(LoadInputDataConfig(L"\\user\\TQV_Pelmaris\\Config\\Missing.xml", &content_), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n",
                                       L"ERROR TQV PARSER MODULE :  Dom Load  File : InputDataConfig \r\n"}));
}

// Unknown words are treated in two ways. For byteorder and valuetype they store 0 and the load
// succeeds, as tried here, while an unknown busType or direction in a signal row fails the load,
// as the failure table shows.
TEST_F(InputDataTest, KeywordsAndNumbersConvertAsTheTablesSay) {
  struct Case {
    const char* attribute;
    const char* text;
    // A pointer to the record field, so one table can check many attributes. It fits LONG fields
    // only, which is why msgid has a table of its own below.
    LONG CanSignalDefinition::*field;
    LONG expected;
  } cases[] = {
      {"busType", "VDB", &CanSignalDefinition::busType, kBusTypeVdb},
      {"busType", "FMS", &CanSignalDefinition::busType, kBusTypeFms},
      {"busType", "Quorl", &CanSignalDefinition::busType, kBusTypeQuorl},
      {"byteorder", "I", &CanSignalDefinition::byteorder, kByteOrderIntel},
      {"byteorder", "Intel", &CanSignalDefinition::byteorder, kByteOrderIntel},
      {"byteorder", "M", &CanSignalDefinition::byteorder, kByteOrderMotorola},
      {"byteorder", "Motorola", &CanSignalDefinition::byteorder, kByteOrderMotorola},
      {"byteorder", "intel", &CanSignalDefinition::byteorder, 0},
      {"valuetype", "Unsigned", &CanSignalDefinition::valuetype, kValueTypeUnsigned},
      {"valuetype", "S", &CanSignalDefinition::valuetype, kValueTypeSigned},
      {"valuetype", "signed", &CanSignalDefinition::valuetype, 0},
      {"direction", "OUT", &CanSignalDefinition::direction, kDirectionOut},
      {"startbit", "24abc", &CanSignalDefinition::startbit, 24},
      {"id", "x", &CanSignalDefinition::id, 0},
  };
  // Keywords match by exact case: Intel is known, intel gives 0. Numbers are read up to the first
  // character that does not belong, so 24abc gives 24 and x gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.text);
    // This must stop the test on failure, because the next line reads through content_.signals,
    // which may be null then.
    ASSERT_EQ(Load(Table(Rows("s", {With(kSignal, c.attribute, c.text)}))), TM_SUCCESS);
    EXPECT_EQ(content_.signals->*(c.field), c.expected);
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});
  }

  // The text is read as hexadecimal with or without 0x, in either case and after a leading blank.
  // Text with no hex digit in front, such as xyz, gives 0 and no error.
  struct HexCase {
    const char* text;
    DWORD expected;
  } hexCases[] = {{"18FEF100", 0x18FEF100}, {"0x18FEF100", 0x18FEF100}, {" 0cf00400", 0x0CF00400}, {"xyz", 0}};
  for (const HexCase& c : hexCases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Load(Table(Rows("s", {With(kSignal, "msgid", c.text)}))), TM_SUCCESS);
    EXPECT_EQ(content_.signals->msgid, c.expected);
  }
}

TEST_F(InputDataTest, EveryGroupFillsItsRecordsInFileOrder) {
  const std::string longName(60, 'n');
  // The root and groups have made-up names to show that only their order matters. The second GPS
  // row lacks five attributes and has an unknown direction, and the fourth group opens with an
  // element without attributes; none of this may fail the load.
  ASSERT_EQ(
      Load("<Whatever>"
           "<A>" +
           Rows("x", {With(kSignal, "idd", longName), With(Without(kSignal, "unit"), "idd", "Twin")}) +
           "</A>"
           "<B>" +
           Rows("y", {With(kMessage, "packet", "3"), With(Without(kMessage, "direction"), "multipacket", "0"),
                      Without(kMessage, "packet")}) +
           "</B>"
           "<C>" +
           Rows("z",
                {With(kGps, "idd", "GPS::Heading"),
                 With(Without(Without(Without(Without(Without(kGps, "factor"), "offset"), "min"), "max"), "busType"),
                      "direction", "SIDEWAYS")}) +
           "</C>"
           "<D><first-left-out/>" +
           Rows("w", {With(kAux, "busType", "any text")}) + "</D></Whatever>"),
      TM_SUCCESS);
  EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});

  const CanSignalDefinition* s = content_.signals;
  ASSERT_NE(s, nullptr);
  // The name of 60 characters is cut to 49, and no line is logged for it.
  EXPECT_EQ(std::wstring(s->idd), std::wstring(49, L'n'));
  EXPECT_EQ(s->msgid, 0x18FEF100u);
  EXPECT_EQ(s->id, 2);
  EXPECT_EQ(s->busType, kBusTypeFms);
  EXPECT_EQ(s->startbit, 8);
  EXPECT_EQ(s->length, 16);
  EXPECT_EQ(s->msgLength, 8);
  EXPECT_EQ(s->cycletime, 100);
  EXPECT_EQ(std::wstring(s->unit), L"km/h");
  // This factor is 1/256, which a double holds exactly, so an exact comparison is right.
  EXPECT_EQ(s->factor, 0.00390625);
  EXPECT_EQ(s->max, 250.99);
  EXPECT_EQ(s->direction, kDirectionIn);
  ASSERT_NE(s->next, nullptr);
  EXPECT_EQ(std::wstring(s->next->idd), L"Twin");
  EXPECT_EQ(s->next->id, 2);  // the same id twice: both kept, in order
  // A missing unit is allowed and leaves empty text.
  EXPECT_EQ(std::wstring(s->next->unit), L"");
  EXPECT_EQ(s->next->next, nullptr);

  const CanMessageDefinition* m = content_.messages;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->msgid, 0x18FE6BEEu);
  EXPECT_EQ(std::wstring(m->idd), L"IDDriver");
  EXPECT_EQ(m->direction, kDirectionIn);
  EXPECT_EQ(m->msgLength, 40);
  // The 3 comes from the row's own packet attribute, in place of the 6 in kMessage.
  EXPECT_EQ(m->packet, 3);
  ASSERT_NE(m->next, nullptr);
  // A message may lack its direction, but one with an unknown word such as BOTH fails the load. A
  // signal row may do neither.
  EXPECT_EQ(m->next->direction, 0);  // absent
  EXPECT_EQ(m->next->multipacket, 0);
  EXPECT_EQ(m->next->packet, 0);  // not read unless multi-packet
  ASSERT_NE(m->next->next, nullptr);
  EXPECT_EQ(m->next->next->packet, 0);  // multi-packet without a packet count
  EXPECT_EQ(m->next->next->next, nullptr);

  const GpsSignalDefinition* g = content_.gpsSignals;
  ASSERT_NE(g, nullptr);
  // GPS::Heading and GPS::Lat in idd become the two kinds checked here.
  EXPECT_EQ(g->gpsKind, kGpsHeading);
  EXPECT_EQ(g->id, 151);
  EXPECT_EQ(std::wstring(g->busType), L"GPS");
  EXPECT_EQ(g->length, 64);
  EXPECT_EQ(g->valuetype, kValueTypeSigned);
  // The sign must survive the conversion, so the limit is compared as -90 and not just as
  // non-zero.
  EXPECT_EQ(g->min, -90.0);
  ASSERT_NE(g->next, nullptr);
  g = g->next;
  EXPECT_EQ(g->gpsKind, kGpsLat);
  // From here on the second GPS row is checked: its missing text is empty and its missing numbers
  // are 0. Since kGps has a factor of 1 and limits of -90 and 90, a zero here cannot come from the
  // template row.
  EXPECT_EQ(std::wstring(g->busType), L"");
  EXPECT_EQ(g->direction, 0);  // unknown text: 0, no error
  EXPECT_EQ(g->factor, 0.0);
  EXPECT_EQ(g->offset, 0.0);
  EXPECT_EQ(g->min, 0.0);
  EXPECT_EQ(g->max, 0.0);

  const AuxSignalDefinition* a = content_.auxSignals;
  ASSERT_NE(a, nullptr);  // the attribute-less first row is left out
  EXPECT_EQ(std::wstring(a->idd), L"AmbientAirTemp");
  // Any busType text is accepted in this group, whereas signals and messages allow only their
  // keywords.
  EXPECT_EQ(std::wstring(a->busType), L"any text");
  EXPECT_EQ(a->id, 201);
  EXPECT_EQ(a->offset, -273.0);
  // The group had two elements but yields one record, so the skipped one left no blank node
  // behind.
  EXPECT_EQ(a->next, nullptr);
}

// Only the fourth group is optional. A file that ends after the second group, or whose GPS group
// has no rows, fails in the test of failure lines.
TEST_F(InputDataTest, AnAbsentOrEmptyFourthGroupLeavesNoAuxiliarySignals) {
  const std::string signal = Rows("s", {kSignal});
  const std::string messages = Rows("m", {kMessage});
  for (const std::optional<std::string>& aux : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // The first pass has no fourth group at all and builds the three-group file by hand; the
    // second has the group with no rows in it. Both must end the same way.
    std::string xml = aux ? Table(signal, messages, Rows("g", {kGps}), *aux)
                          : "<r>" + Wrap("s", signal) + Wrap("m", messages) + Wrap("g", Rows("g", {kGps})) + "</r>";
    EXPECT_EQ(Load(xml), TM_SUCCESS);
    EXPECT_EQ(content_.auxSignals, nullptr);
    // Shows that the file really was read up to the third group, so the empty auxiliary list is
    // not the sign of a load that stopped early.
    EXPECT_NE(content_.gpsSignals, nullptr);
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});
  }
}

}  // namespace
