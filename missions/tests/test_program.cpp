// The program TQV_Pelmaris seen from outside: a device root laid out by
// scripts/install-config, the platform's events set with simctl, the log in
// <root>/.sim/debug/TQV_Pelmaris.log.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <tqv/mission_archive.h>

#include "child_process.h"
#include "http_sink.h"

#include "mission_fixture.h"

extern char** environ;

namespace missiontest {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How often `part` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

int RunCommand(const std::vector<std::string>& arguments) {
  std::string command;
  for (const std::string& argument : arguments) command += "'" + argument + "' ";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A factory calibration record that switches the platform-triggered
// missions on.
void InstallExtendedCalibration(const std::filesystem::path& root) {
  RemoteCalibrationRecord record{};
  PlaceRecordMarker(record.marker, kRemoteCalibrationMarker);
  record.block.words[kCalibrationTqvService].Set(1);
  record.block.words[kCalibrationExtendedTrigger].Set(1);
  ASSERT_EQ(BinaryRemoteCalibrationDataSerialize(&record, 1, 0), RECORD_OK);
  std::filesystem::rename(root / "tmp/RemoteCalibration.bin", root / "user/TQV_Pelmaris/Config/RemoteCalibration.bin");
}

// Starts TQV_Pelmaris on the current root, its clock ten times faster (its
// CAN threads stop sooner), with more variables in its environment; its
// pid, or 0.
pid_t SpawnProgram(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  const std::string program = hu::TestProgram("TQV_Pelmaris").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  setenv("HEADUNIT_TIME_SCALE", "10", 1);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  const int spawned = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
  unsetenv("HEADUNIT_TIME_SCALE");
  for (const auto& variable : environment) unsetenv(variable.first.c_str());
  return spawned == 0 ? child : 0;
}

// Whether the log comes to hold the text within 20 s (the start-up's line
// within the start-up's bound).
bool LogHolds(const std::filesystem::path& log, const std::string& text, DWORD bound = 20000) {
  if (text == tqvtest::kInitializationCompletedLine) bound = tqvtest::kProgramStartMs;
  return tqvtest::WaitFor([&] { return Slurp(log).find(text) != std::string::npos; }, bound);
}

// A line the start-up writes: it may come as late as the start-up's end.
bool StartupLogHolds(const std::filesystem::path& log, const std::string& text) {
  return LogHolds(log, text, tqvtest::kProgramStartMs);
}

// Stops the program as the system does; how it ended ("exit 0" when well,
// another code when the sanitizers found a fault at its end).
std::string Terminate(pid_t child) {
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  return hu_test::EndOf(status);
}

TEST(Program, ThePlatformStartsAndEndsAMissionWhileTheIgnitionIsOn) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(RunCommand({"bash", TQV_INSTALL_CONFIG, root.path().string()}), 0);
  InstallExtendedCalibration(root.path());
  const std::string simctl = hu::TestProgram("simctl").string();
  const std::string canbus = hu::TestProgram("canbus").string();

  const pid_t child = SpawnProgram();
  ASSERT_GT(child, 0);
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  const auto logHolds = [&](const std::string& line) { return LogHolds(log, line); };
  EXPECT_TRUE(StartupLogHolds(log, "(MissionIDModel) INFO - Extended Mission Detection Criteria received...\r\n"));
  // The platform reports a trip in progress, so the daemon's poll of the
  // trip status does not end the mission the platform starts.
  EXPECT_EQ(RunCommand({simctl, "TQV_Pelmaris", "hnifdll", "trip", "1"}), 0);
  EXPECT_TRUE(logHolds(tqvtest::kInitializationCompletedLine));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - VRQ Trigger based flag has been set to ENABLED state.\r\n"));

  // Ignition off: the platform is not heard.
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StartMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) WARNING - Event will be ignored as we are in K15 OFF.\r\n"));

  // Ignition on (the "KeyOnOff" signal, bits 0 and 1 of 18FF0A17, at 1).
  const auto keyOnHeard = [&] {
    return Slurp(log).find("(VRQ Mission Daemon) INFO - K15 ON detected.") != std::string::npos;
  };
  for (int frame = 0; frame < 200 && !keyOnHeard(); ++frame) {
    EXPECT_EQ(RunCommand({canbus, "inject", "hs1", "18FF0A17#FDFFFFFFFFFFFFFF"}), 0);
    tqvtest::WaitFor(keyOnHeard, 100);
  }
  ASSERT_TRUE(keyOnHeard());
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StartMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) INFO - Received 'Mission started' event from VRQ...\r\n"));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - Mission started...\r\n"));
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StopMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) INFO - Stopping current mission...\r\n"));
  EXPECT_TRUE(logHolds("(MTimeRecordArchive) INFO - Mission 1 duration: "));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - Mission stopped...\r\n"));

  EXPECT_EQ(Terminate(child), "exit 0");
  const std::string text = Slurp(log);
  EXPECT_NE(text.find("(VRQ Mission Daemon) INFO - Received shutdown command...\r\n"), std::string::npos);
  // The data logger stops first and unloads the modem library, so the
  // trigger can no longer be switched off (1342).
  EXPECT_NE(text.find("(MissionIDModel) WARNING - An error occurred trying to set the VRQ Trigger based flag to "
                      "DISABLED state. Returned code is 1342\r\n"),
            std::string::npos);
  // Nobody holds the platform's events any more.
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StopMission"}), 1);
}

// A kill between writing a file's temporary copy and renaming it: at the
// next start the program removes the copies in its own folders, a line
// each, and keeps what is not its own. A finished report is no left-over:
// transmission hands it on (parked in the USB pending folder without a
// stick).
TEST(Program, TemporaryCopiesLeftByAKillAreRemovedAtStart) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(RunCommand({"bash", TQV_INSTALL_CONFIG, root.path().string()}), 0);
  const std::vector<std::string> leftOvers = {
      "tmp/SUMMARY/S_0_M2_2024-03-05T081502Z_P2.~new", "tmp/EVENT/E_0_M2_2024-03-05T081400Z_P1.~new",
      "tmp/TQVRecovered/S_0_M2_2024-03-05T081000Z_P0.~new", "tmp/MID.bin.~new",
      "tmp/MissionArchive/MArc.bin.~new", "tmp/GPRS_QUEUE/S_0_M2_2024-03-05T081502Z_P4.~new",
      "tmp/USB_PENDING/E_0_M2_2024-03-05T081400Z_P3.~new", "tmp/HISTORY/T_0_M2_2024-03-05T081400Z_F1_Main_P5.~new"};
  const std::vector<std::string> kept = {"tmp/Other.db.~new"};
  const std::string finished = "S_0_M1_2024-03-04T170000Z_P0";
  for (const std::string& file : leftOvers) {
    std::filesystem::create_directories((root.path() / file).parent_path());
    std::ofstream(root.path() / file) << (file.find("EVENT") != std::string::npos ? "" : "S01||0|");
  }
  for (const std::string& file : kept) std::ofstream(root.path() / file) << "S01||0|";
  std::ofstream(root.path() / "tmp/SUMMARY" / finished) << "S01||0|";

  const pid_t child = SpawnProgram();
  ASSERT_GT(child, 0);
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  EXPECT_TRUE(LogHolds(log, tqvtest::kInitializationCompletedLine));
  const auto parked = root.path() / "tmp/USB_PENDING" / finished;
  const auto source = root.path() / "tmp/SUMMARY" / finished;
  EXPECT_TRUE(tqvtest::WaitFor(
      [&] { return std::filesystem::exists(parked) && !std::filesystem::exists(source); }, 30000));
  EXPECT_EQ(Terminate(child), "exit 0");
  EXPECT_EQ(Slurp(parked), "S01||0|");
  const std::string text = Slurp(log);
  for (const std::string& file : leftOvers) {
    std::string device = "\\" + file;
    std::replace(device.begin(), device.end(), '/', '\\');
    EXPECT_EQ(Occurrences(text, "(TQV_Pelmaris) DEBUG - Removed " + device + ", left over by an interrupted write.\r\n"),
              1u)
        << file << "\n" << text;
    EXPECT_FALSE(std::filesystem::exists(root.path() / file)) << file;
  }
  EXPECT_EQ(Occurrences(text, "left over by an interrupted write"), leftOvers.size()) << text;
  for (const std::string& file : kept) EXPECT_TRUE(std::filesystem::exists(root.path() / file)) << file;
}

