// The diagnostics module loaded by the harness's host, with the scripted
// unit on channels 2, 3, 13 and 15: what it sends and opens, what it keeps
// in the shared model, what its page shows, and its close-down.
#include "diagnose_messages.h"

#include <modhost/module_host.h>
#include <modhost/page_picture.h>
#include <modhost/script.h>

#include <panelcore/model.h>
#include <platform/format.h>
#include <platform/sysinfo.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The low byte 0x24 is '$' and the high byte 0x42 is 'B'. Tests use the same number on channels 2,
// 13 and 15 with other payloads, so it marks a vehicle message only together with channel 3.
constexpr uint16_t kVehicle = 0x4224;  // "$B"
// AccessCode() repeats this number as a wide literal, so both must change together, along with the
// masked text "316123 xxxxx" expected on the page.
constexpr char kMsisdn[] = "31612345678";

// Copies byte for byte, so a character such as \x80 arrives unchanged, and no terminating zero is
// added.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Puts the mask in front of the text as four bytes, lowest first: 0x60000 becomes 00 00 06 00. Bit
// n of the mask says that field n of the text counts.
std::vector<uint8_t> VehicleMessage(uint32_t mask, const std::string& text) {
  std::vector<uint8_t> payload(4 + text.size());
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(mask >> (8 * i));
  std::copy(text.begin(), text.end(), payload.begin() + 4);
  return payload;
}

// A vehicle text with the given fields at their positions, the rest empty.
std::string VehicleFields(const std::map<int, std::string>& fields) {
  // The highest key decides the length, so the map must not be empty. A key with an empty value
  // still matters: {17, ""} gives 17 commas and thus an existing but empty field 17.
  const int last = fields.rbegin()->first;
  std::string text;
  for (int n = 0; n <= last; ++n) {
    // The comma comes before every field but the first, so {6: "1", 7: "0"} becomes ",,,,,,1,0"
    // without a trailing comma.
    if (n) text += ",";
    auto it = fields.find(n);
    if (it != fields.end()) text += it->second;
  }
  return text;
}

// Takes the code from the module's own function, so the page tests follow a change of the
// derivation. Each wide character is narrowed to one char.
std::string AccessCode() {
  const std::wstring code = diagnose::AccessCodeFromMsisdn(L"31612345678");
  return std::string(code.begin(), code.end());
}

