// The printout module's CSV logs with the real algorithm presenters of the
// shipped set behind the function calls, on the manual clock (UTC 10:05).
#include "hosting_fixture.h"
#include "printout_presenter.h"
#include "tqv_presenter.h"
#include "vkr_presenter.h"

#include <platform/clock.h>
#include <tqv/main_application.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace hostingtest {
namespace {

// A path that cannot be opened yields an empty string rather than a failure. Binary mode keeps the
// bytes as written, so comparisons against text ending in a bare newline hold exactly.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts finished rows: text after the last newline is dropped, so "a\nb" gives one line. A
// half-written row therefore never raises a row count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  return lines;
}

// Cells end with a semicolon, the last one included, so the number of semicolons is the number of
// cells.
size_t Cells(const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), ';')); }

// Builds header cells numbered from zero and padded to two digits: Tags("i", 12) runs from "i00;"
// to "i11;".
std::string Tags(const char* tag, int count) {
  std::string tags;
  for (int i = 0; i < count; ++i) {
    tags += tag;
    if (i < 10) tags += '0';
    tags += std::to_string(i);
    tags += ';';
  }
  return tags;
}

// The minute of the day ends up in the log names: 10:05 is 10 * 60 + 5 = 605, hence the "_605.csv"
// in the expectations.
SYSTEMTIME TenOhFive() {
  SYSTEMTIME utc{};
  utc.wYear = 2026;
  utc.wMonth = 12;
  utc.wDay = 14;
  utc.wHour = 10;
  utc.wMinute = 5;
  return utc;
}

// Joins the printout presenter to two real algorithm presenters through the FxRecorder callback.
// Threads run against the manual clock, so rows appear when a test advances time, not when real
// time passes.
class PrintoutLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::DebugCapture::Start();
    clock_ = std::make_unique<hu::ManualClock>(1000000, TenOhFive());
    set_.Serve();
    set_.ServeVkr();
    for (CBasePresenter* presenter : {static_cast<CBasePresenter*>(&vkr_), static_cast<CBasePresenter*>(&tqv_)}) {
      presenter->Init(nullptr);
      presenter->SetCallback(FxRecorder::Callback);
      ASSERT_EQ(presenter->Configure(), TM_SUCCESS);
    }
    // The algorithm facade's rule: the driver-attention presenter first.
    for (DWORD function = FX_ALGORITHM_FIRST; function <= FX_ALGORITHM_LAST; ++function) {
      // The loop variable is captured by value because the script runs after the loop has moved
      // on. Any answer other than TM_NOT_MINE is final, errors included; the second presenter is
      // not asked then.
      FxRecorder::Script(function, [this, function](void* p) {
        const DWORD answer = vkr_.HandleFunction(function, p);
        return answer == TM_NOT_MINE ? tqv_.HandleFunction(function, p) : answer;
      });
    }
    printout_.SetCallback(FxRecorder::Callback);
  }

  // Settles the threads before time moves, then goes in steps of at most one second: 2500 ms
  // becomes 1000, 1000 and 500. Zero just settles. A failed assertion here returns from this
  // helper, not from the calling test.
  void Advance(DWORD ms) {
    bool settled = clock_->Advance(0);
    for (DWORD left = ms; left > 0 && settled;) {
      const DWORD slice = std::min<DWORD>(left, 1000);
      settled = clock_->Advance(slice);
      left -= slice;
    }
    ASSERT_TRUE(settled);
  }
  // The settling step after the call lets the logger get its file going, so callers can check the
  // header at once. The mission id is passed by address and lives until this function returns.
  DWORD Start(DWORD function, DWORD missionId) {
    const DWORD answer = printout_.HandleFunction(function, &missionId);
    Advance(0);
    return answer;
  }
  std::string File(const std::string& name) { return Slurp(set_.Root() / ("tmp/" + name)); }

  // Members are destroyed in reverse order, so the printout presenter goes first and the clock and
  // the root directory outlast all three presenters.
  ShippedSet set_;
  std::unique_ptr<hu::ManualClock> clock_;
  CTQVPresenter tqv_;
  CVKRPresenter vkr_;
  PrintoutPresenter printout_;
};