// What an earlier run left in "\tmp\HISTORY\": a whole time history that was
// written but never queued is handed on at start like a new one (parked
// for the missing stick), and an empty one is removed with a line.
TEST(Program, TimeHistoriesLeftByAnEarlierRunAreQueuedOrRemovedAtStart) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(RunCommand({"bash", TQV_INSTALL_CONFIG, root.path().string()}), 0);
  const std::string whole = "T_0_M7_2024-03-05T081400Z_F2_Main_P40";
  const std::string empty = "T_0_M7_2024-03-05T081500Z_F3_Main_P41";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FCCP ver=\"2.0\" deviceId=\"0\" swVer=\"5.9.3.9\"><th-set><th "
      "missionId=\"7\" progId=\"40\"><VehicleParams></VehicleParams><THConfig instanceName=\"Main\">"
      "</THConfig></th></th-set></FCCP>" +
      std::string("\x01\x00\xff\xff\xff\xff\xe8\xa3\x05", 9);
  std::filesystem::create_directories(root.path() / "tmp/HISTORY");
  std::ofstream(root.path() / ("tmp/HISTORY/" + whole), std::ios::binary) << content;
  std::ofstream(root.path() / ("tmp/HISTORY/" + empty), std::ios::binary);

  const pid_t child = SpawnProgram();
  ASSERT_GT(child, 0);
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  EXPECT_TRUE(StartupLogHolds(log, "(HistoryHeader) INFO - Time History File <" + whole +
                                       "> left by an earlier run has been queued.\r\n"));
  EXPECT_TRUE(StartupLogHolds(log, "(HistoryHeader) WARNING - Incomplete Time History File <" + empty +
                                       "> has been removed.\r\n"));
  const auto pending = root.path() / ("tmp/USB_PENDING/" + whole);
  EXPECT_TRUE(tqvtest::WaitFor(
      [&] { return std::filesystem::exists(pending) && !std::filesystem::exists(root.path() / "tmp/HISTORY" / whole); },
      30000))
      << Slurp(log);
  EXPECT_EQ(Terminate(child), "exit 0");
  EXPECT_EQ(Slurp(pending), content);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "tmp/HISTORY" / empty));
}

// The files of a folder whose names match, by name.
std::map<std::string, std::string> FilesMatching(const std::filesystem::path& folder, const std::regex& name) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, name)) files[file] = Slurp(entry.path());
  }
  return files;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// Runs scripts/demo-drive on the root with more options, the program and
// the tools it starts on a clock `scale` times faster: whether it exited 0,
// and what it printed.
bool RunDemoDrive(const std::filesystem::path& root, std::string* printed, const std::string& options = "",
                  int scale = 10) {
  const auto out = root / ".sim/demo-drive.txt";
  std::filesystem::create_directories(out.parent_path());
  const std::string command = "HEADUNIT_TIME_SCALE=" + std::to_string(scale) + " python3 '" + std::string(HU_SOURCE_DIR) +
                              "/scripts/demo-drive' --build-dir '" + std::string(HU_BUILD_DIR) + "' --root '" +
                              root.string() + "' " + options + " > '" + out.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  *printed = Slurp(out);
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!passed) {
    // The whole output can be long (a storm's key lines): its verdict and
    // the waits that ran out come first, where a cut log still shows them.
    std::string verdict;
    std::istringstream lines(*printed);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("demo-drive: ", 0) == 0 &&
          (line.rfind("demo-drive: FAILED", 0) == 0 || line.find(" did not ") != std::string::npos)) {
        verdict += line + "\n";
      }
    }
    *printed = verdict + "--- all it printed:\n" + *printed;
  }
  return passed;
}

// The replayed demo drive, twice on one root whose mission and program
// counters were damaged before: the first mission is 1 and the next run
// numbers on, each mission with its tracking records.
TEST(Program, TheDemoDriveMakesOneMissionFromKeyOnToKeyOffNumberedAcrossRuns) {
  hu::TempDeviceRoot root;
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  std::filesystem::create_directories(root.path() / "tmp");
  for (const char* counter : {"tmp/MID.bin", "tmp/PID.bin"}) {
    std::ofstream(root.path() / counter, std::ios::binary) << std::string(76, '\xFF');
  }
  for (DWORD mission = 1; mission <= 2; ++mission) {
    SCOPED_TRACE(mission);
    std::string printed;
    ASSERT_TRUE(RunDemoDrive(root.path(), &printed)) << printed;
    EXPECT_NE(printed.find("(MissionIDModel) INFO - Mission started..."), std::string::npos) << printed;
    EXPECT_NE(printed.find("tmp/MID.bin"), std::string::npos) << printed;
    EXPECT_NE(printed.find("tmp/TQVStateBuff.dat"), std::string::npos) << printed;

    // The log of this run only: the previous run's lines come first.
    std::string text = Slurp(log);
    const size_t runStart = text.rfind("(TQV Initialization) - INFO - This is TQV");
    ASSERT_NE(runStart, std::string::npos);
    text = text.substr(runStart);
    const std::string number = std::to_string(mission);
    const std::vector<std::string> inOrder = {
        "################## KEY ON EVENT ##################\r\n",
        "(MissionIDPresenter) INFO - New mission is going to start right now...\r\n",
        "(MissionIDModel) INFO - Mission started...\r\n",
        "################## KEY OFF EVENT ##################\r\n",
        // The time presenter closes the record while the end is announced,
        // before the model logs the stop.
        "(MTimeRecordArchive) INFO - Mission " + number + " start: ",
        "(MTimeRecordArchive) INFO - Mission " + number + " end: ",
        "(MTimeRecordArchive) INFO - Mission " + number + " duration: ",
        "(MissionIDModel) INFO - Mission stopped...\r\n",
    };
    size_t previous = 0;
    for (const std::string& line : inOrder) {
      const size_t at = text.find(line, previous);
      ASSERT_NE(at, std::string::npos) << line << "\n" << text;
      previous = at;
    }
    const MidFile mid = ReadMid(root.path());
    EXPECT_EQ(mid.identifier, mission + 1);
    EXPECT_TRUE(mid.crcHolds);
    EXPECT_EQ(Occurrences(text, "MID File de-serialization failed"), mission == 1 ? 1u : 0u);
    EXPECT_EQ(Occurrences(text, "A record is already present into the archive"), 0u) << text;
    const auto summaries =
        FilesMatching(root.path() / "tmp/USB_PENDING", std::regex("S_ZZZDEMTRK00000042_M" + number + "_.*"));
    ASSERT_EQ(summaries.size(), 1u) << printed;
    const std::vector<std::string> fields = Split(summaries.begin()->second, '|');
    ASSERT_GE(fields.size(), 23u) << summaries.begin()->second;
    EXPECT_GE(Split(fields[fields.size() - 3], ';').size(), 5u) << "tracking records: " << summaries.begin()->second;
    // The driving-style run of the mission saved the library's state.
    EXPECT_EQ(std::filesystem::file_size(root.path() / "tmp/TQVStateBuff.dat"), 204848u);
    // The script set its switches in the program's one key, whatever ran before.
    const std::string store = Slurp(root.path() / "registry/HKLM.reg");
    EXPECT_EQ(Occurrences(store, "[SOFTWARE\\Ostravelt\\TRUMO\\TQV]"), 1u) << store;
    EXPECT_EQ(Occurrences(store, "\"TQVCsvEnabled\"=dword:00000001"), 1u) << store;
    EXPECT_EQ(Occurrences(store, "\"VKRCsvEnabled\"=dword:00000001"), 1u) << store;
  }
}

// The generator's description of where the demo track ends.
std::map<std::string, std::string> DriveDescription() {
  std::map<std::string, std::string> values;
  FILE* pipe = popen(("python3 '" + std::string(HU_SOURCE_DIR) + "/scripts/make-demo-drive' --describe").c_str(), "r");
  if (pipe == nullptr) return values;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string Fixed6(const std::string& number) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", std::stod(number));
  return text;
}

// The demo vehicle's whole mission, as scripts/demo-drive (and so
// scripts/run) shows it: the device identifier from the end-of-line block,
// the demonstration event reported while the truck moves off in first gear,
// the summary with the driver, the last position and the tracking records,
// and the mission's other files.
// A logged signal as the time history's header describes it.
struct HeaderSignal {
  DWORD id = 0;
  DWORD cycletime = 0;
  DWORD length = 0;
  std::string msgid;
  DWORD startbit = 0;
};

std::string Attribute(const std::string& element, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(element, match, std::regex(" " + name + "=\"([^\"]*)\""))) return {};
  return match[1];
}

std::vector<HeaderSignal> HeaderSignals(const std::string& header) {
  std::vector<HeaderSignal> signals;
  const std::regex element("<Signal [^>]*/>");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), element); it != std::sregex_iterator(); ++it) {
    const std::string text = it->str();
    HeaderSignal signal;
    signal.id = static_cast<DWORD>(std::stoul(Attribute(text, "id")));
    signal.cycletime = static_cast<DWORD>(std::stoul(Attribute(text, "cycletime")));
    signal.length = static_cast<DWORD>(std::stoul(Attribute(text, "length")));
    signal.msgid = Attribute(text, "msgid");
    const std::string startbit = Attribute(text, "startbit");
    signal.startbit = startbit.empty() ? 0 : static_cast<DWORD>(std::stoul(startbit));
    signals.push_back(signal);
  }
  return signals;
}