// Gives each test a fresh host; the test calls Load() itself, so it can still prepare the host
// before the module starts. Requests and channel controls are read from the host's log, where
// Take() hands over the lines since the previous Take(), so a test empties the log before the step
// it wants to measure.
class DiagnoseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede the construction of the host, so that a root inherited from the environment is
    // gone by then.
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    SystemIni("mem_avail_kb=20480\nidle_ms=0\n");
    // Both request channels are enabled: without 0x2000 nothing is sent on channel 13, and without
    // 0x8 no request goes out on channel 3. ResultBeforeTheVersionStepAndMissingStatusBits takes
    // away one bit at a time.
    host_->SetCMuxStatus(0x2008);
  }
  void TearDown() override { host_.reset(); }

  void SystemIni(const std::string& text) {
    fs::create_directories(host_->Root() / ".sim");
    std::ofstream(host_->Root() / ".sim/system.ini") << text;
  }
  // Moves the lines of the start into start_, so the log is empty when the test goes on. A failed
  // ASSERT leaves just this helper, not the calling test.
  void Load() {
    ASSERT_NE(host_->Load(L"Diagnose"), nullptr) << host_->Error();
    start_ = host_->Log().Take();
  }
  // Strips the "OK " of the answer: "OK 57" gives "57" and a bare "OK" an empty text. Any other
  // answer comes back in angle brackets, so it cannot pass for a value, and tests look for a
  // leading "<" to see that a list row does not exist.
  std::string Get(const std::string& element, const std::string& property = "Text") {
    const std::string answer = hu::xaml::Command("get " + element + " " + property + " host=Diagnose");
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "<" + answer + ">";
  }
  bool Visible(const std::string& element) { return Get(element, "Visibility") == "Visible"; }
  // Keeps what follows the last slash of either kind, so the checks do not depend on the folder
  // the image was loaded from.
  std::string Image(const std::string& element) {
    const std::string source = Get(element, "Source");
    const size_t slash = source.find_last_of("\\/");
    return slash == std::string::npos ? source : source.substr(slash + 1);
  }
  // Settles the host after the click, so that the effects can be checked in the next statement.
  void Click(const std::string& element) {
    const std::string answer = hu::xaml::Command("click " + element + " host=Diagnose");
    ASSERT_EQ(answer.rfind("OK", 0), 0u) << element << ": " << answer;
    host_->Settle();
  }
  void Unit(int channel, uint16_t cmd, const std::string& text) { host_->Inject(channel, cmd, Bytes(text)); }
  void Vehicle(uint32_t mask, const std::string& text) { host_->Inject(3, kVehicle, VehicleMessage(mask, text)); }
  // Field 0 and field 3 together make up the firmware text, field 1 is the serial number and field
  // 2 the MSISDN. The module needs this message before it accepts an access code, so tests send it
  // before Unlock().
  void UnitInformation() { Unit(13, 0x4121, std::string("FW1.2,SN4711,") + kMsisdn + ",BL3"); }
  // While locked the rectangle lies over the freeze button and takes the tap.
  void TapFreeze() { Click(Visible("rbFreeze") ? "rbFreeze" : "pbFreeze"); }
  // The access panel, the code typed, OK.
  void Unlock(const std::string& code = AccessCode()) {
    // Expects a locked module. When it is unlocked and on page 0, the same tap locks it instead of
    // opening the access panel.
    TapFreeze();
    // An empty code leaves the password box as the panel opened it, which is blank.
    if (!code.empty()) {
      ASSERT_EQ(hu::xaml::Command("set txtAccess Password " + code + " host=Diagnose").rfind("OK", 0), 0u);
    }
    Click("pbDone");
  }
  // The space that ends the prefix keeps channel 1 from matching "ch=13", and the leading "send"
  // leaves out the control lines.
  Lines Sends(const Lines& lines, int channel) {
    Lines out;
    const std::string prefix = "send ch=" + std::to_string(channel) + " ";
    for (const std::string& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // Reads the log file the module writes on the device, which is separate from the host's log of
  // channel traffic. The whole file is read again on each call.
  Lines LogLines() const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The instance the module itself uses, so a test can seed a value before a message and read the
  // result after it.
  MMI::Model* model() { return MMI::Model::getInstance(); }

  std::unique_ptr<modhost::ModuleHost> host_;
  Lines start_;
};

TEST_F(DiagnoseTest, StartOpensTheFourChannelsAndShowsTheLockedFirstPage) {
  Load();
  // CHDEBUG opens with the others and is closed again while locked.
  EXPECT_EQ(start_, (Lines{"control ch=13 on=1", "control ch=3 on=1", "control ch=15 on=1", "control ch=2 on=1",
                           "control ch=15 on=0"}));
  const Lines log = LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "01-01 12:00:00 Diagnose: Diagnose is subscribed to CMUX"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "01-01 12:00:00 Diagnose: the current free memory is: 20480Kb"),
            log.end());

  EXPECT_TRUE(Visible("pnlSystem"));
  EXPECT_EQ(Get("txtSoftware"), "1.0.45.1045");
  EXPECT_NE(Get("txtOSVersion"), "");
  for (const char* button : {"pbPrevPage", "pbNextPage", "pbOpenDebugPage", "pbGPS"}) EXPECT_FALSE(Visible(button));
  EXPECT_TRUE(Visible("rbFreeze"));
  EXPECT_EQ(Image("pbFreeze"), "btnUnlock.png");
  EXPECT_EQ(Image("pbBattery"), "iconBAT2.png");
  // Stands at -1 until a progress message comes, and returns to -1 when channel 13 is reopened.
  EXPECT_EQ(model()->GetSKXUpdateProgress(), -1);
}

