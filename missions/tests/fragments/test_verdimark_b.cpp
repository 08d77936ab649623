// The Verdimark-B updater on the manual clock: the baseline file, the
// current pair from function 120, validity, reset and the device
// identifier picked up while unset.
#include "fragments_fixture.h"
#include "mission_fragment_info_module.h"

#include <tqv/record_files.h>

#include <platform/clock.h>
#include <platform/text.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using fragtest::FragmentsTest;

// The log lines are compared whole, line end included, and VerdimarkLines also fixes their order,
// so a change of wording in the module has to be repeated here.
constexpr char kCreatedLine[] = "(VRMB - MFIM) - Verdi-Mark B data file created for the first time.\r\n";
constexpr char kReplacedLine[] =
    "(VRMB - MFIM) - Verdi-Mark B data file has been replaced due to incorrect CRC value.\r\n";
constexpr char kDeserializedLine[] = "(VRMB - MFIM) - Verdi-Mark B data deserialized.\r\n";
constexpr char kValidLine[] = "(VRMB - MFIM) - Validity flag for Verdi-Mark B data has been set.\r\n";
constexpr char kResetLine[] =
    "(VRMB - MFIM) - Verdi-Mark B data file has been updated as a RESET has been requested.\r\n";
constexpr char kNoDataLine[] =
    "(VRMB - MFIM) - No valid information from CAN Layer in order to update the Verdi-Mark B data file. Cannot "
    "complete the RESET task.\r\n";

// Copied with memcpy because the bytes of a string need not be aligned for a double. The caller
// has to make sure that eight bytes exist from the offset on.
double DoubleAt(const std::string& bytes, size_t offset) {
  double value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}
