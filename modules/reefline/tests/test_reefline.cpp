// The trailer module loaded on the harness, the unit as the peer on channel
// 8, the unit's status word 0x102 unless a test says otherwise; default
// settings (decimal comma, Celsius). Times count from the harness's start,
// 2024-01-01 12:00:00 UTC.
#include <modhost/module_host.h>
#include <modhost/page_picture.h>
#include <modhost/script.h>

#include <panelcore/model.h>
#include <panelcore/settings_list.h>
#include <panelcore/trailer.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Seconds from 2002-01-01 to the harness's start.
constexpr uint32_t kStart = 694267200;
// The 16-bit value a record or event carries where it has no reading: 0x7FFF, the largest signed
// one. In tenths it would read as 3276.7, which is why that entry is refused as a setpoint further
// down.
constexpr int kNone = 32767;

// Writes each value as `size` bytes, lowest byte first, each with a leading blank so the result
// can follow a command directly. 1234 in four bytes gives " d2 04 00 00". Negative values pass
// through uint64_t and keep their two's complement bytes, so -180 in two bytes gives " 4c ff".
std::string Hex(std::initializer_list<std::pair<int64_t, int>> fields) {
  std::string out;
  for (const auto& [value, size] : fields) {
    for (int i = 0; i < size; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
      out += byte;
    }
  }
  return out;
}

// A trailer record of 24 data bytes whose defaults describe a reefer inside its band. Temperatures
// are in tenths of a degree, and lower and upper are distances from the setpoint: -180 with 20 and
// 30 means limits of -20.0 and -15.0. The time lies 60 seconds before the start, which decides in
// the event tests which alarms still raise a popup.
struct Record {
  uint32_t id = 1234;
  int status = 3;
  int type = 0x01;
  int mode = 0x02;
  int valid = 1;
  int supply = -185, ret = -176, setpoint = -180, lower = 20, upper = 30;
  uint32_t time = kStart - 60;
  std::string Inject(const char* cmd = "4121") const {
    return std::string("inject 8 ") + cmd +
           Hex({{id, 4}, {status, 1}, {type, 1}, {mode, 1}, {valid, 1}, {supply, 2}, {ret, 2}, {setpoint, 2},
                {lower, 2}, {upper, 2}, {0, 2}, {time, 4}}) +
           "\n";
  }
};

// An event of 16 data bytes for the trailer `id`. Temperature and second value are in tenths, and
// kNone in either leaves it out of the row's text.
std::string Event(uint32_t id, uint32_t code, uint32_t time, int temperature = -170, int second = kNone) {
  return "inject 8 4321" + Hex({{id, 4}, {code, 4}, {time, 4}, {temperature, 2}, {second, 2}}) + "\n";
}

