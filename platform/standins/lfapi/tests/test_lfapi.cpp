// The Location Framework stand-in: reports from an NMEA file or stream,
// their pace, their events and the answers of its entries. Every test is a
// process of its own, so each has its own source.
#include "lfapi_fixture.h"

#include "child_process.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

extern char** environ;

namespace lfapi_test {
namespace {

TEST_F(LfapiTest, AnEpochOfGgaRmcAndGsaBecomesTheReportTheMappingRulesSay) {
  UseNmea(Lines({Sentence(kGga), Sentence(kRmc), Sentence(kGsa)}));
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  BYTE report[LOCATION_REPORT_BYTES];
  ASSERT_EQ(Fetch(location, report, 10000), 0u);

  const BYTE header[] = {0x90, 0x01, 0, 0, 1, 0, 0, 0, 0xC6, 0x99, 0xCD, 0xD2, 0x20, 0x9B, 0x20, 0x47,
                         0x8F, 0xCD, 0x24, 0x97, 0xA0, 0x97, 0x10, 0xD1};
  EXPECT_EQ(FirstDifference(report, header, sizeof header), -1);
  SYSTEMTIME utc{1994, 3, 3, 23, 12, 35, 19, 250};
  FILETIME expected{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &expected));
  uint64_t time = 0;
  std::memcpy(&time, report + 24, 8);
  EXPECT_EQ(time, static_cast<uint64_t>(expected.dwHighDateTime) << 32 | expected.dwLowDateTime);
  for (size_t i = 32; i < 56; ++i) EXPECT_EQ(report[i], 0) << i;

