// The driver's advice and scores of TQV_Pelmaris on drives written for these
// tests by missions/tests/make-test-drive: a 40 t truck with the shipped
// engine and gearbox, each drive driven two ways, both at once, each way by
// a program of its own on a device root of its own (laid out by
// scripts/install-config, the driving-style CSV log switched on), fed the
// drive's bus frames by `canbus replay` and its GPS track, on a clock ten
// times faster. What a way gives: the gear-shift suggestions in the
// program's log, and the mission's scores in the last row of the CSV log.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "mission_fixture.h"

extern char** environ;

namespace missiontest {
namespace {

namespace fs = std::filesystem;

constexpr char kSuggestion[] = "(TQVModel) INFO - Suggestion: ";
constexpr char kMissionStopped[] = "(MissionIDModel) INFO - Mission stopped...\r\n";
constexpr DWORD kReplayMs = 120000;
constexpr DWORD kSummaryMs = 60000;

// Every drive begins so: off to 80 km/h, shifting up at 1,500 rpm, and on
// the cruise control in top gear until the mission's scores are ready
// (three minutes and three kilometres).
constexpr char kWarmUp[] =
    "accelerate 80 torque 60 shift 1500\n"
    "hold 100 gear 12\n";
// ... and ends so.
constexpr char kStop[] =
    "coast 5\n"
    "brake 0\n";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts a program with more variables in its environment; its pid, or 0.
pid_t Spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables) {
  std::vector<std::string> environment;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string entry = *v;
    if (variables.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t child = 0;
  return posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? child : 0;
}

// How a child ended, waiting at most `ms`; empty when it did not.
std::string Ended(pid_t child, DWORD ms) {
  int status = 0;
  if (!tqvtest::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, ms)) return {};
  return hu_test::EndOf(status);
}

// The last row of a CSV log by column name.
std::map<std::string, double> LastRow(const std::string& csv) {
  std::istringstream lines(csv);
  std::string header, line, last;
  std::getline(lines, header);
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
  }
  std::map<std::string, double> row;
  std::istringstream names(header), values(last);
  for (std::string name, value; std::getline(names, name, ';') && std::getline(values, value, ';');) {
    row[name] = std::atof(value.c_str());
  }
  return row;
}

// One column of a CSV log, its rows' values in order.
std::string Column(const std::string& csv, const std::string& name) {
  std::istringstream lines(csv);
  std::string header, line, values;
  std::getline(lines, header);
  std::istringstream names(header);
  size_t index = 0;
  for (std::string column; std::getline(names, column, ';') && column != name;) ++index;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    for (size_t i = 0; i <= index && std::getline(fields, field, ';'); ++i) {
    }
    values += field + " ";
  }
  return values;
}