class ReeflineTest : public ::testing::Test {
 protected:
  // The variable is cleared before the host is built, so a value inherited from the shell cannot
  // reach it. Each test gets a host of its own.
  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->SetRelay(false);
  }
  void TearDown() override { host_.reset(); }

  // Returns only the lines this one script printed, so a test can compare exactly what a single
  // step caused; an empty list means the step sent nothing and raised no popup. The host keeps its
  // state between calls. A failing script is reported through EXPECT, because ASSERT cannot be
  // used in a function that returns a value.
  Lines Run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(modhost::RunScript(*host_, in, out, err), 0) << err.str();
    Lines lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // Loaded, the channel open and the first "?A" sent.
  void Start() { Run("status 102\nload Reefline\ntick 1 500\n"); }
  // With the reefer of `record` shown on the overview.
  void StartWith(const Record& record) {
    Start();
    Run(record.Inject());
  }
  static std::string Xaml(const std::string& command) { return hu::xaml::Command(command + " host=Reefline"); }
  // Strips the "OK " from an answer, and a bare "OK" stands for an empty property. Any other
  // answer is returned whole, so a failed comparison prints the reason instead of an empty text.
  static std::string Get(const std::string& element, const std::string& property) {
    const std::string answer = Xaml("get " + element + " " + property);
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : (answer == "OK" ? "" : answer);
  }
  // Also false when the query itself fails, since Get then returns the failure's text and not
  // "Visible".
  static bool Shown(const std::string& element) { return Get(element, "Visibility") == "Visible"; }
  // Addresses a cell by child index, both counted from 0; row 0 is the newest entry in the lists
  // tested here.
  static std::string Row(const std::string& list, int row, int column) {
    return Get(list + "/#" + std::to_string(row) + "/#" + std::to_string(column), "Text");
  }
  static int Count(const std::string& list) { return std::stoi(Get(list, "Children")); }
  MMI::Model* Model() { return MMI::Model::getInstance(); }
  // Null when the model holds no trailer of that id. Ids are the decimal number as text, so record
  // id 1234 is looked up as "1234".
  MMI::Trailer* Trailer(const std::wstring& id) {
    MMI::Trailer* t = nullptr;
    return Model()->GetTrailerByID(id, &t) ? t : nullptr;
  }
  // Reads the file anew on each call, so lines written since the last call are included. A file
  // that does not exist yet gives an empty list.
  Lines LogLines() const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool HasLine(const Lines& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  // How often the audio player was asked to play the file, as its debug
  // lines say.
  size_t Played(const std::string& file) const {
    std::string all;
    // Iterating a missing directory would throw, so a run without debug output counts as no plays.
    if (!fs::exists(host_->Root() / ".sim/debug")) return 0;
    for (const auto& log : fs::directory_iterator(host_->Root() / ".sim/debug")) {
      std::ifstream debug(log.path());
      all.append(std::istreambuf_iterator<char>(debug), std::istreambuf_iterator<char>());
    }
    size_t plays = 0;
    // Stepping on by one character keeps the search from finding the same match again.
    for (size_t at = 0; (at = all.find("PLAYSOUND: " + file, at)) != std::string::npos; ++at) ++plays;
    return plays;
  }
  void SetFahrenheit() {
    MMI::SettingsList edited(true);
    edited.setTemperature(MMI::UTEMPERATURE_FAHRENHEIT);
    Model()->saveSettings(&edited);
  }

  std::unique_ptr<modhost::ModuleHost> host_;
};

// The shared start of the module's popup lines. Tests append text, buttons, values, countdown and
// urgency and compare the whole line, so a changed icon or title is corrected here once.
const std::string kPopup = "popup module=6 category=5 priority=0 window=view icon=\"\\\\popupReefline.png\" title=\"Reefline\" ";

// ---- trailer records ----

TEST_F(ReeflineTest, NewReeferBecomesCurrentAndItsHistoryIsAsked) {
  Start();
  Record record;
  record.type = 0x12;  // variant 1 of make 2: Datacold 500
  // The request carries the trailer's id, 1234 as d2 04 00 00, and nothing else.
  EXPECT_EQ(Run(record.Inject()), (Lines{"send ch=8 cmd=433F len=4 data=d2 04 00 00"}));
  ASSERT_NE(Trailer(L"1234"), nullptr);
  EXPECT_EQ(Trailer(L"1234")->GetType(), MMI::TRAILER_TYPE_DATACOLD500);
  EXPECT_EQ(Get("txtId", "Text"), "1234");
  EXPECT_EQ(Get("txtType", "Text"), "Datacold 500");
  EXPECT_EQ(Get("txtReturn", "Text"), "-17,6");
  EXPECT_EQ(Get("txtSupply", "Text"), "-18,5");
  EXPECT_TRUE(Shown("pbSend") && Shown("pbMiddle") && Shown("pbRight"));
  // The same trailer again is no longer new: no history request.
  EXPECT_EQ(Run(record.Inject("4124")), (Lines{}));
  // The record answered the request: no further "?A".
  EXPECT_EQ(Run("tick 2 500\n"), (Lines{}));
}

