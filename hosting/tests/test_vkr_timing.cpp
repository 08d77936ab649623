// The driver-attention module's timing thread on the layer's manual clock:
// stepping from K15 ON to K15 OFF, publications, the CSV log requests,
// the end of the thread; and the logged-driver file of driver logins. One
// test runs on real time.
#include "vkr_fixture.h"

#include "vkr_driver_id.h"

#include <tqv/record_files.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace hostingtest {
namespace {

constexpr wchar_t kK15OnForwarded[] =
    L"(VKR Library Module) INFO - K15 ON notification has been forwarded to the VKR Timing thread.\r\n";
constexpr wchar_t kK15OnDetected[] = L"(VKR Library Module) INFO - K15 ON event detected...\r\n";

size_t Count(const std::wstring& text) {
  size_t count = 0;
  for (const std::wstring& line : DebugLines()) count += line == text ? 1 : 0;
  return count;
}

TEST_F(VkrHost, TheLibraryStepsEvery40msFromK15OnToK15Off) {
  SetRegistryValue(L"VKRCsvEnabled", 1);
  ConfigureAndStart(false);
  StartMission(12);  // hands the CSV switch to the module
  Advance(5000);
  EXPECT_EQ(Module()->StepsForTesting(), 0u);
  EXPECT_EQ(Module()->ResetsForTesting(), 0u);

  hu::DebugCapture::Clear();
  Message(TM_INT_VKR_K15ON);
  Advance(0);
  EXPECT_EQ(Count(kK15OnForwarded), 1u);
  EXPECT_EQ(Count(kK15OnDetected), 1u);
  EXPECT_EQ(Module()->ResetsForTesting(), 1u);
  Advance(10000);
  EXPECT_EQ(Module()->StepsForTesting(), 250u);
  // The first step asked for the CSV log with the mission identifier.
  ASSERT_EQ(FxRecorder::CountOf(FX_PRINTOUT_VKR_STEP), 1u);

  Message(TM_INT_VKR_K15OFF);
  Advance(10000);
  EXPECT_EQ(Module()->StepsForTesting(), 250u);

  // An end of mission while K15 is off publishes once and steps nothing.
  const DWORD publications = Module()->PublicationsForTesting();
  Module()->NotifyEndOfMission();
  Advance(10000);
  EXPECT_EQ(Module()->PublicationsForTesting(), publications + 1);
  EXPECT_EQ(Module()->StepsForTesting(), 250u);

  hu::DebugCapture::Clear();
  EXPECT_EQ(Message(TM_INT_STOPMODULE), TM_SUCCESS);
  EXPECT_EQ(FxRecorder::CountOf(FX_PRINTOUT_VKR_STOP), 1u);
  EXPECT_EQ(Count(L"(VKR Library Module) - This is the VKR Sampler Thread properly closed now...\r\n"), 1u);
}

// Publications come at step counts 0, 50, 100 ... of a counter that never
// restarts, whatever K15 does between.
TEST_F(VkrHost, OutputsArePublishedEveryFiftiethStepCountedFromModuleStart) {
  ConfigureAndStart(true);
  const DWORD atStart = Module()->PublicationsForTesting();
  Advance(40);  // step 0
  EXPECT_EQ(Module()->PublicationsForTesting(), atStart + 1);
  Advance(49 * 40);  // steps 1 to 49
  EXPECT_EQ(Module()->PublicationsForTesting(), atStart + 1);
  Advance(40);  // step 50
  EXPECT_EQ(Module()->PublicationsForTesting(), atStart + 2);
  Advance(9 * 40);  // steps 51 to 59
  Message(TM_INT_VKR_K15OFF);
  Advance(1000);
  Message(TM_INT_VKR_K15ON);
  Advance(0);
  Advance(40 * 40);  // steps 60 to 99
  EXPECT_EQ(Module()->StepsForTesting(), 100u);
  EXPECT_EQ(Module()->PublicationsForTesting(), atStart + 2);
  Advance(40);  // step 100
  EXPECT_EQ(Module()->PublicationsForTesting(), atStart + 3);
  EXPECT_EQ(Module()->ResetsForTesting(), 2u);
}

TEST_F(VkrHost, WithoutCsvSwitchNoLogIsAskedFor) {
  ConfigureAndStart(true);
  Advance(400);
  EXPECT_EQ(Module()->StepsForTesting(), 10u);
  Message(TM_INT_STOPMODULE);
  EXPECT_EQ(FxRecorder::CountOf(FX_PRINTOUT_VKR_STEP), 0u);
  EXPECT_EQ(FxRecorder::CountOf(FX_PRINTOUT_VKR_STOP), 0u);
}

// The running threads step the lists a new configuration replaces: they end
// first, and the module runs again at its next start.
TEST_F(VkrHost, AConfigurationThatComesAgainEndsTheThreadsFirst) {
  ConfigureAndStart(true);
  Advance(400);
  hu::DebugCapture::Clear();
  ASSERT_EQ(Message(TM_INT_CONFIGUREMODULE), TM_SUCCESS);
  EXPECT_EQ(Count(L"(VKR Library Module) - This is the VKR Sampler Thread properly closed now...\r\n"), 1u);
  const DWORD steps = Module()->StepsForTesting();
  Advance(400);
  EXPECT_EQ(Module()->StepsForTesting(), steps);
  ASSERT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
  Message(TM_INT_VKR_K15ON);
  Advance(400);
  EXPECT_EQ(Module()->StepsForTesting(), steps + 10);
}

// ---- the logged-driver file -----------------------------------------------------------------------

constexpr wchar_t kLoginReset[] =
    L"(VKR Library Module) INFO - Driver login detected, and the analysis suggests to force the VKR Reset. "
    L"Notification has been forwarded to the VKR Timing thread.\r\n";
constexpr wchar_t kUnchanged[] =
    L"(VKR_DriverID) INFO - Pre-requisites for DriverID Logging missing, or the Driver ID did not changed.\r\n";
constexpr wchar_t kUpdated[] = L"(VKR_DriverID) INFO - Driver ID information properly updated.\r\n";

// Function 123 as the CAN model answers it for a card holding `id`.
void CardHolds(const std::string& id, DWORD answer = TM_SUCCESS, DWORD complete = 1) {
  FxRecorder::Script(FX_CAN_CHECK_MISSARC_COND, [id, answer, complete](void* p) {
    auto* conditions = static_cast<MissArcConditions*>(p);
    conditions->k15Status = 1;
    conditions->driverCardStatus = 1;
    std::memcpy(conditions->driverId, id.data(), id.size());
    conditions->driverIdLength = static_cast<DWORD>(id.size());
    conditions->valid = complete;
    return answer;
  });
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Utf16(const char* text) {
  std::string bytes;
  for (const char* c = text; *c != 0; ++c) bytes += std::string{*c, '\0'};
  return bytes + std::string(2, '\0');
}

TEST_F(VkrHost, OnlyAChangeOfDriverWithinOneIgnitionCycleResetsTheLibrary) {
  ConfigureAndStart(true);
  const std::filesystem::path file = set_.Root() / "tmp/MissionArchive/VKRLoggedDriverID.bin";

  // The first login of the cycle only writes the file.
  CardHolds("DRV0001");
  Message(TM_INT_VKR_DRIVERLOGIN);
  Advance(0);
  const std::string bytes = FileBytes(file);
  ASSERT_EQ(bytes.size(), 296u);
  EXPECT_EQ(bytes.substr(0, 62), Utf16("_.-^-._DRIVER_ID_HEADER_.-^-._"));
  EXPECT_EQ(bytes.substr(62, 8), std::string("DRV0001\0", 8));
  EXPECT_EQ(bytes.substr(224, 4), std::string("\x07\0\0\0", 4));
  EXPECT_EQ(bytes.substr(228, 62), Utf16("_.-^-._DRIVER_ID_FOOTER_.-^-._"));
  uint32_t crc = 0;
  std::memcpy(&crc, bytes.data() + 292, 4);
  EXPECT_EQ(crc, Crc32Compute(bytes.data(), 292));
  EXPECT_EQ(Module()->ResetsForTesting(), 1u);

  // The same driver again: nothing written, no reset.
  hu::DebugCapture::Clear();
  Message(TM_INT_VKR_DRIVERLOGIN);
  Advance(0);
  EXPECT_EQ(Count(kUnchanged), 1u);
  EXPECT_EQ(Count(kUpdated), 0u);
  EXPECT_EQ(Module()->ResetsForTesting(), 1u);

  // One character more is another driver: rewritten, reset on the timing thread.
  hu::DebugCapture::Clear();
  CardHolds("DRV0001X");
  Message(TM_INT_VKR_DRIVERLOGIN);
  Advance(0);
  EXPECT_EQ(Count(kLoginReset), 1u);
  EXPECT_EQ(Count(L"(VKR Library Module) INFO - A driver login occurred and calling the VKR Reset is required...\r\n"),
            1u);
  EXPECT_EQ(Module()->ResetsForTesting(), 2u);
  EXPECT_EQ(FileBytes(file).substr(62, 9), std::string("DRV0001X\0", 9));
  // The 40 ms period restarts after the reset.
  const DWORD steps = Module()->StepsForTesting();
  Advance(400);
  EXPECT_EQ(Module()->StepsForTesting(), steps + 10);

  // A damaged record counts as missing: rewritten whole, no reset. A valid
  // record with bytes behind it is not a record either.
  const std::string good = FileBytes(file);
  std::string flipped = good;
  flipped[293] ^= 0x01;
  for (const std::string& damaged : {flipped, good + std::string(46, 'x')}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    hu::DebugCapture::Clear();
    Message(TM_INT_VKR_DRIVERLOGIN);
    Advance(0);
    EXPECT_EQ(Count(kUpdated), 1u) << damaged.size();
    EXPECT_EQ(Count(kLoginReset), 0u) << damaged.size();
    EXPECT_EQ(Module()->ResetsForTesting(), 2u) << damaged.size();
    EXPECT_EQ(FileBytes(file), good) << damaged.size();
  }

  // The next K15 ON deletes it.
  hu::DebugCapture::Clear();
  Message(TM_INT_VKR_K15ON);
  Advance(0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Count(L"(VKR Library Module) INFO - Driver ID information successfully deleted.\r\n"), 1u);
}

// The ignition goes off and on while the timing thread is busy with a step,
// and the same driver logs in before that thread has seen the K15 ON: the
// file of the last cycle goes at the login, and the login's own file stays.
TEST_F(VkrHost, ALoginBeforeTheTimingThreadSeesK15OnKeepsItsFile) {
  SetRegistryValue(L"VKRCsvEnabled", 1);
  ConfigureAndStart(false);
  StartMission(12);  // the first step asks for the CSV log: the thread is held there
  Message(TM_INT_VKR_K15ON);
  Advance(0);
  CardHolds("DRV0001");
  Message(TM_INT_VKR_DRIVERLOGIN);
  Advance(0);
  const std::filesystem::path file = set_.Root() / "tmp/MissionArchive/VKRLoggedDriverID.bin";
  ASSERT_TRUE(std::filesystem::exists(file));

  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FxRecorder::Script(FX_PRINTOUT_VKR_STEP, [release](void*) {
    (void)WaitForSingleObject(release, INFINITE);
    return static_cast<DWORD>(TM_SUCCESS);
  });
  Advance(40);
  ASSERT_EQ(FxRecorder::CountOf(FX_PRINTOUT_VKR_STEP), 1u);

  hu::DebugCapture::Clear();
  Message(TM_INT_VKR_K15OFF);
  Message(TM_INT_VKR_K15ON);
  Message(TM_INT_VKR_DRIVERLOGIN);
  (void)SetEvent(release);
  Advance(0);
  EXPECT_EQ(Count(kUpdated), 1u);
  EXPECT_EQ(Count(L"(VKR Library Module) INFO - Driver ID information successfully deleted.\r\n"), 1u);
  EXPECT_EQ(FileBytes(file).substr(62, 8), std::string("DRV0001\0", 8));
  CloseHandle(release);
}

TEST_F(VkrHost, ALoginWithoutACompleteIdentificationDoesNothing) {
  ConfigureAndStart(true);
  const struct {
    const char* name;
    DWORD answer;
    DWORD complete;
  } rows[] = {{"Refused", TM_ERR_GENERIC_ERROR, 1}, {"Incomplete", TM_SUCCESS, 0}};
  for (const auto& row : rows) {
    CardHolds("DRV0001", row.answer, row.complete);
    hu::DebugCapture::Clear();
    Message(TM_INT_VKR_DRIVERLOGIN);
    Advance(0);
    EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"(VKR Library Module) INFO - Checking for the Driver ID...\r\n"})
        << row.name;
    EXPECT_FALSE(std::filesystem::exists(set_.Root() / "tmp/MissionArchive/VKRLoggedDriverID.bin")) << row.name;
  }
}

