/*
 * Drives the TQV library through a table of function pointers, which LoadedLibrary fills by name
 * or the caller supplies. DriveScript::Start makes the set-up calls and the warm-up steps, then
 * RunTo builds a fresh input list for each step, lets the caller change it, and keeps the returned
 * lists. Every export call of the script goes through Expect, so the first unexpected answer ends
 * the run with its text in error_. Input and output elements are tagged by type code, and Set and
 * Value use that code to pick the slot.
 */
#include "drive_script.h"

#include <algo/algo_common.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tqv::drive {

// Indexed by input number. Set and Value treat a code other than the three integer ones as a
// double.
const uint32_t kInputTypes[kInputs] = {9, 9, 1, 1, 9, 6, 6, 9, 5, 5, 5, 9, 9, 9, 6, 6, 9,
                                       9, 9, 9, 9, 6, 5, 5, 6, 9, 9, 9, 9, 9, 9, 9, 9};

namespace {

constexpr uint32_t kFirstIdentifier = 1000;

// Input 0 is the time; 27 to 32 are 0.0.
constexpr double kBaseValues[kInputs] = {
    0,    20.0, 0,   0,   1200.0, 40,  30,     5.0,    0,   0,   12,
    30.0, 72.0, 250.0, 7, 3,      1.0, 20000.0, 0.0,   0.0, 0.0, 0,
    -5,   20,   0,   600.0, 2500.0, 0.0, 0.0,  0.0,    0.0, 0.0, 0.0};

// The position in the vector becomes the identifier, so the order of the values matters: the
// fourth one gets 1003.
std::vector<VarX> Doubles(const std::vector<double>& values) {
  std::vector<VarX> v(values.size());
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].signalId = kFirstIdentifier + static_cast<uint32_t>(i);
    v[i].typeCode = TYPE_VAL_DOUBLE;
    v[i].valid = 1;
    v[i].valDouble = values[i];
  }
  return v;
}

// The cast is unchecked, so the field's type in Exports must match the export's real signature.
// The error is written only when the name is not found.
template <class F>
bool Bind(HMODULE module, F& fn, const char* name, std::string& error) {
  fn = reinterpret_cast<F>(GetProcAddress(module, name));
  if (fn == nullptr) error = std::string("missing export ") + name;
  return fn != nullptr;
}

}  // namespace

// Binding stops at the first missing name, which is the one reported. The module then stays loaded
// until Unload or the destructor.
bool LoadedLibrary::Load(std::string& error) {
  Unload();
  module_ = LoadLibrary(kLibraryName);
  if (module_ == nullptr) {
    error = std::string("cannot load ") + kLibraryName + " (" + std::to_string(::GetLastError()) +
            ")";
    return false;
  }
// HU_BIND(Step) fills exports_.Step from "TQV_Step", so field names must equal the export names
// without the prefix.
#define HU_BIND(name) Bind(module_, exports_.name, "TQV_" #name, error)
  return HU_BIND(GetLastError) && HU_BIND(GetVersionNumber) && HU_BIND(GetBuildNumber) &&
         HU_BIND(GetSizeListVarX_In) && HU_BIND(GetSizeListVarX_Out_Mission) &&
         HU_BIND(GetSizeListVarX_Out_Trip) && HU_BIND(GetSizeListVarX_Out_Global) &&
         HU_BIND(GetSizeListVarX_Out_EndMission_OFF) &&
         HU_BIND(GetSizeListVarX_Out_EndMission_Tau) && HU_BIND(GetSizeListVarX_Parameters) &&
         HU_BIND(GetSizeListVarX_Tau_Parameters) && HU_BIND(GetListVarX_In) &&
         HU_BIND(GetListVarX_Parameters) && HU_BIND(GetListVarX_Tau_Parameters) &&
         HU_BIND(Initialize) && HU_BIND(DeInitialize) && HU_BIND(Reset) &&
         HU_BIND(SetParameters) && HU_BIND(SetParameters_Tau) && HU_BIND(GetVarEndMission_OFF) &&
         HU_BIND(GetVarEndMission_Tau) && HU_BIND(PQM_Set) && HU_BIND(CCM_Set) && HU_BIND(Step) &&
         HU_BIND(GetSizeBuffState) && HU_BIND(GetState) && HU_BIND(RestoreState);
#undef HU_BIND
}