// A record with valid 0 opens the configuration page by itself. The boxes show the bands as
// distances, 2,0 and 3,0, not as the limits they lead to. The second such trailer is added to the
// model but must not replace the page, or the driver's entries for 1234 would end up on trailer
// 777.
TEST_F(ReeflineTest, NewReeferWithoutConfigurationOpensItsPageUnlessAnotherIsOpen) {
  Record first;
  first.valid = 0;
  Start();
  Run(first.Inject());
  EXPECT_TRUE(Shown("pnlConfig"));
  EXPECT_FALSE(Shown("pnlOverview"));
  EXPECT_EQ(Get("txtEditId", "Text"), "1234");
  EXPECT_EQ(Get("pbSetpoint", "Text"), "-18,0");
  EXPECT_EQ(Get("pbMin", "Text"), "2,0");
  EXPECT_EQ(Get("pbMax", "Text"), "3,0");
  Record second = first;
  second.id = 777;
  Run(second.Inject());
  EXPECT_TRUE(Shown("pnlConfig"));
  EXPECT_EQ(Get("txtEditId", "Text"), "1234");
  EXPECT_EQ(Model()->GetTrailerCount(), 2);
}

TEST_F(ReeflineTest, MissingTemperatureKeepsTheOldValueGreyed) {
  Record record;
  StartWith(record);
  EXPECT_EQ(Get("txtReturn", "Foreground"), "#FFFFFFFF");
  // Only the return temperature goes missing. The trailer keeps -17.6 and marks it invalid, and
  // text and bar turn grey while the supply temperature stays white. The bar is grey even though
  // -17.6 would give it a band colour, because ComputeTempBar applies grey last.
  record.ret = kNone;
  Run(record.Inject());
  EXPECT_FALSE(Trailer(L"1234")->IsReturnTempValid());
  EXPECT_FLOAT_EQ(Trailer(L"1234")->GetReturnTemp(), -17.6f);
  EXPECT_EQ(Get("txtReturn", "Text"), "-17,6");
  EXPECT_EQ(Get("txtReturn", "Foreground"), "#FF808080");
  EXPECT_EQ(Get("txtSupply", "Foreground"), "#FFFFFFFF");
  EXPECT_EQ(Get("tempBar", "Fill"), "#FF808080");
}

TEST_F(ReeflineTest, UnknownTrailerIsOnlyTakenWithAStatusAboveTwo) {
  Start();
  // The empty result also shows that no history is requested for a trailer that was not taken.
  for (int status : {0, 1, 2}) {
    Record record;
    record.status = status;
    EXPECT_EQ(Run(record.Inject()), (Lines{})) << status;
  }
  EXPECT_EQ(Model()->GetTrailerCount(), 0);
  // A short record is dropped too, but it answers the request.
  EXPECT_EQ(Run("inject 8 4121 d2 04 00 00 03\ntick 1 500\n"), (Lines{}));
  EXPECT_EQ(Model()->GetTrailerCount(), 0);
}

TEST_F(ReeflineTest, RemovingTheCurrentTrailerShowsTheNextOrClearsTheOverview) {
  Record first, second;
  second.id = 777;
  StartWith(first);
  Run(second.Inject());
  EXPECT_TRUE(Shown("pbToggle"));
  EXPECT_EQ(Get("txtId", "Text"), "1234");
  // Status 0 for a trailer the module holds removes it, whereas the same status for an unknown one
  // is ignored. With 1234 gone the overview moves to 777, and pbToggle disappears because there is
  // no second trailer left to switch to.
  Record gone = first;
  gone.status = 0;
  Run(gone.Inject());
  EXPECT_EQ(Model()->GetTrailerCount(), 1);
  EXPECT_EQ(Get("txtId", "Text"), "777");
  EXPECT_TRUE(Shown("pnlOverview"));
  EXPECT_FALSE(Shown("pbToggle"));
  gone.id = 777;
  Run(gone.Inject());
  EXPECT_EQ(Model()->GetTrailerCount(), 0);
  EXPECT_EQ(Get("txtId", "Text"), "");
  EXPECT_FALSE(Shown("txtReturn"));
  EXPECT_FALSE(Shown("pnlTempBar"));
  EXPECT_FALSE(Shown("pbSend") || Shown("pbMiddle") || Shown("pbRight"));
}

