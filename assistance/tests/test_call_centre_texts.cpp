// The call centre's texts: the header, the request lines, both bodies with
// their escaping, the element extraction and the text-message commands.
#include <assistance/call_centre_texts.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Zeroes the whole record first, so the weekday and the milliseconds, which no parameter sets, are
// 0 in each expected text.
SYSTEMTIME Utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

// Pins the whole header as one string, so the order of the lines, their CRLF ends and the bare
// last line all count. A caller has to add the line end and the blank line that HTTP wants before
// the body. The VIN shows up three times: inside the credentials, as X-Vin and as DeviceID.
TEST(CallCentreTexts, HeaderHasNineLinesAndNoFinalLineEnd) {
  RequestHeaderFields f;
  f.host = "cc.example";
  f.vin = "TESTVIN0000000017";
  f.password = kDefaultCallCentrePassword;
  // The length is copied from the field as given; no body is at hand here from which it could be
  // worked out.
  f.bodyLength = 1234;
  f.srcApp = "PVN";
  f.dstApp = "CC";
  f.now = Utc(2026, 1, 2, 3, 4, 5);
  EXPECT_EQ(BuildRequestHeader(f),
            "Host: cc.example\r\n"
            "Authorization: Basic " + Base64Text("TESTVIN0000000017:parsk") + "\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Length: 1234\r\n"
            "X-SrcApp: PVN\r\n"
            "X-DstApp: CC\r\n"
            "X-TimeStamp: 2026-01-02 03:04:05\r\n"
            "X-Vin: TESTVIN0000000017\r\n"
            "DeviceID: TESTVIN0000000017");
  // The header check above builds its expected text with Base64Text itself, so a wrong encoder
  // would agree with itself there. This literal pins the encoding on its own: 23 input bytes give
  // eight groups of four, the last one padded with a single "=".
  EXPECT_EQ(Base64Text("TESTVIN0000000017:parsk"), "VEVTVFZJTjAwMDAwMDAwMTc6cGFyc2s=");
  EXPECT_EQ(Base64Text("ab"), "YWI=");
  EXPECT_EQ(Base64Text(""), "");
  // The request line starts at the path and carries neither a verb nor a line end. The flag
  // changes nothing but the protocol version, true giving HTTP/1.0.
  EXPECT_EQ(BuildRequestLine("/conv/conv.ccp", false), "/conv/conv.ccp HTTP/1.1");
  EXPECT_EQ(BuildRequestLine("/conv/conv.ccp", true), "/conv/conv.ccp HTTP/1.0");
}

