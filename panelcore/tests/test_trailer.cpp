// Trailer records: temperatures and their valid flags, the return
// temperature's trend, the band, door events and the event text.
#include "panelcore_fixture.h"

#include <panelcore/model.h>
#include <panelcore/trailer.h>

namespace panelcoretest {
namespace {

using MMI::Trailer;
using MMI::TrailerEvent;

// Filled during static initialization, before a fixture has run, so GetUnknownTemp must work
// without any test set-up. It is a marker value, which is why the tests compare it with exact
// equality.
const float kNone = MMI::Model::GetUnknownTemp();

class Trailers : public PanelcoreTest {
 protected:
  // The unit's time of "now": seconds since 2002-01-01.
  static uint64_t UnitSecondsNow(int minutesAgo = 0) {
    // getUtcNow counts ticks of 100 ns, so dividing by 10,000,000 gives seconds. 63145440000 is
    // the second count at 2002-01-01, the same instant as the 631454400000000000 ticks expected
    // below. With minutesAgo = 300 the result lies 18000 seconds back.
    return MMI::Model::getInstance()->getUtcNow() / 10000000ull - 63145440000ull - uint64_t(minutesAgo) * 60;
  }

  // The tests pass the new event straight to AddEvent and never delete it, since a trailer owns
  // its events.
  static TrailerEvent* Event(int32_t code) {
    auto* e = new TrailerEvent;
    e->code = code;
    return e;
  }
};

TEST_F(Trailers, ANewTrailerKnowsNoTemperature) {
  const Trailer t;
  EXPECT_EQ(t.GetType(), MMI::TRAILER_TYPE_NONE);
  EXPECT_EQ(t.GetStatus(), MMI::TRAILER_STATUS_GONE);
  for (float value : {t.GetSetpointTemp(), t.GetReturnTemp(), t.GetSupplyTemp(), t.GetMinTemp(), t.GetMaxTemp()}) {
    EXPECT_EQ(value, kNone);
  }
  EXPECT_FALSE(t.IsSetpointValid() || t.IsReturnTempValid() || t.IsSupplyTempValid() || t.GetDoor());
  EXPECT_EQ(t.GetLastUpdateTime(), 0u);
}

TEST_F(Trailers, UnitTimesBecomeTicksFrom2002) {
  Trailer t;
  // A unit time of 0 is a real time, the start of 2002, and differs from the 0 ticks of a trailer
  // that was never updated.
  t.SetLastUpdateTime(0);
  EXPECT_EQ(t.GetLastUpdateTime(), 631454400000000000ull);
  t.SetLastUpdateTime(86400);
  // One day is 86400 seconds, times 10,000,000 ticks.
  EXPECT_EQ(t.GetLastUpdateTime(), 631454400000000000ull + 864000000000ull);
}

TEST_F(Trailers, ATemperatureOfNoneClearsItsFlagAndKeepsTheValue) {
  Trailer t;
  t.SetSetpointTemp(-20.0f);
  t.SetSupplyTemp(-21.5f);
  t.SetReturnTemp(-19.0f);
  EXPECT_TRUE(t.IsSetpointValid() && t.IsSupplyTempValid() && t.IsReturnTempValid());
  // The getters keep answering the last real value after this, so a caller must ask the valid flag
  // before using one.
  t.SetSetpointTemp(kNone);
  t.SetSupplyTemp(kNone);
  t.SetReturnTemp(kNone);
  EXPECT_FALSE(t.IsSetpointValid() || t.IsSupplyTempValid() || t.IsReturnTempValid());
  EXPECT_EQ(t.GetSetpointTemp(), -20.0f);
  EXPECT_EQ(t.GetSupplyTemp(), -21.5f);
  EXPECT_EQ(t.GetReturnTemp(), -19.0f);
}

TEST_F(Trailers, TheTrendComparesWithTheReadingFiveBefore) {
  SetClock(2013, 3, 15, 10, 0, 0);
  Trailer t;
  // Trend answers 0 once the last update is five hours old, so the update time has to be current
  // before the readings are judged.
  t.SetLastUpdateTime(UnitSecondsNow());
  std::vector<float> trends;
  for (float reading : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f}) {
    t.SetReturnTemp(reading);
    trends.push_back(t.Trend());
  }
  // The sixth reading gives 5 - 0 = 5 and the seventh 7 - 1 = 6. The first five have no reading
  // five places before them and give 0.
  EXPECT_EQ(trends, (std::vector<float>{0, 0, 0, 0, 0, 5, 6}));

