// The time-history header and the tau file, written under a temporary
// device root and compared as bytes.
#include "history_fixture.h"
#include "test_files.h"

#include <platform/debug.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using hu::test::HistorySettingsBuilder;
using hu::test::SetText;

// Ends right before the value of the start attribute, so one prefix check covers the declaration,
// the namespaces and the device attributes. It holds deviceId="0", which is true only while the
// fixture sets data_.deviceId to L"0".
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FCCP xsi:noNamespaceSchemaLocation=\"..\\schemas\\THServerData.xsd\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ver=\"2.0\" deviceId=\"0\" swVer=\"5.9.3.9\"><th-set><th "
    "start=";
// Tests add this straight after the expected THConfig content, so a stray byte between the last
// signal and the closing tags makes the comparison fail.
constexpr char kTail[] = "</THConfig></th></th-set></FCCP>";

// Gives each test its own device root, with tmp/XML already made, and a header record it may alter
// before calling Write. GoogleTest builds a new object per test, so neither files nor record
// values pass from one test to the next.
class HistoryHeader : public ::testing::Test {
 protected:
  HistoryHeader() {
    std::filesystem::create_directories(root_ / "tmp/XML");
    SetText(data_.deviceId, L"0");
    // The third field is the day of the week, not the day: the date is 28 November 2012, 17:43:49,
    // written as 20121128174349.
    data_.startTime = {2012, 11, 3, 28, 17, 43, 49, 0};
    data_.gmtTime = data_.startTime;
  }

  // Writes through the device path and reads the same file back through the host path below root_.
  // The defaults, fragment 3 and last 0, lead to partial="1" part="3"; 12 and 57 come back as
  // missionId and progId. The result is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::string Write(const TimeHistorySettings& config, DWORD fragment = 3, DWORD last = 0) {
    EXPECT_EQ(WriteHeaderXml(L"\\tmp\\XML\\h.xml", config, &data_, fragment, last, 0, 12, 57), TM_SUCCESS);
    return hu::test::ReadFile(root_ / "tmp/XML/h.xml");
  }

  hu::TempDeviceRoot root_;
  TimeHistoryHeaderData data_{};
};

TEST_F(HistoryHeader, IsOneLineFromDeclarationToTheClosingTags) {
  HistorySettingsBuilder config(L"Main");
  config.Vehicle(L"Mass", 7, 1.5f).Tau(L"Gear count", 9032, L"12").LongText(L"Map", 9016, L"1;2");
  // This is 8589934592, beyond 32 bits. The expected text is -1, which is how a 32-bit value with
  // all bits set reads when signed.
  data_.odometerAtStart = 4294967296.0 * 2;  // clamped
  data_.odometer = 1234.99;                  // truncated
  const std::string header = Write(config.settings);
  EXPECT_EQ(header.rfind(kHead, 0), 0u) << header;
  // Guards the subtraction below: the sizes are unsigned, so a header shorter than the tail would
  // wrap to a huge position.
  ASSERT_GE(header.size(), sizeof(kTail));
  EXPECT_EQ(header.substr(header.size() - (sizeof(kTail) - 1)), kTail);
  EXPECT_EQ(header.find('\n'), std::string::npos);
  EXPECT_NE(header.find("start=\"20121128174349\" gmt=\"20121128174349\" gps=\"0\" x=\"0.000000\""), std::string::npos);
  EXPECT_NE(header.find("odometerAtStart=\"-1\" odometer=\"1234\""), std::string::npos) << header;
  EXPECT_NE(header.find("missionId=\"12\" progId=\"57\" partial=\"1\" part=\"3\" driverId=\"0\" onboardEvents=\"0\">"
                        "<VehicleParams><prm idd=\"Mass\" id=\"7\">1.500000</prm><prm idd=\"Gear count\" id=\"9032\">12"
                        "</prm><prm idd=\"Map\" id=\"9016\">1;2</prm></VehicleParams><THConfig instanceName=\"Main\">"),
            std::string::npos)
      << header;
}