// ---- the configuration page and "$D" ----

class ReeflineConfigTest : public ReeflineTest {
 protected:
  // The configuration page of the reefer, the boxes set, saved.
  Lines Save(const std::string& lower, const std::string& upper, const std::string& setpoint) {
    Run("click pbRight\n");
    EXPECT_TRUE(Shown("pnlConfig"));
    for (const auto& [box, text] : {std::pair<std::string, std::string>{"pbMin", lower}, {"pbMax", upper},
                                    {"pbSetpoint", setpoint}}) {
      if (text.empty()) {
        // A box is emptied on the keypad: erase (row 0, column 3), OK.
        Run("click " + box + "\n");
        // Eight erases are more than a setpoint such as "-18,0" has characters; the check after
        // the branch confirms that the box ended up empty.
        for (int i = 0; i < 8; ++i) Xaml("click pnlKbDigit/kbButton_0_3");
        Xaml("click pnlKbDigit/kbButton_2_3");
      } else {
        const std::string answer = Xaml("set " + box + " Text " + text);
        EXPECT_EQ(answer.rfind("OK", 0), 0u) << answer;
      }
      EXPECT_EQ(Get(box, "Text"), text);
    }
    return Run("click pbMiddle\n");
  }
};

TEST_F(ReeflineConfigTest, SavedBoxesGoOutAsTenthsOrNotAtAll) {
  const std::string warning = kPopup + "text=\"Please enter the setpoint and both bands as numbers.\" buttons=1 "
                                       "values=0,0,0 countdown=5 urgent=0";
  // The ten data bytes are the id in four, then lower band, upper band and setpoint in two each,
  // as tenths. "3,5" becomes 35, sent as 23 00, and "-18.3" becomes -183, sent as 49 ff. Comma and
  // point are both read as the decimal sign, whatever the setting displays. One unreadable box is
  // enough to hold back all three values.
  const struct {
    const char* lower;
    const char* upper;
    const char* setpoint;
    std::string sent;  // empty: the warning instead
  } cases[] = {
      {"2", "3,5", "-18.3", "send ch=8 cmd=4424 len=10 data=d2 04 00 00 14 00 23 00 49 ff"},
      {"12,5", "3", "-18", "send ch=8 cmd=4424 len=10 data=d2 04 00 00 7d 00 1e 00 4c ff"},
      {"2", "3", "", ""},
      {"2", "x", "-18", ""},
      {"2", "3", "--1", ""},
      // The reefer does not report its setpoint: an unknown one is refused.
      {"2", "3", "3276,7", ""},
  };
  StartWith(Record{});
  for (const auto& c : cases) {
    const Lines lines = Save(c.lower, c.upper, c.setpoint);
    // A refused save leaves the configuration page open with its entries, so the test has to undo
    // before the next case; otherwise the first click in Save would close the page instead of
    // opening it.
    if (c.sent.empty()) {
      EXPECT_EQ(lines, (Lines{warning})) << c.lower << " " << c.upper << " " << c.setpoint;
      EXPECT_TRUE(Shown("pnlConfig"));
      Run("click pbRight\n");  // undo
    } else {
      EXPECT_EQ(lines, (Lines{c.sent})) << c.lower << " " << c.upper << " " << c.setpoint;
    }
    EXPECT_TRUE(Shown("pnlOverview"));
  }
}

// The bands are converted like temperatures, including the offset of 32: 35,6 °F comes back as
// 2.0, sent as 14 00, and 37,4 °F as 3.0. The setpoint of -0,9 °F is -18.28 °C and is rounded to
// -18.3, sent as 49 ff.
TEST_F(ReeflineConfigTest, FahrenheitEntriesGoBackToCelsius) {
  StartWith(Record{});
  SetFahrenheit();
  Run("state 6 800\n");
  EXPECT_EQ(Get("txtReturnUnit", "Text"), "\u00B0F");
  Run("click pbRight\n");
  // -18.0 °C is shown as -0,4 °F and comes back unchanged.
  EXPECT_EQ(Get("pbSetpoint", "Text"), "-0,4");
  EXPECT_EQ(Run("click pbMiddle\n").at(0).substr(0, 39), "send ch=8 cmd=4424 len=10 data=d2 04 00");
  EXPECT_EQ(Save("35,6", "37,4", "-0,9"), (Lines{"send ch=8 cmd=4424 len=10 data=d2 04 00 00 14 00 1e 00 49 ff"}));
}