TEST_F(PrintoutLogs, TheDrivingStyleLogWritesARowEveryTenSeconds) {
  ASSERT_EQ(Start(FX_PRINTOUT_TQV_STEP, 12), TM_SUCCESS);
  const std::string header = Tags("i", 33) + Tags("m", 68) + Tags("t", 54) + Tags("g", 15) + Tags("p", 6);
  EXPECT_EQ(File("TQV_OutDll_M12_605.csv"), header + "\n");
  // Stops one millisecond short of the period; the single millisecond that follows must bring the
  // first row.
  Advance(9999);
  EXPECT_EQ(Lines(File("TQV_OutDll_M12_605.csv")).size(), 1u);
  Advance(1);
  const auto lines = Lines(File("TQV_OutDll_M12_605.csv"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Cells(lines[1]), 33u + 68 + 54 + 15 + 6);
  EXPECT_EQ(printout_.HandleFunction(FX_PRINTOUT_TQV_STOP, nullptr), TM_SUCCESS);
  // Checked without advancing the clock, so the logger has to be down by the time the stop
  // function returns.
  EXPECT_FALSE(printout_.LoggerRunning(PrintoutPresenter::LOGGER_TQV));

  // A mission shorter than 10 s leaves the header alone.
  ASSERT_EQ(Start(FX_PRINTOUT_TQV_STEP, 13), TM_SUCCESS);
  Advance(5000);
  printout_.HandleFunction(FX_PRINTOUT_TQV_STOP, nullptr);
  // Still 605 in the name: only ten seconds had passed when this mission started, at 10:05:10.
  EXPECT_EQ(File("TQV_OutDll_M13_605.csv"), header + "\n");
}

TEST_F(PrintoutLogs, TheDriverAttentionLogWritesCellsByTypeWhileTheLibraryIsStepped) {
  VKRModule* module = vkr_.Module();
  // Column order is not index order: output 390 lands in the first output cell, 441 in the fifth
  // and 394 in the sixth. 65535 would show up as -1 if the cell were printed as signed.
  module->LiveOutput(390)->valDouble = 0.5;
  module->LiveOutput(394)->valU16 = 65535;
  module->LiveOutput(441)->valU32 = 2;
  module->PublishOutputs();  // the status comes from the snapshot
  ASSERT_EQ(Start(FX_PRINTOUT_VKR_STEP, 12), TM_SUCCESS);
  EXPECT_EQ(File("VKR_OutDll_M12_605.csv"), Tags("i", 12) + Tags("o", 6) + "\n");
  Advance(10000);
  auto lines = Lines(File("VKR_OutDll_M12_605.csv"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "0.000000;0.000000;0;0;0;0.000000;0.000000;0.000000;0;0;0;0;"  // inputs by their types
            "0.500000;0;0;0;2;65535;");

  // Status 8: not stepped, no row.
  module->LiveOutput(441)->valU32 = 7;
  module->PublishOutputs();
  hu::DebugCapture::Clear();
  Advance(10000);
  EXPECT_EQ(Lines(File("VKR_OutDll_M12_605.csv")).size(), 2u);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"VKR CALL STEP IS NOT CALLED\r\n"});

  EXPECT_EQ(printout_.HandleFunction(FX_PRINTOUT_VKR_STOP, nullptr), TM_SUCCESS);
  // A second stop finds no logger.
  hu::DebugCapture::Clear();
  EXPECT_EQ(printout_.HandleFunction(FX_PRINTOUT_VKR_STOP, nullptr), TM_SUCCESS);
  // Two full periods, enough for a leftover logger to betray itself by a row or a debug line.
  Advance(20000);
  EXPECT_TRUE(DebugLines().empty());
  EXPECT_EQ(Lines(File("VKR_OutDll_M12_605.csv")).size(), 2u);
}