// The sequence moves on by answers, not by time: every tick repeats the request of the current
// step until its answer arrives. The first two steps both send 413F, so two unit information
// messages are needed before 423F goes out. An answer keeps the high byte of its request and has
// '!' (21) in place of '?' (3F) as the low byte, as 4121 does for 413F.
TEST_F(DiagnoseTest, RequestSequenceOfTheUnitData) {
  Load();
  host_->Tick(1);
  EXPECT_EQ(host_->Log().Take(), Lines{}) << "the first tick ends with the countdown";

  host_->Tick(1);
  const Lines both{"send ch=3 cmd=4124 len=4 data=ff ff ff ff", "send ch=13 cmd=413F len=0 data="};
  EXPECT_EQ(host_->Log().Take(), both);
  UnitInformation();
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 13), Lines{"send ch=13 cmd=413F len=0 data="});
  UnitInformation();
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 13), Lines{"send ch=13 cmd=423F len=0 data="});
  Unit(13, 0x4221, "a,b");
  host_->Tick(1);
  // The bytes are the text "1,0,45,1045", the version that the first page shows as 1.0.45.1045.
  // Both expectations must change with the version.
  const Lines version{"send ch=13 cmd=4424 len=11 data=31 2c 30 2c 34 35 2c 31 30 34 35"};
  EXPECT_EQ(Sends(host_->Log().Take(), 13), version);
  Unit(13, 0x4021, "5");  // refused: the version again
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 13), version);
  Unit(13, 0x4021, "0");  // accepted: the sequence is complete
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 13), Lines{});

  // A vehicle message ends the vehicle requests; a reopened CHVEHICLE resumes them.
  Vehicle(0, "");
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 3), Lines{});
  // (This tick also runs out the countdown of the complete sequence.)
  host_->Inject(3, 0xFF01, {});
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 3), Lines{});
  // With the countdown run out, the unit data is asked for again from its first step, in the same
  // tick as the vehicle request.
  host_->Tick(1);
  const Lines resumed = host_->Log().Take();
  EXPECT_EQ(Sends(resumed, 3), Lines{both[0]});
  EXPECT_EQ(Sends(resumed, 13), Lines{both[1]});
}

// Covers answers that come out of step and the two ways back to the first step: loss of the status
// bit and a reopened channel.
TEST_F(DiagnoseTest, ResultBeforeTheVersionStepAndMissingStatusBits) {
  Load();
  host_->Tick(2);
  UnitInformation();  // step 1
  // The version has not been sent yet, so this result must not complete the sequence; the next
  // tick still sends the request of step 1.
  Unit(13, 0x4021, "0");
  host_->Log().Take();
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 13), Lines{"send ch=13 cmd=413F len=0 data="});

  // Without 0x2000 nothing goes out on CHDIAG and the sequence starts over.
  host_->SetCMuxStatus(0x8);
  host_->Tick(3);
  EXPECT_EQ(Sends(host_->Log().Take(), 13), Lines{});
  // Now 0x8 is missing. Comparing the whole log shows that no vehicle request goes out, although
  // no vehicle message has arrived yet. One tick is enough here, without the countdown that
  // follows loading.
  host_->SetCMuxStatus(0x2000);
  host_->Tick(1);
  EXPECT_EQ(host_->Log().Take(), Lines{"send ch=13 cmd=413F len=0 data="});
  // Two messages bring the sequence to 423F, so the 413F expected below can only come from the
  // restart by the reopened channel.
  UnitInformation();
  UnitInformation();
  host_->Inject(13, 0xFF01, {});  // reopened: from the start
  host_->Tick(1);
  EXPECT_EQ(host_->Log().Take(), Lines{"send ch=13 cmd=413F len=0 data="});
}