// Reads the payload after the header as the resampler writes it: version
// 1 (four nibbles), 32 reserved bits all set, then per tick a 12-bit time
// and the fields of the signals due at the tick counter (value bits, then
// the unavailable bit, in whole nibbles), each tick ending on a byte. The
// available values by signal; false when the bytes do not follow that
// layout.
bool DecodePayload(const std::string& payload, const std::vector<HeaderSignal>& signals,
                   std::map<DWORD, std::vector<uint64_t>>* values, size_t* ticks) {
  size_t nibble = 0;
  const size_t available = payload.size() * 2;
  const auto read = [&](size_t count, uint64_t* out) {
    if (nibble + count > available) return false;
    *out = 0;
    for (size_t k = 0; k < count; ++k, ++nibble) {
      const auto byte = static_cast<uint8_t>(payload[nibble / 2]);
      *out |= static_cast<uint64_t>(nibble % 2 == 0 ? byte & 0x0F : byte >> 4) << (4 * k);
    }
    return true;
  };
  uint64_t version = 0, reserved = 0;
  if (signals.empty() || !read(4, &version) || version != 1 || !read(8, &reserved) || reserved != 0xFFFFFFFFu) {
    return false;
  }
  DWORD period = 0xFFFFFFFF, modulus = 0;
  for (const HeaderSignal& signal : signals) {
    period = std::min(period, signal.cycletime);
    modulus = std::max(modulus, signal.cycletime);
  }
  *ticks = 0;
  for (DWORD counter = period; nibble < available; counter = (counter + period) % modulus, ++*ticks) {
    uint64_t time = 0;
    if (!read(3, &time)) return false;
    for (const HeaderSignal& signal : signals) {
      if (counter % signal.cycletime != 0) continue;
      // A 64-bit value has its unavailable bit in a 17th nibble.
      const size_t nibbles = (signal.length + 1 + 3) / 4;
      uint64_t field = 0, high = 0;
      if (!read(std::min<size_t>(nibbles, 16), &field) || (nibbles > 16 && !read(nibbles - 16, &high))) return false;
      const uint64_t mask = signal.length >= 64 ? ~uint64_t{0} : (uint64_t{1} << signal.length) - 1;
      const bool unavailable =
          signal.length >= 64 ? ((high >> (signal.length - 64)) & 1) != 0 : ((field >> signal.length) & 1) != 0;
      if (!unavailable) (*values)[signal.id].push_back(field & mask);
    }
    uint64_t pad = 0;
    if (nibble % 2 == 1 && (!read(1, &pad) || pad != 0)) return false;
  }
  return true;
}

// Every frame of a CAN signal in the replayed log: its time in seconds from
// the log's first line and the signal's raw value (Intel order).
std::vector<std::pair<double, uint64_t>> ReplayedFrames(const HeaderSignal& signal) {
  std::vector<std::pair<double, uint64_t>> frames;
  std::ifstream in(std::string(HU_SOURCE_DIR) + "/demo/drive.candump.log");
  std::string stamp, bus, frame;
  double first = -1;
  while (in >> stamp >> bus >> frame) {
    const double at = std::stod(stamp.substr(1));  // "(<seconds>)"
    if (first < 0) first = at;
    const size_t hash = frame.find('#');
    if (hash == std::string::npos || frame.substr(0, hash) != signal.msgid) continue;
    uint64_t data = 0;
    const std::string bytes = frame.substr(hash + 1);
    for (size_t i = 0; i + 1 < bytes.size() && i < 16; i += 2) {
      data |= static_cast<uint64_t>(std::stoul(bytes.substr(i, 2), nullptr, 16)) << (4 * i);
    }
    const uint64_t mask = signal.length >= 64 ? ~uint64_t{0} : (uint64_t{1} << signal.length) - 1;
    frames.emplace_back(at - first, (data >> signal.startbit) & mask);
  }
  return frames;
}

// Every raw value a CAN signal took in the replayed log.
std::set<uint64_t> ReplayedValues(const HeaderSignal& signal) {
  std::set<uint64_t> values;
  for (const auto& frame : ReplayedFrames(signal)) values.insert(frame.second);
  return values;
}

// The raw values a reader of the frames held at some moment from `from` to
// `until` (seconds from the log's first line): the one sent last at `from`
// and every one sent after it until `until`.
std::set<uint64_t> HeldWithin(const std::vector<std::pair<double, uint64_t>>& frames, double from, double until) {
  constexpr double kSameMoment = 1e-3;  // the log's times, taken apart from their epoch
  std::set<uint64_t> held;
  std::optional<uint64_t> last;
  for (const auto& [at, value] : frames) {
    if (at <= from + kSameMoment) {
      last = value;
    } else if (at <= until + kSameMoment) {
      held.insert(value);
    }
  }
  if (last) held.insert(*last);
  return held;
}

// A signal's row in the shipped signal table: where the bus carries it, and
// the factor of its raw value.
std::pair<HeaderSignal, double> ShippedSignal(const std::string& idd) {
  const std::string table = Slurp(std::string(TQV_CONFIG_SET_DIR) + "/InputDataConfig.xml");
  std::smatch row;
  if (!std::regex_search(table, row, std::regex("<signal [^>]* idd=\"" + idd + "\"[^>]*/>"))) return {};
  HeaderSignal signal;
  signal.msgid = Attribute(row.str(), "msgid");
  signal.startbit = static_cast<DWORD>(std::stoul(Attribute(row.str(), "startbit")));
  signal.length = static_cast<DWORD>(std::stoul(Attribute(row.str(), "length")));
  return {signal, std::stod(Attribute(row.str(), "factor"))};
}

// The track's latitude and longitude bounds in degrees, from its GGA sentences.
std::pair<std::pair<double, double>, std::pair<double, double>> TrackBounds() {
  std::pair<double, double> latitude{1e9, -1e9}, longitude{1e9, -1e9};
  std::ifstream in(std::string(HU_SOURCE_DIR) + "/demo/drive.nmea");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    const std::vector<std::string> fields = Split(line, ',');
    if (fields.size() < 6 || fields[2].size() < 4 || fields[4].size() < 5) continue;
    const double lat = std::stod(fields[2].substr(0, 2)) + std::stod(fields[2].substr(2)) / 60;
    const double lon = std::stod(fields[4].substr(0, 3)) + std::stod(fields[4].substr(3)) / 60;
    latitude = {std::min(latitude.first, lat), std::max(latitude.second, lat)};
    longitude = {std::min(longitude.first, lon), std::max(longitude.second, lon)};
  }
  return {latitude, longitude};
}

// Checks a time history's payload against the drive: every CAN value one
// the log carried, every position within the signal's range and the track.
void ExpectPayloadFromTheDrive(const std::string& file, const std::string& content) {
  SCOPED_TRACE(file);
  const size_t end = content.find("</FCCP>");
  ASSERT_NE(end, std::string::npos);
  const std::string header = content.substr(0, end + 7);
  const std::vector<HeaderSignal> signals = HeaderSignals(header);
  std::map<DWORD, std::vector<uint64_t>> values;
  size_t ticks = 0;
  ASSERT_TRUE(DecodePayload(content.substr(end + 7), signals, &values, &ticks));
  EXPECT_GT(ticks, 0u);
  const auto track = TrackBounds();
  for (const HeaderSignal& signal : signals) {
    SCOPED_TRACE(signal.id);
    if (signal.id >= 1 && signal.id <= 100) {
      const std::set<uint64_t> replayed = ReplayedValues(signal);
      EXPECT_FALSE(values[signal.id].empty());
      for (uint64_t value : values[signal.id]) EXPECT_EQ(replayed.count(value), 1u) << value;
    } else if (signal.id == 151 || signal.id == 152) {
      // Latitude and longitude, as the track gave them (its last digit rounded).
      const auto bounds = signal.id == 151 ? track.first : track.second;
      EXPECT_FALSE(values[signal.id].empty());
      for (uint64_t bits : values[signal.id]) {
        double degrees = 0;
        std::memcpy(&degrees, &bits, sizeof degrees);
        EXPECT_GE(degrees, bounds.first - 1e-5);
        EXPECT_LE(degrees, bounds.second + 1e-5);
      }
    }
  }
  // The demo drives off and stops again: the speed takes several values.
  EXPECT_GT(std::set<uint64_t>(values[2].begin(), values[2].end()).size(), 2u);
}

// A gzip body decompressed by the system's gzip, or nullopt when it fails.
std::optional<std::string> Gunzipped(const std::filesystem::path& file) {
  if (std::system(("gzip -t < '" + file.string() + "' 2>/dev/null").c_str()) != 0) return std::nullopt;
  const std::filesystem::path out = file.string() + ".plain";
  if (std::system(("gzip -dc < '" + file.string() + "' > '" + out.string() + "'").c_str()) != 0) return std::nullopt;
  return Slurp(out);
}

std::string RawHeader(const std::string& raw, const std::string& name) {
  const size_t at = raw.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t value = at + name.size() + 4;
  return raw.substr(value, raw.find("\r\n", value) - value);
}

// What the demo's back office received: at least one time history and one
// summary of mission 1, every gzip body whole, the demo VIN; nothing left
// in the GPRS queue folder; the credentials in no file of the simulation
// outside the back office's folder.
void ExpectUploadedToTheBackOffice(const std::filesystem::path& root, const std::string& device) {
  const std::filesystem::path office = root / ".sim/back-office";
  size_t histories = 0, summaries = 0;
  std::set<std::string> credentials;
  for (const auto& [name, raw] : FilesMatching(office, std::regex(R"(\d{3}\.raw)"))) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RawHeader(raw, "X-Vin"), device);
    const std::string authorization = RawHeader(raw, "Authorization");
    if (!authorization.empty()) credentials.insert(authorization.substr(authorization.find(' ') + 1));
    const std::filesystem::path body = office / (name.substr(0, 3) + ".body");
    std::optional<std::string> content = Slurp(body);
    if (RawHeader(raw, "Content-Encoding") == "gzip") {
      content = Gunzipped(body);
      ASSERT_TRUE(content.has_value()) << "gzip -t fails";
    }
    if (content->find("<th ") != std::string::npos) {
      EXPECT_NE(content->find(" missionId=\"1\""), std::string::npos);
      ++histories;
    }
    if (content->rfind("S01||" + device + "|", 0) == 0) ++summaries;
  }
  EXPECT_GE(histories, 1u);
  EXPECT_GE(summaries, 1u);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "tmp/GPRS_QUEUE", error)) {
    EXPECT_FALSE(entry.is_regular_file()) << "left in the GPRS queue folder: " << entry.path();
  }
  ASSERT_FALSE(credentials.empty());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / ".sim")) {
    if (!entry.is_regular_file() || entry.path().string().rfind(office.string(), 0) == 0) continue;
    const std::string text = Slurp(entry.path());
    for (const std::string& secret : credentials) EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
  }
}