TEST_F(PrintoutLogs, ALogThatCannotBeCreatedWritesNothingAndEnds) {
  // A directory already holding the log's name makes creating the file fail.
  std::filesystem::create_directory(set_.Root() / "tmp/VKR_OutDll_M12_605.csv");
  // The same status that produced a row in the previous test, so the missing row here comes from
  // the file and not from the status.
  vkr_.Module()->LiveOutput(441)->valU32 = 2;
  vkr_.Module()->PublishOutputs();
  // The start is still answered with success; the failure shows in the logger no longer running.
  ASSERT_EQ(Start(FX_PRINTOUT_VKR_STEP, 12), TM_SUCCESS);
  EXPECT_FALSE(printout_.LoggerRunning(PrintoutPresenter::LOGGER_VKR));
  Advance(20000);
  EXPECT_EQ(FxRecorder::CountOf(FX_VKR_GET_STATUS), 0u);
  EXPECT_EQ(printout_.HandleFunction(FX_PRINTOUT_VKR_STOP, nullptr), TM_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(set_.Root() / "tmp/VKR_OutDll_M12_605.csv"));
}

TEST_F(PrintoutLogs, AStartRequestWhileALoggerRunsOpensANewFile) {
  ASSERT_EQ(Start(FX_PRINTOUT_TQV_STEP, 12), TM_SUCCESS);
  Advance(60000);  // six rows; now 10:06
  ASSERT_EQ(Start(FX_PRINTOUT_TQV_STEP, 13), TM_SUCCESS);
  Advance(10000);
  EXPECT_EQ(Lines(File("TQV_OutDll_M12_605.csv")).size(), 7u);  // closed: no further row
  // The name takes the minute of the second start, 10:06, so 606. The two lines are the header and
  // one row.
  EXPECT_EQ(Lines(File("TQV_OutDll_M13_606.csv")).size(), 2u);
  printout_.HandleFunction(FX_PRINTOUT_TQV_STOP, nullptr);
}

TEST_F(PrintoutLogs, FunctionsAndMessagesOfThePresenter) {
  const struct {
    DWORD function;
    DWORD answer;
  } functions[] = {{FX_PRINTOUT_NOTHING, TM_SUCCESS}, {FX_PRINTOUT_TQV_STOP, TM_SUCCESS},
                   {FX_INT_STOPPRESENTER, TM_NOT_MINE}, {152, TM_NOT_MINE}};
  // Stopping with no logger running and no data is a success, while functions outside the
  // presenter's own come back as TM_NOT_MINE.
  for (const auto& row : functions) EXPECT_EQ(printout_.HandleFunction(row.function, nullptr), row.answer);
  for (UINT message : {TM_INT_CONFIGUREMODULE, TM_INT_STARTMODULE, TM_INT_STOPMODULE}) {
    EXPECT_EQ(printout_.HandleMessage(message, 0), TM_SUCCESS);
  }
  EXPECT_EQ(printout_.HandleMessage(TM_INT_ALGO_STARTMISSION, 0), TM_ERR_GENERIC_ERROR);
}

// The facade's sixth operation reaches the presenter through the shell's
// helper.
TEST(PrintoutFacade, TheOutputWindowReachesThePresenter) {
  hu::TempDeviceRoot root;
  std::unique_ptr<CBaseModuleFacade> facade(NewPrintoutModuleFacade());
  auto* module = dynamic_cast<CModuleFacade*>(facade.get());
  ASSERT_NE(module, nullptr);
  // An arbitrary value that the test merely compares; no window is created for it.
  HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
  // Set before the presenter is configured, so the window must arrive without that step.
  SetPrintoutOutputWindow(facade.get(), window);
  EXPECT_EQ(static_cast<PrintoutPresenter*>(module->Presenter(0))->OutputWindow(), window);
  EXPECT_EQ(facade->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_SUCCESS);
  EXPECT_EQ(facade->Command(FX_PRINTOUT_NOTHING, nullptr), TM_SUCCESS);
  EXPECT_EQ(facade->Command(160, nullptr), TM_NOT_MINE);
}

}  // namespace
}  // namespace hostingtest
