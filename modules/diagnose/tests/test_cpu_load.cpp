// The CPU load sampler on manual time, with the idle time of system.ini,
// and the free memory.
#include "cpu_load.h"

#include <platform/clock.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

void WriteIni(const hu::TempDeviceRoot& root, int idleMs) {
  std::filesystem::create_directories(root / ".sim");
  std::ofstream(root / ".sim/system.ini") << "mem_avail_kb=3072\nidle_ms=" << idleMs << "\n";
}

TEST(CpuLoad, LoadOfTwoSamples) {
  EXPECT_EQ(CpuLoadOf(500, 1000, 500, 1000), 100) << "same tick count";
  EXPECT_EQ(CpuLoadOf(500, 1000, 750, 2000), 75);
  EXPECT_EQ(CpuLoadOf(0, 1000, 1000, 2000), 0);
  EXPECT_EQ(CpuLoadOf(0, 1000, 1500, 2000), -50) << "more idle than elapsed";
}

TEST(CpuLoad, SamplerFollowsTheIdleTimeAndStops) {
  hu::TempDeviceRoot root;
  hu::ManualClock clock;
  WriteIni(root, 1000);
  EXPECT_EQ(GetFreeMemoryKb(), 3072u);
  EXPECT_EQ(GetCpuLoad(), 0) << "the first call starts the sampler";
  ASSERT_TRUE(clock.Advance(0));
  EXPECT_EQ(GetCpuLoad(), 100) << "its first sample comes at the same tick";
  WriteIni(root, 1250);
  ASSERT_TRUE(clock.Advance(1000));
  EXPECT_EQ(GetCpuLoad(), 75);
  WriteIni(root, 2250);
  ASSERT_TRUE(clock.Advance(1000));
  EXPECT_EQ(GetCpuLoad(), 0);
  StopCpuLoadSampler();  // returns once the thread has ended
  StopCpuLoadSampler();  // nothing left to stop
}

TEST(CpuLoad, WithoutItsThreadTheLoadStaysZero) {
  hu::TempDeviceRoot root;
  hu::ManualClock clock;
  WriteIni(root, 0);
  hu::FailNextCreateThread();
  EXPECT_EQ(GetCpuLoad(), 0);
  ASSERT_TRUE(clock.Advance(2000));
  EXPECT_EQ(GetCpuLoad(), 0);
  StopCpuLoadSampler();  // nothing to stop
}

}  // namespace