// Runs one table of set-ups through Write and compares the whole content of THConfig. A signal
// needs both a definition in the builder and a Logged entry for its id before an element is
// expected.
TEST_F(HistoryHeader, WritesEachSignalInItsRangesForm) {
  struct Case {
    const char* name;
    std::function<void(HistorySettingsBuilder&)> setup;
    const char* expected;  // the THConfig content
  };
  const Case cases[] = {
      {"bus signal",
       [](HistorySettingsBuilder& b) {
         auto& s = b.Signal(5);
         // Message ids are expected as eight upper-case hex digits, padded on the left: 0xABC in
         // the next case becomes 00000ABC.
         s.msgid = 0x18FEF100;
         SetText(s.idd, L"Speed");
         s.busType = 2, s.startbit = 8, s.length = 16, s.msgLength = 8, s.cycletime = 100;
         // The codes become words: byteorder 1 is "I" and 2 is "M", valuetype 1 is "Unsigned" and
         // 2 is "Signed", direction 1 is "IN" and 2 is "OUT".
         s.byteorder = 1, s.valuetype = 1, s.factor = 0.5, s.direction = 1;
         // The degree sign is expected as the single byte B0. The expected literal is split after
         // \xB0 because the C that follows is a hex digit and would otherwise be taken into the
         // escape.
         SetText(s.unit, L"\u00B0C");
         b.Logged(5);
       },
       "<Signal msgid=\"18FEF100\" idd=\"Speed\" id=\"5\" busType=\"FMS\" startbit=\"8\" length=\"16\" msgLength=\"8\" "
       "cycletime=\"100\" byteorder=\"I\" unit=\"\xB0" "C\" valuetype=\"Unsigned\" factor=\"0.500000\" offset=\"0.000000\" "
       "min=\"0.000000\" max=\"0.000000\" direction=\"IN\"/>"},
      {"multi-packet message",
       [](HistorySettingsBuilder& b) {
         // A message gets a shorter element than a signal: no cycle time, byte order, unit or
         // scaling, but a multipacket count.
         auto& m = b.Message(120);
         m.msgid = 0xABC;
         SetText(m.idd, L"DM1");
         m.busType = 2, m.direction = 1, m.msgLength = 8, m.multipacket = 3;
         b.Logged(120);
       },
       "<Signal msgid=\"00000ABC\" idd=\"DM1\" id=\"120\" busType=\"FMS\" msgLength=\"8\" direction=\"IN\"multipacket=\"3\"/>"},
      {"GPS quantity outside the table",
       [](HistorySettingsBuilder& b) {
         auto& g = b.Gps(160);
         g.gpsKind = 12, g.length = 32, g.cycletime = 1000, g.byteorder = 2, g.valuetype = 2, g.direction = 2;
         // The text must not reach the file: a GPS quantity is expected with busType="GPS"
         // whatever this field holds. Kind 12 has no name of its own and comes out as
         // GPS::UNKNOWN.
         SetText(g.busType, L"ignored");
         b.Logged(160);
       },
       "<Signal msgid=\"00000000\" idd=\"GPS::UNKNOWN\" id=\"160\" busType=\"GPS\" msgLength=\"0\" length=\"32\" "
       "cycletime=\"1000\" byteorder=\"M\" valuetype=\"Signed\" factor=\"0.000000\" offset=\"0.000000\" min=\"0.000000\" "
       "max=\"0.000000\" direction=\"OUT\"/>"},
      {"named bus, unknown codes",
       [](HistorySettingsBuilder& b) {
         auto& a = b.Aux(250);
         SetText(a.idd, L"Aux");
         SetText(a.busType, L"LIN");
         // Codes without a word give empty attributes here, not missing ones.
         a.byteorder = 9, a.valuetype = 9, a.direction = 9;
         b.Logged(250);
       },
       "<Signal msgid=\"00000000\" idd=\"Aux\" id=\"250\" busType=\"LIN\" msgLength=\"0\" cycletime=\"0\" byteorder=\"\" "
       "unit=\"\" valuetype=\"\" factor=\"0.000000\" offset=\"0.000000\" min=\"0.000000\" max=\"0.000000\" direction=\"\"/>"},
      {"bus code 7",
       [](HistorySettingsBuilder& b) {
         // Bus code 7 has no word, so busType is empty. The direction is left unset, and for a
         // message that reads "UNKNOWN", where the signal above has an empty text.
         b.Message(101).busType = 7;
         b.Logged(101);
       },
       "<Signal msgid=\"00000000\" idd=\"\" id=\"101\" busType=\"\" msgLength=\"0\" direction=\"UNKNOWN\"multipacket=\"0\"/>"},
      {"no definition, 0 and 301",
       [](HistorySettingsBuilder& b) {
         // Id 301 has a definition and is logged, yet gives no element; 7 is logged without a
         // definition. Both roads must leave THConfig empty.
         b.Signal(301);
         b.Logged(7).Logged(0).Logged(301);
       },
       ""},
  };
  for (const Case& c : cases) {
    // A new builder per case keeps the signals of one case out of the next header.
    HistorySettingsBuilder config(L"Main");
    c.setup(config);
    const std::string header = Write(config.settings);
    // The expected content is joined to the opening and closing tags, so an extra or missing
    // element fails as well as a wrong one.
    EXPECT_NE(header.find(std::string("<THConfig instanceName=\"Main\">") + c.expected + kTail), std::string::npos)
        << c.name << "\n" << header;
  }
}

