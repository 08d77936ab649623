// The driving-style library's sources linked in as a static core, for
// white-box tests: its exports for the drive scripts, and the model put back
// as loading leaves it (the core is shared by all tests of a process).
#pragma once

#include <TQV_Pelmaris_DLL.h>

#include "drive_script.h"
#include "tqv_initial_data.h"
#include "tqv_library.h"
#include "tqv_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tqv::whitebox {

inline drive::Exports Linked() {
  return TqvLinkedEntryPoints();
}

// Not initialised, initial parameters and maps, empty input latch, no hooks.
inline void ResetToLoadState() {
  TQV_DeInitialize();
  Model& m = TheModel();
  m.params = InitialParameters();
  m.input = InputLatch{};
  TheLibrary().tripResetMarker = 0.0;
  g_missionPublishHook = nullptr;
  g_blockOutputHook = nullptr;
}

// A drive script over the linked core, started at the first Run.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetToLoadState();
    started_ = false;
  }
  void TearDown() override { g_blockOutputHook = nullptr; }

  // Parameters, tau parameters, maps, TQV_Initialize and the warm-up calls.
  void Start() {
    ASSERT_TRUE(script.Start()) << script.error();
    started_ = true;
  }
  void Run(int last, const drive::Change& change = nullptr) {
    if (!started_) {
      ASSERT_NO_FATAL_FAILURE(Start());
    }
    ASSERT_TRUE(script.RunTo(last, change)) << script.error();
  }
  // Runs to `last`, reading a value of the model after every step.
  std::vector<float> Trace(int last, const drive::Change& change,
                           const std::function<float(const Model&)>& read) {
    std::vector<float> values(size_t(last) + 1, std::numeric_limits<float>::quiet_NaN());
    for (int k = script.lastStep() + 1; k <= last; ++k) {
      Run(k, change);
      values[size_t(k)] = read(TheModel());
    }
    return values;
  }

  drive::DriveScript script{Linked()};

 private:
  bool started_ = false;
};

// A drive script on the test engine map M1; Restart() begins a fresh
// drive for the next case of a table.
class MapM1DriveTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    script.pqm = drive::TestMapM1();
  }
  void Restart() {
    SetUp();
    script = drive::DriveScript(Linked());
    script.pqm = drive::TestMapM1();
  }
};

// White-box values agree within 1e-5 of the expected value.
inline void ExpectNearRelative(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-5) << what;
}

}  // namespace tqv::whitebox