TEST(CallCentreTexts, DiagBodyMatchesItsGoldenText) {
  DiagBodyFields f;
  f.vin = "TESTVIN0000000017";
  f.now = Utc(2026, 12, 15, 1, 2, 3);
  f.latitude = 48.1375;
  f.longitude = 11.575;
  f.altitude = 519.5f;
  f.altitudeEllipsoid = 567.25f;
  f.fixQuality = 1;
  // Differs from f.now by about a minute, so that swapping the gmt and timeAtGPSFix attributes
  // would show in the golden text.
  f.fixTime = Utc(2026, 12, 15, 1, 0, 59);
  // The odometer fractions lie close to the next whole number, so rounding would be caught:
  // 10000.9 is written as 10000 and 10001.99 as 10001.
  f.odometerAtFix = 10000.9;
  f.langId = 2057;
  f.odometer = 10001.99;
  // A negative odometer goes out as -1 and the attribute is kept rather than dropped.
  f.odometerAtActivation = -1;
  FaultRecord r;
  r.ecuId = 33;
  r.spn = 100;
  r.fmi = 3;
  r.oc = 5;
  r.cm = 1;
  r.lastOccurrence = Utc(2026, 12, 14, 23, 59, 58);
  r.odometer = 9999.999;
  r.stillActive = 1;
  r.occurrenceCounter = 2;
  // The index decides the parameter name and unit in the body: 0 is EngineSpeed, 1 EngineTorque, 2
  // EngineCoolantTemperature, 3 EngineOilTemperature. Reordering the array would mislabel the
  // values without any other sign.
  r.engineValues[0] = 1000;
  r.engineValues[1] = -5;
  r.engineValues[2] = 90;
  r.engineValues[3] = 73.125;
  // Only stillActive and spn change in the copy, which proves that a fault no longer active is
  // still written in full, vehicle parameters included.
  FaultRecord inactive = r;
  inactive.stillActive = 0;
  inactive.spn = 7;
  // The driver's number comes before the fleet's in the arguments, and both are escaped as
  // attributes: "<1>" becomes "&lt;1&gt;". The faults follow in the order of the list.
  EXPECT_EQ(BuildDiagBody(kDiagAssistanceRequest, f, "+4912345", "<1>", {r, inactive}),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<FCCP ver=\"1.7.8\" deviceId=\"TESTVIN0000000017\">\n"
            "<diag-set>\n"
            "<diag eventType=\"AssistanceRequest\" gmt=\"20261215010203\" x=\"48.1375\" y=\"11.575\" a=\"519.5\" "
            "h=\"567.25\" gps=\"1\" timeAtGPSFix=\"20261215010059\" odometerAtGPSFix=\"10000\" language=\"EN\" "
            "odometer=\"10001\" odometerAtServiceActivation=\"-1\" driverPhoneNumber=\"+4912345\" "
            "fleetPhoneNumber=\"&lt;1&gt;\">\n"
            "<di stillActive=\"1\" timeAtLastOccurrence=\"20261214235958\" occurrenceCount=\"2\" ecuID=\"33\" "
            "odometerAtLastOccurrence=\"9999\">\n"
            "<DTC>\n<SPN>100</SPN>\n<FMI>3</FMI>\n<OC>5</OC>\n<CM>1</CM>\n</DTC>\n"
            "<VehicleParams>\n"
            "<VehicleParam Param=\"EngineSpeed\" Unit=\"rpm\">1000</VehicleParam>\n"
            "<VehicleParam Param=\"EngineTorque\" Unit=\"percent\">-5</VehicleParam>\n"
            "<VehicleParam Param=\"EngineCoolantTemperature\" Unit=\"degC\">90</VehicleParam>\n"
            "<VehicleParam Param=\"EngineOilTemperature\" Unit=\"degC\">73.125</VehicleParam>\n"
            "</VehicleParams>\n"
            "</di>\n"
            "<di stillActive=\"0\" timeAtLastOccurrence=\"20261214235958\" occurrenceCount=\"2\" ecuID=\"33\" "
            "odometerAtLastOccurrence=\"9999\">\n"
            "<DTC>\n<SPN>7</SPN>\n<FMI>3</FMI>\n<OC>5</OC>\n<CM>1</CM>\n</DTC>\n"
            "<VehicleParams>\n"
            "<VehicleParam Param=\"EngineSpeed\" Unit=\"rpm\">1000</VehicleParam>\n"
            "<VehicleParam Param=\"EngineTorque\" Unit=\"percent\">-5</VehicleParam>\n"
            "<VehicleParam Param=\"EngineCoolantTemperature\" Unit=\"degC\">90</VehicleParam>\n"
            "<VehicleParam Param=\"EngineOilTemperature\" Unit=\"degC\">73.125</VehicleParam>\n"
            "</VehicleParams>\n"
            "</di>\n"
            "</diag>\n</diag-set>\n</FCCP>\n");
  // A diagnosis report, no faults, no numbers: both phone attributes stay.
  const std::string diag = BuildDiagBody(kDiagSolicited, f, "", "", {});
  EXPECT_NE(diag.find("<diag eventType=\"DiagSolicited\" gmt=\""), std::string::npos);
  // The search text runs from the phone attributes straight to the closing tag, so it also proves
  // that an empty fault list puts nothing between them.
  EXPECT_NE(diag.find(" driverPhoneNumber=\"\" fleetPhoneNumber=\"\">\n</diag>\n"), std::string::npos);
}