// The driver identification told the HMI of the demo driver (function 248
// at the first identification): the store logged him in
// "LoggedDriverID.bin", and the mission summary archived mission 1 for him
// in "MArc.bin". Read back by the store itself, which checks marker, size
// and checksum of both files.
void ExpectTheDemoDriverAndHisMissionArchived(const std::filesystem::path& root, const std::string& log) {
  const std::string driver = "D1234567890ABC01";
  EXPECT_NE(log.find("(TQV_MissionArchive) INFO - C_HMI_Presenter is checking for Driver ID information from CAN "
                     "Layer\r\n(TQV_MissionArchive) INFO - Into DriverID_SetLoggedInInfo"),
            std::string::npos)
      << log;
  const std::string logged = Slurp(root / "tmp/MissionArchive/LoggedDriverID.bin");
  ASSERT_EQ(logged.size(), sizeof(LoggedDriverRecord));
  LoggedDriverRecord record{};
  std::memcpy(&record, logged.data(), sizeof record);
  EXPECT_EQ(std::string(record.driverId), driver);
  EXPECT_EQ(record.driverIdLength.Get(), 16u);

  TQV_MissionArchive archive(0, 1, 1);
  BOOL empty = TRUE;
  BOOL missing = TRUE;
  EXPECT_TRUE(archive.LoadArchive(&empty, &missing));
  EXPECT_FALSE(missing);
  BOOL changed = TRUE;
  BOOL readFailure = TRUE;
  EXPECT_TRUE(archive.DriverID_SetLoggedInInfo(driver.c_str(), 16, &changed, &readFailure));
  EXPECT_FALSE(readFailure) << "the stored driver's checksum holds";
  EXPECT_FALSE(changed) << "the stored driver is the demo driver";
  ASSERT_TRUE(archive.PrepareItemList(ARCHIVE_LIST_OWN_MISSIONS));
  MissionArchiveItem items[4]{};
  DWORD count = 0;
  BOOL cut = FALSE;
  ASSERT_TRUE(archive.GetArchiveItems(items, 4, &count, &cut));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(items[0].kind, 0u);
  EXPECT_EQ(items[0].missionId, 1u);
  EXPECT_EQ(std::string(items[0].driverId), driver);
  EXPECT_EQ(items[0].driverIdLength, 16u);
}

// The drive at twice real time. The driving-style library steps once a
// second of the program's clock, each event a one-step pulse of its
// outputs that the event notifier must read before the next step replaces
// it; a sampler held up past its step catches up at once (its next wait is
// 1 ms). So a step must outlast what a loaded machine holds the sampler or
// the notifier up: 500 ms of host time here. At the tests' usual pace of 10
// (100 ms) and at the demo's 4 (250 ms) loaded two-core runs lost events.
constexpr int kEventsTimeScale = 2;

// The over-revving report (its odometer and speed fields) belongs to the
// stretch where the engine ran above its limit. It carries the values of
// the summary's last refresh before the event, and the summary refreshes
// once a second of the program's clock, which runs at the replay's time
// scale: the values the bus held up to one second of the log before the
// first frame with the engine above its limit, or while it stayed there.
// A loaded machine may hold up that refresh, the bus reader or the
// sampler that raises the event: 100 ms of host time, that many seconds
// of the log times the time scale, is allowed for that at either end.
// The odometer places the report on the way out of the village, the speed
// within the stretch.
void ExpectOverRevvingStretch(const std::map<std::string, std::string>& track, const std::string& odometer,
                              const std::string& speed, const std::string& report) {
  constexpr double kRefreshPeriodS = 1.0;
  constexpr double kHeldUpS = 0.1 * kEventsTimeScale;
  ASSERT_EQ(track.count("overrev.from_s"), 1u);
  const double from = std::stod(track.at("overrev.from_s")) - kRefreshPeriodS - kHeldUpS;
  const double until = std::stod(track.at("overrev.until_s")) + kHeldUpS;
  const std::pair<std::string, std::string> fields[] = {{"Odometer", odometer}, {"VehicleSpeed", speed}};
  for (const auto& [idd, field] : fields) {
    const auto [signal, factor] = ShippedSignal(idd);
    ASSERT_GT(factor, 0.0) << idd;
    const std::set<uint64_t> held = HeldWithin(ReplayedFrames(signal), from, until);
    ASSERT_FALSE(held.empty()) << idd;
    const auto raw = static_cast<uint64_t>(std::llround(std::stod(field) / factor));
    EXPECT_EQ(held.count(raw), 1u) << idd << " " << field << " is not one the bus held from " << from << " s to "
                                   << until << " s of the log (" << std::to_string(*held.begin() * factor) << " to "
                                   << std::to_string(*held.rbegin() * factor) << "): " << report;
  }
}