TEST(LoggedDriver, AnIdentificationLongerThan160BytesIsIgnored) {
  hu::TempDeviceRoot root;
  hu::DebugCapture::Start();
  const std::string id(161, 'D');
  BOOL missing = 7;
  BOOL changed = 7;
  (void)VKRDriverID_SetLoggedInInfo(id.c_str(), 161, &missing, &changed);
  EXPECT_EQ(missing, 7);
  EXPECT_EQ(changed, 7);
  EXPECT_FALSE(std::filesystem::exists(root / "tmp/MissionArchive"));
  EXPECT_TRUE(hu::DebugCapture::Lines().empty());

  // 160 bytes are taken whole.
  EXPECT_TRUE(VKRDriverID_SetLoggedInInfo(id.c_str(), 160, &missing, &changed));
  EXPECT_EQ(missing, TRUE);
  LoggedDriverRecord record;
  const std::string bytes = FileBytes(root / "tmp/MissionArchive/VKRLoggedDriverID.bin");
  ASSERT_TRUE(DecodeDriverIdRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &record));
  EXPECT_EQ(record.driverId, id.substr(0, 160));
  EXPECT_EQ(record.length, 160u);
}

// ---- real time --------------------------------------------------------------------------------------

class VkrRealTime : public ::testing::Test {
 protected:
  ShippedSet set_;
};

TEST_F(VkrRealTime, TwoHundredFiftyStepsInTenSeconds) {
  hu::DebugCapture::Start();
  CVKRPresenter presenter;
  presenter.Init(nullptr);
  presenter.SetCallback(FxRecorder::Callback);
  set_.ServeVkr();
  ASSERT_EQ(presenter.Configure(), TM_SUCCESS);
  ASSERT_EQ(presenter.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  presenter.HandleMessage(TM_INT_VKR_K15ON, 0);
  Sleep(10000);
  presenter.HandleMessage(TM_INT_VKR_K15OFF, 0);
  // The schedule itself is checked on the manual clock above; here the real
  // clock drives it. It cannot run ahead of its 40 ms schedule, but on a
  // loaded machine it may fall some steps behind, so the lower bound only
  // tells a working real-time schedule from a wrong period.
  const DWORD steps = presenter.Module()->StepsForTesting();
  EXPECT_GE(steps, 125u);
  EXPECT_LE(steps, 255u);
  presenter.HandleMessage(TM_INT_STOPMODULE, 0);
}

}  // namespace
}  // namespace hostingtest