// The keypad works on a copy in txtEdit: cancel drops it and leaves the box as it was, while OK
// writes it back. Keys are named by row and column, counted from 0, so kbButton_1_1 is the 5. The
// edited box reaches the reefer only with the later save.
TEST_F(ReeflineConfigTest, KeypadEditsTheTappedBox) {
  StartWith(Record{});
  Run("click pbRight\n");
  Run("click pbSetpoint\n");
  EXPECT_TRUE(Shown("pnlKeyBoardEdit"));
  EXPECT_FALSE(Shown("pnlConfig"));
  EXPECT_FALSE(Shown("pnlTop"));
  EXPECT_FALSE(Shown("pnlBottom"));
  EXPECT_EQ(Get("txtEdit", "Text"), "-18,0");
  EXPECT_EQ(Get("lblSelection", "Text"), "Setpoint");
  // The keypad: 7 8 9 erase / 4 5 6 cancel / 1 2 3 OK / 0 , sign enter.
  Xaml("click pnlKbDigit/kbButton_3_2");  // sign
  EXPECT_EQ(Get("txtEdit", "Text"), "18,0");
  Xaml("click pnlKbDigit/kbButton_1_3");  // cancel
  EXPECT_TRUE(Shown("pnlConfig"));
  EXPECT_TRUE(Shown("pnlBottom"));
  EXPECT_EQ(Get("pbSetpoint", "Text"), "-18,0");
  Run("click pbMin\n");
  EXPECT_EQ(Get("lblSelection", "Text"), "Lower band");
  Xaml("click pnlKbDigit/kbButton_0_3");  // erase
  Xaml("click pnlKbDigit/kbButton_0_3");
  Xaml("click pnlKbDigit/kbButton_0_3");
  Xaml("click pnlKbDigit/kbButton_2_0");  // 1
  Xaml("click pnlKbDigit/kbButton_3_1");  // ,
  Xaml("click pnlKbDigit/kbButton_1_1");  // 5
  Xaml("click pnlKbDigit/kbButton_2_3");  // OK
  EXPECT_TRUE(Shown("pnlConfig"));
  EXPECT_EQ(Get("pbMin", "Text"), "1,5");
  // Only the lower band differs from the record: 1,5 goes out as 15, which is 0f 00, and the upper
  // band and setpoint keep 30 and -180.
  EXPECT_EQ(Run("click pbMiddle\n"), (Lines{"send ch=8 cmd=4424 len=10 data=d2 04 00 00 0f 00 1e 00 4c ff"}));
}

// ---- events ----