TEST(Program, TheDemoMissionIsReportedUnderTheVehiclesIdentifier) {
  hu::TempDeviceRoot root;
  std::string printed;
  ASSERT_TRUE(RunDemoDrive(root.path(), &printed, "", kEventsTimeScale)) << printed;
  const std::string log = Slurp(root.path() / ".sim/debug/TQV_Pelmaris.log");
  const std::string device = "ZZZDEMTRK00000042";

  // The HMI's screen after start-up, an 800x480 PNG (width and height in
  // the IHDR chunk, big-endian).
  const std::filesystem::path screen = root.path() / ".sim/xaml/demo-start.png";
  EXPECT_NE(printed.find("the screen after start-up: " + screen.string() + "\n"), std::string::npos) << printed;
  const std::string png = Slurp(screen);
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto word = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(word(16), 800u);
  EXPECT_EQ(word(20), 480u);
  // The demonstration popup reached the popup module, listed under "Popups:".
  const size_t popups = printed.find("\nPopups:\n");
  ASSERT_NE(popups, std::string::npos) << printed;
  EXPECT_NE(printed.find("  (PopupNotificationPresenter) - Show on IC for popup ID 990 is required...", popups),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("  the demonstration popup 990 was shown on the display\n", popups), std::string::npos)
      << printed;
  // Every popup of the drive was earned by a moment of it, once each: first
  // gear (the demonstration), ninth gear held past the engine's limit on the
  // way out of the village (over-revving), the braking right after the
  // accelerator was released at the end (poor anticipation) and the stop it
  // ends in (poor stop approach). The engine below its limit, the braking on
  // the retarder and the anticipated stop in the village earn nothing; no
  // praise either.
  std::map<std::string, size_t> popupsShown;
  const std::regex shownOnIc(R"(\(PopupNotificationPresenter\) - Show on IC for popup ID (\d+) is required)");
  for (auto it = std::sregex_iterator(printed.begin() + static_cast<std::ptrdiff_t>(popups), printed.end(), shownOnIc);
       it != std::sregex_iterator(); ++it) {
    ++popupsShown[(*it)[1]];
  }
  EXPECT_EQ(popupsShown, (std::map<std::string, size_t>{{"935", 1}, {"945", 1}, {"955", 1}, {"990", 1}})) << printed;
  // The cluster's texts as the document pads them for its lines of 17 characters.
  for (const std::string text : {"Mind the engine  speed", "Anticipate", "Coast to the stop"}) {
    const std::string line = "  (PopupNotificationPresenter) - Retrieved text of the popup is " + text;
    EXPECT_NE(printed.find(line, popups), std::string::npos) << text << "\n" << printed;
  }
  // The screen after the drive, whether the summary report was shown or
  // not (a one-minute drive may leave both first-level scores of A empty).
  const std::filesystem::path end = root.path() / ".sim/xaml/demo-end.png";
  EXPECT_NE(printed.find("the screen after the drive: " + end.string() + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("demo-drive: the mission summary report was "), std::string::npos) << printed;
  const std::string endPng = Slurp(end);
  ASSERT_GE(endPng.size(), 24u);
  EXPECT_EQ(endPng.substr(1, 3), "PNG");
  auto endWord = [&](size_t at) {
    return (static_cast<unsigned char>(endPng[at]) << 24) | (static_cast<unsigned char>(endPng[at + 1]) << 16) |
           (static_cast<unsigned char>(endPng[at + 2]) << 8) | static_cast<unsigned char>(endPng[at + 3]);
  };
  EXPECT_EQ(endWord(16), 800u);
  EXPECT_EQ(endWord(20), 480u);
  const std::string stamp = R"(_\d{4}-\d{2}-\d{2}T\d{6}Z_P(\d+))";

  // Exactly one summary, of mission 1, under the VIN; with no stick the
  // reports wait in the USB pending folder.
  const auto summaries = FilesMatching(root.path() / "tmp/USB_PENDING", std::regex("S_.*"));
  ASSERT_EQ(summaries.size(), 1u) << printed;
  const auto& [summaryName, summary] = *summaries.begin();
  std::smatch name;
  ASSERT_TRUE(std::regex_match(summaryName, name, std::regex("S_" + device + "_M1" + stamp))) << summaryName;
  const std::string summaryCounter = name[1];
  EXPECT_EQ(summary.rfind("S01||" + device + "|5.9.3.9_175_143|1|", 0), 0u) << summary;
  ASSERT_GE(summary.size(), 2u);
  EXPECT_EQ(summary.substr(summary.size() - 2), "||") << summary;
  // S01 fields: 7, 8 the position, 13 the program counter, 14 the driver;
  // then the scores, the tracking section and the empty event list.
  const std::vector<std::string> fields = Split(summary, '|');
  ASSERT_GE(fields.size(), 23u) << summary;
  const std::map<std::string, std::string> track = DriveDescription();
  ASSERT_EQ(track.count("gps.latitude"), 1u);
  EXPECT_EQ(fields[7], Fixed6(track.at("gps.latitude"))) << "the last refresh before key off: " << summary;
  EXPECT_EQ(fields[8], Fixed6(track.at("gps.longitude"))) << summary;
  EXPECT_EQ(fields[13], summaryCounter);
  EXPECT_EQ(fields[14], "D1234567890ABC01") << "the demo driver up to its '*': " << summary;
  const std::string tracking = fields[fields.size() - 3];
  const std::regex record(R"((\d+)?,(?:-?\d+\.\d{6},-?\d+\.\d{6}|),(-?\d+\.\d{6})?,(-?\d+)?)");
  const std::vector<std::string> records = Split(tracking, ';');
  EXPECT_EQ(records.back(), "") << "every record ends with ';': " << tracking;
  EXPECT_GE(records.size(), 5u) << "at least 4 tracking records: " << summary;
  for (size_t i = 0; i + 1 < records.size(); ++i) EXPECT_TRUE(std::regex_match(records[i], record)) << records[i];
  // The summary took the tracking report with it.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "tmp/MST_Report_M1.dat"));

  // The demonstration event, reported under the VIN; every report has a
  // program counter of its own.
  const auto events = FilesMatching(root.path() / "tmp/USB_PENDING", std::regex("E_" + device + "_M1" + stamp));
  std::set<std::string> counters = {summaryCounter};
  // The event reports: the same four moments, once each. The over-revving
  // one was raised where the engine ran above its limit.
  std::map<std::string, size_t> eventKinds;
  for (const auto& [file, content] : events) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(file, match, std::regex("E_" + device + "_M1" + stamp)));
    EXPECT_TRUE(counters.insert(match[1]).second) << "program counter used twice: " << file;
    const std::vector<std::string> eventFields = Split(content, '|');
    ASSERT_GE(eventFields.size(), 17u) << content;
    const std::vector<std::string> event = Split(eventFields[16], ',');
    ASSERT_EQ(event.size(), 6u) << content;
    ++eventKinds[event[0]];
    if (event[0] == "5") ExpectOverRevvingStretch(track, eventFields[12], event[5], content);
  }
  EXPECT_EQ(FilesMatching(root.path() / "tmp/USB_PENDING", std::regex("E_.*")).size(), events.size()) << printed;
  EXPECT_EQ(eventKinds, (std::map<std::string, size_t>{{"1", 1}, {"4", 1}, {"5", 1}, {"970", 1}})) << printed;

  // The fuel readings are the engine's total fuel used: the summary's first
  // and last (fields 17, 18) with the odometer's (16, 12) give a truck's
  // consumption, the figure the summary page shows.
  ASSERT_EQ(track.count("signal.Fuel"), 1u);
  EXPECT_EQ(fields[18], Fixed6(track.at("signal.Fuel"))) << summary;
  const double fuelUsed = std::stod(fields[18]) - std::stod(fields[17]);
  const double kilometres = (std::stod(fields[12]) - std::stod(fields[16])) / 1000.0;
  ASSERT_GT(kilometres, 3.0) << summary;
  const double litresPer100Km = fuelUsed / kilometres * 100.0;
  EXPECT_GE(litresPer100Km, 25.0) << summary;
  EXPECT_LE(litresPer100Km, 45.0) << summary;
  std::smatch figure;
  const std::regex figureLine(R"(\(CalculateFuelConsumptionL100Km\) INFO - FuelCons l/100Km (\d+\.\d+))");
  ASSERT_TRUE(std::regex_search(log, figure, figureLine)) << log;
  EXPECT_NEAR(std::stod(figure[1]), litresPer100Km, 1e-3) << log;

  // The mission's time histories, numbered from the same counter, their
  // header naming the mission; nothing of it is left on the way.
  const std::regex historyName("T_" + device + "_M1" + stamp.substr(0, stamp.size() - 7) + R"(_F\d+_TimeHistory_P(\d+))");
  const auto histories = FilesMatching(root.path() / "tmp/USB_PENDING", std::regex("T_.*"));
  EXPECT_GE(histories.size(), 1u) << printed;
  for (const auto& [file, content] : histories) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(file, match, historyName)) << file;
    EXPECT_TRUE(counters.insert(match[1]).second) << "program counter used twice: " << file;
    EXPECT_NE(content.find(" missionId=\"1\" progId=\"" + std::string(match[1]) + "\""), std::string::npos) << file;
    ExpectPayloadFromTheDrive(file, content);
    EXPECT_NE(printed.find("tmp/USB_PENDING/" + file), std::string::npos) << printed;
  }
  for (const char* folder : {"tmp/PAYLOAD", "tmp/HISTORY", "tmp/XML", "tmp/SUMMARY", "tmp/EVENT"}) {
    EXPECT_TRUE(FilesMatching(root.path() / folder, std::regex(".*")).empty()) << folder;
  }

  // The back office of the run: the reports uploaded by the GPRS worker.
  ExpectUploadedToTheBackOffice(root.path(), device);

  // The mission's other files.
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(root.path() / "tmp/Verdimark.bin", error), 112u) << error.message();
  EXPECT_EQ(std::filesystem::file_size(root.path() / "tmp/MissionArchive/VKRLoggedDriverID.bin", error), 296u)
      << error.message();
  ExpectTheDemoDriverAndHisMissionArchived(root.path(), log);

  // The log: the summary polled during the mission, the driver-attention
  // host followed the ignition without errors, the VIN became the device
  // identifier.
  for (const char* line : {"(DAVE) INFO - Received start mission notification...enabling polling mechanism\r\n",
                           "(DAVE) INFO - Received stop mission notification...disabling polling mechanism\r\n",
                           "(MFIM) - VIN has now been set as Device Identifier for TQV Application.\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  const size_t k15On = log.find("(VKR Library Module) INFO - K15 ON event detected...\r\n");
  ASSERT_NE(k15On, std::string::npos) << log;
  EXPECT_GT(k15On, log.find("################## KEY ON EVENT ##################\r\n"));
  EXPECT_EQ(log.find("(VKR_DLLHandler) ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("(CVKRPresenter) ERROR"), std::string::npos) << log;

  // What the script printed: the whole mission.
  for (const std::string& shown :
       {std::string("(MissionIDPresenter) INFO - New mission is going to start right now..."),
        std::string("(MissionIDModel) INFO - Mission started..."), std::string("(MissionIDModel) INFO - Mission stopped..."),
        std::string("(MFIM) - VIN has now been set as Device Identifier"), "tmp/USB_PENDING/" + summaryName, summary,
        std::string("tmp/MST_Report_M1.dat (gone since)"), std::string("tmp/Verdimark.bin"),
        std::string("tmp/MissionArchive/VKRLoggedDriverID.bin"), std::string("tmp/TQVStateBuff.dat"),
        std::string("tmp/TQV_OutDll_M1_"), std::string("tmp/VKR_OutDll_M1_")}) {
    EXPECT_NE(printed.find(shown), std::string::npos) << shown << "\n" << printed;
  }
  for (const auto& [file, content] : events) {
    EXPECT_NE(printed.find("tmp/USB_PENDING/" + file), std::string::npos) << printed;
    EXPECT_NE(printed.find(content), std::string::npos) << printed;
  }
}

// A USB stick plugged before the drive: the transmission copies the
// mission's reports to it, and the script finds them there.
TEST(Program, TheDemoDriveFindsItsReportsOnAPluggedStick) {
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root.path() / "USBDisk");
  std::string printed;
  EXPECT_TRUE(RunDemoDrive(root.path(), &printed)) << printed;
  EXPECT_EQ(printed.find("files missing"), std::string::npos) << printed;
  for (const char* kind : {"S", "T"}) {
    const auto onStick =
        FilesMatching(root.path() / "USBDisk/TQV", std::regex(std::string(kind) + "_ZZZDEMTRK00000042_M1_.*"));
    ASSERT_FALSE(onStick.empty()) << kind << "\n" << printed;
    for (const auto& entry : onStick) {
      EXPECT_NE(printed.find("USBDisk/TQV/" + entry.first), std::string::npos) << entry.first << "\n" << printed;
    }
  }
}

// The demo drive's first minute with the ignition flickering every 100 ms
// from start to end (make-ignition-storm), at the bus's own pace: the driver
// identification daemon is then busy with key-on after key-on, each one
// asking for the driver identification behind the transmit delay, and is
// still inside a synchronous publish when the stop comes. Every mission
// ends, and the stop does not wait for the daemon until its time-out.
TEST(Program, AFlickeringIgnitionEndsEveryMissionAndTheProgramStopsAsOnAQuietBus) {
  hu::TempDeviceRoot root;
  const auto storm = root.path() / ".sim/storm.candump.log";
  std::filesystem::create_directories(storm.parent_path());
  ASSERT_EQ(RunCommand({"python3", std::string(HU_SOURCE_DIR) + "/missions/tests/make-ignition-storm",
                        std::string(HU_SOURCE_DIR) + "/demo/drive.candump.log", storm.string(), "60"}),
            0);
  std::string printed;
  // The script's checks follow the log: every mission started is stopped
  // and has its summary.
  EXPECT_TRUE(RunDemoDrive(root.path(), &printed, "--log '" + storm.string() + "'", 1)) << printed;
  // The script kills a program that has not stopped 30 s after the signal.
  EXPECT_NE(printed.find("Exit code: 0\n"), std::string::npos) << printed;

  const std::string log = Slurp(root.path() / ".sim/debug/TQV_Pelmaris.log");
  const size_t started = Occurrences(log, "(MissionIDModel) INFO - Mission started...\r\n");
  EXPECT_GE(started, 2u) << log;
  EXPECT_EQ(Occurrences(log, "(MissionIDModel) INFO - Mission stopped...\r\n"), started) << log;
  EXPECT_EQ(log.find("(DriverID Presenter) ERROR - An error occurred stopping the daemon thread."), std::string::npos);
  EXPECT_EQ(log.find("resulted in an error (RetCode"), std::string::npos) << log;
}

// The head unit switches off while the program is in front and K15 cannot
// be read (no K15 frame on the bus): the forced key-off ends the mission,
// waits 5 s, writes the archive, deletes the logged driver and tells the
// head unit it is ready before the modules stop.
TEST(Program, TheHeadUnitsShutdownWithoutK15ForcesKeyOffAndExits) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(RunCommand({"bash", TQV_INSTALL_CONFIG, root.path().string()}), 0);
  const std::string simctl = hu::TestProgram("simctl").string();
  const std::string program = hu::TestProgram("TQV_Pelmaris").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  ASSERT_TRUE(LogHolds(log, tqvtest::kInitializationCompletedLine));
  std::filesystem::create_directories(root.path() / "tmp/MissionArchive");
  std::ofstream(root.path() / "tmp/MissionArchive/LoggedDriverID.bin") << "driver";

  // The driver picks score B.
  const auto simctlAnswer = [&](const std::string& arguments) {
    const std::string out = (root.path() / "simctl.out").string();
    RunCommand({"bash", "-c", "'" + simctl + "' TQV_Pelmaris " + arguments + " > '" + out + "'"});
    return Slurp(out);
  };
  EXPECT_EQ(simctlAnswer("xaml click controlMainCommand/VerdimarkBRadioButton").substr(0, 2), "OK");
  EXPECT_EQ(simctlAnswer("xaml get controlMainCommand/VerdimarkBRadioButton IsChecked"), "OK True\n");

  EXPECT_EQ(RunCommand({simctl, "TQV_Pelmaris", "trucomm3p", "post", "0x5408", "81"}), 0);
  const auto notice = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCommand({simctl, "TQV_Pelmaris", "trucomm3p", "post", "0x540D", "0"}), 0);
  ASSERT_TRUE(tqvtest::WaitFor(
      [&] { return Slurp(log).find("(TQV_Pelmaris) - Stopping modules...\r\n") != std::string::npos; }, 60000));
  EXPECT_GE(std::chrono::steady_clock::now() - notice, std::chrono::milliseconds(5000));
  int status = -1;
  ASSERT_TRUE(tqvtest::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(Slurp(log).find("(FX_HMI_FORCE_KEYOFF) - Stop received to TopBar send stop from C_HMI_Presenter\r\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "tmp/MissionArchive/MArc.bin"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "tmp/MissionArchive/LoggedDriverID.bin"));
  const std::string calls = Slurp(root.path() / ".sim/trucomm3p/calls.log");
  EXPECT_EQ(Occurrences(calls, " ReadyForShutdown "), 1u) << calls;
  // Ready before the modules' stop, which may deregister the screen after it.
  const size_t deregister = calls.find(" ClientArbVideoDeregisterItem 81 ");
  if (deregister != std::string::npos) {
    EXPECT_LT(calls.find(" ReadyForShutdown "), deregister) << calls;
  }
  EXPECT_LT(Slurp(log).find("(TQV_MissionArchive) INFO - ReadyForShutdown API called"),
            Slurp(log).find("(TQV_Pelmaris) - Stopping modules...\r\n"));
}

// The regular files of a folder by name, with their content.
std::map<std::string, std::string> RegularFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = Slurp(entry.path());
  }
  return files;
}

// The demo vehicle's root as scripts/demo-drive lays it out, by the
// script's own steps: whether they succeeded.
bool PrepareDemoVehicle(const std::filesystem::path& root) {
  if (RunCommand({"bash", TQV_INSTALL_CONFIG, root.string()}) != 0) return false;
  const std::string prepare =
      "import importlib.machinery, importlib.util, sys\n"
      "loader = importlib.machinery.SourceFileLoader(\"demo_drive\", sys.argv[1])\n"
      "drive = importlib.util.module_from_spec(importlib.util.spec_from_loader(\"demo_drive\", loader))\n"
      "loader.exec_module(drive)\n"
      "problem = drive.prepare_vehicle(sys.argv[2], sys.argv[3])\n"
      "print(problem or \"\")\n"
      "sys.exit(1 if problem else 0)\n";
  return RunCommand({"python3", "-c", prepare, std::string(HU_SOURCE_DIR) + "/scripts/demo-drive", root.string(),
                     hu::TestProgram("simctl").string()}) == 0;
}

// Writes `content` into a FIFO once a reader has it open (at most 60 s);
// whether it was written whole.
bool FeedFifo(const std::filesystem::path& fifo, const std::string& content) {
  int fd = -1;
  tqvtest::WaitFor([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 60000);
  if (fd < 0) return false;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  return written;
}

// What the back office received, each body as sent or, gzip-compressed, as
// it was before. The sink keeps a body before it answers, so a report the
// program counts as sent is here.
std::multiset<std::string> ReceivedReports(const hu::test::HttpSink& sink) {
  std::multiset<std::string> bodies;
  for (int n = 1; std::filesystem::exists(sink.BodyFile(n)); ++n) {
    const std::optional<std::string> plain = Gunzipped(sink.BodyFile(n));
    bodies.insert(plain ? *plain : Slurp(sink.BodyFile(n)));
  }
  return bodies;
}

// How many requests the back office has received (their bodies kept).
size_t BodiesReceived(const hu::test::HttpSink& sink) {
  int n = 1;
  while (std::filesystem::exists(sink.BodyFile(n))) ++n;
  return static_cast<size_t>(n - 1);
}

// The finished reports of a folder whose names begin so.
size_t ReportsIn(const std::filesystem::path& folder, const std::string& prefix) {
  size_t count = 0;
  for (const auto& entry : RegularFiles(folder)) {
    if (entry.first.rfind(prefix, 0) == 0 && !entry.first.ends_with(".~new")) ++count;
  }
  return count;
}

// The demo drive with both queue folders full where it hurts: the USB
// pending folder refuses every event report, the GPRS queue folder the
// mission's summary. Each report then went to one medium only and waits in
// its own folder. The program is stopped, room given back, a stick
// plugged; at the next start each report goes to the medium it missed, and
// to no medium twice: the back office holds every report once, the stick
// every report.
//
// To learn the names of the reports before they are handed on, the test
// holds the transmission's hand-over back until the mission has ended: a
// summary that an earlier run's recovery left is a FIFO, whose copies wait
// until the test writes them. A folder in the place of a copy's temporary
// file keeps the copy failing (a full folder) until the test removes it.
TEST(Program, ReportsHeldBackByFullQueueFoldersReachEachMediumOnceAfterARestart) {
  hu::TempDeviceRoot root;
  ASSERT_TRUE(PrepareDemoVehicle(root.path()));
  hu::test::HttpSink sink;
  ASSERT_TRUE(sink.Started());
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"HEADUNIT_NMEA", std::string(HU_SOURCE_DIR) + "/demo/drive.nmea"},
      {"HEADUNIT_CAN_MAP", "can0=hs1,can1=hs2,can2=ls"},
      {"HEADUNIT_HTTP_ENDPOINT", sink.Endpoint()}};
  const auto tmp = root.path() / "tmp";
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  const std::string device = "ZZZDEMTRK00000042";
  const std::string recovered = "S_" + device + "_M9_2024-05-14T072000Z_P900";
  const std::string recoveredText = "S01||" + device + "|recovered by an earlier run|";
  std::filesystem::create_directories(tmp / "TQVRecovered");
  ASSERT_EQ(mkfifo((tmp / "TQVRecovered" / recovered).c_str(), 0644), 0);

  pid_t child = SpawnProgram(environment);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(LogHolds(log, tqvtest::kInitializationCompletedLine));
  const std::string simctl = hu::TestProgram("simctl").string();
  EXPECT_EQ(RunCommand({simctl, "TQV_Pelmaris", "trucomm3p", "post", "0x5408", "81"}), 0);
  setenv("HEADUNIT_TIME_SCALE", "10", 1);
  setenv("HEADUNIT_CAN_MAP", "can0=hs1,can1=hs2,can2=ls", 1);
  const int replayed = RunCommand(
      {hu::TestProgram("canbus").string(), "replay", std::string(HU_SOURCE_DIR) + "/demo/drive.candump.log"});
  unsetenv("HEADUNIT_TIME_SCALE");
  unsetenv("HEADUNIT_CAN_MAP");
  ASSERT_EQ(replayed, 0);
  ASSERT_TRUE(LogHolds(log, "(MissionIDModel) INFO - Mission stopped...\r\n", 60000));
  const std::regex summaryName("S_" + device + "_M1_.*_P\\d+");
  std::map<std::string, std::string> summaries;
  ASSERT_TRUE(tqvtest::WaitFor(
      [&] {
        summaries = FilesMatching(tmp / "SUMMARY", summaryName);
        return summaries.size() == 1;
      },
      30000));
  const std::string summary = summaries.begin()->first, summaryText = summaries.begin()->second;
  const std::map<std::string, std::string> events = FilesMatching(tmp / "EVENT", std::regex("E_" + device + "_M1_.*"));
  ASSERT_GE(events.size(), 2u);

  // Full folders for what is about to be handed on; then the hand-over.
  for (const auto& event : events) std::filesystem::create_directory(tmp / "USB_PENDING" / (event.first + ".~new"));
  std::filesystem::create_directory(tmp / "GPRS_QUEUE" / (summary + ".~new"));
  // Once per medium: its GPRS copy whole (queued, or already sent as the
  // first request), then its USB copy.
  ASSERT_TRUE(FeedFifo(tmp / "SUMMARY" / recovered, recoveredText));
  ASSERT_TRUE(tqvtest::WaitFor(
      [&] { return std::filesystem::exists(tmp / "GPRS_QUEUE" / recovered) || BodiesReceived(sink) > 0; }, 30000));
  ASSERT_TRUE(FeedFifo(tmp / "SUMMARY" / recovered, recoveredText));

  // GPRS took the events, the USB pending folder the summary; both wait
  // in their folders for the medium they missed.
  // The time histories went to both media.
  const auto firstRunOver = [&] {
    const size_t histories = ReportsIn(tmp / "USB_PENDING", "T_");
    return RegularFiles(tmp / "USB_PENDING").count(summary) == 1 && histories > 0 &&
           RegularFiles(tmp / "GPRS_QUEUE").empty() && BodiesReceived(sink) == events.size() + 1 + histories;
  };
  ASSERT_TRUE(tqvtest::WaitFor(firstRunOver, 60000)) << Slurp(log);
  EXPECT_NE(Slurp(log).find("(TxRx_WD_4_GPRS) ERROR - CopyFile failed with GLE Code 5.\r\n"), std::string::npos);
  EXPECT_NE(Slurp(log).find("(TxRx_WD_4_USB) ERROR - An error occurred transferring Event File <" +
                            events.begin()->first + ">. GLE Code is 5.\r\n"),
            std::string::npos);
  EXPECT_EQ(RegularFiles(tmp / "EVENT"), events);
  EXPECT_EQ(RegularFiles(tmp / "SUMMARY"), summaries);
  const std::multiset<std::string> firstRun = ReceivedReports(sink);
  EXPECT_EQ(firstRun.count(summaryText), 0u);
  for (const auto& event : events) EXPECT_EQ(firstRun.count(event.second), 1u) << event.first;
  EXPECT_EQ(Terminate(child), "exit 0");

  // Room again, a stick plugged, the next start.
  for (const auto& event : events) std::filesystem::remove(tmp / "USB_PENDING" / (event.first + ".~new"));
  std::filesystem::remove(tmp / "GPRS_QUEUE" / (summary + ".~new"));
  std::filesystem::create_directories(root.path() / "USBDisk");
  child = SpawnProgram(environment);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(tqvtest::WaitFor(
      [&] { return Occurrences(Slurp(log), tqvtest::kInitializationCompletedLine) == 2; }, tqvtest::kProgramStartMs));
  const auto handedOn = [&] {
    for (const char* folder : {"SUMMARY", "EVENT", "USB_PENDING", "GPRS_QUEUE"}) {
      if (!RegularFiles(tmp / folder).empty()) return false;
    }
    return RegularFiles(root.path() / "USBDisk/TQV").count(summary + ".txt") == 1 &&
           BodiesReceived(sink) >= firstRun.size() + 1;
  };
  const bool done = tqvtest::WaitFor(handedOn, 60000);
  EXPECT_EQ(Terminate(child), "exit 0");
  ASSERT_TRUE(done) << Slurp(log);

  const std::map<std::string, std::string> onStick = RegularFiles(root.path() / "USBDisk/TQV");
  for (const auto& [name, text] : events) {
    EXPECT_EQ(onStick.count(name + ".txt") ? onStick.at(name + ".txt") : "", text) << name;
  }
  EXPECT_EQ(onStick.at(summary + ".txt"), summaryText);
  EXPECT_EQ(onStick.count(recovered + ".txt") ? onStick.at(recovered + ".txt") : "", recoveredText);
  const std::multiset<std::string> received = ReceivedReports(sink);
  EXPECT_EQ(received.size(), firstRun.size() + 1) << "only the summary is sent again";
  EXPECT_EQ(received.count(summaryText), 1u);
  EXPECT_EQ(received.count(recoveredText), 1u);
  for (const auto& event : events) EXPECT_EQ(received.count(event.second), 1u) << event.first;
  EXPECT_EQ(RegularFiles(tmp / "TXRX_TAKEN").size(), 0u);
}


