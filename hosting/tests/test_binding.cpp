// The driving-style library binding against the linked library under a
// temporary device root: the saved-state file across runs, damaged files,
// the dumps the registry switches on, and the one binding lock.
#include "hosting_fixture.h"
#include "tqv_dll_handler.h"
#include "tqv_presenter.h"

#include <platform/registry.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace hostingtest {
namespace {

// Debug lines are compared whole, prefix and line end included, so any change to the binding's
// wording must be made here as well.
const std::wstring kReadSucceeded = std::wstring(kBindingPrefix) + L"INFO - ReadStateBuffFromFile succeeded...\r\n";
const std::wstring kInvalidSize = std::wstring(kBindingPrefix) +
                                  L"ERROR - GetLenPayloadStateBuff returned an invalid payload status buffer size...\r\n";
const std::wstring kPayloadFailed = std::wstring(kBindingPrefix) + L"ERROR - GetPayload failed...\r\n";

// A binding set up with the lists of the shipped set, as the module sets it up.
class BindingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::DebugCapture::Start();
    // Frees the settings when SetUp returns, so the tests run after they are gone.
    OwnedSettings owned{set_.Settings()};
    ASSERT_TRUE(model_.Configure(false, false, owned.settings));
    binding_ = model_.BindingForTesting();
    ASSERT_NE(binding_, nullptr);
    // Drops the lines of the configuration, so each test sees only those it causes.
    hu::DebugCapture::Clear();
  }
  // The linked library is shared by the whole process, so it is de-initialized here before the
  // next test sets it up.
  void TearDown() override { TQV_DeInitialize(); }

  std::filesystem::path StateFile() const { return set_.Root() / "tmp/TQVStateBuff.dat"; }
  // A missing file reads as an empty string.
  std::string ReadState() const {
    std::ifstream in(StateFile(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void WriteState(const std::string& bytes) const {
    std::ofstream(StateFile(), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Declared first and so destroyed last: the device root outlives the model that works in it.
  ShippedSet set_;
  TQVModel model_;
  // Obtained from `model_` and not freed here.
  TQV_DLLHandler* binding_ = nullptr;
};

TEST_F(BindingRun, TheEndOfARunSavesTheStateAndTheNextStartRestoresIt) {
  EXPECT_FALSE(binding_->InitializeRun());  // no file yet: no restore, no line
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{});

  EXPECT_TRUE(binding_->EndRun());
  const std::string state = ReadState();
  ASSERT_EQ(state.size(), 204848u);
  // The length 16 is given because the bytes contain zeros; a plain literal would end after 7.
  // Bytes 30 20 03 00 at offset 4 are the length word, low byte first: 0x00032030 = 204848, the
  // size of the whole file.
  EXPECT_EQ(state.substr(0, 16), std::string("\xCB\xFE\xEF\xBC\x30\x20\x03\x00\x01\x10\x00\x00\x02\x00\x00\x00", 16));
  EXPECT_EQ(state.substr(state.size() - 4), "\xFC\xEB\xBE\xCF");
  // No file with this suffix may be left beside the state file after a save.
  EXPECT_FALSE(std::filesystem::exists(StateFile().string() + ".~new"));

  hu::DebugCapture::Clear();
  EXPECT_TRUE(binding_->InitializeRun());  // the library took the state back
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{kReadSucceeded});
}

TEST_F(BindingRun, ALongerOldFileIsReplacedByExactlyTheNewFrame) {
  // Longer than a frame on purpose: writing 204848 bytes over 300000 without cutting the file
  // would leave the old tail behind.
  WriteState(std::string(300000, 'x'));
  EXPECT_TRUE(binding_->EndRun());
  EXPECT_EQ(ReadState().size(), 204848u);
}

// A state that cannot be saved leaves the file as it was and says why.
TEST_F(BindingRun, AStateThatCannotBeSavedIsNamedWithItsError) {
  std::filesystem::remove_all(set_.Root() / "tmp");
  // A plain file now stands where the folder should be, so no path below it can be opened.
  std::ofstream(set_.Root() / "tmp") << "not a folder";
  // The run still ends successfully; only the debug line tells that nothing was saved. Error 3 is
  // ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(binding_->EndRun());
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{std::wstring(kBindingPrefix) +
                                                    L"ERROR - The saved state could not be written to "
                                                    L"\\tmp\\TQVStateBuff.dat (error 3).\r\n"});
}

// `damage` receives a valid frame and returns the bytes to store; `lines` is the exact output of
// the start that follows. `name` becomes part of the test name, so gtest wants it unique and made
// of letters, digits or underscores.
struct DamagedFile {
  const char* name;
  std::function<std::string(std::string valid)> damage;
  std::vector<std::wstring> lines;
};

class DamagedStateFile : public BindingRun, public ::testing::WithParamInterface<DamagedFile> {};

// Writes the word low byte first, as the file stores it: 19 becomes 13 00 00 00. The string must
// hold at least offset + 4 bytes.
void PutWord(std::string& bytes, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(word >> (8 * i));
}

TEST_P(DamagedStateFile, StartsTheRunWithoutRestore) {
  (void)binding_->InitializeRun();
  // Ending a run first gives a genuine frame, so each row differs from a valid file only by its
  // own damage.
  ASSERT_TRUE(binding_->EndRun());
  WriteState(GetParam().damage(ReadState()));
  hu::DebugCapture::Clear();
  EXPECT_FALSE(binding_->InitializeRun());
  EXPECT_EQ(DebugLines(), GetParam().lines);
}

// The expected lines show how far each file gets. Damage to the length word is refused before a
// read is reported, while a wrong version or trailer is found only after a successful read. The
// last row is one byte short, 204847 against an announced 204848, and is passed over without a
// line.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedStateFile,
    ::testing::Values(
        DamagedFile{"NineteenBytesAnnouncingNineteen",
                    [](std::string valid) {
                      std::string bytes = valid.substr(0, 19);
                      // Makes the length word agree with the cut file, so the refusal is about the
                      // payload size and not about a mismatch with the file.
                      PutWord(bytes, 4, 19);
                      return bytes;
                    },
                    {kInvalidSize}},
        // Run under the address sanitizer, an allocation of that size would fail the test.
        DamagedFile{"LengthBeyondAnyFrame",
                    [](std::string valid) {
                      PutWord(valid, 4, 0xFFFFFFF0u);
                      return valid;
                    },
                    {kPayloadFailed}},
        DamagedFile{"AnotherLibraryVersion",
                    [](std::string valid) {
                      // A valid frame holds 2 at offset 12. The length is untouched, so the read
                      // succeeds and the payload is then refused.
                      PutWord(valid, 12, 3);
                      return valid;
                    },
                    {kReadSucceeded, kPayloadFailed}},
        DamagedFile{"TrailerChanged",
                    [](std::string valid) {
                      // Changes only the last byte, CF to 00, and leaves the length right.
                      valid.back() = 0;
                      return valid;
                    },
                    {kReadSucceeded, kPayloadFailed}},
        DamagedFile{"ShorterThanItsLengthWord", [](std::string valid) { return valid.substr(0, valid.size() - 1); },
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- dumps -----------------------------------------------------------------------------------------

struct DumpCase {
  // One row of the dump table: `registry` prepares the key, and the two flags say which dump must
  // then appear.
  const char* name;
  std::function<void()> registry;
  std::vector<std::wstring> configureLines;  // of the presenter
  bool parameterDump;
  bool endMissionDump;
};

class Dumps : public ::testing::TestWithParam<DumpCase> {
 protected:
  void SetUp() override { hu::DebugCapture::Start(); }
  void TearDown() override { TQV_DeInitialize(); }
};

// One line for each of the 6 parameters, between a heading and a closing row of 62 signs.
std::vector<std::wstring> ParameterDump() {
  return {L"####################  (TEST_SetParameters)  ####################\r\n",
          L"(TEST_SetParameters) - Value 0 = 1958.000000\r\n",
          L"(TEST_SetParameters) - Value 1 = 0.320600\r\n",
          L"(TEST_SetParameters) - Value 2 = 1.000000\r\n",
          L"(TEST_SetParameters) - Value 3 = 1.940000\r\n",
          L"(TEST_SetParameters) - Value 4 = 2091.000000\r\n",
          L"(TEST_SetParameters) - Value 5 = 0.000000\r\n",
          std::wstring(62, L'#') + L"\r\n"};
}

// The switches work crosswise: TQVEnEndMissionOFF turns on the parameter dump at the start of a
// run, and TQVEnSetParameters the dump at its end.
TEST_P(Dumps, TheRegistrySwitchesGovernTheDumpWhoseNameTheyDoNotBear) {
  const DumpCase& row = GetParam();
  ShippedSet set;
  set.Serve();
  // Must come before Configure, which is when the presenter reads the key. `presenter` is declared
  // after `set`, so it is destroyed while the parser is still there.
  row.registry();
  CTQVPresenter presenter;
  presenter.Init(nullptr);
  presenter.SetCallback(FxRecorder::Callback);
  hu::DebugCapture::Clear();
  ASSERT_EQ(presenter.Configure(), TM_SUCCESS);
  EXPECT_EQ(DebugLines(), row.configureLines);
  TQV_DLLHandler* binding = presenter.Model()->BindingForTesting();

  hu::DebugCapture::Clear();
  (void)binding->InitializeRun();
  // The device root is fresh and holds no saved state, so no line about reading one mixes with the
  // dump.
  EXPECT_EQ(DebugLines(), row.parameterDump ? ParameterDump() : std::vector<std::wstring>{});

  hu::DebugCapture::Clear();
  ASSERT_TRUE(binding->EndRun());
  const std::vector<std::wstring> lines = DebugLines();
  if (!row.endMissionDump) {
    EXPECT_EQ(lines, std::vector<std::wstring>{});
    return;
  }
  // One heading, 28 values and one closing row make 30.
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), L"####################  (TEST_EndMissionOff)  ####################\r\n");
  for (int k = 0; k < 28; ++k) {
    const std::wstring head = L"(TEST_EndMissionOff) - Value " + std::to_wstring(k) + L" = ";
    // Only the start and the end of each line are checked, so the values themselves are free to
    // differ.
    EXPECT_EQ(lines[1 + k].rfind(head, 0), 0u) << lines[1 + k];
    EXPECT_EQ(lines[1 + k].substr(lines[1 + k].size() - 2), L"\r\n");
  }
  EXPECT_EQ(lines.back(), std::wstring(62, L'#') + L"\r\n");
}

void SetSwitch(const wchar_t* name, DWORD value) {
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kTqvKey, name, value), ERROR_SUCCESS);
}