// One way of a drive: its root, its program, what it gave.
class Way {
 public:
  Way(const std::string& name, const std::string& phases) : name_(name), phases_(phases) {}
  ~Way() {
    for (pid_t child : {program_, replay_}) {
      if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
  }

  // Lays out the root, writes the drive, starts the program.
  void Start() {
    SCOPED_TRACE(name_);
    const std::string root = root_.path().string();
    ASSERT_EQ(std::system(("bash '" + std::string(TQV_INSTALL_CONFIG) + "' '" + root + "' > /dev/null").c_str()), 0);
    ASSERT_EQ(Run({hu::TestProgram("simctl").string(), "registry", "dword", "SOFTWARE\\Ostravelt\\TRUMO\\TQV",
                   "TQVCsvEnabled", "1"}),
              "exit 0");
    const fs::path description = root_.path() / ".sim/drive.txt";
    std::ofstream(description) << kWarmUp << phases_ << kStop;
    ASSERT_EQ(Run({"/usr/bin/env", "python3", std::string(HU_SOURCE_DIR) + "/missions/tests/make-test-drive",
                   description.string(), Drive().string()}),
              "exit 0");
    program_ = Spawn({hu::TestProgram("TQV_Pelmaris").string()}, Variables());
    ASSERT_GT(program_, 0);
  }

  // Replays the drive once the program has started.
  void Replay() {
    SCOPED_TRACE(name_);
    ASSERT_TRUE(tqvtest::WaitFor([&] { return Log().find(tqvtest::kInitializationCompletedLine) != std::string::npos; },
                                 tqvtest::kProgramStartMs));
    replay_ = Spawn({hu::TestProgram("canbus").string(), "replay", (Drive() / "drive.candump.log").string()},
                    Variables());
    ASSERT_GT(replay_, 0);
  }

  // Waits for the end of the replay and of the mission, stops the program
  // and reads what the way gave.
  void Finish() {
    SCOPED_TRACE(name_);
    ASSERT_EQ(Ended(replay_, kReplayMs), "exit 0");
    replay_ = 0;
    const auto summarised = [&] {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(root_ / "tmp/USB_PENDING", error)) {
        if (entry.path().filename().string().rfind("S_", 0) == 0) {
          summary_ = Slurp(entry.path());
          return true;
        }
      }
      return false;
    };
    ASSERT_TRUE(tqvtest::WaitFor([&] { return Log().find(kMissionStopped) != std::string::npos && summarised(); },
                                 kSummaryMs))
        << Log();
    kill(program_, SIGTERM);
    EXPECT_EQ(Ended(program_, 60000), "exit 0");
    program_ = 0;
    const std::string log = Log();
    for (size_t at = log.find(kSuggestion); at != std::string::npos; at = log.find(kSuggestion, at + 1)) {
      const size_t from = at + sizeof kSuggestion - 1;
      suggestions_.push_back(log.substr(from, log.find('\r', from) - from));
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "tmp", error)) {
      if (entry.path().filename().string().rfind("TQV_OutDll_M1_", 0) == 0) {
        csv_ = Slurp(entry.path());
        scores_ = LastRow(csv_);
      }
    }
    ASSERT_FALSE(scores_.empty()) << "no driving-style CSV log of the mission";
  }

  const std::vector<std::string>& Suggestions() const { return suggestions_; }
  // A mission output in the log's last row: "m15" the gear-shift advisory
  // (Gear choice), "m30" the gear group (Gearshifting), "m45" the fuel
  // unevenness (Steady driving) and "m47" its flag.
  double Score(const std::string& column) const {
    const auto found = scores_.find(column);
    return found == scores_.end() ? -1000.0 : found->second;
  }
  // The steady-driving score, none until the drive has been graded: the
  // log's last row then reads -1000 and unavailable, and the mission's
  // summary report, which lists only the scores that have a value, leaves
  // it out; once graded the report gives the log's value. The score still
  // settles by a point now and then while the truck stands at the end, and
  // the report reads it at key off while the log writes a row every 10 s: a
  // loaded machine can put a settling step between the two.
  std::optional<double> SteadyDriving() const {
    const double value = Score("m45");
    const size_t entry = summary_.find("S245=");
    if (Score("m47") != 1.0) {
      EXPECT_EQ(value, -1000.0) << name_ << ": an unavailable score with a value";
      EXPECT_EQ(entry, std::string::npos) << name_ << ": reported without a value: " << summary_;
      return std::nullopt;
    }
    EXPECT_NE(entry, std::string::npos) << name_ << ": not reported: " << summary_;
    if (entry != std::string::npos) {
      EXPECT_NEAR(std::atof(summary_.c_str() + entry + 5), value, 1.0)
          << name_ << ", the log's rows: " << Column(csv_, "m45");
    }
    return value;
  }

 private:
  fs::path Drive() const { return root_.path() / ".sim/drive"; }
  std::string Log() const { return Slurp(root_.path() / ".sim/debug/TQV_Pelmaris.log"); }
  std::map<std::string, std::string> Variables() const {
    return {{"HEADUNIT_ROOT", root_.path().string()},
            {"HEADUNIT_TIME_SCALE", "10"},
            {"HEADUNIT_CAN_MAP", "can0=hs1,can1=hs2,can2=ls"},
            {"HEADUNIT_NMEA", (Drive() / "drive.nmea").string()}};
  }
  std::string Run(const std::vector<std::string>& arguments) const {
    const pid_t child = Spawn(arguments, Variables());
    return child > 0 ? Ended(child, 60000) : "not started";
  }

  std::string name_, phases_;
  hu::TempDeviceRoot root_;
  pid_t program_ = 0, replay_ = 0;
  std::vector<std::string> suggestions_;
  std::map<std::string, double> scores_;
  std::string csv_, summary_;
};

// Drives both ways of a drive at once.
void DriveBoth(Way& first, Way& second) {
  for (Way* way : {&first, &second}) ASSERT_NO_FATAL_FAILURE(way->Start());
  for (Way* way : {&first, &second}) ASSERT_NO_FATAL_FAILURE(way->Replay());
  for (Way* way : {&first, &second}) ASSERT_NO_FATAL_FAILURE(way->Finish());
}