uint32_t WordAt(const std::string& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// A valid "Verdimark.bin" holding a baseline pair.
void StoreBaseline(double odometry, double fuel) {
  // Both values are stored with their validity flags set. Callers create the tmp folder first.
  VerdimarkBFileRecord stored{};
  stored.odometer.Set(odometry);
  stored.odometerValid.Set(1);
  stored.fuel.Set(fuel);
  stored.fuelValid.Set(1);
  ASSERT_EQ(BinaryVerdimarkBInfoDataSerialize(&stored), RECORD_OK);
}

// The scripted function refuses until available_ is set, so a test decides in which second the
// first odometry and fuel pair appears.
class VerdimarkBTest : public FragmentsTest {
 protected:
  VerdimarkBTest() {
    callback_.Script(FX_CAN_GET_ODOMETRY_FUEL, [this](void* parameter) -> DWORD {
      ++readings_;
      if (!available_) return TM_ERR_GENERIC_ERROR;
      // The record is filled in the order odometry, its flag, fuel, its flag. On a refusal above
      // it is left untouched.
      auto* record = static_cast<CanOdometryFuelLevel*>(parameter);
      *record = {odometry_, 1, fuel_, 1};
      return TM_SUCCESS;
    });
  }
  // The script uses members declared after module_, which are destroyed before it, so a running
  // updater has to be stopped here. started_ keeps this from stopping one that never ran or that
  // the test stopped itself, which would answer with an error.
  ~VerdimarkBTest() override {
    if (started_) {
      EXPECT_EQ(module_.StopVerdimarkBInfoUpdaterThread(), TM_SUCCESS);
    }
  }
  // Starting is left to each test so that it can put a baseline file in place first. started_ is
  // set after the assertion, so a failed start is not followed by a stop.
  void Start() {
    module_.SetCallback(&fragtest::RecordingCallback::Call);
    ASSERT_EQ(module_.StartVerdimarkBInfoUpdaterThread(), TM_SUCCESS);
    started_ = true;
  }
  void Second() { ASSERT_TRUE(clock_.Advance(1000)); }
  std::string File() const { return ReadDeviceFile("tmp/Verdimark.bin"); }
  // The updater's own lines (the device identifier's come in between).
  std::vector<std::string> VerdimarkLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : DebugLines()) {
      // Searching backwards from position 0 can match at the very start alone, which makes this a
      // prefix test.
      if (line.rfind("(VRMB - MFIM)", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  hu::ManualClock clock_;
  MissionFragmentInfoModule module_;
  std::atomic<bool> available_{false};
  std::atomic<double> odometry_{1000.5};
  std::atomic<double> fuel_{200.25};
  std::atomic<int> readings_{0};
  bool started_ = false;
};

TEST_F(VerdimarkBTest, FirstPairCreatesTheFileAndMakesTheRecordValidInTheSameSecond) {
  std::filesystem::create_directories(root_ / "tmp");
  Start();
  Second();
  Second();
  VerdimarkBInfo info{};
  // The record is filled with a pattern so that the comparison with zeros proves that the call
  // clears it even when it answers that the data is not valid.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(module_.GetVerdimarkBInfo(&info), TM_ERR_VERDIMARKB_NOT_VALID);
  const VerdimarkBInfo zeros{};
  EXPECT_EQ(std::memcmp(&info, &zeros, sizeof info), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "tmp/Verdimark.bin"));

  available_ = true;
  // Earlier lines are dropped, so the list compared at the end holds what this one second wrote.
  hu::DebugCapture::Clear();
  // A single second has to do everything: take the pair as baseline, write the file and make the
  // record valid, with baseline and current equal.
  Second();
  ASSERT_EQ(module_.GetVerdimarkBInfo(&info), TM_SUCCESS);
  EXPECT_EQ(info.valid, 1u);
  EXPECT_EQ(info.baseline.odometry, 1000.5);
  EXPECT_EQ(info.current.fuelLevel, 200.25);

  const std::string file = File();
  // The layout follows from eight-byte alignment: a marker of 33 UTF-16 characters takes 66 bytes,
  // so the first double sits at 72. Its flag is at 80, the fuel at 88, its flag at 96 and the CRC
  // at 104, padded to 112.
  ASSERT_EQ(file.size(), 112u);
  EXPECT_EQ(hu::WideToUtf8(hu::FromUtf16LE(reinterpret_cast<const char16_t*>(file.data()), 33)),
            "_.-^-.__VERDIMARK_B_INFO__.-^-._");
  EXPECT_EQ(DoubleAt(file, 72), 1000.5);
  EXPECT_EQ(WordAt(file, 80), 1u);
  EXPECT_EQ(DoubleAt(file, 88), 200.25);
  EXPECT_EQ(WordAt(file, 96), 1u);
  // The CRC covers everything before it, 104 bytes including the padding between the fields.
  EXPECT_EQ(WordAt(file, 104), Crc32Compute(file.data(), 104));
  EXPECT_EQ(VerdimarkLines(), (std::vector<std::string>{kCreatedLine,
                                                    "(VRMB - MFIM) INFO - Odometry 1000.500000, Fuel 200.250000\r\n",
                                                    "(VRMB - MFIM) INFO - Fuel validity flag is 1\r\n",
                                                    "(VRMB - MFIM) INFO - Odometry validity flag is 1\r\n",
                                                    kValidLine}));
}

TEST_F(VerdimarkBTest, DamagedFileIsReplacedAndAGoodOneIsKept) {
  std::filesystem::create_directories(root_ / "tmp");
  StoreBaseline(500.0, 90.0);
  std::string damaged = File();
  // One bit of the stored CRC is flipped while the values stay intact, so nothing but the CRC
  // check can reject the file.
  damaged[104] ^= 0x01;
  // The temporary stream is closed at the end of this statement, so the damaged file is complete
  // before the updater starts.
  std::ofstream(root_ / "tmp/Verdimark.bin", std::ios::binary) << damaged;

  available_ = true;
  Start();
  Second();
  EXPECT_TRUE(Logged(kReplacedLine));
  // The new baseline is the current reading of 1000.5. The 500 from the rejected file must not
  // survive.
  EXPECT_EQ(DoubleAt(File(), 72), 1000.5);
  EXPECT_EQ(WordAt(File(), 104), Crc32Compute(File().data(), 104));
}

// The baseline comes from the file while the callback still refuses. The first reading then sets
// the current pair alone, so 500 and 1000.5 stand side by side.
TEST_F(VerdimarkBTest, StoredBaselineIsReadBeforeAnyReading) {
  std::filesystem::create_directories(root_ / "tmp");
  StoreBaseline(500.0, 90.0);
  Start();
  Second();
  EXPECT_TRUE(Logged(kDeserializedLine));
  EXPECT_TRUE(Logged("(VRMB - MFIM) INFO - Odometry 500.000000, Fuel 90.000000\r\n"));
  available_ = true;
  Second();
  VerdimarkBInfo info{};
  ASSERT_EQ(module_.GetVerdimarkBInfo(&info), TM_SUCCESS);
  EXPECT_EQ(info.baseline.odometry, 500.0);
  EXPECT_EQ(info.current.odometry, 1000.5);
}

TEST_F(VerdimarkBTest, ResetMovesTheBaselineToTheCurrentPairOnlyWhenThereIsOne) {
  std::filesystem::create_directories(root_ / "tmp");
  EXPECT_EQ(module_.ResetVerdimarkBInfo(), TM_ERR_VERDIMARKB_NOT_RUNNING);  // before start
  Start();
  // The request is accepted even though no pair is known yet. The updater carries it out
  // afterwards, and its failure shows in the log alone.
  ASSERT_EQ(module_.ResetVerdimarkBInfo(), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_TRUE(Logged(kNoDataLine));

  // The first pair, 1000.5 and 200.25, becomes the baseline. The second, 1100 and 180, changes the
  // current values, so the reset has a difference to close.
  available_ = true;
  Second();
  odometry_ = 1100.0;
  fuel_ = 180.0;
  Second();
  hu::DebugCapture::Clear();
  ASSERT_EQ(module_.ResetVerdimarkBInfo(), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));
  // The validity line is missing from this list on purpose: the record was valid before the reset
  // and is not announced again.
  EXPECT_EQ(VerdimarkLines(), (std::vector<std::string>{kResetLine,
                                                    "(VRMB - MFIM) INFO - Odometry 1100.000000, Fuel 180.000000\r\n",
                                                    "(VRMB - MFIM) INFO - Fuel validity flag is 1\r\n",
                                                    "(VRMB - MFIM) INFO - Odometry validity flag is 1\r\n"}));
  EXPECT_EQ(DoubleAt(File(), 72), 1100.0);
  VerdimarkBInfo info{};
  ASSERT_EQ(module_.GetVerdimarkBInfo(&info), TM_SUCCESS);
  EXPECT_EQ(info.baseline.fuelLevel, 180.0);

  EXPECT_EQ(module_.StopVerdimarkBInfoUpdaterThread(), TM_SUCCESS);
  // The test has stopped the updater itself, so the destructor must not do it a second time.
  started_ = false;
  EXPECT_EQ(module_.ResetVerdimarkBInfo(), TM_ERR_VERDIMARKB_NOT_RUNNING);
  EXPECT_EQ(module_.StopVerdimarkBInfoUpdaterThread(), TM_ERR_VERDIMARKB_NOT_STARTED);
  EXPECT_EQ(module_.GetVerdimarkBInfo(nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST_F(VerdimarkBTest, UpdaterPicksUpABlockStoredAfterStart) {
  FragmentInfoRecord record{};
  // The call succeeds although no identifier is known yet; the caller has to look at deviceValid.
  ASSERT_EQ(module_.GetDeviceIdentifier(&record), TM_SUCCESS);
  ASSERT_EQ(record.deviceValid, 0u);
  Start();
  Second();
  StoreEolBlock("ZZZDEMTRK00000042", "");
  hu::DebugCapture::Clear();
  Second();
  EXPECT_TRUE(Logged("(MFIM) - VIN has now been set as Device Identifier for TQV Application.\r\n"));
  EXPECT_TRUE(module_.IsDeviceIdentifierKnown());
  // One more second passes with the identifier known. The count of calls below must not grow
  // because of it.
  Second();
  EXPECT_EQ(DpsCalls().size(), 4u);  // creation, 76, two seconds; none once known
}

// The refused start must leave the running updater alone: the destructor still expects its stop to
// succeed.
TEST_F(VerdimarkBTest, SecondStartIsRefused) {
  Start();
  EXPECT_EQ(module_.StartVerdimarkBInfoUpdaterThread(), TM_ERR_VERDIMARKB_STARTED);
}

}  // namespace