// Clearing module_ makes a second call harmless, which the destructor relies on. The pointers in
// exports_, and copies of them in a DriveScript, must not be called afterwards.
void LoadedLibrary::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
}

std::string LastErrorText(const Exports& fn) {
  AlgoErrorRecord r{};
  fn.GetLastError(&r);
  // The length is bounded by the array, so a text that fills it without a terminator is still read
  // correctly.
  return std::string(r.text, strnlen(r.text, sizeof r.text));
}

double Value(const VarX& v) {
  switch (v.typeCode) {
    case TYPE_VAL_UINT8: return v.valU8;
    case TYPE_VAL_UINT16: return v.valU16;
    case TYPE_VAL_UINT32: return v.valU32;
    default: return v.valDouble;
  }
}

Inputs::Inputs() : list_(kInputs) {
  for (int i = 0; i < kInputs; ++i) {
    list_[i].signalId = kFirstIdentifier + static_cast<uint32_t>(i);
    list_[i].typeCode = kInputTypes[i];
    list_[i].valid = 1;
  }
}

// An index out of range, negative ones included, throws from at().
void Inputs::Set(int index, double value) {
  VarX& v = list_.at(static_cast<size_t>(index));
  // Converting a negative double straight to unsigned is undefined, hence the step through
  // int32_t. The narrower slots keep the low bits: -5 in a 16-bit slot is 65531, and Value reads
  // it back as 65531.
  const uint32_t whole = value < 0 ? static_cast<uint32_t>(hu::algo::SaturatingCast<int32_t>(value))
                                   : hu::algo::SaturatingCast<uint32_t>(value);
  switch (v.typeCode) {
    case TYPE_VAL_UINT8: v.valU8 = static_cast<uint8_t>(whole); break;
    case TYPE_VAL_UINT16: v.valU16 = static_cast<uint16_t>(whole); break;
    case TYPE_VAL_UINT32: v.valU32 = whole; break;
    default: v.valDouble = value; break;
  }
}

Inputs BaseInputs(int step) {
  Inputs in;
  // Starts at 1 because the time depends on the step: warm-up steps -4 to 0 get 0 to 4000 ms, step
  // 1 gets 5000 ms.
  for (int i = 1; i < kInputs; ++i) in.Set(i, kBaseValues[i]);
  in.Set(0, 4000.0 + 1000.0 * step);
  return in;
}

// Outside the 25 steps nothing is written, so the caller sets the surrounding speed and fuel
// first; setting them afterwards would overwrite the stop.
void StopAfter(int start, int step, Inputs& in) {
  const int d = step - start;
  if (d >= 1 && d <= 10) {
    in.Set(12, kStopDriveSpeed - 5.0 * d);
    in.Set(11, 2.0);
    in.Set(6, 0);
  } else if (d >= 11 && d <= 20) {
    in.Set(12, 0.0);
    in.Set(11, 1.5);
    in.Set(6, 0);
    in.Set(4, 600.0);
  } else if (d >= 21 && d <= 25) {
    in.Set(12, 10.0 * (d - 20));
    in.Set(11, 30.0);
  }
}

std::vector<double> BaseParameters() { return {1958.0, 0.3206, 1, 1.94, 2091.0, 0}; }

PqmMap TestMapM1() {
  PqmMap map;
  for (double n = 800.0; n <= 2200.0; n += 200.0)
    for (double torque : {100.0, 400.0, 800.0, 1200.0, 1600.0}) {
      map.speed.push_back(n);
      map.torque.push_back(torque);
      // At 800 rpm and 100 N m this gives 190 + 16 + 80 = 286.
      map.consumption.push_back(190.0 + n / 50.0 + 8000.0 / torque);
    }
  return map;
}

