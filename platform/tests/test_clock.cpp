#include <platform/win32.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

TEST(Clock, SystemTimeRoundTripsThroughFileTime) {
  struct Row { SYSTEMTIME st; uint64_t ft; };
  const Row rows[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0ull},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2024, 2, 4, 29, 23, 59, 59, 999}, 0ull},
  };
  for (const Row& r : rows) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&r.st, &ft));
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (r.ft) {
      EXPECT_EQ(t, r.ft);
    }
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, r.st.wYear);
    EXPECT_EQ(back.wMonth, r.st.wMonth);
    EXPECT_EQ(back.wDay, r.st.wDay);
    EXPECT_EQ(back.wDayOfWeek, r.st.wDayOfWeek);
    EXPECT_EQ(back.wHour, r.st.wHour);
    EXPECT_EQ(back.wMilliseconds, r.st.wMilliseconds);
  }
  SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft{};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(Clock, SetSystemTimeMovesOnlyTheLayerOffset) {
  hu::TempDeviceRoot root;
  const uint64_t before = hu::Clock::UtcFileTime();
  SYSTEMTIME st{2031, 7, 0, 15, 10, 20, 30, 0};
  ASSERT_TRUE(SetSystemTime(&st));
  SYSTEMTIME now{};
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2031);
  EXPECT_EQ(now.wMonth, 7);
  EXPECT_EQ(now.wDay, 15);
  EXPECT_EQ(now.wHour, 10);
  hu::Clock::SetUtcFileTime(before);
}

TEST(Clock, SleepWaitsAtLeastItsTime) {
  DWORD t0 = GetTickCount();
  Sleep(50);
  EXPECT_GE(DWORD(GetTickCount() - t0), 50u);
}
