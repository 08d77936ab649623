// The demo drive: its generator is deterministic and every frame carries
// what it meant to; the program acquires the drive in this process and
// answers what the drive said last; and, as a black box, scripts/demo-drive
// runs the program through the drive in German and in Polish, sees the
// instrument cluster's texts it programs read whole, and stops it with
// SIGTERM or SIGINT. Runs on a clock ten times faster than the host's (its
// main).
#include "dacq_fixture.h"

#include <acquisition/can_codec.h>
#include <canbus/candump.h>
#include <tqv/config_loaders.h>
#include <tqv/config_records.h>

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "language_documents.h"

namespace dacq_test {
namespace {

const std::filesystem::path kSource = HU_SOURCE_DIR;
const std::filesystem::path kLog = kSource / "demo/drive.candump.log";
const std::filesystem::path kTrack = kSource / "demo/drive.nmea";

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command; its exit code and standard output.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Generator() { return "python3 '" + (kSource / "scripts/make-demo-drive").string() + "'"; }

// The generator's own description of the drive's last values.
std::map<std::string, std::string> Description() {
  const auto [code, out] = RunCommand(Generator() + " --describe");
  EXPECT_EQ(code, 0);
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// ---- the generator ---------------------------------------------------------------------

class DemoGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const std::filesystem::path folder = root_ / "user/TQV_Pelmaris/Config";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kSource / "config/TQV_Pelmaris/InputDataConfig.xml", folder / "InputDataConfig.xml");
    ASSERT_EQ(LoadInputDataConfig(kInputDataConfigFile, &table_), TM_SUCCESS);
  }
  void TearDown() override {
    FreeContent(&table_);
    CoUninitialize();
  }
  hu::TempDeviceRoot root_;
  InputDataConfigContent table_{};
};

TEST_F(DemoGenerator, ReproducesTheCommittedFilesAndEveryFrameDecodesBackToItsIntent) {
  const std::filesystem::path out = root_ / "again";
  const std::string intentFile = (root_ / "intent.txt").string();
  ASSERT_EQ(RunCommand(Generator() + " --out '" + out.string() + "' --intent '" + intentFile + "'").first, 0);
  EXPECT_EQ(Slurp(out / "drive.candump.log"), Slurp(kLog));
  EXPECT_EQ(Slurp(out / "drive.nmea"), Slurp(kTrack));

  // The log as the replay reads it: broadcast transfers become one record.
  hu::can::ReplayPlan plan;
  std::string error;
  ASSERT_TRUE(hu::can::BuildReplayPlan(Slurp(kLog), "drive", hu::can::DefaultInterfaceMap(), &plan, &error)) << error;
  EXPECT_TRUE(plan.warnings.empty());
  EXPECT_EQ(plan.unmappedLines, 0u);
  std::map<std::pair<uint64_t, DWORD>, const hu::can::ReplayRecord*> records;
  for (const hu::can::ReplayRecord& r : plan.records) records[{r.offsetUs, r.frame.id}] = &r;

  std::map<std::wstring, const CanSignalDefinition*> signalRows;
  for (const CanSignalDefinition* s = table_.signals; s != nullptr; s = s->next) signalRows[s->idd] = s;
  std::map<std::wstring, const CanMessageDefinition*> messageRows;
  for (const CanMessageDefinition* m = table_.messages; m != nullptr; m = m->next) messageRows[m->idd] = m;

  std::ifstream intents(intentFile);
  size_t checked = 0;
  std::set<std::pair<uint64_t, DWORD>> described;
  for (std::string line; std::getline(intents, line);) {
    std::istringstream words(line);
    uint64_t offsetUs = 0;
    std::string iface, id, name, value;
    ASSERT_TRUE(static_cast<bool>(words >> offsetUs >> iface >> id >> name >> value)) << line;
    const DWORD ident = static_cast<DWORD>(std::stoul(id, nullptr, 16));
    auto record = records.find({offsetUs, ident});
    ASSERT_NE(record, records.end()) << line;
    described.insert(record->first);
    const std::vector<BYTE> data(record->second->frame.data.begin(), record->second->frame.data.end());
    const std::wstring idd = hu::Utf8ToWide(name);
    if (messageRows.count(idd) != 0) {  // a whole message
      EXPECT_EQ(data, FromHex(value)) << line;
      EXPECT_EQ(static_cast<LONG>(data.size()), messageRows[idd]->msgLength) << line;
      EXPECT_EQ(ident, messageRows[idd]->msgid) << line;
      ++checked;
      continue;
    }
    ASSERT_EQ(signalRows.count(idd), 1u) << line;
    const CanSignalDefinition& row = *signalRows[idd];
    EXPECT_EQ(ident, row.msgid) << line;
    const hu::can::Bus bus = row.busType == 1 ? hu::can::Bus::Hs1 : row.busType == 2 ? hu::can::Bus::Hs2 : hu::can::Bus::Ls;
    EXPECT_EQ(record->second->bus, bus) << line;
    BitFieldDescriptor descriptor{};
    ASSERT_TRUE(BuildBitFieldDescriptor(static_cast<WORD>(row.startbit), static_cast<WORD>(row.length), &descriptor));
    uint64_t raw = 0;
    ASSERT_TRUE(DecodeBitField(data.data(), static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(&raw), sizeof raw,
                               descriptor))
        << line;
    EXPECT_NEAR(static_cast<double>(raw) * row.factor + row.offset, std::stod(value), row.factor / 2) << line;
    ++checked;
  }
  EXPECT_GT(checked, 4000u);
  EXPECT_EQ(described.size(), plan.records.size()) << "a record that carries nothing intended";
}

