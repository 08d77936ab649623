// The tracking module loaded by the harness's host with the scripted unit:
// the request while the channel is up, the points and warnings of the
// unit, the distance texts under the settings, and the page's picture.
#include "tracking_message.h"

#include <modhost/module_host.h>
#include <modhost/page_picture.h>

#include <panelcore/model.h>
#include <panelcore/settings_list.h>

#include <platform/text.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

using Lines = std::vector<std::string>;
// Has to match the harness's log line exactly: kRequestPoints with one zero byte, as requestPoi
// sends it.
constexpr char kRequest[] = "send ch=9 cmd=413F len=1 data=00";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TrackingFields, CutAtEveryCommaAndEndAtTheFirstZero) {
  struct Case {
    std::string payload;
    std::vector<std::wstring> fields;
  };
  // The third payload states its length, 12, since a plain literal would end at the embedded zero
  // and ",more" would never reach the decoder. "1,,x," keeps its empty middle and last fields,
  // while an empty payload gives no field rather than one empty one.
  const Case cases[] = {
      {"2,7,Depot,12.34,2,3", {L"2", L"7", L"Depot", L"12.34", L"2", L"3"}},
      {"1,,x,", {L"1", L"", L"x", L""}},
      {std::string("1,Zone\0,more", 12), {L"1", L"Zone"}},
      {"2,Z\xe4hler", {L"2", L"Z\u00e4hler"}},  // Windows-1252
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wayline::DecodeTrackingFields(reinterpret_cast<const uint8_t*>(c.payload.data()),
                                            static_cast<int>(c.payload.size())),
              c.fields);
  }
}

// Each test gets a fresh host that records what the module sends and pops up as log lines. Tests
// feed it messages with Inject and time with Tick, then read the log or the page's texts.
class WaylineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->SetRelay(false);
    // The bit requestPoi tests for; without it no request would be sent.
    host_->SetCMuxStatus(0x200);
  }
  void TearDown() override { host_.reset(); }

  void Load() {
    ASSERT_NE(host_->Load(L"Wayline"), nullptr) << host_->Error();
    // Take also empties the log, so a test sees only what happens after loading.
    host_->Log().Take();
  }
  // The settings as a person would save them.
  static void Settings(MMI::UDecimal decimal, MMI::UDistance distance) {
    MMI::SettingsList list(false);
    list.setDecimal(decimal);
    list.setDistance(distance);
    MMI::Model::getInstance()->saveSettings(&list);
  }
  void Point(const std::string& payload) { host_->Inject(9, 0x4121, Bytes(payload)); }
  static std::string Get(const std::string& element) {
    const std::string answer = hu::xaml::Command("get " + element + " Text host=Wayline");
    // A bare OK is an element with empty text. Any answer that does not begin with OK becomes a
    // marker text instead, so a misspelt element name cannot pass for a blank one.
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "<missing>";
  }
  // Listed as name, distance, direction, status, unlike the module's own tables, which put the
  // status second.
  static Lines CheckPointRow() { return {Get("txtCheckPoint"), Get("txtCPDistance"), Get("txtCPDir"), Get("txtCPStatus")}; }
  static Lines ZoneRow() { return {Get("txtNoEntryZone"), Get("txtNEZDistance"), Get("txtNEZDir"), Get("txtNEZStatus")}; }

  std::unique_ptr<modhost::ModuleHost> host_;
};

TEST_F(WaylineTest, AsksEverySecondUntilAPointArrives) {
  Load();  // the channel opened (0xFF01): a request is pending
  // One tick is one run of requestPoi: two ticks, two requests.
  host_->Tick(2);
  EXPECT_EQ(host_->Log().Take(), (Lines{kRequest, kRequest}));
  host_->Inject(9, 0x4221, Bytes("1,Zone"));  // a warning does not answer it
  EXPECT_EQ(host_->Log().Take().size(), 1u);  // its popup
  host_->Tick(1);
  EXPECT_EQ(host_->Log().Take(), Lines{kRequest});
  // Two fields are enough for a point, and it closes the request, so the three ticks after it stay
  // silent.
  Point("2,5");
  host_->Tick(3);
  EXPECT_EQ(host_->Log().Take(), Lines{});
}

TEST_F(WaylineTest, WithTheChannelDownTheRowsAreBlankedOnceAndNothingIsSent) {
  Load();
  Point("2,7,Depot,12.34,2,3");
  host_->SetCMuxStatus(0);
  // The rows change only at the tick, when requestPoi finds the status bit gone and calls
  // clearRows.
  host_->Tick(1);
  EXPECT_EQ(CheckPointRow(), (Lines{"", "---", "", ""}));
  EXPECT_EQ(ZoneRow(), (Lines{"", "---", "", ""}));
  EXPECT_EQ(host_->Log().Take(), Lines{});
}

