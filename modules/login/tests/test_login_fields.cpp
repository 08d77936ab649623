// The unit's login payloads: fields to the first zero, empty ones dropped,
// and the driver record read from them.
#include "src/login_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<std::string> Split(const std::string& payload) {
  std::vector<std::string> fields;
  SplitPayloadFields(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<int>(payload.size()), fields);
  return fields;
}

TEST(LoginFields, RecordsReadAsTheUnitWritesThem) {
  struct Case {
    std::string payload;
    bool parsed;
    int number, status, id;
    const char *loginName, *driverName;
  } cases[] = {
      {"1,6", true, 1, 6, 0, "", ""},
      {"2,6,0,JONES", true, 2, 6, 0, "JONES", "JONES"},
      {"2,6,0,JONES,John Jones", true, 2, 6, 0, "JONES", "John Jones"},
      // The empty field is dropped: JONES becomes the driver id (no number: 0).
      {"1,6,,JONES", true, 1, 6, 0, "", ""},
      {std::string("2,6,17\0,X", 8), true, 2, 6, 17, "", ""},
      {"1,9999999999,x", true, 1, INT32_MAX, 0, "", ""},
      {"1", false, 0, 0, 0, "", ""},
      {",,,", false, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    LoginRecord record;
    ASSERT_EQ(ParseLoginRecord(Split(c.payload), record), c.parsed) << c.payload;
    if (!c.parsed) continue;
    EXPECT_EQ(record.driverNumber, c.number) << c.payload;
    EXPECT_EQ(record.status, c.status) << c.payload;
    EXPECT_EQ(record.driverId, c.id) << c.payload;
    EXPECT_EQ(record.loginName, c.loginName) << c.payload;
    EXPECT_EQ(record.driverName, c.driverName) << c.payload;
  }
  EXPECT_EQ(Split("1,6,,JONES").size(), 3u);
  std::vector<std::string> none{"old"};
  EXPECT_EQ(SplitPayloadFields(nullptr, 4, none), 0);
  EXPECT_TRUE(none.empty());
}

}  // namespace