// The transmission of reports an earlier run left, through the program: a
// device root as scripts/install-config lays it out (a USB and a GPRS
// medium, each carrying every report once the calibration switches the
// TQV service on), the loopback back office, and the
// stick "\USBDisk\" plugged when the test makes its folder.
class TransmissionRestart {
 public:
  TransmissionRestart() {
    ok_ = RunCommand({"bash", TQV_INSTALL_CONFIG, root_.path().string()}) == 0 && sink_.Started();
    if (ok_) InstallExtendedCalibration(root_.path());  // the TQV service on: GPRS carries every report
    for (const char* folder : {"SUMMARY", "EVENT", "USB_PENDING", "GPRS_QUEUE", "TXRX_TAKEN"}) {
      std::filesystem::create_directories(Tmp() / folder);
    }
  }
  ~TransmissionRestart() {
    if (child_ > 0) Terminate(child_);
  }

  bool Ready() const { return ok_; }
  std::filesystem::path Tmp() const { return root_.path() / "tmp"; }
  std::filesystem::path Stick() const { return root_.path() / "USBDisk"; }
  std::filesystem::path Log() const { return root_.path() / ".sim/debug/TQV_Pelmaris.log"; }
  const hu::test::HttpSink& Sink() const { return sink_; }

  // Starts the program and waits for the end of its start-up (the
  // `run`-th in the log).
  bool Start(size_t run) {
    child_ = SpawnProgram({{"HEADUNIT_HTTP_ENDPOINT", sink_.Endpoint()}});
    return child_ > 0 && tqvtest::WaitFor(
                             [&] { return Occurrences(Slurp(Log()), tqvtest::kInitializationCompletedLine) == run; },
                             tqvtest::kProgramStartMs);
  }
  // Stops it as the system does: how it ended.
  std::string Stop() {
    const std::string end = Terminate(child_);
    child_ = 0;
    return end;
  }
  // Kills it where it stands.
  void Kill() {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = 0;
  }