bool DriveScript::Expect(int answer, int expected, const char* what) {
  if (answer == expected) return true;
  error_ = std::string(what) + " answered " + std::to_string(answer) + " (\"" +
           LastErrorText(fn_) + "\"), expected " + std::to_string(expected);
  return false;
}

bool DriveScript::Start() {
  const std::vector<VarX> params = Doubles(parameters);
  if (!Expect(fn_.SetParameters(static_cast<int>(params.size()), params.data()), 0,
              "TQV_SetParameters"))
    return false;
  if (tauParameters) {
    const std::vector<VarX> tau = Doubles(*tauParameters);
    if (!Expect(fn_.SetParameters_Tau(static_cast<int>(tau.size()), tau.data()), 0,
                "TQV_SetParameters_Tau"))
      return false;
  }
  if (pqm && !Expect(fn_.PQM_Set(static_cast<int>(pqm->speed.size()), pqm->speed.data(),
                                 static_cast<int>(pqm->torque.size()), pqm->torque.data(),
                                 static_cast<int>(pqm->consumption.size()),
                                 pqm->consumption.data()),
                     0, "TQV_PQM_Set"))
    return false;
  if (ccm && !Expect(fn_.CCM_Set(static_cast<int>(ccm->speed.size()), ccm->speed.data(),
                                 static_cast<int>(ccm->torque.size()), ccm->torque.data()),
                     0, "TQV_CCM_Set"))
    return false;
  // Initialize answers 1 on success, unlike the other calls here, which answer 0.
  if (!Expect(fn_.Initialize(), 1, "TQV_Initialize")) return false;
  if (savedState && !Expect(fn_.RestoreState(savedState->data(),
                                             static_cast<int>(savedState->size())),
                            0, "TQV_RestoreState"))
    return false;
  // Warm-up outputs are overwritten and dropped; steps_ stays empty, so the first kept step is
  // number 1.
  StepLists scratch{std::vector<VarX>(kMissionOutputs), std::vector<VarX>(kTripOutputs),
                    std::vector<VarX>(kGlobalOutputs), {}, {}};
  for (int k = 1 - kWarmUpCalls; k <= 0; ++k) {
    const Inputs in = BaseInputs(k);
    if (!Expect(fn_.Step(kInputs, in.data(), kMissionOutputs, scratch.mission.data(),
                         kTripOutputs, scratch.trip.data(), kGlobalOutputs,
                         scratch.global.data()),
                0, "TQV_Step (warm-up)"))
      return false;
  }
  return true;
}

bool DriveScript::RunTo(int last, const Change& change) {
  // Continues after the last kept step, so a `last` already reached does nothing and returns true.
  for (int k = lastStep() + 1; k <= last; ++k) {
    Inputs in = BaseInputs(k);
    if (change) change(k, in);
    StepLists l{std::vector<VarX>(kMissionOutputs), std::vector<VarX>(kTripOutputs),
                std::vector<VarX>(kGlobalOutputs), std::vector<VarX>(kEndMissionValues),
                std::vector<VarX>(kTauValues)};
    if (!Expect(fn_.Step(kInputs, in.data(), kMissionOutputs, l.mission.data(), kTripOutputs,
                         l.trip.data(), kGlobalOutputs, l.global.data()),
                0, "TQV_Step"))
      return false;
    // Read after every step, so the kept end-of-mission values are those as of that step.
    if (!Expect(fn_.GetVarEndMission_OFF(kEndMissionValues, l.endMission.data()), 0,
                "TQV_GetVarEndMission_OFF") ||
        !Expect(fn_.GetVarEndMission_Tau(kTauValues, l.tau.data()), 0,
                "TQV_GetVarEndMission_Tau"))
      return false;
    // Reached only when all three calls succeeded. at(k) reads element k - 1, so exactly one entry
    // per step must be added, in order.
    steps_.push_back(std::move(l));
  }
  return true;
}

}  // namespace tqv::drive