  // Readings older than five hours go before the count: the trend starts over.
  SetClock(2013, 3, 15, 15, 1, 0);
  // The clock now stands 301 minutes after the first series. The update time must move along, or
  // it would be too old itself and hide the trend.
  t.SetLastUpdateTime(UnitSecondsNow());
  trends.clear();
  for (float reading : {9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f}) {
    t.SetReturnTemp(reading);
    trends.push_back(t.Trend());
  }
  // 14 - 9 = 5. Had the old readings stayed, the 9 would have been compared with the 2 and given 7
  // at once.
  EXPECT_EQ(trends, (std::vector<float>{0, 0, 0, 0, 0, 5}));
}

TEST_F(Trailers, TheTrendIsShownForFiveHoursAfterTheLastReport) {
  Trailer t;
  for (float reading : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) t.SetReturnTemp(reading);
  t.SetLastUpdateTime(UnitSecondsNow(299));
  EXPECT_EQ(t.Trend(), 5.0f);
  // The limit is exclusive: at 299 minutes the trend still shows, at exactly 300 it is 0. It is
  // hidden, not lost, as the value returns once the update time is current again.
  t.SetLastUpdateTime(UnitSecondsNow(300));
  EXPECT_EQ(t.Trend(), 0.0f);
  t.SetLastUpdateTime(UnitSecondsNow());
  t.ClearTrends();  // the history goes, the trend stays
  EXPECT_EQ(t.Trend(), 5.0f);
  // With the history cleared this is a first reading again, so the trend falls to 0.
  t.SetReturnTemp(6.0f);
  EXPECT_EQ(t.Trend(), 0.0f);
}

TEST_F(Trailers, TheBandIsTestedInSinglePrecision) {
  // below and above are distances from the setpoint of -20. With 2 and 3 the limits are -22 and
  // -17, and both lie outside the band. If one is unknown, that side is open, so 50 passes without
  // an upper limit. If both are unknown, a narrow band applies that holds -20.2 but not -20.3.
  // Rounding decides such edge cases.
  const struct {
    float below, above, returnTemp;
    bool inBand;
  } cases[] = {
      {kNone, kNone, -20.2f, true},  {kNone, kNone, -20.3f, false}, {kNone, kNone, -19.8f, true},
      {kNone, kNone, -19.7f, false}, {2.0f, 3.0f, -22.0f, false},   {2.0f, 3.0f, -21.9f, true},
      {2.0f, 3.0f, -17.1f, true},    {2.0f, 3.0f, -17.0f, false},   {2.0f, kNone, -21.9f, true},
      {2.0f, kNone, -22.0f, false},  {2.0f, kNone, 50.0f, true},    {kNone, 3.0f, -17.1f, true},
      {kNone, 3.0f, -17.0f, false},  {kNone, 3.0f, -90.0f, true},
  };
  for (const auto& c : cases) {
    Trailer t;
    t.SetSetpointTemp(-20.0f);
    t.SetMinTemp(c.below);
    t.SetMaxTemp(c.above);
    t.SetReturnTemp(c.returnTemp);
    EXPECT_EQ(t.InBandwidth(), c.inBand) << c.below << " " << c.above << " " << c.returnTemp;
  }
}

TEST_F(Trailers, KindsStatesAndIdentifiers) {
  Trailer t;
  const struct {
    int32_t type, mode;
    bool reefer, setpointAvailable;
  } kinds[] = {{4, 0x20, true, false}, {4, 0x10, true, true}, {3, 0, true, false},
               {0, 0, false, false},   {5, 0, true, false},   {6, 0, false, false}};
  // One trailer serves all rows, so the answers have to follow the latest type and mode. Being a
  // reefer is not enough for a setpoint: type 4 has one in mode 0x10 but not in 0x20.
  for (const auto& k : kinds) {
    t.SetType(MMI::TRAILER_TYPE(k.type));
    t.SetMode(k.mode);
    EXPECT_EQ(t.IsReefer(), k.reefer) << k.type;
    EXPECT_EQ(t.IsSetpointTempAvailable(), k.setpointAvailable) << k.type << "/" << k.mode;
  }
  for (int status = 0; status <= 5; ++status) {
    t.SetStatus(MMI::TRAILER_STATUS(status));
    EXPECT_EQ(t.IsConnected(), status == 3 || status == 4) << status;
  }
  const struct {
    const wchar_t* id;
    uint32_t number;
  } ids[] = {{L"123", 123}, {L"123abc", 123}, {L"abc", 0}, {L"", 0}};
  // The number is read from the leading digits, so "123abc" gives 123, and an ID that starts with
  // a letter gives 0.
  for (const auto& i : ids) {
    t.SetID(i.id);
    EXPECT_EQ(t.GetIDAsUint(), i.number);
  }
}

TEST_F(Trailers, DoorEventsOpenAndCloseTheDoor) {
  Trailer t;
  t.AddEvent(Event(18));
  EXPECT_TRUE(t.GetDoor());
  // Code 18 opened the door and 20 leaves it open; 19 then closes it. Door and GetDoor answer the
  // same state.
  t.AddEvent(Event(20));
  EXPECT_TRUE(t.Door());
  t.AddEvent(Event(19));
  EXPECT_FALSE(t.GetDoor());
  EXPECT_EQ(t.GetEvents().size(), 3u);

  // A copy owns copies of the events; clearing one leaves the other.
  Trailer copy(t);
  // The original is cleared before the copy is read: with shared pointers the copy's events would
  // be gone by now.
  t.ClearEvents();
  EXPECT_TRUE(t.GetEvents().empty());
  ASSERT_EQ(copy.GetEvents().size(), 3u);
  EXPECT_EQ(copy.GetEvents()[1].code, 20);

  copy.SetID(L"7");
  copy.SetReturnTemp(4.0f);
  copy.Clear();
  EXPECT_EQ(copy.GetID(), L"");
  EXPECT_EQ(copy.GetType(), MMI::TRAILER_TYPE_NONE);
  // Unlike setting an unknown temperature, Clear also drops the value: the 4.0 is gone and not
  // merely flagged invalid.
  EXPECT_EQ(copy.GetReturnTemp(), kNone);
  EXPECT_FALSE(copy.IsReturnTempValid());
  EXPECT_TRUE(copy.GetEvents().empty());
}

TEST_F(Trailers, AnEventReadsAsLocalTimeTextAndTemperature) {
  MMI::Model* model = MMI::Model::getInstance();
  TrailerEvent e;
  e.time = model->getTicks(0, 30, 22, 12, 12, 2012);
  e.text = L"Door open";
  e.temperature = -18.5f;
  EXPECT_EQ(e.ToString(), L"12-12 22:30\tDoor open\t-18,5\u00B0C");

  MMI::SettingsList edited(true);
  edited.setTemperature(MMI::UTEMPERATURE_FAHRENHEIT);
  edited.setTZ(60);
  // ToString uses the settings in force when it is called, so the same event now reads
  // differently: 60 minutes turn 22:30 into 23:30, and -18.5 x 1.8 + 32 gives -1.3.
  model->saveSettings(&edited);
  EXPECT_EQ(e.ToString(), L"12-12 23:30\tDoor open\t-1,3\u00B0F");

  e.temperature = kNone;
  // An unknown temperature drops the number and its unit but keeps the tab before them, so the
  // text still has three columns.
  EXPECT_EQ(e.ToString(), L"12-12 23:30\tDoor open\t");
}

}  // namespace
}  // namespace panelcoretest