// Follows the mask from the message to the model and the page: a field takes effect only if its
// bit is set, whatever else the text holds.
TEST_F(DiagnoseTest, VehicleMessagesReachTheModelAndThePage) {
  Load();
  // A marker for the next message, whose text holds a third field but whose mask leaves out bit 2,
  // the odometer.
  model()->setOdoMeter(5);
  Vehicle(0x1, "57,1200,9");
  EXPECT_EQ(model()->GetSpeed(), 57);
  EXPECT_EQ(Get("txtSpeed"), "57");
  EXPECT_EQ(model()->getOdoMeter(), 5);
  EXPECT_EQ(Get("txtRPM"), "");

  // Bits 0 to 6 select all seven fields. The negative number in field 4 shows that the sign
  // survives.
  Vehicle(0x7F, "80,1500,123456,900,-4711,55,1");
  EXPECT_EQ(model()->GetSpeed(), 80);
  EXPECT_EQ(model()->getOdoMeter(), 123456);
  EXPECT_EQ(model()->getFuelUsed(), -4711);
  EXPECT_EQ(Get("txtRPM"), "1500");
  EXPECT_EQ(Get("txtLvlFuel"), "55");

  // Inputs and switches keep their partner's last value.
  Vehicle(0xC0, VehicleFields({{6, "1"}, {7, "0"}}));
  EXPECT_EQ(Get("txtInput"), "I0P1");
  Vehicle(0x40, VehicleFields({{6, "0"}}));
  EXPECT_EQ(Get("txtInput"), "I0P0");
  Vehicle(0x60000, VehicleFields({{17, "R"}, {18, "D"}}));
  EXPECT_EQ(Get("txtSwitch"), "R,D");
  EXPECT_EQ(model()->getSwitch(), 1);
  // The bit is set and the field exists but is empty, which clears the first switch; it is not the
  // same as a field without its bit. The model's switch goes from 1 for "R" to -1.
  Vehicle(0x20000, VehicleFields({{17, ""}}));
  EXPECT_EQ(Get("txtSwitch"), ",D");
  EXPECT_EQ(model()->getSwitch(), -1);

  struct Card {
    std::string field, country, number;
  };
  // A field of one or two characters gives neither country nor number. From three on, the first
  // two are the country, so "NL12345" splits into "NL" and "12345".
  for (const Card& c : {Card{"D", "", ""}, Card{"NL", "", ""}, Card{"NL12345", "NL", "12345"}}) {
    Vehicle(0xC00, VehicleFields({{10, c.field}, {11, c.field}}));
    EXPECT_EQ(Get("txtCountry1"), c.country) << c.field;
    EXPECT_EQ(Get("txtCard1"), c.number) << c.field;
    EXPECT_EQ(Get("txtCard2"), c.number) << c.field;
  }
  // Windows-1252 text; bits beyond field 18 and missing fields do nothing.
  Vehicle(0xFFFFC000, VehicleFields({{14, "\xe9t\xe9"}}));
  EXPECT_EQ(Get("txtTachoStat"), "\xc3\xa9t\xc3\xa9");

  // A short message only marks the vehicle data as seen.
  host_->Inject(3, kVehicle, {0x01, 0x00, 0x00});
  EXPECT_EQ(model()->GetSpeed(), 80);
  host_->Log().Take();
  host_->Tick(3);
  EXPECT_EQ(Sends(host_->Log().Take(), 3), Lines{});
}