TEST_F(HistoryHeader, SettlesPartialAndPartFromTheFragment) {
  struct Case {
    DWORD fragment, last;
    const char* expected;
  };
  // The last flag alone decides partial: 4 with last set is part 4 of a finished history. Fragment
  // 0 is written as part 1, so numbering in the file starts at 1.
  const Case cases[] = {{3, 0, "partial=\"1\" part=\"3\""}, {1, 1, "partial=\"0\" part=\"1\""},
                        {0, 1, "partial=\"0\" part=\"1\""}, {4, 1, "partial=\"0\" part=\"4\""}};
  for (const Case& c : cases) {
    HistorySettingsBuilder config(L"Main");
    EXPECT_NE(Write(config.settings, c.fragment, c.last).find(c.expected), std::string::npos) << c.fragment;
  }
}

TEST_F(HistoryHeader, EscapesInsertedTextsAndCutsOnlyTheLongestPieces) {
  HistorySettingsBuilder config(L"A&B\"C");
  // The first text is the longest that fits a field of kPqmTextChars and must survive whole. The
  // second grows fivefold when each & becomes &amp;, from 7200 to 36000 characters, and overruns
  // the piece's buffer.
  config.LongText(L"Whole", 1, std::wstring(kPqmTextChars - 1, L'x')).LongText(L"Cut", 2, std::wstring(7200, L'&'));
  SetText(data_.driverId, L"<me>");
  const std::string header = Write(config.settings);
  EXPECT_NE(header.find("instanceName=\"A&amp;B&quot;C\""), std::string::npos);
  EXPECT_NE(header.find("driverId=\"&lt;me&gt;\""), std::string::npos);
  EXPECT_NE(header.find("<prm idd=\"Whole\" id=\"1\">" + std::string(kPqmTextChars - 1, 'x') + "</prm>"), std::string::npos);
  const std::string cutStart = "<prm idd=\"Cut\" id=\"2\">";
  const size_t at = header.find(cutStart);
  ASSERT_NE(at, std::string::npos);
  const size_t end = header.find("</VehicleParams>");
  // Counted from the start of the opening tag, which takes 22 of these characters. With the
  // terminator the buffer is 7460 long.
  EXPECT_EQ(end - at, 7459u);  // the piece's buffer less its terminator
}

TEST_F(HistoryHeader, AHeaderThatCannotBeCreatedAnswers1328) {
  HistorySettingsBuilder config(L"Main");
  // The fixture made only tmp/XML, so the folder of this path does not exist. The writer is
  // expected to report that instead of creating the folder.
  EXPECT_EQ(WriteHeaderXml(L"\\tmp\\missing\\h.xml", config.settings, &data_, 1, 1, 0, 1, 1),
            TM_ERR_HISTORY_HEADER_WRITE);
}

// ---- the tau file ------------------------------------------------------------------------------

constexpr char kTauDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TauConfig xsi:noNamespaceSchemaLocation=\"..\\schemas\\TauConfig.xsd\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" swVer=\"3.0\"><TauParams>"
    "<prm idd=\"Gear count\" id=\"9032\">%s</prm><prm idd=\"Gearbox ratios\" id=\"9001\">%s</prm>"
    "<prm idd=\"Gearbox ratios reliability\" id=\"9031\">%s</prm></TauParams></TauConfig>";

// Fills the placeholders from left to right, since each search finds the first one still left. A
// value must not contain "%s" itself, or the next value would land inside it.
std::string TauDocument(const std::string& a, const std::string& b, const std::string& c) {
  std::string out = kTauDocument;
  for (const std::string* value : {&a, &b, &c}) out.replace(out.find("%s"), 2, *value);
  return out;
}