TEST(CallCentreTexts, LanguageCodesAndOdometers) {
  struct Row {
    WORD id;
    const char* code;
  };
  // Several ids may share one code, as 1033 and 2057 do. The last row, 1049, has no code of its
  // own and falls back to "EN".
  for (const Row& r : {Row{1031, "DE"}, Row{1033, "EN"}, Row{2057, "EN"}, Row{1034, "ES"}, Row{1036, "FR"},
                       Row{1040, "IT"}, Row{1043, "NL"}, Row{1045, "PL"}, Row{1046, "PT"}, Row{2070, "PT"},
                       Row{1049, "EN"}}) {
    EXPECT_STREQ(RequestLanguageCode(r.id), r.code) << r.id;
  }
  EXPECT_EQ(OdometerValue(-1), -1);
  EXPECT_EQ(OdometerValue(10000.999), 10000);
  // Too large a value is held at the greatest 32-bit signed integer. A bare cast of 1e300 to int
  // would be undefined behaviour, so the limit has to be applied before converting.
  EXPECT_EQ(OdometerValue(1e300), 2147483647);
}

TEST(CallCentreTexts, PollingBodyEscapesTheSession) {
  // Unlike the diagnosis body, this one ends without a line feed, which matters to whoever counts
  // its length.
  EXPECT_EQ(BuildPollingBody("S1"),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<PollingRequest idRequest=\"1\">\n"
            "<GetObjectBySession sessionId=\"S1\"/>\n</PollingRequest>");
  EXPECT_NE(BuildPollingBody("a\"b&c").find("sessionId=\"a&quot;b&amp;c\"/>"), std::string::npos);
  // Covers all five characters that XML predefines entities for. The ampersands brought in by the
  // escaping must not be escaped again, or "<" would end up as "&amp;lt;".
  EXPECT_EQ(XmlEscaped("<'&\">"), "&lt;&apos;&amp;&quot;&gt;");
}

TEST(CallCentreTexts, ExtractElementTakesTheFirstTagsAndAValueOfOneCharacterAtLeast) {
  struct Row {
    std::string text;
    bool found;
    std::string value;
  };
  const std::string longValue(260, 'v');
  // The span counts both tags: 11 characters for the opening one, 12 for the closing one. With 236
  // characters between them it is 259 and accepted, with 237 it is 260 and refused outright. The
  // cut to the caller's buffer is a separate, later limit that still counts as found.
  const std::vector<Row> rows = {
      {"<a><SessionId>S-42</SessionId></a>", true, "S-42"},
      {"<SessionId>ab'cd</SessionId>", true, "ab"},                   // an apostrophe ends it
      {"<SessionId>ab<x/>cd</SessionId>", true, "ab"},                // so does "<"
      {"<SessionId></SessionId>", false, ""},                         // empty
      {"<SessionId>'x</SessionId>", false, ""},
      {"</SessionId><SessionId>x</SessionId>", false, ""},            // first closing tag before the opening one
      {"<SessionId>x", false, ""},
      {"x</SessionId>", false, ""},
      {"<SessionId>" + std::string(236, 'v') + "</SessionId>", true, std::string(63, 'v')},  // span 259, cut to 63
      {"<SessionId>" + std::string(237, 'v') + "</SessionId>", false, ""},                   // span 260
      {"<SessionId>a</SessionId><SessionId>b</SessionId>", true, "a"},
      {"", false, ""},
  };
  for (const Row& r : rows) {
    // Holds 63 characters and the terminator. The preset text equals no expected value, so a call
    // that returns true without writing anything fails the comparison below.
    char out[64] = "unchanged";
    EXPECT_EQ(ExtractElement(r.text.c_str(), "SessionId", out, sizeof out), r.found) << r.text.substr(0, 60);
    // What the buffer holds after a failed extraction is left open here; callers should go by the
    // return value.
    if (r.found) {
      EXPECT_EQ(std::string(out), r.value) << r.text.substr(0, 60);
    }
  }
  char dossier[kDossierChars + 1];
  // ASSERT rather than EXPECT, because dossier has no initial value and must not be read as a
  // string if the extraction failed.
  ASSERT_TRUE(ExtractElement(("<IdDossier>" + std::string(40, 'D') + "</IdDossier>").c_str(), "IdDossier", dossier,
                             sizeof dossier));
  EXPECT_EQ(std::string(dossier), std::string(30, 'D'));
}