TEST_F(ReeflineTest, EventRowsAndAlarmPopups) {
  Record record;  // last report a minute before the start
  StartWith(record);
  // An alarm from before the last report: a row, no popup.
  EXPECT_EQ(Run(Event(1234, 3, kStart - 120)), (Lines{}));
  const std::string alarm = kPopup + "text=\"Reefer alarm: Engine oil pressure\" buttons=1 values=0,0,0 "
                                     "countdown=10 urgent=0";
  // An alarm with the same time as the last report still counts as new and raises the popup; the
  // one 60 seconds older did not.
  EXPECT_EQ(Run(Event(1234, 3, kStart - 60)), (Lines{alarm}));
  EXPECT_TRUE(HasLine(LogLines(), "Reefline: Showing message myAlarmDetected"));
  EXPECT_EQ(Count("lbAlarms"), 2);
  // A third alarm leaves the overview's list at two rows: the newest enters on top and the oldest
  // drops out. All of them stay in the event list, which holds four rows below, with the code 21
  // event.
  Run(Event(1234, 7, kStart - 30));
  EXPECT_EQ(Count("lbAlarms"), 2);
  EXPECT_EQ(Row("lbAlarms", 0, 1), "Battery voltage");
  EXPECT_EQ(Row("lbAlarms", 0, 2), "-17,0\u00B0C");
  // Telematics-unit events are not alarms; code 21 carries a second value.
  Run(Event(1234, 21, kStart, kNone, -123));
  EXPECT_EQ(Row("lbAlarms", 0, 1), "Battery voltage");
  Run("click pbMiddle\n");
  EXPECT_TRUE(Shown("pnlEvents"));
  EXPECT_EQ(Get("lblTrailerID", "Text"), "1234");
  EXPECT_EQ(Count("lbEvents"), 4);
  EXPECT_EQ(Row("lbEvents", 0, 1), "Band changed -12,3");
  EXPECT_EQ(Row("lbEvents", 0, 2), "");
  // Events of a trailer the module does not hold are dropped.
  EXPECT_EQ(Run(Event(99, 3, kStart)), (Lines{}));
  EXPECT_EQ(Count("lbEvents"), 4);
}

TEST_F(ReeflineTest, EventFiltersAndListLimits) {
  StartWith(Record{});
  std::string script;
  // One event of each code from 0 to 31, so every filter has both matching and other events to
  // choose from.
  for (uint32_t code = 0; code < 32; ++code) script += Event(1234, code, kStart - 3600);
  Run(script);
  Run("click pbMiddle\n");
  // Collects the distinct texts, without order or repeats, so the filter checks do not depend on
  // how rows are sorted.
  const auto codesShown = [&]() {
    std::set<std::string> texts;
    for (int i = 0; i < Count("lbEvents"); ++i) texts.insert(Row("lbEvents", i, 1));
    return texts;
  };
  EXPECT_EQ(Count("lbEvents"), 32);
  // The first click on pbMiddle opened the list unfiltered; from there each further click moves
  // one filter on, and after filter 3 it starts over. Two clicks therefore pass over filter 1.
  Run("click pbMiddle\nclick pbMiddle\n");  // filter 2: the telematics unit's
  EXPECT_EQ(codesShown(), (std::set<std::string>{"Unit on", "Unit off", "Door opened", "Door closed",
                                                 "Trailer coupled", "Trailer uncoupled", "Power failure"}));
  Run("click pbMiddle\n");  // filter 3: the MMI's
  // "Band changed " ends in a blank because these events carry no second value to append.
  EXPECT_EQ(codesShown(), (std::set<std::string>{"Setpoint changed", "Band changed ", "Report requested"}));
  Run("click pbMiddle\n");  // back to all
  EXPECT_EQ(Count("lbEvents"), 32);
  // At most 100 rows, the newest on top.
  script.clear();
  // 32 events are already held; 80 more and the final one make 113, of which the list shows 100.
  // The last is given the latest time, so code 17, "Unit off", has to be on top.
  for (int i = 0; i < 80; ++i) script += Event(1234, 16, kStart - 3000 + static_cast<uint32_t>(i));
  Run(script + Event(1234, 17, kStart - 100));
  EXPECT_EQ(Count("lbEvents"), 100);
  EXPECT_EQ(Row("lbEvents", 0, 1), "Unit off");
}

// ---- reports, requests and locks ----

TEST_F(ReeflineTest, ReportRequestsAndTheirSecondAsking) {
  StartWith(Record{});
  EXPECT_EQ(Run("click pbSend\n"), (Lines{"send ch=8 cmd=4221 len=0 data="}));
  EXPECT_EQ(Played("\\Windows\\windmin.wav"), 1u);
  // The second click so soon after the first sends nothing by itself and only asks. The popup's
  // button carries kConfirmReportButton, written in hex without its prefix, and the request goes
  // out when that value is posted back as message 1025. The sound belongs to the first request
  // only, hence the count still at 1.
  EXPECT_EQ(Run("click pbSend\n"),
            (Lines{kPopup + "text=\"A report was requested a short while ago. Request another?\" buttons=1 "
                            "values=13000006,0,0 countdown=0 urgent=0"}));
  EXPECT_EQ(Run("post 6 1025 13000006\n"), (Lines{"send ch=8 cmd=4221 len=0 data="}));
  EXPECT_EQ(Played("\\Windows\\windmin.wav"), 1u);
}