// ---- the drive in this process -----------------------------------------------------------

class DemoDriveInProcess : public DacqTest {
 protected:
  void SetUp() override {
    DacqTest::SetUp();
    setenv("HEADUNIT_NMEA", kTrack.c_str(), 1);
    Start();
  }
};

// The raw field of a signal, least significant byte first, as function 0
// gives it.
uint64_t RawValue(DWORD row) {
  uint64_t raw = 0;
  EXPECT_EQ(Fx(FX_DACQ_GET_SIGNALVALUE, row, &raw, sizeof raw), TM_SUCCESS) << row;
  return raw;
}

TEST_F(DemoDriveInProcess, AfterTheDriveEveryFunctionAnswersWhatTheDriveSaidLast) {
  const std::map<std::string, std::string> last = Description();
  auto number = [&](const std::string& key) { return std::stod(last.at(key)); };

  std::ostringstream warnings;
  ASSERT_EQ(hu::can::Replay(kLog, hu::can::ReplayOptions{}, warnings), 0) << warnings.str();
  // The track was started with the program: wait for its last position.
  SYSTEMTIME utc{};
  char lastUtc[64] = {};
  ASSERT_TRUE(WaitFor(
      [&] {
        if (Fx(FX_GPS_GET_UTC, 0, &utc, sizeof utc) != TM_SUCCESS) return false;
        std::snprintf(lastUtc, sizeof lastUtc, "%04u-%02u-%02u %02u:%02u:%02u", utc.wYear, utc.wMonth, utc.wDay,
                      utc.wHour, utc.wMinute, utc.wSecond);
        return last.at("gps.utc") == lastUtc;
      },
      30000))
      << lastUtc;

  // Raw fields by row: engine speed 0.125 rpm, cab temperature 0.5 C - 40,
  // total fuel 0.5 l, vehicle speed 1/256 km/h.
  EXPECT_EQ(RawValue(3), std::llround(number("signal.EngineSpeed") / 0.125));
  EXPECT_EQ(RawValue(18), std::llround((number("signal.CabTemperature") + 40) / 0.5));
  EXPECT_EQ(RawValue(6), std::llround(number("signal.TotalFuelUsed") / 0.5));
  EXPECT_EQ(RawValue(2), std::llround(number("signal.VehicleSpeed") * 256));

  double value = -1;
  EXPECT_EQ(Fx(FX_CAN_GET_ODOMETRY, 0, &value, 8), TM_SUCCESS);
  EXPECT_EQ(value, number("signal.Odometer"));
  EXPECT_EQ(Fx(FX_CAN_GET_FUELLEVEL, 0, &value, 8), TM_SUCCESS);
  EXPECT_NEAR(value, number("signal.Fuel"), 1e-9);
  EXPECT_EQ(Fx(FX_CAN_GET_VEHICLESPEED, 0, &value, 8), TM_SUCCESS);
  EXPECT_EQ(value, number("signal.VehicleSpeed"));
  CanOdometryFuelLevel pair{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_GET_ODOMETRY_FUEL, &pair), TM_SUCCESS);
  EXPECT_EQ(pair.odometry, number("signal.Odometer"));
  DWORD word = 0xEE;
  EXPECT_EQ(Fx(FX_CAN_GET_K15STATUS, 0, &word, 4), TM_SUCCESS);
  EXPECT_EQ(word, static_cast<DWORD>(number("signal.KeyOnOff")));
  EXPECT_EQ(CMainApplication::CallFunction(FX_CAN_GET_DRIVERCARDSTATUS, &word), TM_SUCCESS);
  EXPECT_EQ(word, static_cast<DWORD>(number("signal.DriverStatus")));
  SYSTEMTIME bus{};
  EXPECT_EQ(Fx(FX_CAN_GET_DATETIME, 0, &bus, sizeof bus), TM_SUCCESS);
  EXPECT_EQ(bus.wYear, number("signal.TD::year"));
  EXPECT_EQ(bus.wMonth, number("signal.TD::month"));
  EXPECT_EQ(bus.wDay, number("signal.TD::day"));
  EXPECT_EQ(bus.wHour, number("signal.TD::hours"));
  EXPECT_EQ(bus.wMinute, number("signal.TD::minutes"));
  EXPECT_EQ(bus.wSecond, number("signal.TD::seconds"));
  const std::vector<BYTE> driverId = FromHex(last.at("driver.id"));
  std::vector<BYTE> held(driverId.size());
  EXPECT_EQ(Fx(FX_CAN_GET_DRIVERID, 0, held.data(), static_cast<DWORD>(held.size())), TM_SUCCESS);
  EXPECT_EQ(held, driverId);

  GpsPositionSnapshot snapshot{};
  ASSERT_EQ(Fx(FX_GPS_GET_POSITIONSNAPSHOT, 0, &snapshot, sizeof snapshot), TM_SUCCESS);
  EXPECT_NEAR(snapshot.latitude, number("gps.latitude"), 1e-9);
  EXPECT_NEAR(snapshot.longitude, number("gps.longitude"), 1e-9);
  EXPECT_EQ(snapshot.heading, static_cast<float>(number("gps.course")));
  EXPECT_EQ(snapshot.altitude, static_cast<float>(number("gps.altitude")));
  EXPECT_EQ(snapshot.fixType, number("gps.fixtype"));
  GpsTrackingRecord track{};
  ASSERT_EQ(Fx(FX_GPS_GET_TRACKINGRECORD, 0, &track, sizeof track), TM_SUCCESS);
  EXPECT_EQ(track.satellites, number("gps.satellites"));
  EXPECT_EQ(track.fixQuality, number("gps.fixquality"));
  EXPECT_EQ(track.utc.wSecond, utc.wSecond);
  float knots = -1;
  BYTE stored[8] = {};
  ASSERT_EQ(Fx(FX_GPS_GET_SPEED, 0, stored, 5), TM_SUCCESS);
  std::memcpy(&knots, stored, 4);
  EXPECT_EQ(knots, static_cast<float>(number("gps.knots")));
}