TEST(CallCentreTexts, TextMessagesAreTestedInOrder) {
  // One message with the two states that decide whether it is obeyed. Commands other than Eta,
  // Closed and Dossier leave detail empty, and it is not compared for them.
  struct Row {
    const char* text;
    bool on, running;
    TextCommand command;
    std::string detail;  // ETA text, dossier or feedback
  };
  // With on false, ACTIVE_YES is the one command here that still works. When a text holds both
  // ACTIVE words and on is true, Deactivate wins although ACTIVE_YES stands first. The ETA text
  // comes from digits 9 to 12 of the time stamp, so 20240101123456 gives "12:34", and a stamp of
  // four digits yields no command. A running diagnosis turns a further GET_DIAG into None.
  const std::vector<Row> rows = {
      {"ETA!x!20240101123456", true, false, TextCommand::Eta, "12:34"},
      {"ETA!x!2024", true, false, TextCommand::None, ""},
      {"ETA!x", true, false, TextCommand::None, ""},
      {"ETA!x!20240101123456", false, false, TextCommand::None, ""},
      {"CLOSED!D77", true, false, TextCommand::Closed, "D77"},
      {"CLOSED", true, false, TextCommand::Closed, ""},
      {"DOSSIER!D42!UP", true, false, TextCommand::Dossier, "UP"},
      {"DOSSIER!D42!OK", false, false, TextCommand::None, ""},
      {"NONUM", true, false, TextCommand::NoNumber, ""},
      {"ACTIVE_NO", true, false, TextCommand::Deactivate, ""},
      {"ACTIVE_NO", false, false, TextCommand::None, ""},
      {"ACTIVE_YES", false, false, TextCommand::Activate, ""},
      {"ACTIVE_YES ACTIVE_NO", true, false, TextCommand::Deactivate, ""},
      {"GET_DIAG", true, false, TextCommand::Diagnosis, ""},
      {"GETDIAG", true, false, TextCommand::Diagnosis, ""},
      {"GET_DIAG", true, true, TextCommand::None, ""},
      {"GET_DIAG", false, false, TextCommand::None, ""},
      {"hello", true, false, TextCommand::None, ""},
  };
  for (const Row& r : rows) {
    const TextMessage m = ReadTextMessage(r.text, r.on, r.running);
    EXPECT_EQ(m.command, r.command) << r.text << " on=" << r.on;
    if (r.command == TextCommand::Eta) {
      EXPECT_EQ(m.etaText, r.detail);
    }
    if (r.command == TextCommand::Closed) {
      EXPECT_EQ(m.dossier, r.detail);
    }
    if (r.command == TextCommand::Dossier) {
      // The dossier is fixed here since detail holds the feedback; a new Dossier row has to use
      // D42 as well or extend Row.
      EXPECT_EQ(m.dossier, "D42");
      EXPECT_EQ(m.feedback, r.detail);
    }
  }
  // The dossier is cut to 30 characters here too, the same length as in the element extraction,
  // and the command still counts.
  const std::string longDossier = "CLOSED!" + std::string(40, 'Z');
  EXPECT_EQ(ReadTextMessage(longDossier.c_str(), true, false).dossier, std::string(30, 'Z'));
  // Read up to 163 characters: a word beyond them is not seen.
  const std::string late = std::string(163, '.') + "NONUM";
  // The word starts at index 163, the first position not read. The same word on its own gives
  // NoNumber in the table above, so None can only come from the limit.
  EXPECT_EQ(ReadTextMessage(late.c_str(), true, false).command, TextCommand::None);
}

}  // namespace