TEST_F(ReeflineTest, RequestsRepeatUntilAnsweredAndAnUnavailableChannelMakesTheTrailerStale) {
  const std::string request = "send ch=8 cmd=413F len=0 data=";
  // Loaded without the tick that Start adds, so all three requests can be counted: one for each
  // tick until an answer arrives.
  Run("status 102\nload Reefline\n");
  EXPECT_EQ(Run("tick 3 500\n"), (Lines{request, request, request}));
  EXPECT_EQ(Run("inject 8 4021 00\ntick 2 500\n"), (Lines{}));
  Run(Record{}.Inject());
  EXPECT_EQ(Get("txtMode", "Foreground"), "#FFFFFFFF");
  // Channel 8 no longer reported: stale, greyed, and asked for again once back.
  EXPECT_EQ(Run("status 2\ntick 2 500\n"), (Lines{}));
  EXPECT_EQ(Get("txtMode", "Foreground"), "#FF808080");
  EXPECT_EQ(Get("txtReturn", "Foreground"), "#FF808080");
  EXPECT_EQ(Run("status 102\ntick 1 500\n"), (Lines{request}));
  EXPECT_EQ(Get("txtMode", "Foreground"), "#FFFFFFFF");
}

// The speed takes effect on the module's next tick, so each change is followed by one. An open
// event list is closed in favour of the overview, and the three buttons come back once the trailer
// stands still.
TEST_F(ReeflineTest, DrivingTooFastHidesTheActionsAndKeepsTheOverview) {
  StartWith(Record{});
  Run("click pbMiddle\n");
  EXPECT_TRUE(Shown("pnlEvents"));
  Model()->SetNoInputs(5);
  Model()->SetSpeed(30);
  Run("tick 1 500\n");
  EXPECT_TRUE(Shown("pnlOverview"));
  EXPECT_FALSE(Shown("pnlEvents"));
  EXPECT_FALSE(Shown("pbSend") || Shown("pbMiddle") || Shown("pbRight"));
  // The popup's button brings the module forward; the page stays the overview.
  EXPECT_EQ(Run("post 6 1025 13000005\n"), (Lines{"appchange target=6 flag=0"}));
  EXPECT_TRUE(Shown("pnlOverview"));
  Model()->SetSpeed(0);
  Run("tick 1 500\n");
  EXPECT_TRUE(Shown("pbSend") && Shown("pbMiddle") && Shown("pbRight"));
}

TEST_F(ReeflineTest, ClosedChannelIsReopenedAndTheStopClosesIt) {
  Start();
  EXPECT_TRUE(HasLine(LogLines(), "Reefline: Reefline is subscribed to CMUX"));
  // The unit closes the channel: opened again at once, and its opening
  // asks for every trailer again.
  EXPECT_EQ(Run("inject 8 4021 00\ninject 8 ff00\ntick 1 500\n"),
            (Lines{"control ch=8 on=1", "send ch=8 cmd=413F len=0 data="}));
  EXPECT_EQ(Run("state 6 200000\n"), (Lines{"control ch=8 on=0"}));
  EXPECT_TRUE(HasLine(LogLines(), "Reefline: Reefline is unsubscribed from CMUX"));
}

// ---- the temperature bar ----

