// Drive scripts for the driving-style library: a base drive (every input
// valid, a truck cruising at 72 km/h in gear 12) run step by step with
// per-step changes, keeping every list the library returns. Used by the
// library's tests and by tqv_drive; the library is either loaded by name
// through the layer (LoadedLibrary) or linked in (the caller fills the
// Exports). Single-threaded, like the host's calls.
#pragma once

#include <algo/algo_types.h>
#include <tqv_entry_points.h>
#include <platform/win32.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tqv::drive {

inline constexpr char kLibraryName[] = "TQV_Pelmaris_DLL.dll";

inline constexpr int kInputs = 33;
inline constexpr int kMissionOutputs = 68;
inline constexpr int kTripOutputs = 54;
inline constexpr int kGlobalOutputs = 15;
inline constexpr int kEndMissionValues = 28;
inline constexpr int kTauValues = 49;
inline constexpr int kParameters = 6;
inline constexpr int kWarmUpCalls = 5;

extern const uint32_t kInputTypes[kInputs];

// The library's exports.
using Exports = TqvEntryPoints;

// The library loaded by name; Load answers false with the reason.
class LoadedLibrary {
 public:
  ~LoadedLibrary() { Unload(); }
  bool Load(std::string& error);
  void Unload();
  HMODULE module() const { return module_; }
  const Exports& exports() const { return exports_; }

 private:
  HMODULE module_ = nullptr;
  Exports exports_{};
};

// Text of the library's error record.
std::string LastErrorText(const Exports& fn);

// The value a list element carries in the slot its type code names
// (16-bit values as the unsigned slot holds them).
double Value(const VarX& v);

// One input list as the host builds it: identifier 1000 + i, the list's
// type codes, all valid.
class Inputs {
 public:
  Inputs();
  // Writes the value into the slot of the element's type; negative values
  // of the integer slots as two's complement.
  void Set(int index, double value);
  void SetValid(int index, uint32_t valid) { list_[index].valid = valid; }
  double Get(int index) const { return Value(list_[index]); }
  const VarX* data() const { return list_.data(); }
  std::vector<VarX>& list() { return list_; }

 private:
  std::vector<VarX> list_;
};

// Base inputs of script step k (k = 1 is the first step after the five
// warm-up calls): time 4000 + 1000·k ms.
Inputs BaseInputs(int step);

// A stop of the stop drive after step `start`: steps start+1 to start+10
// braking from 45 to 0 km/h at 2 l/h with the pedal released, start+11 to
// start+20 standing with the engine idling at 600 rpm and 1.5 l/h, start+21
// to start+25 driving off to 50 km/h at 30 l/h. Other steps are left alone.
void StopAfter(int start, int step, Inputs& inputs);
inline constexpr double kStopDriveSpeed = 50.0;  // km/h, around the stops
inline constexpr double kStopDriveFuel = 25.0;   // l/h

// Base parameters: rolling resistance, air drag, gearbox mode 1, track
// width, engine inertia, unused.
std::vector<double> BaseParameters();

struct PqmMap {
  std::vector<double> speed, torque, consumption;
};
struct CcmCurve {
  std::vector<double> speed, torque;
};

// Test engine map "M1": 40 points, engine speeds 800 to 2200 rpm in steps
// of 200 with the torques 100, 400, 800, 1200 and 1600 N m each (torque
// fastest), consumption 190 + n/50 + 8000/T.
PqmMap TestMapM1();

// Everything the library returned for one step.
struct StepLists {
  std::vector<VarX> mission, trip, global, endMission, tau;
};

// Changes the inputs of one step.
using Change = std::function<void(int step, Inputs& inputs)>;

class DriveScript {
 public:
  explicit DriveScript(const Exports& fn) : fn_(fn) {}

  // Set before Start; the parameters are always set, the rest when given.
  std::vector<double> parameters = BaseParameters();
  std::optional<std::vector<double>> tauParameters;
  std::optional<PqmMap> pqm;
  std::optional<CcmCurve> ccm;
  std::optional<std::vector<unsigned char>> savedState;  // restored after TQV_Initialize

  // Parameters, tau parameters and maps, TQV_Initialize, the saved state,
  // the five warm-up calls. False when an export answers other than
  // expected (see error()).
  bool Start();
  // Runs the steps after the last one up to `last`, each with the base
  // inputs changed by `change`, and keeps every list.
  bool RunTo(int last, const Change& change = nullptr);

  int lastStep() const { return static_cast<int>(steps_.size()); }
  const StepLists& at(int step) const { return steps_.at(static_cast<size_t>(step - 1)); }
  double global(int step, int i) const { return Value(at(step).global.at(i)); }
  double mission(int step, int i) const { return Value(at(step).mission.at(i)); }
  double trip(int step, int i) const { return Value(at(step).trip.at(i)); }
  double endMission(int step, int i) const { return Value(at(step).endMission.at(i)); }
  double tau(int step, int i) const { return Value(at(step).tau.at(i)); }
  const std::string& error() const { return error_; }

 private:
  bool Expect(int answer, int expected, const char* what);

  Exports fn_;
  std::vector<StepLists> steps_;
  std::string error_;
};

}  // namespace tqv::drive