 private:
  hu::TempDeviceRoot root_;
  hu::test::HttpSink sink_;
  pid_t child_ = 0;
  bool ok_ = false;
};

// An empty file in "\tmp\SUMMARY\" at start cannot be a report: it is set
// aside with a line, goes to no medium, and the report after it reaches
// both. So is an empty GPRS copy an earlier run left.
TEST(Program, AnEmptyReportFileLeftAtStartIsSetAsideAndHoldsUpNothing) {
  TransmissionRestart vehicle;
  ASSERT_TRUE(vehicle.Ready());
  const std::string emptyCopy = "S_0_M7_2024-03-05T081300Z_P9";
  const std::string empty = "S_0_M7_2024-03-05T081400Z_P10", report = "S_0_M7_2024-03-05T081500Z_P11";
  const std::string text = "S01||0|handed on after the empty file|";
  std::ofstream(vehicle.Tmp() / "GPRS_QUEUE" / emptyCopy);
  std::ofstream(vehicle.Tmp() / "SUMMARY" / empty);
  std::ofstream(vehicle.Tmp() / "SUMMARY" / report) << text;
  std::filesystem::create_directories(vehicle.Stick());

  ASSERT_TRUE(vehicle.Start(1));
  const auto handedOn = [&] {
    return RegularFiles(vehicle.Tmp() / "SUMMARY").empty() && RegularFiles(vehicle.Tmp() / "GPRS_QUEUE").empty() &&
           RegularFiles(vehicle.Stick() / "TQV").count(report + ".txt") == 1 && BodiesReceived(vehicle.Sink()) >= 1;
  };
  const bool done = tqvtest::WaitFor(handedOn, 30000);
  EXPECT_EQ(vehicle.Stop(), "exit 0");
  const std::string log = Slurp(vehicle.Log());
  ASSERT_TRUE(done) << log;
  for (const std::string& file : {emptyCopy, empty}) {
    EXPECT_EQ(Occurrences(log, "(TxRx) WARNING - File <" + file + "> is empty and cannot be a report. It has been "
                               "removed.\r\n"),
              1u)
        << log;
  }
  EXPECT_EQ(RegularFiles(vehicle.Stick() / "TQV"), (std::map<std::string, std::string>{{report + ".txt", text}}));
  EXPECT_EQ(ReceivedReports(vehicle.Sink()), std::multiset<std::string>{text});
  EXPECT_EQ(log.find("(TxRx_GPRS) ERROR"), std::string::npos) << log;
}