TEST_F(ReeflineTest, TemperatureBarAgainstTheBand) {
  // Setpoint -18.0, band -2.0 / +3.0; the container is 600 px wide, its
  // label panels 80 px wide at 0, 260 and 520, and it sits 100 px from the
  // page's left edge.
  const struct {
    int ret;
    int lower;
    const char* margin;
    int width;
    const char* colour;
  } cases[] = {
      {-181, 20, "0,0,0,0", 600, "#FF00FF00"},   // within 0.2 of the setpoint
      {-178, 20, "0,0,0,0", 317, "#FF008000"},   // at setpoint + 0.2: 300 + 260 / 3 * 0.2
      {-176, 20, "0,0,0,0", 334, "#FF008000"},   // 300 + 260 / 3 * 0.4
      {-150, 20, "0,0,0,0", 601, "#FFFF0000"},   // at the high limit: past the label
      {-140, 20, "0,0,0,0", 646, "#FFFF0000"},
      {-190, 20, "170,0,0,0", 430, "#FF008000"},  // 40 + 260 / 2 * 1.0
      {-200, 20, "40,0,0,0", 560, "#FFADD8E6"},  // at the low limit
      {-230, 20, "0,0,0,0", 600, "#FFADD8E6"},   // below the scale
      {-250, kNone, "0,0,0,0", 600, "#FFADD8E6"},  // no lower band
  };
  Start();
  // The same trailer is updated in each round. The bar's left edge comes out as 0, 40 or 170
  // although the container sits at 100, which shows that positions are taken relative to the
  // container. At -14.0 the width of 646 exceeds the container's 600, as the right end is not
  // limited. Without a lower band the low limit equals the setpoint, so the bar is full width in
  // the cold colour and its label is hidden.
  for (const auto& c : cases) {
    Record record;
    record.ret = c.ret;
    record.lower = c.lower;
    Run(record.Inject());
    EXPECT_EQ(Get("pnlTempBar", "ActualLeft"), "100");
    EXPECT_EQ(Get("tempBar", "Margin"), c.margin) << c.ret;
    EXPECT_EQ(Get("tempBar", "Width"), std::to_string(c.width)) << c.ret;
    EXPECT_EQ(Get("tempBar", "Fill"), c.colour) << c.ret;
    EXPECT_EQ(Shown("tempLow"), c.lower != kNone) << c.ret;
  }
  EXPECT_EQ(Get("tempMiddle", "Text"), "-18,0");
  EXPECT_EQ(Get("tempHigh", "Text"), "-15,0");
}

TEST_F(ReeflineTest, ReturnOutOfBandBlinks) {
  Record record;
  // -14.0 lies above the high limit of -15.0. The text changes between shown and hidden on each
  // tick, but the phase it starts in is not fixed, so both sequences are accepted.
  record.ret = -140;
  StartWith(record);
  std::string phases;
  for (int i = 0; i < 4; ++i) {
    Run("tick 1 500\n");
    phases += Shown("txtReturn") ? "1" : "0";
  }
  EXPECT_TRUE(phases == "0101" || phases == "1010") << phases;
  // Back at the setpoint the text has to end up visible, whichever phase the blinking was in when
  // it stopped.
  record.ret = -180;
  Run(record.Inject());
  Run("tick 2 500\n");
  EXPECT_TRUE(Shown("txtReturn"));
}

// ---- the page as a picture ----

TEST_F(ReeflineTest, OverviewOfAReeferWithBarTrendAndAlarms) {
  Run("clock 2024-05-02 07:15:00\n");
  std::ifstream in(fs::path(REEFLINE_EXAMPLES) / "reefer.modhost");
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the example script up to its render line, since the test renders into the host's own
  // directory. If the script had no such line, npos + 1 would wrap to 0 and leave it empty; the
  // check for the bar's width then fails, as it does when the example file cannot be read.
  script = script.substr(0, script.find("\nrender ") + 1);
  const Lines lines = Run(script);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "get tempBar.Width=334"), lines.end());
  const fs::path picture = host_->Root() / "reefer.png";
  ASSERT_EQ(modhost::RenderPage("Reefline", picture), "");
  const modhost::PictureComparison result =
      modhost::ComparePage("Reefline", picture, fs::path(REEFLINE_GOLDEN) / "reefer_overview.png");
  // A comparison that reports the reference as regenerated passes as well, so only a real
  // difference or a problem fails here.
  EXPECT_TRUE(result.same || result.regenerated) << result.problem << " " << result.differingPixels;
}

}  // namespace