// ---- the program as a black box ----------------------------------------------------------

// Windows-1252 bytes as UTF-8, decoded by the C library; nothing for a
// byte the code page leaves undefined.
std::optional<std::string> FromWindows1252(const std::string& bytes) {
  const iconv_t decoder = iconv_open("UTF-8", "WINDOWS-1252");
  if (decoder == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 3, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* at = out.data();
  size_t outLeft = out.size();
  const size_t converted = iconv(decoder, &in, &inLeft, &at, &outLeft);
  iconv_close(decoder);
  if (converted == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// The texts the program programmed into the cluster's text slots, as the
// cluster reads them: from each PB_ICPT_ISC1 frame it sent on high-speed
// bus 1 (the identifier the shipped signal table gives the message), the
// text after the two header bytes up to its zero, in lines at its line
// feeds.
std::vector<std::vector<std::string>> ProgrammedClusterLines(const std::filesystem::path& root) {
  const std::string table = Slurp(kSource / "config/TQV_Pelmaris/InputDataConfig.xml");
  std::smatch message;
  if (!std::regex_search(table, message, std::regex("idd=\"PB_ICPT_ISC1\" msgid=\"([0-9A-F]+)\""))) {
    ADD_FAILURE() << "no PB_ICPT_ISC1 in the signal table";
    return {};
  }
  const std::regex sent("^\\(\\S+\\) hs1 " + message[1].str() + "#([0-9A-F]*) T$");
  std::vector<std::vector<std::string>> texts;
  std::istringstream log(Slurp(root / ".sim/can/hs1.log"));
  for (std::string line; std::getline(log, line);) {
    std::smatch frame;
    if (!std::regex_match(line, frame, sent)) continue;
    const std::vector<BYTE> payload = FromHex(frame[1]);
    std::vector<std::string> lines(1);
    for (size_t i = 2; i < payload.size() && payload[i] != 0; ++i) {
      if (payload[i] == 0x0A) lines.emplace_back();
      else lines.back().push_back(static_cast<char>(payload[i]));
    }
    texts.push_back(lines);
  }
  return texts;
}

// Every text the drive put on the cluster reads whole: one of the
// language's cluster texts, letter for letter, in lines that break
// between words.
void ExpectWholeClusterTexts(const std::filesystem::path& root, const char* document) {
  std::set<std::string> clusterTexts;
  for (const auto& [key, text] : tqvtest::DocumentTexts(Slurp(kSource / "config/TQV_Pelmaris" / document))) {
    if (tqvtest::IsClusterTextKey(key)) clusterTexts.insert(text);
  }
  const auto programmed = ProgrammedClusterLines(root);
  ASSERT_FALSE(programmed.empty()) << "no text slot programmed";
  size_t broken = 0;
  for (const std::vector<std::string>& lines : programmed) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line;
    const std::optional<std::string> text = FromWindows1252(bytes);
    ASSERT_TRUE(text.has_value()) << bytes;
    EXPECT_EQ(clusterTexts.count(*text), 1u) << "not a text of " << document << ": " << *text;
    EXPECT_EQ(tqvtest::ClusterLinesFault(lines), "") << *text;
    broken += lines.size() > 1;
  }
  EXPECT_GT(broken, 0u) << "no text of the drive takes two lines";
}

// A run of the drive: the signal that stops the program and the device's
// language, with its document.
struct DriveRun {
  const char* signal;
  LANGID langid;
  const char* document;
};

void PrintTo(const DriveRun& run, std::ostream* out) { *out << "SIG" << run.signal << ", " << run.document; }

class DemoDriveScript : public ::testing::TestWithParam<DriveRun> {};

TEST_P(DemoDriveScript, StartsAcquiresEveryKeyLineOnceInDriveOrderShowsWholeClusterTextsAndStopsCleanly) {
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root / ".sim");
  std::ofstream(root / ".sim/system.ini") << "langid=" << GetParam().langid << "\n";
  const std::string command = "python3 '" + (kSource / "scripts/demo-drive").string() + "' --build-dir '" +
                              HU_BUILD_DIR + "' --root '" + root.path().string() + "' --signal " +
                              GetParam().signal + " 2>&1";
  const auto [code, out] = RunCommand(command);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Exit code: 0"), std::string::npos) << out;
  // The drive is long enough for the mission's first-level scores, so the
  // summary report comes up on the screen.
  EXPECT_NE(out.find("demo-drive: the mission summary report was shown\n"), std::string::npos) << out;

  const std::string log = Slurp(root / ".sim/debug/TQV_Pelmaris.log");
  const char* keys[] = {
      "(CANModule) INFO - Custom signal initialization has been successfully performed.\r\n",
      // The card is in the tachograph before the ignition turns on.
      "################## DRIVER CARD INSERTED EVENT ##################\r\n",
      "################## KEY ON EVENT ##################\r\n",
      "<<<<<<<<<<<<<<<<<< ODOMETER ACQUIRED VALUE 50000000 m >>>>>>>>>>>>>>>>>>\r\n",
      // The fuel reading is the engine's total fuel used, 182,340 l in 0.5 l steps.
      "<<<<<<<<<<<<<<<<<< RAW FUEL LEVEL ACQUIRED VALUE 364680 >>>>>>>>>>>>>>>>>>\r\n",
      "################## DRIVER CARD ID RECEIVED EVENT ##################\r\n",
      "################## KEY OFF EVENT ##################\r\n",
      "(TQV_Pelmaris) - Stopping modules...\r\n",
  };
  size_t previous = 0;
  for (const char* key : keys) {
    const size_t at = log.find(key);
    ASSERT_NE(at, std::string::npos) << key << out;
    EXPECT_EQ(log.find(key, at + 1), std::string::npos) << "twice: " << key;
    EXPECT_GE(at, previous) << "out of order: " << key;
    previous = at;
  }
  EXPECT_EQ(log.find("(CAN Module) ERROR - An error occurred while stopping"), std::string::npos) << log;
  // The driver-attention host, configured from the shipped set, follows the ignition.
  const size_t k15On = log.find("(VKR Library Module) INFO - K15 ON event detected...\r\n");
  ASSERT_NE(k15On, std::string::npos) << log;
  EXPECT_GT(k15On, log.find("################## KEY ON EVENT ##################\r\n"));
  EXPECT_EQ(log.find("(VKR_DLLHandler) ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("(CVKRPresenter) ERROR"), std::string::npos) << log;
  ExpectWholeClusterTexts(root.path(), GetParam().document);
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoDriveScript,
                         ::testing::Values(DriveRun{"TERM", 1031, "App_DE_DE.xaml"},
                                           DriveRun{"INT", 1045, "App_PL_PL.xaml"}),
                         [](const ::testing::TestParamInfo<DriveRun>& run) { return std::string(run.param.signal); });

// ---- the driver's login and the logged-driver file -----------------------------------------------

// The demo drive's first 20 s, the ignition off from 18 s on (K15 is bits 0
// and 1 of 18FF0A17's first byte), the tachograph's card status (0CFE6CEE)
// only from `cardFromMs` on, and the driver identification's broadcast
// (1CECFFEE announces it, 1CEBFFEE carries it) moved by `identificationShiftMs`.
std::string DriveVariant(int64_t cardFromMs, int64_t identificationShiftMs) {
  constexpr int64_t kCutMs = 20000;
  constexpr int64_t kIgnitionOffFromMs = 18000;
  std::istringstream in(Slurp(kLog));
  std::vector<std::pair<int64_t, std::string>> records;
  int64_t startUs = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string stamp, iface, frame;
    if (!(words >> stamp >> iface >> frame) || stamp.size() < 10) continue;
    const size_t dot = stamp.find('.');
    const int64_t atUs = std::stoll(stamp.substr(1, dot - 1)) * 1000000 + std::stoll(stamp.substr(dot + 1));
    if (startUs < 0) startUs = atUs;
    const auto is = [&](const char* id) { return frame.rfind(std::string(id) + "#", 0) == 0; };
    int64_t offsetUs = atUs - startUs;
    if (is("1CECFFEE") || is("1CEBFFEE")) offsetUs += identificationShiftMs * 1000;
    if (offsetUs > kCutMs * 1000 || (is("0CFE6CEE") && offsetUs < cardFromMs * 1000)) continue;
    if (is("18FF0A17") && offsetUs >= kIgnitionOffFromMs * 1000) frame.replace(9, 2, "FC");
    char out[64];
    std::snprintf(out, sizeof out, "(%lld.%06lld) ", static_cast<long long>((startUs + offsetUs) / 1000000),
                  static_cast<long long>((startUs + offsetUs) % 1000000));
    records.emplace_back(offsetUs, out + iface + " " + frame + "\n");
  }
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& record : records) text += record.second;
  return text;
}

// Where the last line that is exactly `line` begins (never the log's first);
// npos when none is.
size_t LastLine(const std::string& log, const std::string& line) {
  const size_t at = log.rfind("\n" + line);
  return at == std::string::npos ? at : at + 1;
}

// An order of the key on and the driver identification on the bus, and
// whether the driver then logs in after K15 ON (unset: as the threads go).
struct DriverOrder {
  const char* name;
  int64_t cardFromMs;
  int64_t identificationShiftMs;
  std::optional<bool> loggedIn;
};

void PrintTo(const DriverOrder& order, std::ostream* out) { *out << order.name; }

class DemoDriveDriverLogin : public ::testing::TestWithParam<DriverOrder> {};

// The bus carries the driver identification after the key on in both, yet
// the identification daemon may not take it: it ignores one that comes
// while it still handles the key on (right behind K15 ON; the key on then
// asks the tachograph for it again) or after a key on that found no card
// status (the card reported only later), and a replayed log answers no
// request. The script expects the logged-driver file from what the
// driver-attention host got, and the host keeps the file of a login it got
// after its K15 ON, whatever order the threads ran in.
TEST_P(DemoDriveDriverLogin, TheLoggedDriverFileIsThereExactlyWhenTheHostGotALoginAfterK15On) {
  hu::TempDeviceRoot root;
  const std::filesystem::path log = root / ".sim/variant.candump.log";
  std::filesystem::create_directories(log.parent_path());
  std::ofstream(log, std::ios::binary) << DriveVariant(GetParam().cardFromMs, GetParam().identificationShiftMs);
  const auto [code, out] = RunCommand("python3 '" + (kSource / "scripts/demo-drive").string() + "' --build-dir '" +
                                      HU_BUILD_DIR + "' --root '" + root.path().string() + "' --log '" +
                                      log.string() + "' 2>&1");
  EXPECT_EQ(code, 0) << out;

  const std::string program = Slurp(root / ".sim/debug/TQV_Pelmaris.log");
  const size_t keyOn = program.find("################## KEY ON EVENT ##################\r\n");
  ASSERT_NE(keyOn, std::string::npos) << program;
  if (GetParam().loggedIn == std::optional<bool>(false)) {
    EXPECT_GT(program.find("################## DRIVER CARD ID RECEIVED EVENT ##################\r\n"), keyOn)
        << program;
  }
  const size_t k15On = LastLine(
      program, "(VKR Library Module) INFO - K15 ON notification has been forwarded to the VKR Timing thread.\r\n");
  ASSERT_NE(k15On, std::string::npos) << program;
  const size_t login = LastLine(program, "(VKR Library Module) INFO - Checking for the Driver ID...\r\n");
  const bool loggedIn = login != std::string::npos && login > k15On;
  if (GetParam().loggedIn.has_value()) {
    EXPECT_EQ(loggedIn, *GetParam().loggedIn) << program;
  }
  EXPECT_EQ(std::filesystem::exists(root / "tmp/MissionArchive/VKRLoggedDriverID.bin"), loggedIn) << program;
  EXPECT_NE(out.find(std::string("  a driver logged in after the last K15 ON: ") + (loggedIn ? "yes" : "no") + "\n"),
            std::string::npos)
      << out;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DemoDriveDriverLogin,
    ::testing::Values(DriverOrder{"CardReportedOnlyAfterTheIdentification", 10000, 0, false},
                      // Completed 20 ms after the first K15 ON frame.
                      DriverOrder{"IdentificationRightBehindK15On", 0, -2280, std::nullopt}),
    [](const ::testing::TestParamInfo<DriverOrder>& order) { return std::string(order.param.name); });

}  // namespace
}  // namespace dacq_test