  const ExpectedRecord record = FullFixRecord();
  EXPECT_EQ(FirstDifference(report + 56, record.bytes, sizeof record.bytes), -1);
  EXPECT_EQ(LocationClose(location), 0u);
}

TEST_F(LfapiTest, ASentenceWithAWrongChecksumIsDroppedAndJournalled) {
  std::string rmc = Sentence(kRmc);
  rmc.back() = rmc.back() == '0' ? '1' : '0';
  UseNmea(Lines({Sentence(kGga), rmc, Sentence(kGsa)}));
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  BYTE report[LOCATION_REPORT_BYTES];
  ASSERT_EQ(Fetch(location, report, 10000), 0u);

  // Nothing of the RMC sentence: no time, speed or heading.
  ExpectedRecord r;
  r.U32(8, 0xE46)
      .F64(32, 48 + 7.038 / 60)
      .F64(40, 11 + 31.0 / 60)
      .F32(64, 545.4f)
      .U32(72, 1)
      .U32(76, 2)
      .F32(88, 0.9f)
      .F32(92, 2.1f)
      .U32(96, 8);
  EXPECT_EQ(FirstDifference(report + 56, r.bytes, sizeof r.bytes), -1);
  EXPECT_EQ(JournalCount("sentence line=2 bad checksum $GPRMC,123519.25,A"), 1u);
  EXPECT_EQ(JournalCount("sentence "), 1u);
}

TEST_F(LfapiTest, BeforeTheFirstPositionAReportRequestWaitsItsTimeOutAndAnswers1460) {
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);  // no receiver at all
  BYTE report[LOCATION_REPORT_BYTES];
  const DWORD start = GetTickCount();
  EXPECT_EQ(Fetch(location, report, 300), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(GetTickCount() - start, 300u);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(LfapiTest, EntriesRefuseWrongSizesTypesAndHandles) {
  UseNmea(Lines({Sentence(kGga)}));
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  BYTE report[LOCATION_REPORT_BYTES];
  ASSERT_EQ(Fetch(location, report, 10000), 0u);

  DWORD size = 399;
  EXPECT_EQ(LocationGetReport(location, &LOCATION_REPORT_TYPE_POSITION, 0, report, &size, 0), 122u);
  EXPECT_EQ(size, 400u);
  const GUID other = {0x78CE876B, 0xAD03, 0x4BCD, {0x8A, 0xE4, 0xCF, 0x00, 0x11, 0xC1, 0x8F, 0xFF}};
  size = 400;
  EXPECT_EQ(LocationGetReport(location, &other, 0, report, &size, 0), 87u);
  EXPECT_EQ(LocationRegisterForReport(location, event, second_, &other, 0), 87u);
  EXPECT_EQ(LocationUnRegisterForReport(location, &other, 0), 87u);
  EXPECT_EQ(LocationUnRegisterForReport(location, &LOCATION_REPORT_TYPE_POSITION, 0), 0u);
  EXPECT_EQ(LocationUnRegisterForReport(location, &LOCATION_REPORT_TYPE_POSITION, 0), 87u);  // no longer registered
  EXPECT_EQ(LocationClose(location), 0u);
  EXPECT_EQ(LocationClose(location), 6u);
  size = 400;
  EXPECT_EQ(LocationGetReport(location, &LOCATION_REPORT_TYPE_POSITION, 0, report, &size, 0), 6u);
}

TEST_F(LfapiTest, ClosingTheHandleEndsAWaitForTheFirstReport) {
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  DWORD answer = 0;
  std::thread waiter([&] {
    BYTE report[LOCATION_REPORT_BYTES];
    answer = Fetch(location, report, INFINITE);
  });
  // Whether the close comes before the request or during its wait, the
  // request ends with 6; most likely it is waiting by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(LocationClose(location), 0u);
  waiter.join();
  EXPECT_EQ(answer, 6u);
}

// Epochs one second apart: each is published one second after the one
// before, and sets the registered event once.
TEST_F(LfapiTest, EpochsArePublishedAtThePaceOfTheirTimesEachSettingTheEventOnce) {
  hu::ManualClock clock;
  UseNmea(Lines({Sentence("GPGGA,235958,4807.000,N,01131.000,E,1,05,1.0,500.0,M,,M,,"),
                 Sentence("GPGGA,235959,4807.100,N,01131.000,E,1,05,1.0,500.0,M,,M,,"),
                 Sentence("GPGGA,000000,4807.200,N,01131.000,E,1,05,1.0,500.0,M,,M,,")}));
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  BYTE report[LOCATION_REPORT_BYTES];
  // The first epoch is due at once, maybe before the registration.
  ASSERT_TRUE(clock.Advance(0));
  WaitForSingleObject(event, 0);
  for (int epoch = 0; epoch < 3; ++epoch) {
    SCOPED_TRACE(epoch);
    if (epoch > 0) {
      ASSERT_TRUE(clock.Advance(999));
      EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "too early";
      ASSERT_TRUE(clock.Advance(1));
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
      EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "set twice";
    }
    ASSERT_EQ(Fetch(location, report), 0u);
    double latitude = 0;
    std::memcpy(&latitude, report + 56 + 32, 8);
    EXPECT_DOUBLE_EQ(latitude, 48 + (7.0 + 0.1 * epoch) / 60);
  }
  ASSERT_TRUE(clock.Advance(5000));  // the last report stays the latest
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(JournalCount("position "), 3u);
}

TEST_F(LfapiTest, InjectedResultsAnswerInsteadOfTheEntries) {
  hu::lfapi::EnsureControlTarget();
  ASSERT_EQ(hu::RunControlCommand("lfapi fail LocationOpen 1"), "OK");
  EXPECT_EQ(LocationOpen(1, 0, 0), nullptr);
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  ASSERT_NE(location, nullptr);
  ASSERT_EQ(hu::RunControlCommand("lfapi fail locationgetreport 55 2 1"), "OK");
  BYTE report[LOCATION_REPORT_BYTES];
  EXPECT_EQ(Fetch(location, report, 0), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(Fetch(location, report, 0), 55u);
  EXPECT_EQ(Fetch(location, report, 0), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(hu::RunControlCommand("lfapi fail LocationSomething 1").rfind("ERROR usage", 0), 0u);
  EXPECT_EQ(hu::RunControlCommand("lfapi jump").rfind("ERROR unknown verb", 0), 0u);
  EXPECT_EQ(JournalCount("LocationGetReport h="), 3u);
  EXPECT_EQ(JournalCount("LocationOpen version=1 0 0 -> null injected"), 1u);
}

// A pair of pseudo-terminals made by socat: the receiver writes into one
// end, the stand-in reads the other.
class SocatPair {
 public:
  explicit SocatPair(const std::filesystem::path& folder) : ours_(folder / "gps-host"), theirs_(folder / "gps-unit") {
    const std::string a = "pty,raw,echo=0,link=" + ours_.string();
    const std::string b = "pty,raw,echo=0,link=" + theirs_.string();
    char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(a.c_str()), const_cast<char*>(b.c_str()), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && !(std::filesystem::exists(ours_) && std::filesystem::exists(theirs_)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Ready()) unit_ = open(theirs_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  ~SocatPair() {
    if (unit_ >= 0) close(unit_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return pid_ > 0 && std::filesystem::exists(ours_) && std::filesystem::exists(theirs_); }
  const std::filesystem::path& HostEnd() const { return ours_; }
  bool Write(const std::string& text) const {
    return unit_ >= 0 && write(unit_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  std::filesystem::path ours_, theirs_;
  pid_t pid_ = -1;
  int unit_ = -1;
};

TEST_F(LfapiTest, APseudoTerminalDeliversEpochsAsTheyAreWritten) {
  SocatPair pair(root_.path());
  ASSERT_TRUE(pair.Ready());
  setenv("HEADUNIT_NMEA", pair.HostEnd().c_str(), 1);
  HANDLE event = nullptr;
  HANDLE location = OpenRegistered(&event);
  BYTE report[LOCATION_REPORT_BYTES];
  EXPECT_EQ(Fetch(location, report, 0), static_cast<DWORD>(ERROR_TIMEOUT));

  // The first epoch is complete when the next one begins; the second when
  // nothing follows for a while.
  ASSERT_TRUE(pair.Write(Lines({Sentence(kGga), Sentence(kRmc)})));
  ASSERT_TRUE(pair.Write(Lines({Sentence(kGsa), Sentence("GPGGA,123520.25,4807.100,N,01131.000,E,2,09,0.8,546.0,M,,M,,")})));
  ASSERT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(Fetch(location, report), 0u);
  const ExpectedRecord first = FullFixRecord();
  EXPECT_EQ(FirstDifference(report + 56, first.bytes, sizeof first.bytes), -1);

  ASSERT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(Fetch(location, report), 0u);
  ExpectedRecord second;
  second.U32(8, 0xA46)
      .F64(32, 48 + 7.1 / 60)
      .F64(40, 11 + 31.0 / 60)
      .F32(64, 546.0f)
      .U32(72, 2)
      .F32(88, 0.8f)
      .U32(96, 9);
  EXPECT_EQ(FirstDifference(report + 56, second.bytes, sizeof second.bytes), -1);
  EXPECT_EQ(LocationClose(location), 0u);
}

// The library as another program binds it: loaded by name, entries found
// by name, in a process of its own, then freed. `mode` is the probe's
// argument; its first line is the report, its last `last` (when given).
void RunProbe(const std::string& mode, const std::vector<std::string>& environment, const std::string& last) {
  hu_test::Child child = hu_test::StartProgram("lfapi_probe", {mode}, environment, false, true);
  const std::string line = hu_test::ReadLine(child, 20000);
  const std::string after = last.empty() ? std::string() : hu_test::ReadLine(child, 20000);
  const hu_test::Ending ending = hu_test::Finish(child);
  ASSERT_EQ(ending.how, "exit 0") << line << after << ending.lastLines;
  EXPECT_EQ(after, last.empty() ? "" : last + "\n");
  std::istringstream in(line);
  std::string word;
  in >> word;
  ASSERT_EQ(word, "report") << line;
  std::vector<BYTE> bytes;
  for (unsigned v; in >> std::hex >> v;) bytes.push_back(static_cast<BYTE>(v));
  ASSERT_EQ(bytes.size(), 400u);
  EXPECT_EQ(bytes[0], 0x90);
  EXPECT_EQ(bytes[1], 0x01);
  const ExpectedRecord record = FullFixRecord();
  EXPECT_EQ(FirstDifference(bytes.data() + 56, record.bytes, sizeof record.bytes), -1);
}

TEST_F(LfapiTest, TheLibraryLoadedByNameInAnotherProcessServesTheSameReport) {
  UseNmea(Lines({Sentence(kGga), Sentence(kRmc), Sentence(kGsa)}));
  RunProbe("", {}, "");
}

// The next epoch is due an hour after the first: the replay thread still
// waits for it when the probe frees the library, then the probe's manual
// time runs two hours on. The thread must have ended with the unload, or
// it wakes in code no longer mapped.
TEST_F(LfapiTest, FreeingTheLibraryEndsTheReplayThreadBeforeItsCodeGoes) {
  UseNmea(Lines({Sentence(kGga), Sentence(kRmc), Sentence(kGsa),
                 Sentence("GPGGA,133519.25,4807.100,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")}));
  RunProbe("advance", {}, "advanced");
}

// A FIFO as the receiver, fed by the probe: once the library is freed its
// reader has closed the FIFO, so the probe's next write finds nobody.
TEST_F(LfapiTest, FreeingTheLibraryEndsTheStreamReaderBeforeItsCodeGoes) {
  const std::filesystem::path fifo = root_.path() / "gps-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("HEADUNIT_NMEA", fifo.c_str(), 1);
  const std::string sentences =
      Lines({Sentence(kGga), Sentence(kRmc), Sentence(kGsa),
             Sentence("GPGGA,123520.25,4807.100,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")});
  RunProbe("stream", {"LFAPI_PROBE_SENTENCES=" + sentences}, "no reader");
}

}  // namespace
}  // namespace lfapi_test