TEST_F(WaylineTest, PointsFillTheirRowsWithTheSettingsDistance) {
  Settings(MMI::UDECIMAL_POINT, MMI::UDISTANCE_KILOMETERS);
  Load();
  Point("2,7,Depot,12.34,2,3");
  EXPECT_EQ(CheckPointRow(), (Lines{"7 Depot", "12.3 km", "E", "Arrived"}));
  Point("1,0,Zone,5,1,2");
  EXPECT_EQ(ZoneRow(), (Lines{"0", "5.0 km", "NE", "Near"}));
  Point("2,5");
  EXPECT_EQ(CheckPointRow(), (Lines{"5", "--- km", "", ""}));
  Point("2,-4,Neg,,8,-1");  // a negative number counts as 0; indexes out of range stay empty
  EXPECT_EQ(CheckPointRow(), (Lines{"0", "--- km", "", ""}));
  Point("1");  // fewer than two fields
  EXPECT_EQ(ZoneRow(), (Lines{"0", "5.0 km", "NE", "Near"}));

  // Kind 3 touches neither row and is logged as type 2, one less than sent.
  Point("3,5");
  EXPECT_EQ(CheckPointRow(), (Lines{"0", "--- km", "", ""}));
  std::ifstream log(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Wayline: Invalid POI type=2"), std::string::npos);
}

TEST_F(WaylineTest, DistancesFollowTheDecimalAndDistanceSettings) {
  struct Case {
    MMI::UDecimal decimal;
    MMI::UDistance distance;
    const char* field;
    const char* shown;
  };
  // 12.34 km is 7.668 miles, hence 7.7. 0.04 and 0.05 lie on either side of the rounding step: 0.4
  // + 0.5 floors to 0, 0.5 + 0.5 to 1. Text without a number reads as 0, not as dashes, and 1e300
  // stops at the cap of 1e15 tenths.
  const Case cases[] = {
      {MMI::UDECIMAL_POINT, MMI::UDISTANCE_MILES, "12.34", "7.7 mi"},
      {MMI::UDECIMAL_COMMA, MMI::UDISTANCE_KILOMETERS, "12.5", "12,5 km"},
      {MMI::UDECIMAL_COMMA, MMI::UDISTANCE_KILOMETERS, "0.04", "0,0 km"},
      {MMI::UDECIMAL_COMMA, MMI::UDISTANCE_KILOMETERS, "0.05", "0,1 km"},
      {MMI::UDECIMAL_POINT, MMI::UDISTANCE_KILOMETERS, "abc", "0.0 km"},
      {MMI::UDECIMAL_POINT, MMI::UDISTANCE_KILOMETERS, "1e300", "100000000000000.0 km"},
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Saved after loading, so this also shows that the module reads both settings anew for each
    // point.
    Settings(c.decimal, c.distance);
    Point(std::string("2,1,P,") + c.field + ",0,0");
    EXPECT_EQ(Get("txtCPDistance"), c.shown);
  }
}

TEST_F(WaylineTest, WarningsBecomePopupsWithoutAWindow) {
  Load();
  // The third entry has an unknown kind: 5 appears as 4 in place of a warning text.
  const std::pair<std::string, std::string> cases[] = {
      {"1,Zone", "No-entry zone Zone"}, {"2,Depot", "Check point Depot"}, {"5,x", "4 x"}};
  for (const auto& [payload, text] : cases) {
    host_->Inject(9, 0x4221, Bytes(payload));
    EXPECT_EQ(host_->Log().Take(),
              Lines{"popup module=7 category=0 priority=2 window=0 icon=\"\\\\popupWayline.png\" title=\"Tracking\" "
                    "text=\"" + text + "\" buttons=0 values=0,0,0 countdown=10 urgent=0"});
  }
  host_->Inject(9, 0x4221, Bytes("1"));
  EXPECT_EQ(host_->Log().Take(), Lines{});
}

// Left and right edge of an element's laid-out box on the page.
std::pair<double, double> Edges(const std::string& element) {
  const std::string answer = hu::xaml::Command("find " + element + " host=Wayline");
  const size_t at = answer.find("box=");
  // The width starts negative, so a missing box or a failed scan trips the check below instead of
  // passing as zero width.
  double x = 0, y = 0, w = -1, h = 0;
  if (at != std::string::npos) std::sscanf(answer.c_str() + at + 4, "%lf,%lf,%lf,%lf", &x, &y, &w, &h);
  EXPECT_GE(w, 0) << element << ": " << answer;
  return {x, x + w};
}

TEST_F(WaylineTest, DistanceDirectionAndStatusStandApart) {
  Load();  // the default settings: decimal comma, kilometres
  Point("2,7,Depot,19999.94,7,4");  // half the earth's circumference, north-west, departed
  Point("1,3,Old town,12.34,2,3");
  // 199999.4 + 0.5 floors to 199999 tenths, so the distance does not round up to 20000,0.
  EXPECT_EQ(Get("txtCPDistance"), "19999,9 km");
  EXPECT_EQ(Get("txtNEZDistance"), "12,3 km");
  for (const char* row : {"CP", "NEZ"}) {
    // Checked from left to right as distance, direction, status, with a gap of at least 10 between
    // the boxes, so that a long distance cannot run into its neighbour.
    const auto distance = Edges(std::string("txt") + row + "Distance");
    const auto direction = Edges(std::string("txt") + row + "Dir");
    const auto status = Edges(std::string("txt") + row + "Status");
    EXPECT_GE(direction.first - distance.second, 10) << row;
    EXPECT_GE(status.first - direction.second, 10) << row;
    EXPECT_LE(status.second, 800) << row;
  }
}

TEST_F(WaylineTest, ThePageWithACheckPointAndAZoneMatchesItsGolden) {
  // Set explicitly, as the default decimal comma would change the distance texts in the picture.
  Settings(MMI::UDECIMAL_POINT, MMI::UDISTANCE_KILOMETERS);
  Load();
  Point("2,7,Depot,12.34,2,3");
  Point("1,3,Old town,5,1,2");
  const auto picture = host_->Root() / "wayline.png";
  ASSERT_EQ(modhost::RenderPage("Wayline", picture), "");
  const modhost::PictureComparison compared =
      modhost::ComparePage("Wayline", picture, std::filesystem::path(WAYLINE_GOLDEN) / "wayline_page.png");
  EXPECT_TRUE(compared.same) << compared.differingPixels << " pixels differ " << compared.problem;
}

}  // namespace