// A kill between a held report's copy onto the stick and the report's
// removal leaves the report in its folder, the record that GPRS took it
// and the whole copy on the stick. The first run ends so, each step real:
// the stick's copy fails (a folder in the place of its temporary file)
// while GPRS takes the report, and is tried again; the report is made
// read-only (its removal fails) and the record that USB took it blocked
// likewise; then the stick's copy is let through, and the program is
// killed. At the next start with the stick plugged the first report leaves
// its folder; the second, still held, meets the stick unplugged at the
// start after, is parked in the USB pending folder, and that copy goes
// once the stick is back. The back office has each report once.
TEST(Program, AReportWholeOnTheStickAfterAKillCountsAsTakenByUsb) {
  TransmissionRestart vehicle;
  ASSERT_TRUE(vehicle.Ready());
  const auto tmp = vehicle.Tmp(), stick = vehicle.Stick() / "TQV";
  const std::string met = "S_0_M8_2024-03-06T090000Z_P20", parked = "S_0_M8_2024-03-06T091000Z_P21";
  const std::map<std::string, std::string> reports = {{met, "S01||0|met by the stick|"},
                                                      {parked, "S01||0|parked while the stick is away|"}};
  const auto readOnly = [&](const std::string& report, bool on) {
    std::filesystem::permissions(tmp / "SUMMARY" / report, std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_write |
                                                               std::filesystem::perms::others_write,
                                 on ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
  };
  const auto usbRecordBlocker = [&](const std::string& report) { return tmp / "TXRX_TAKEN" / (report + ".USB.~new"); };
  std::filesystem::create_directories(stick);
  for (const auto& [name, text] : reports) {
    std::ofstream(tmp / "SUMMARY" / name) << text;
    std::filesystem::create_directory(stick / (name + ".txt.~new"));
  }

  ASSERT_TRUE(vehicle.Start(1));
  const auto logHolds = [&](const std::string& line) { return Slurp(vehicle.Log()).find(line) != std::string::npos; };
  ASSERT_TRUE(tqvtest::WaitFor(
      [&] {
        return BodiesReceived(vehicle.Sink()) == 2 &&
               logHolds("(TxRx_WD_4_USB) ERROR - Summary File <" + parked + "> swap action failed");
      },
      30000))
      << Slurp(vehicle.Log());
  for (const auto& report : reports) {
    readOnly(report.first, true);
    std::filesystem::create_directory(usbRecordBlocker(report.first));
    std::filesystem::remove(stick / (report.first + ".txt.~new"));
  }
  ASSERT_TRUE(tqvtest::WaitFor(
      [&] {
        return logHolds("(TxRx) ERROR - Deleting file <" + met + "> resulted in a failure. GLE Code is 5.\r\n") &&
               logHolds("(TxRx) ERROR - Deleting file <" + parked + "> resulted in a failure. GLE Code is 5.\r\n");
      },
      30000))
      << Slurp(vehicle.Log());
  vehicle.Kill();
  for (const auto& report : reports) {
    EXPECT_EQ(Slurp(stick / (report.first + ".txt")), report.second);
    EXPECT_TRUE(std::filesystem::exists(tmp / "TXRX_TAKEN" / (report.first + ".GPRS")));
  }
  EXPECT_EQ(RegularFiles(tmp / "SUMMARY"), reports);

  // The first report may go: with the stick plugged it leaves its folder.
  readOnly(met, false);
  std::filesystem::remove(usbRecordBlocker(met));
  ASSERT_TRUE(vehicle.Start(2));
  EXPECT_TRUE(tqvtest::WaitFor([&] { return RegularFiles(tmp / "SUMMARY").count(met) == 0; }, 30000))
      << Slurp(vehicle.Log());
  EXPECT_EQ(vehicle.Stop(), "exit 0");
  EXPECT_TRUE(logHolds("(TxRx_WD_4_USB) INFO - Summary File <" + met +
                       "> is already present whole and counts as transferred.\r\n"));

  // The second meets the stick unplugged; its parked copy goes once the
  // stick is back (the periodic check).
  readOnly(parked, false);
  std::filesystem::remove(usbRecordBlocker(parked));
  std::filesystem::rename(vehicle.Stick(), vehicle.Stick().string() + ".away");
  ASSERT_TRUE(vehicle.Start(3));
  EXPECT_TRUE(tqvtest::WaitFor(
      [&] { return RegularFiles(tmp / "SUMMARY").empty() && RegularFiles(tmp / "USB_PENDING").count(parked) == 1; },
      30000))
      << Slurp(vehicle.Log());
  std::filesystem::rename(vehicle.Stick().string() + ".away", vehicle.Stick());
  EXPECT_TRUE(tqvtest::WaitFor([&] { return RegularFiles(tmp / "USB_PENDING").empty(); }, 30000))
      << Slurp(vehicle.Log());
  EXPECT_EQ(vehicle.Stop(), "exit 0");

  std::map<std::string, std::string> onStick;
  for (const auto& [name, text] : reports) onStick[name + ".txt"] = text;
  EXPECT_EQ(RegularFiles(stick), onStick);
  EXPECT_TRUE(RegularFiles(tmp / "TXRX_TAKEN").empty());
  EXPECT_TRUE(RegularFiles(tmp / "GPRS_QUEUE").empty());
  EXPECT_EQ(ReceivedReports(vehicle.Sink()), (std::multiset<std::string>{reports.at(met), reports.at(parked)}));
}

// A record that GPRS took a held report cannot be written (a folder in the
// place of its temporary file, as a full folder refuses it): the report's
// GPRS copy waits unsent, while the report after it goes. After a restart
// with room again the record is written, the copy sent, and the back
// office has each report once.
TEST(Program, AReportWhoseRecordCannotBeWrittenIsSentOnce) {
  TransmissionRestart vehicle;
  ASSERT_TRUE(vehicle.Ready());
  const auto tmp = vehicle.Tmp(), stick = vehicle.Stick() / "TQV";
  const std::string held = "S_0_M9_2024-03-07T100000Z_P30", next = "S_0_M9_2024-03-07T101000Z_P31";
  const std::string heldText = "S01||0|held while its record fails|", nextText = "S01||0|the report after it|";
  std::ofstream(tmp / "SUMMARY" / held) << heldText;
  std::ofstream(tmp / "SUMMARY" / next) << nextText;
  // The stick refuses the first report, the record folder its GPRS record.
  std::filesystem::create_directories(stick / (held + ".txt.~new"));
  std::filesystem::create_directory(tmp / "TXRX_TAKEN" / (held + ".GPRS.~new"));

  ASSERT_TRUE(vehicle.Start(1));
  // The reports are handed on in program order, the GPRS copies sent in
  // the order they were queued: the second report received means that the
  // first one's copy was not queued before it.
  ASSERT_TRUE(tqvtest::WaitFor(
      [&] {
        return Slurp(vehicle.Log()).find("(TxRx) ERROR - An error occurred recording that a medium took file <" +
                                         held + ">.") != std::string::npos &&
               ReceivedReports(vehicle.Sink()).count(nextText) == 1;
      },
      30000))
      << Slurp(vehicle.Log());
  EXPECT_EQ(ReceivedReports(vehicle.Sink()), std::multiset<std::string>{nextText});
  EXPECT_EQ(vehicle.Stop(), "exit 0");
  EXPECT_EQ(Slurp(tmp / "GPRS_QUEUE" / held), heldText);

  std::filesystem::remove(stick / (held + ".txt.~new"));
  std::filesystem::remove(tmp / "TXRX_TAKEN" / (held + ".GPRS.~new"));
  ASSERT_TRUE(vehicle.Start(2));
  const auto handedOn = [&] {
    return RegularFiles(tmp / "SUMMARY").empty() && RegularFiles(tmp / "GPRS_QUEUE").empty() &&
           RegularFiles(tmp / "TXRX_TAKEN").empty() && BodiesReceived(vehicle.Sink()) >= 2;
  };
  EXPECT_TRUE(tqvtest::WaitFor(handedOn, 30000)) << Slurp(vehicle.Log());
  EXPECT_EQ(vehicle.Stop(), "exit 0");
  EXPECT_EQ(RegularFiles(stick), (std::map<std::string, std::string>{{held + ".txt", heldText},
                                                                      {next + ".txt", nextText}}));
  EXPECT_EQ(ReceivedReports(vehicle.Sink()), (std::multiset<std::string>{heldText, nextText}));
}

}  // namespace
}  // namespace missiontest