using Suggestions = std::vector<std::string>;

// Through a village at 25 km/h and out again with half the engine's torque,
// shifting up at 1,500 rpm: from 30 km/h on, in eighth to eleventh gear, the
// engine turns 1,150 to 1,500 rpm (in tenth at 50 km/h 1,160 rpm at
// 1,250 N m), and no downshift is suggested. Then 70 km/h, in top gear at
// 1,000 rpm, or held in ninth at 2,090 rpm: there an upshift is suggested,
// and the gear scores fall. On the cruise control either way, the engine's
// load is too even ever to be graded for steady driving: that score has no
// value (it read 0, the worst).
TEST(ProgramDrives, AGearHeldAtHighEngineSpeedIsAdvisedUpAndScoredLower) {
  const std::string drive = "coast 5\nbrake 25\naccelerate 70 torque 50 shift 1500\n";
  Way topGear("top gear", drive + "hold 90 speed 70 gear 12\n");
  Way ninth("ninth gear", drive + "hold 90 speed 70 gear 9\n");
  ASSERT_NO_FATAL_FAILURE(DriveBoth(topGear, ninth));

  EXPECT_EQ(topGear.Suggestions(), Suggestions{});
  EXPECT_EQ(ninth.Suggestions(), Suggestions{"upshift to 10 gear"});
  EXPECT_GE(topGear.Score("m15"), 80.0);
  EXPECT_LE(ninth.Score("m15"), 50.0);
  EXPECT_LT(ninth.Score("m30"), topGear.Score("m30") - 30.0);
  EXPECT_EQ(topGear.SteadyDriving(), std::nullopt);
  EXPECT_EQ(ninth.SteadyDriving(), std::nullopt);
}

// A 3 % climb at 80 km/h, beyond what top gear can hold: down to eleventh
// when the engine falls below 1,000 rpm, or on in twelfth on full load down
// to 730 rpm, where a downshift is suggested from about 900 rpm on; the gear
// choice score falls for that. Shifting down keeps the climb too even to be
// graded for steady driving (it read 0); labouring, the torque and engine
// speed falling together on full load are graded.
TEST(ProgramDrives, LabouringBelowNineHundredRpmUphillIsAdvisedDown) {
  const std::string crest = "hold 20 speed 80 gear 12\n";
  Way downshifts("shifts down", "hold 100 speed 80 grade 3 downshift 1000\n" + crest);
  Way labours("labours", "hold 100 speed 80 grade 3\n" + crest);
  ASSERT_NO_FATAL_FAILURE(DriveBoth(downshifts, labours));

  EXPECT_EQ(downshifts.Suggestions(), Suggestions{});
  EXPECT_EQ(labours.Suggestions(), Suggestions{"downshift to 11 gear"});
  EXPECT_LT(labours.Score("m15"), downshifts.Score("m15") - 30.0);
  EXPECT_EQ(downshifts.SteadyDriving(), std::nullopt);
  EXPECT_NE(labours.SteadyDriving(), std::nullopt);
}

// Two minutes up a 1.5 % grade at 80 km/h in top gear (77 % of the
// engine's torque): held steady by the cruise control, or with the
// accelerator swinging 12 % of the torque above and below every 7 s. The
// swinging engine burns more than its mean operating point would, which
// the steady-driving score tells; nothing is advised either way.
//
// The score grades the fuel unevenness only once it reaches 0.0015 l/km
// and holds the grade below that: here the step to the climb's torque is
// what gives the steady drive its grade.
TEST(ProgramDrives, SwingingTorqueScoresLowerForSteadyDriving) {
  const std::string climb = "hold 120 speed 80 grade 1.5";
  Way steady("steady", climb + "\n");
  Way swinging("swinging", climb + " swing 12 7\n");
  ASSERT_NO_FATAL_FAILURE(DriveBoth(steady, swinging));

  EXPECT_EQ(steady.Suggestions(), Suggestions{});
  EXPECT_EQ(swinging.Suggestions(), Suggestions{});
  const std::optional<double> steadyScore = steady.SteadyDriving();
  const std::optional<double> swingingScore = swinging.SteadyDriving();
  ASSERT_NE(steadyScore, std::nullopt);
  ASSERT_NE(swingingScore, std::nullopt);
  EXPECT_GT(*swingingScore, 0.0);
  EXPECT_GT(*steadyScore, *swingingScore + 5.0);
}

}  // namespace
}  // namespace missiontest