// The first two rows set one switch each and expect the other dump. Without the key, Configure
// still succeeds and logs code 2, ERROR_FILE_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Table, Dumps,
    ::testing::Values(
        DumpCase{"EndMissionOffSwitchesTheParameterDump", [] { SetSwitch(L"TQVEnEndMissionOFF", 1); }, {}, true,
                 false},
        DumpCase{"SetParametersSwitchesTheEndOfMissionDump", [] { SetSwitch(L"TQVEnSetParameters", 1); }, {}, false,
                 true},
        DumpCase{"MissingValuesAreOff",
                 [] {
                   HKEY key = nullptr;
                   ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTqvKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
                   // The results are not checked, as either value may be absent already.
                   RegDeleteValue(key, L"TQVEnEndMissionOFF");
                   RegDeleteValue(key, L"TQVEnSetParameters");
                   RegCloseKey(key);
                 },
                 {},
                 false,
                 false},
        DumpCase{"AMissingKeyIsLoggedAndLeavesThemOff",
                 [] { ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kTqvKey), ERROR_SUCCESS); },
                 {L"(CTQVPresenter) ERROR - FAILED RegOpenKeyEx(): returned error code is 2\r\n"},
                 false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the binding lock ----------------------------------------------------------------------------------

std::atomic<int> g_inside{0};
std::atomic<int> g_entries{0};
std::atomic<bool> g_overlap{false};