// Gives all entries the same name and id on purpose. The document still has to show three
// different names, which proves that an entry's position, not its own name, selects the element.
// The values array holds three texts, so TAU_ENTRIES must not be larger.
TauParameterRecord TauRecord(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
  TauParameterRecord record{};
  const std::wstring* values[] = {&a, &b, &c};
  for (size_t i = 0; i < TAU_ENTRIES; ++i) {
    SetText(record.entries[i].idd, L"Gear count");
    record.entries[i].id = 9032;
    SetText(record.entries[i].value, *values[i]);
  }
  return record;
}

// Starts each test with an installed tau file that reads "old", so a test can tell a replaced file
// from an untouched one. Debug output is captured from the constructor to the destructor and so
// does not run on into later tests.
class TauFile : public ::testing::Test {
 protected:
  TauFile() {
    std::filesystem::create_directories(config_);
    hu::test::WriteFile(config_ / "TauConfig.xml", "old");
    hu::DebugCapture::Start();
  }
  ~TauFile() override { hu::DebugCapture::Stop(); }
  std::string Tau() const { return hu::test::ReadFile(config_ / "TauConfig.xml"); }

  hu::TempDeviceRoot root_;
  // Must stay below root_: members are initialised in the order of declaration, and this path is
  // built from root_.
  std::filesystem::path config_ = root_ / "user/TQV_Pelmaris/Config";
};

TEST_F(TauFile, ReplacesTheFileWithTheFixedNamesAndTheValues) {
  struct Case {
    TauParameterRecord record;
    std::string expected;
  };
  // Changes name and id of the first entry; the file is still expected to carry "Gear count" and
  // 9032.
  TauParameterRecord renamed = TauRecord(L"9", L"1;2", L"0.5");
  SetText(renamed.entries[0].idd, L"Something else");
  renamed.entries[0].id = 1;
  // Besides plain values, the table covers the longest value that leaves room for a terminator, an
  // empty value, and characters that need escaping.
  const Case cases[] = {
      {TauRecord(L"12", L"14.9;11.7", L"1;1"), TauDocument("12", "14.9;11.7", "1;1")},
      {renamed, TauDocument("9", "1;2", "0.5")},
      {TauRecord(std::wstring(TAU_VALUE_CHARS - 1, L'7'), L"", L"1"), TauDocument(std::string(TAU_VALUE_CHARS - 1, '7'), "", "1")},
      {TauRecord(L"<1&2>", L"1", L"1"), TauDocument("&lt;1&amp;2&gt;", "1", "1")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(WriteTauFile(c.record));
    EXPECT_EQ(Tau(), c.expected);
    // The new text goes through NewTauConfig.xml, which must be gone once it has taken the place
    // of TauConfig.xml.
    EXPECT_FALSE(std::filesystem::exists(config_ / "NewTauConfig.xml"));
  }
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(WriteTauFile) INFO - TAU file recreated...\r\n"));
}

TEST_F(TauFile, AMissingFileIsReportedAndInstalled) {
  std::filesystem::remove(config_ / "TauConfig.xml");
  // A leftover of an earlier run must be replaced, not appended to or installed as it is.
  hu::test::WriteFile(config_ / "NewTauConfig.xml", "stale");
  EXPECT_TRUE(WriteTauFile(TauRecord(L"1", L"2", L"3")));
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(WriteTauFile) ERROR - TAU file does not exists\r\n"));
  EXPECT_EQ(Tau(), TauDocument("1", "2", "3"));
  EXPECT_FALSE(std::filesystem::exists(config_ / "NewTauConfig.xml"));
}

TEST_F(TauFile, AFolderInTheWayOfTheNewFileFailsAndKeepsTheOldFile) {
  // The inner folder keeps this one from being empty. It stands under the name of the new file and
  // cannot be removed as a file, so the write stops at its first step.
  std::filesystem::create_directories(config_ / "NewTauConfig.xml" / "x");
  EXPECT_FALSE(WriteTauFile(TauRecord(L"1", L"2", L"3")));
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(WriteTauFile) ERROR - Deleted the existing New TAU file: GLE code is "));
  // The installed file may be given up only after the new one is complete, so a failure this early
  // leaves it as it was.
  EXPECT_EQ(Tau(), "old");
}

}  // namespace
