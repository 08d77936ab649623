// Driver records and their subscribers, alone and through the model.
#include "panelcore_fixture.h"

#include <panelcore/driver_info.h>
#include <panelcore/model.h>

namespace panelcoretest {
namespace {

using MMI::DriverInfo;

// Subscribers are compared by address, so an expected list checks which recorder was called as
// well as with what.
struct Call {
  const void* who;
  int driverIndex;
  int changed;
  bool operator==(const Call&) const = default;
};

// Shared by all recorders so that the order of calls across subscribers can be checked. It
// outlives a test, so SetUp empties it.
std::vector<Call> g_calls;

class Recorder : public MMI::IDriverInfoChangedNotification {
 public:
  void driverInfoChanged(int driverIndex, int changed) override { g_calls.push_back({this, driverIndex, changed}); }
};

class DriverRecords : public PanelcoreTest {
 protected:
  void SetUp() override {
    PanelcoreTest::SetUp();
    g_calls.clear();
  }
  Recorder a, b, c;
};

TEST_F(DriverRecords, SubscribersAreCalledWithTheBitsTheyAskedFor) {
  DriverInfo driver;
  driver.driverIndex = 1;
  driver.Subscribe(&a, DriverInfo::UPDATED_ALL);
  driver.Subscribe(&b, DriverInfo::UPDATED_LOGIN);
  driver.Subscribe(&c, DriverInfo::UPDATED_ALL);
  // Subscribing a again replaces its bits but keeps its place. It still comes first below, and 0xD
  // reaches it as 0x8, where UPDATED_ALL would have passed 0xD.
  driver.Subscribe(&a, DriverInfo::Updated(DriverInfo::UPDATED_LIMITS | DriverInfo::UPDATED_COUNTERS));

  driver.Update(0x2);
  EXPECT_EQ(g_calls, (std::vector<Call>{{&a, 1, 0x2}, {&c, 1, 0x2}}));

  g_calls.clear();
  // The sum is 0xD. Each subscriber gets it masked with its own bits: a keeps 0xD & 0xA = 0x8, b
  // keeps 0x1 and c keeps it whole.
  driver.Update(0x1 | 0x8 | 0x4);
  EXPECT_EQ(g_calls, (std::vector<Call>{{&a, 1, 0x8}, {&b, 1, 0x1}, {&c, 1, 0xD}}));

  g_calls.clear();
  Recorder stranger;
  // Removing a recorder that never subscribed must leave the others in place, as the calls to a
  // and c below show.
  driver.Unsubscribe(&stranger);
  driver.Unsubscribe(&b);
  driver.Update(0xFFFF);
  EXPECT_EQ(g_calls, (std::vector<Call>{{&a, 1, 0xA}, {&c, 1, 0xFFFF}}));

  g_calls.clear();
  // Storing data under these bits calls nobody, although a and c are still subscribed; Update is
  // what notifies.
  driver.UpdateDriverData(DriverInfo::UPDATED_ALL);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(DriverRecords, TheNameShownFollowsTheLoginStatus) {
  DriverInfo driver;
  driver.pendingName = "pending";
  driver.name = "logged";
  const struct {
    int status;
    const char* expected;
  } cases[] = {{2, "logged"}, {3, "pending"}, {4, "pending"}, {5, "pending"}, {6, "logged"}, {0, "logged"}};
  for (const auto& c : cases) {
    driver.loginStatus = c.status;
    EXPECT_EQ(driver.GetNameVsStatus(), c.expected) << c.status;
  }
}

TEST_F(DriverRecords, ANewRecordStartsLikeTheUnitsEmptyRecord) {
  const DriverInfo driver;
  EXPECT_EQ(driver.seatFlag, 1);
  EXPECT_EQ(driver.selectedActivity, 1);
  EXPECT_EQ(driver.activity, 1);
  EXPECT_EQ(driver.subactivity, 0);
  EXPECT_EQ(driver.exceededCount, 0);
  EXPECT_EQ(driver.hoursValuesA[DriverInfo::kHoursValuesA - 1], 0);
  EXPECT_EQ(driver.hoursValuesB[DriverInfo::kHoursValuesB - 1], 0);
  EXPECT_STREQ(driver.reserved, "");
}

TEST_F(DriverRecords, TheModelHoldsTwoRecordsAndNotifiesTheDriverFirst) {
  MMI::Model* model = MMI::Model::getInstance();
  DriverInfo* driver = model->getDriverInfo(0);
  DriverInfo* coDriver = model->getDriverInfo(1);
  ASSERT_NE(driver, coDriver);
  // An index outside the two records answers the first one, not null.
  EXPECT_EQ(model->getDriverInfo(5), driver);
  EXPECT_EQ(driver->driverIndex, 0);
  EXPECT_EQ(coDriver->driverIndex, 1);
  EXPECT_EQ(driver->seatFlag, 1);
  EXPECT_EQ(coDriver->seatFlag, 1);

  // The co-driver is subscribed first, so the order expected below can only come from the order of
  // the records.
  coDriver->Subscribe(&a, DriverInfo::UPDATED_ALL);
  driver->Subscribe(&b, DriverInfo::UPDATED_ALL);
  model->notifyDriverInfoSubscribers(0x4);
  EXPECT_EQ(g_calls, (std::vector<Call>{{&b, 0, 0x4}, {&a, 1, 0x4}}));

  driver->exceededCount = 2;
  coDriver->exceededCount = 3;
  EXPECT_EQ(model->getTotalNumExceed(), 5);
}

}  // namespace
}  // namespace panelcoretest