// Counts an entry into the library and notes a second one at the same time.
class Entry {
 public:
  Entry() {
    // A previous count other than 0 means another thread is in the library at this moment.
    if (g_inside.fetch_add(1) != 0) g_overlap = true;
    ++g_entries;
    std::this_thread::yield();  // widens the window a missing lock would leave
  }
  ~Entry() { g_inside.fetch_sub(1); }
};

int CountedStep(int a, const VarX* b, int c, VarX* d, int e, VarX* f, int g, VarX* h) {
  // Lives until the library call has returned, so the whole call counts as inside.
  Entry entry;
  return TQV_Step(a, b, c, d, e, f, g, h);
}
int CountedGetLastError(AlgoErrorRecord* record) {
  Entry entry;
  return TQV_GetLastError(record);
}
int CountedSizeIn() {
  Entry entry;
  return TQV_GetSizeListVarX_In();
}

// One thread runs extra steps while another asks for the input list size, both through the same
// presenter. Without a common lock in the binding their library calls could overlap.
TEST(BindingLock, ExtraStepsAndSizeQueriesFromTwoThreadsNeverMeetInTheLibrary) {
  hu::DebugCapture::Start();
  ShippedSet set;
  set.Serve();
  CTQVPresenter presenter;
  presenter.Init(nullptr);
  presenter.SetCallback(FxRecorder::Callback);
  ASSERT_EQ(presenter.Configure(), TM_SUCCESS);
  (void)presenter.Model()->BindingForTesting()->InitializeRun();

  TqvEntryPoints counted = hu::tqv::LinkedEntryPoints();
  counted.Step = CountedStep;
  counted.GetLastError = CountedGetLastError;
  counted.GetSizeListVarX_In = CountedSizeIn;
  // Installed after Configure and InitializeRun, so their library calls are not counted.
  hu::tqv::SetEntryPointsForTesting(&counted);
  std::thread steps([&] {
    for (int i = 0; i < 200; ++i) EXPECT_EQ(presenter.HandleFunction(FX_TQV_EXTRA_STEP, nullptr), TM_SUCCESS);
  });
  std::thread sizes([&] {
    for (int i = 0; i < 200; ++i) {
      DWORD size = 0;
      EXPECT_EQ(presenter.HandleFunction(FX_TQV_GET_LISTSIZE_IN, &size), TM_SUCCESS);
      EXPECT_EQ(size, 33u);
    }
  });
  steps.join();
  sizes.join();
  // Only after both joins, when no thread can still be calling through `counted`, which is local
  // to this test.
  hu::tqv::SetEntryPointsForTesting(nullptr);
  TQV_DeInitialize();

  EXPECT_FALSE(g_overlap);
  // 200 steps and 200 size queries give at least 400; calls to CountedGetLastError may add more.
  // It also proves that the counting functions were really used, without which the overlap check
  // would mean nothing.
  EXPECT_GE(g_entries.load(), 400);
}

}  // namespace
}  // namespace hostingtest