TEST_F(DiagnoseTest, UnitTimeSetsTheClockOnlyWhenValidAndMoreThanTwoSecondsOff) {
  Load();
  // The harness starts at 2024-01-01 12:00:00 UTC and the clock stands still.
  struct Case {
    const char* field;
    const char* utcAfter;
  };
  // Two seconds off in either direction leave the clock alone and three seconds set it. The
  // malformed rows include a letter O for a zero, a shifted underscore and days that do not exist;
  // 29 February 2024 does exist and is taken.
  const Case cases[] = {
      {"240101_120000", "2024-01-01 12:00:00"}, {"240101_120002", "2024-01-01 12:00:00"},
      {"240101_115958", "2024-01-01 12:00:00"}, {"240101_120003", "2024-01-01 12:00:03"},
      {"240101_115957", "2024-01-01 11:59:57"}, {"2401011_20000", "2024-01-01 12:00:00"},
      {"240101_12000", "2024-01-01 12:00:00"},  {"240101_1200000", "2024-01-01 12:00:00"},
      {"24O101_120000", "2024-01-01 12:00:00"}, {"241301_120000", "2024-01-01 12:00:00"},
      {"240230_120000", "2024-01-01 12:00:00"}, {"240101-120010", "2024-01-01 12:00:00"},
      {"240101_250000", "2024-01-01 12:00:00"}, {"240229_120000", "2024-02-29 12:00:00"},
  };
  for (const Case& c : cases) {
    // Each row starts from the same time again, since an accepted row has moved the clock.
    host_->SetUtc(*modhost::ParseUtc("2024-01-01 12:00:00"));
    Vehicle(1u << 12, VehicleFields({{12, c.field}}));
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(hu::ms_format("%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                            now.wMinute, now.wSecond),
              c.utcAfter)
        << c.field;
  }
}

// Field 0 counts seconds from the start of 2002 and is shown with the day first, so 86400 gives
// 02-01-2002. Six fields are enough for a position; the quality is an optional seventh.
TEST_F(DiagnoseTest, GpsMessagesAndSupervision) {
  Load();
  // Seeded so that the message of six fields can be seen to leave the quality untouched.
  model()->SetGPSQuality(L"q");
  Unit(2, 0x4224, "0,45.1,7.2,80,300,90");
  EXPECT_EQ(model()->GetGPSTime(), L"01-01-2002 00:00:00");
  EXPECT_EQ(model()->GetGPSLat(), L"45.1");
  EXPECT_EQ(model()->GetGPSLon(), L"7.2");
  EXPECT_EQ(model()->GetGPSSpeed(), L"80");
  EXPECT_EQ(model()->GetGPSAlt(), L"300");
  EXPECT_EQ(model()->GetGPSCourse(), L"90");
  EXPECT_EQ(model()->GetGPSQuality(), L"q");
  EXPECT_EQ(model()->GetGPSStatus(), MMI::GPS_STATUS_CURRENT_DATA);
  Unit(2, 0x4224, "86400,1,2,3,4,5,7");
  EXPECT_EQ(model()->GetGPSTime(), L"02-01-2002 00:00:00");
  EXPECT_EQ(model()->GetGPSQuality(), L"7");
  Unit(2, 0x4224, "1,9,9,9,9");  // five fields: only the status
  EXPECT_EQ(model()->GetGPSLat(), L"1");

  host_->Log().Take();
  host_->Tick(1);
  EXPECT_TRUE(Visible("pbGPS"));
  EXPECT_EQ(Image("pbGPS"), "iconGPS1.png");
  host_->Tick(3);
  EXPECT_EQ(Sends(host_->Log().Take(), 2), Lines{});
  // The fifth tick without a message sends the request and turns the status to no current data.
  // Five more ticks bring exactly one more request, so the supervision repeats at that interval.
  host_->Tick(1);
  EXPECT_EQ(Sends(host_->Log().Take(), 2), Lines{"send ch=2 cmd=4124 len=1 data=01"});
  EXPECT_EQ(model()->GetGPSStatus(), MMI::GPS_STATUS_NO_CURRENT_DATA);
  EXPECT_EQ(Image("pbGPS"), "iconGPS0.png");
  host_->Tick(5);
  EXPECT_EQ(Sends(host_->Log().Take(), 2), Lines{"send ch=2 cmd=4124 len=1 data=01"});
}

TEST_F(DiagnoseTest, SettingsUnitInformationUpdateProgressAndStatistics) {
  Load();
  std::string settings;
  for (int n = 0; n < 21; ++n) settings += std::to_string(n) + ",";
  // The loop leaves a trailing comma, so these are fields 21 to 23. Field 21 is read as decimal
  // 85, while fields 22 and 23 are hexadecimal: "1f" is 31 and "a" is 10.
  Unit(13, 0x4224, settings + "85,1f,a");
  EXPECT_EQ(Get("txtHWPS"), "0,1");
  EXPECT_EQ(Get("txtTachoCfg"), "8,9");
  EXPECT_EQ(Get("txtPulsCfg"), "10");
  EXPECT_EQ(Get("txtKFact"), "11");
  EXPECT_EQ(Get("txtSpdMax"), "16");
  EXPECT_EQ(Get("txtRPMLim"), "17,18,19,20");
  EXPECT_EQ(model()->GetNoInputs(), 85);
  EXPECT_EQ(model()->GetApplications(), 0x1Fu);
  EXPECT_EQ(model()->getJobDelete(), 10);

  // 21 fields: the default speed; an empty field moves the later ones down.
  Unit(13, 0x4221, "x,," + settings.substr(2));
  EXPECT_EQ(Get("txtHWPS"), "x,1");
  EXPECT_EQ(Get("txtRPMLim"), "17,18,19,20");
  EXPECT_EQ(model()->GetNoInputs(), 10);
  Unit(13, 0x4221, "a,b");  // too few for the page
  EXPECT_EQ(Get("txtHWPS"), "x,1");

  Unit(13, 0x4324, "37");
  EXPECT_EQ(model()->GetSKXUpdateProgress(), 37);
  // Progress is taken from a message of exactly one field here; with a second field the 40 is
  // ignored.
  Unit(13, 0x4324, "40,1");
  EXPECT_EQ(model()->GetSKXUpdateProgress(), 37);
  host_->Tick(1);
  EXPECT_EQ(Get("lblUpdate"), "Update status (SKX):");
  EXPECT_EQ(Get("txtUpdate"), "37%");
  // Both progress values are now 37, so the label alone tells which of the two the page shows.
  model()->SetMMIUpdateProgress(37);
  host_->Tick(1);
  EXPECT_EQ(Get("lblUpdate"), "Update status (MMI):");

  Unit(13, 0x4524, ",Net\x80");  // byte for byte: 0x80 is U+0080
  EXPECT_EQ(Get("txtNetwork"), "Net\xc2\x80");

  UnitInformation();
  EXPECT_EQ(Get("txtFirmware"), "FW1.2\\BL3");
  EXPECT_EQ(Get("txtSerialNr"), "SN4711");
  EXPECT_EQ(Get("txtMSISDN"), "316123 xxxxx");
  // Five characters are too short for an MSISDN, so the page shows none, and without a fourth
  // field nothing follows the backslash.
  Unit(13, 0x4121, "FW,SN,12345");
  EXPECT_EQ(Get("txtMSISDN"), "");
  EXPECT_EQ(Get("txtFirmware"), "FW\\");
  Unlock();  // the code of the earlier MSISDN still holds
  EXPECT_TRUE(Visible("pbNextPage"));

  std::string trip;
  for (int n = 0; n < 21; ++n) trip += hu::ms_format("t%d,", n);
  Unit(13, 0x4721, trip);
  EXPECT_EQ(Get("txtInTrip"), "t0");
  EXPECT_EQ(Get("txtFuelLevel"), "t20");
  Unit(13, 0x4821, "o0,o1,o2,o3,o4,o5,o6,o7,o8");
  EXPECT_EQ(Get("txtTripStatus"), "o0");
  EXPECT_EQ(Get("txtFuelLvl"), "o8");
  for (int i = 0; i < 2; ++i) Click("pbNextPage");
  TapFreeze();  // page 2: frozen
  // Unfrozen, the first field would now read "ut0".
  Unit(13, 0x4721, "u" + trip);
  EXPECT_EQ(Get("txtInTrip"), "t0");

  host_->Inject(13, 0xFF01, {});
  EXPECT_EQ(model()->GetSKXUpdateProgress(), -1);
}

// Walks through the lock from both sides: cancel, a code without unit information, a wrong code
// and the right one, and then around the seven pages.
TEST_F(DiagnoseTest, AccessPanelCodesAndPageRing) {
  Load();
  TapFreeze();  // locked: the access panel
  EXPECT_TRUE(Visible("pnlAccess"));
  EXPECT_FALSE(Visible("pnlTop"));
  EXPECT_EQ(Get("txtAccess", "Password"), "");
  EXPECT_NE(Get("pnlKeyBoard/#0", "Visibility"), "<ERROR>");
  Click("pbCancel");
  EXPECT_TRUE(Visible("pnlSystem"));
  EXPECT_TRUE(Visible("pnlTop"));
  EXPECT_FALSE(Visible("pbNextPage"));

  Unlock("");  // no unit information yet: even an empty code opens nothing
  EXPECT_FALSE(Visible("pbNextPage"));
  UnitInformation();
  Unlock("00000");
  EXPECT_TRUE(Visible("pnlSystem"));
  EXPECT_FALSE(Visible("pbNextPage"));
  EXPECT_EQ(Image("pbFreeze"), "btnUnlock.png");
  host_->Log().Take();

  Unlock();
  // Unlocking opens the debug channel that the start had closed.
  EXPECT_EQ(host_->Log().Take(), (Lines{"control ch=15 on=1"}));
  EXPECT_TRUE(Visible("pbNextPage"));
  EXPECT_FALSE(Visible("rbFreeze"));
  EXPECT_EQ(Image("pbFreeze"), "btnLock.png");

  // Indexed by page number. The modulo in the loop turns the seventh step into page 0, so the ring
  // closes.
  const char* panels[] = {"pnlSystem", "pnlValues", "pnlSettings", "pnlDebug", "pnlTest", "pnlInTrip", "pnlOutTrip"};
  Lines sent;
  for (int page = 1; page <= 7; ++page) {
    Click("pbNextPage");
    EXPECT_TRUE(Visible(panels[page % 7])) << page;
    EXPECT_FALSE(Visible(panels[page - 1])) << page;
    EXPECT_EQ(Visible("pbOpenDebugPage"), page == 3) << page;
    // Keeps the last payload byte of each message. Page 5 sends 01, page 6 sends 02 and the other
    // pages 00, with one message for each page change.
    for (const std::string& l : Sends(host_->Log().Take(), 13)) sent.push_back(l.substr(l.size() - 2));
  }
  EXPECT_EQ(sent, (Lines{"00", "00", "00", "00", "01", "02", "00"}));
  Click("pbPrevPage");
  EXPECT_TRUE(Visible("pnlOutTrip"));
  Click("pbNextPage");

  // Page 0 locks again.
  TapFreeze();
  EXPECT_FALSE(Visible("pbNextPage"));
  EXPECT_TRUE(Visible("rbFreeze"));
  EXPECT_EQ(Image("pbFreeze"), "btnUnlock.png");
}

// Freezing is available on page 2 and holds back the model as well as the page: the speed stays 0
// until a message arrives after the release.
TEST_F(DiagnoseTest, FreezeHoldsTheVehicleValues) {
  Load();
  UnitInformation();
  Unlock();
  Click("pbNextPage");
  Click("pbNextPage");
  TapFreeze();
  EXPECT_EQ(Image("pbFreeze"), "btnFreeze.png");
  Vehicle(0x1, "99");
  EXPECT_EQ(model()->GetSpeed(), 0);
  EXPECT_EQ(Get("txtSpeed"), "");
  TapFreeze();
  EXPECT_EQ(Image("pbFreeze"), "btnUnfreeze.png");
  Vehicle(0x1, "99");
  EXPECT_EQ(model()->GetSpeed(), 99);

  // Page 3 shows CPU and memory; page 4 the model's GPS texts.
  Click("pbNextPage");
  host_->Tick(1);
  EXPECT_EQ(Get("txtCPUandMem").rfind("CPU:", 0), 0u);
  // The CPU percentage before this text is left open; the memory figure comes from the system.ini
  // written in SetUp().
  EXPECT_NE(Get("txtCPUandMem").find(" freemem:20480Kb"), std::string::npos);
  Click("pbNextPage");
  Unit(2, 0x4224, "0,45.1,7.2,80,300,90");
  host_->Tick(1);
  EXPECT_EQ(Get("txtGPSLat"), "45.1");
  EXPECT_EQ(Get("txtGPSTime"), "01-01-2002 00:00:00");
}

TEST_F(DiagnoseTest, DebugLinesNewestFirstAfterTheTenSecondRefresh) {
  Load();
  UnitInformation();
  host_->Inject(15, 0x4224, Bytes("while locked"));
  Unlock();
  // Puts the module in front, which the refresh of the list needs; the end of this test hides it
  // and sees the refresh stay away.
  host_->State(MMI::DIAGNOSEID, MMI::STATE_SHOW);
  for (int i = 0; i < 3; ++i) Click("pbNextPage");
  for (int i = 0; i <= 100; ++i) host_->Inject(15, 0x4224, Bytes("line " + std::to_string(i)));
  host_->Inject(15, 0x4224, Bytes("a DEBUG line"));
  host_->Inject(15, 0x4224, Bytes("a debug line"));
  host_->Tick(9);
  EXPECT_EQ(Get("lstDebug/@TextBlock[0]").rfind("<", 0), 0u) << "nothing before the tenth second";
  host_->Tick(1);
  EXPECT_EQ(Get("lstDebug/@TextBlock[0]"), "a debug line");
  EXPECT_EQ(Get("lstDebug/@TextBlock[1]"), "line 100");
  EXPECT_EQ(Get("lstDebug/@TextBlock[99]"), "line 2");
  EXPECT_EQ(Get("lstDebug/@TextBlock[100]").rfind("<", 0), 0u);

  // Detail mode.
  Click("pbOpenDebugPage");  // nothing selected
  EXPECT_TRUE(Visible("lstDebug"));
  ASSERT_EQ(hu::xaml::Command("select lstDebug 0 host=Diagnose").rfind("OK", 0), 0u);
  Click("pbOpenDebugPage");
  EXPECT_TRUE(Visible("txtDebugPage"));
  EXPECT_FALSE(Visible("lstDebug"));
  EXPECT_EQ(Get("txtDebugPage"), "a debug line");
  // In detail mode this button steps to the newer line, so it is hidden on the newest one, while
  // pbNextPage steps to older lines and disappears on the oldest.
  EXPECT_FALSE(Visible("pbOpenDebugPage"));
  Click("pbNextPage");
  EXPECT_EQ(Get("txtDebugPage"), "line 100");
  EXPECT_TRUE(Visible("pbOpenDebugPage"));
  Click("pbOpenDebugPage");
  EXPECT_EQ(Get("txtDebugPage"), "a debug line");
  for (int i = 0; i < 99; ++i) Click("pbNextPage");
  EXPECT_EQ(Get("txtDebugPage"), "line 2");
  EXPECT_FALSE(Visible("pbNextPage"));
  // Here the button leaves detail mode and returns to the list on the same page instead of turning
  // to page 2.
  Click("pbPrevPage");
  EXPECT_TRUE(Visible("lstDebug"));
  EXPECT_FALSE(Visible("txtDebugPage"));
  EXPECT_TRUE(Visible("pbNextPage"));
  EXPECT_TRUE(Visible("pnlDebug"));

  // Lines taken while another module is in front wait for a later refresh.
  host_->State(MMI::DIAGNOSEID, MMI::STATE_HIDE);
  model()->SetActiveModuleID(MMI::LANDINGID);
  host_->Inject(15, 0x4224, Bytes("behind"));
  host_->Tick(10);
  EXPECT_EQ(Get("lstDebug/@TextBlock[0]"), "a debug line");
  host_->State(MMI::DIAGNOSEID, MMI::STATE_SHOW);
  host_->Tick(10);
  EXPECT_EQ(Get("lstDebug/@TextBlock[0]"), "behind");

  // While unlocked a closed CHDEBUG is opened again.
  host_->Log().Take();
  // 0xFF00 reports the channel closed, as 0xFF01 reports it open.
  host_->Inject(15, 0xFF00, {});
  EXPECT_EQ(host_->Log().Take(), (Lines{"control ch=15 on=1"}));
}

// The channels are closed in the reverse of the order in which the start opened them, and the log
// file must show every channel off before the first is unsubscribed.
TEST_F(DiagnoseTest, CloseDownClosesAndUnsubscribesInOrder) {
  Load();
  host_->Tick(1);  // the CPU load sampler runs from here until the library goes
  host_->State(MMI::DIAGNOSEID, 0x1000);  // other bits leave the channels open
  EXPECT_EQ(host_->Log().Take(), Lines{});

  host_->State(MMI::DIAGNOSEID, MMI::STATE_STOP_GUI);
  EXPECT_EQ(host_->Log().Take(),
            (Lines{"control ch=2 on=0", "control ch=15 on=0", "control ch=3 on=0", "control ch=13 on=0"}));
  Lines closing;
  for (const std::string& line : LogLines()) {
    // The colons of the time are followed by digits, so the first ": " is the one after the module
    // name.
    if (line.find(" Diagnose: ") != std::string::npos) closing.push_back(line.substr(line.find(": ") + 2));
  }
  const Lines expected{"CHGPS OFF",   "CHDEBUG OFF",   "CHVEHICLE OFF",   "CHDIAG OFF",
                       "CHGPS UNSUB", "CHDEBUG UNSUB", "CHVEHICLE UNSUB", "CHDIAG UNSUB",
                       "Diagnose is unsubscribed from CMUX"};
  // Has to stop the test when there are too few lines, because the next check steps back from the
  // end by the expected count.
  ASSERT_GE(closing.size(), expected.size());
  EXPECT_EQ(Lines(closing.end() - static_cast<long>(expected.size()), closing.end()), expected);
  // Freeing the library stops the sampler thread, which runs its code.
  EXPECT_TRUE(host_->Close());
  // The clock moves on after the library has gone, so a sampler thread still waiting for it would
  // wake in unloaded code.
  host_->Tick(3);
}

TEST_F(DiagnoseTest, FirstPageMatchesTheGoldenPicture) {
  Load();
  UnitInformation();
  Unit(13, 0x4524, "KPN NL");
  model()->SetMMIUpdateProgress(37);
  host_->Tick(1);
  host_->State(MMI::DIAGNOSEID, MMI::STATE_SHOW);
  const fs::path actual = host_->Root() / "diagnose_page.png";
  ASSERT_EQ(modhost::RenderPage("Diagnose", actual), "");
  // A picture that was regenerated in this run passes as well as an equal one.
  const auto result = modhost::ComparePage("Diagnose", actual, fs::path(DIAGNOSE_GOLDEN) / "diagnose_page.png");
  EXPECT_TRUE(result.same || result.regenerated) << result.problem << " " << result.differingPixels << " pixels";
}

TEST_F(DiagnoseTest, ExampleScriptRuns) {
  std::ifstream script(fs::path(DIAGNOSE_EXAMPLES) / "diagnose.modhost");
  ASSERT_TRUE(script.good());
  std::ostringstream out, err;
  // Load() is not called before this, so the script starts on a host without the module.
  EXPECT_EQ(modhost::RunScript(*host_, script, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("get txtSpeed.Text=57"), std::string::npos) << out.str();
  // The unit's application bits "1f" and the position's status, in decimal as every getter.
  EXPECT_NE(out.str().find("model GetApplications=31\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("model GetGPSStatus=2\n"), std::string::npos) << out.str();
}

}  // namespace
