// Exports of the driving-style library other than the step and the saved
// state: queries, list layouts, life cycle, parameters, end-of-mission lists
// and engine maps.
#include <TQV_Pelmaris_DLL.h>

#include "tqv_library.h"
#include "tqv_lists.h"
#include "tqv_model.h"
#include "tqv_texts.h"
#include "vehicle_usage.h"

#include <algo/algo_common.h>

#include <cstdio>
#include <cstring>

using hu::algo::ALGO_ALREADY_INITIALIZED;
using hu::algo::ALGO_INFO;
using hu::algo::ALGO_OK;
using hu::algo::ALGO_WRONG_LIST;

namespace tqv {

namespace {
// Both records are constant-initialised, so they hold valid values before any dynamic initialiser
// or the first export call can reach them.
constinit AlgoErrorRecord g_error = {};
constinit LibraryState g_library = {0, kOriginUnset, kOriginUnset, 0, 0.0};
}  // namespace

LibraryState& TheLibrary() { return g_library; }
AlgoErrorRecord& TheErrorRecord() { return g_error; }

// Hands the code back, so an export can set the error record and answer the host in one return
// statement.
int Record(int code, const char* text) {
  hu::algo::SetAlgoError(g_error, static_cast<uint32_t>(code), text);
  return code;
}

// The index put into the text counts from 0, as the list elements do.
int RecordTypeError(int index) {
  char text[32];
  std::snprintf(text, sizeof text, text::kTypeIn, index);
  return Record(ALGO_WRONG_LIST, text);
}

// Runs the mission top twice, first with its enable at 0 and then at 1, so the instance goes
// through a disabled step before it is live again. The mission time is zeroed beforehand so that
// both passes see 0. The trip's enable and origin are not touched.
void ResetMissionInstance() {
  Model& m = TheModel();
  m.input.missionTime = 0.0f;
  m.missionEnable = 0;
  mission_top::run();
  m.missionEnable = 1;
  mission_top::run();
  g_library.missionOrigin = kOriginUnset;
}

// Same disabled-then-enabled sequence for the trip. In addition it raises the trip reset marker,
// which has no counterpart in the mission reset and is not lowered here.
void ResetTripInstance() {
  Model& m = TheModel();
  g_library.tripResetMarker = 1.0;
  m.input.tripTime = 0.0f;
  m.tripEnable = 0;
  trip_top::run();
  m.tripEnable = 1;
  trip_top::run();
  g_library.tripOrigin = kOriginUnset;
}

namespace {

// The answer and the recorded code differ on purpose: the host gets the size or number itself,
// while the error record gets ALGO_INFO. A query therefore replaces whatever error was recorded
// before it.
int QueryAnswer(int value, const char* text) {
  Record(ALGO_INFO, text);
  return value;
}

// Sets type code and valid flag of every element; identifiers and values
// stay as the host has them.
void MarkList(VarX* list, int count, const uint32_t* types) {
  // Without a type table every element is marked as a double, which is how both parameter lists
  // are described.
  for (int i = 0; i < count; ++i) {
    list[i].typeCode = types != nullptr ? types[i] : TYPE_VAL_DOUBLE;
    list[i].valid = 1;
  }
}

void PutDouble(VarX& v, double value) {
  v.typeCode = TYPE_VAL_DOUBLE;
  v.valid = 1;
  v.valDouble = value;
}

// Stores count values into a map vector after refilling it, when the count
// is one the map can hold; answers 1 when accepted, 0 when refused.
int StoreMapVector(float* vector, float fill, int count, const double* values) {
  // The tests come before the first write, so a refused vector keeps its former contents.
  if (count < 1 || count > kEngineMapPoints || values == nullptr) return 0;
  // Refilling the whole vector first removes the tail of a longer earlier map: after 179 points, a
  // new map of 100 leaves entries 100 and up at the fill value.
  for (int i = 0; i < kEngineMapPoints; ++i) vector[i] = fill;
  for (int i = 0; i < count; ++i) vector[i] = hu::algo::ToFloat(values[i]);
  return 1;
}

// Stores a consumption-map speed vector only when the engine-map preparation
// can turn it into a grid; answers like StoreMapVector.
int StorePqmSpeeds(float (&vector)[kEngineMapPoints], int count, const double* values) {
  // The speeds are built in a local copy, so a vector that is refused leaves the speeds in force
  // unchanged.
  float candidate[kEngineMapPoints];
  // The order of the two tests matters: when the store is refused the candidate is still
  // uninitialised, and the short circuit keeps the usability test from reading it.
  if (StoreMapVector(candidate, kUnsetMapSpeed, count, values) == 0 ||
      !engine_maps::PqmSpeedsUsable(candidate))
    return 0;
  std::memcpy(vector, candidate, sizeof candidate);
  return 1;
}

}  // namespace

}  // namespace tqv

using namespace tqv;

// The layer's optional library entry point: nothing to do for any reason.
extern "C" __attribute__((visibility("default"))) int HuDllMain(void* /*instance*/,
                                                                unsigned int /*reason*/) {
  return 1;
}

int TQV_GetLastError(AlgoErrorRecord* record) {
  // Reading the record does not write to it, so repeated calls give the same error. A null pointer
  // is accepted and copies nothing.
  if (record != nullptr) std::memcpy(record, &TheErrorRecord(), sizeof(AlgoErrorRecord));
  return ALGO_OK;
}

int TQV_GetVersionNumber(void) { return QueryAnswer(kVersionNumber, text::kVersionReturned); }
int TQV_GetBuildNumber(void) { return QueryAnswer(kBuildNumber, text::kBuildReturned); }

int TQV_GetSizeListVarX_In(void) { return QueryAnswer(kSizeIn, text::kSizeIn); }
int TQV_GetSizeListVarX_Out_Mission(void) {
  return QueryAnswer(kSizeOutMission, text::kSizeOutMission);
}
int TQV_GetSizeListVarX_Out_Trip(void) { return QueryAnswer(kSizeOutTrip, text::kSizeOutTrip); }
int TQV_GetSizeListVarX_Out_Global(void) {
  return QueryAnswer(kSizeOutGlobal, text::kSizeOutGlobal);
}
int TQV_GetSizeListVarX_Out_EndMission_OFF(void) {
  return QueryAnswer(kSizeOutEndMissionOff, text::kSizeOutEndMissionOff);
}
int TQV_GetSizeListVarX_Out_EndMission_Tau(void) {
  return QueryAnswer(kSizeOutEndMissionTau, text::kSizeOutEndMissionTau);
}
int TQV_GetSizeListVarX_Parameters(void) {
  return QueryAnswer(kSizeParameters, text::kSizeParameters);
}
int TQV_GetSizeListVarX_Tau_Parameters(void) {
  return QueryAnswer(kSizeTauParameters, text::kSizeTauParameters);
}

int TQV_GetListVarX_In(int count, VarX* list) {
  // The count must match exactly; otherwise the list is left as the host passed it.
  if (count != kSizeIn || list == nullptr) return Record(ALGO_WRONG_LIST, text::kListSizeIn);
  MarkList(list, count, kInputType);
  return Record(ALGO_OK, text::kListInDone);
}

int TQV_GetListVarX_Parameters(int count, VarX* list) {
  if (count != kSizeParameters || list == nullptr)
    return Record(ALGO_WRONG_LIST, text::kListSizeIn);
  MarkList(list, count, nullptr);
  return Record(ALGO_OK, text::kListParametersDone);
}

int TQV_GetListVarX_Tau_Parameters(int count, VarX* list) {
  if (count != kSizeTauParameters || list == nullptr)
    return Record(ALGO_WRONG_LIST, text::kListSizeIn);
  MarkList(list, count, nullptr);
  return Record(ALGO_OK, text::kListTauParametersDone);
}

int TQV_Initialize(void) {
  LibraryState& lib = TheLibrary();
  // A repeated call ends here, before any state is touched; the model starts afresh only after
  // TQV_DeInitialize has cleared the flag.
  if (lib.initialized != 0) return Record(ALGO_ALREADY_INITIALIZED, text::kAlreadyInitialized);
  lib.missionOrigin = kOriginUnset;
  lib.tripOrigin = kOriginUnset;
  lib.warmUpCount = 0;
  ModelInitialize();
  Model& m = TheModel();
  // One output step with both instances disabled, then one with both enabled: the sequence the
  // reset functions use, here for mission and trip together.
  m.missionEnable = 0;
  m.tripEnable = 0;
  OutputStep();
  m.missionEnable = 1;
  m.tripEnable = 1;
  OutputStep();
  lib.initialized = 1;
  // Success is reported as ALGO_INFO here, not as ALGO_OK.
  return Record(ALGO_INFO, text::kInitialized);
}

// Clears the library's own bookkeeping only; the model, with its parameters and engine maps, stays
// as it is until the next TQV_Initialize.
int TQV_DeInitialize(void) {
  LibraryState& lib = TheLibrary();
  lib.missionOrigin = kOriginUnset;
  lib.tripOrigin = kOriginUnset;
  lib.initialized = 0;
  lib.warmUpCount = 0;
  return Record(ALGO_OK, text::kDeinitialized);
}

int TQV_Reset(int mission, int trip) {
  // Only the value 1 requests a reset; any other value leaves that instance running. With both
  // requested, the mission goes first.
  if (mission == 1) ResetMissionInstance();
  if (trip == 1) ResetTripInstance();
  return Record(ALGO_OK, text::kResetDone);
}

int TQV_SetParameters(int count, const VarX* list) {
  if (count != kSizeParameters || list == nullptr)
    return Record(ALGO_WRONG_LIST, text::kSizeParametersList);
  Parameters& p = TheModel().params;
  // The bound leaves out the last element of the list, which is neither type-checked nor read.
  for (int i = 0; i < kSizeParameters - 1; ++i) {
    if (list[i].typeCode != TYPE_VAL_DOUBLE) return RecordTypeError(i);
    const double v = list[i].valDouble;
    switch (i) {
      case 0: p.rollingResistance = hu::algo::ToFloat(v); break;
      case 1: p.airDrag = hu::algo::ToFloat(v); break;
      case 2: p.gearboxMode = static_cast<uint8_t>(hu::algo::SaturatingCast<uint32_t>(v)); break;
      case 3: p.trackWidth = hu::algo::ToFloat(v); break;
      case 4: p.engineInertia = hu::algo::ToFloat(v); break;
    }
  }
  return Record(ALGO_OK, text::kParametersDone);
}

int TQV_SetParameters_Tau(int count, const VarX* list) {
  if (count != kSizeTauParameters || list == nullptr)
    return Record(ALGO_WRONG_LIST, text::kSizeTauParametersList);
  Parameters& p = TheModel().params;
  if (list[0].typeCode != TYPE_VAL_DOUBLE) return RecordTypeError(0);
  p.gearCount = static_cast<uint8_t>(hu::algo::SaturatingCast<int32_t>(list[0].valDouble));
  // All remaining types are checked before the first ratio is stored, so the ratio and reliability
  // tables change together or not at all.
  for (int i = 1; i < kSizeTauParameters; ++i)
    if (list[i].typeCode != TYPE_VAL_DOUBLE) return Record(ALGO_WRONG_LIST, text::kTauNotDouble);
  // Element 0 is the gear count, then come all ratios, then all reliabilities. With 24 gears, gear
  // index 0 takes elements 1 and 25, and index 23 takes 24 and 48.
  for (int i = 0; i < kGears; ++i) {
    p.tauRatio[i] = hu::algo::ToFloat(list[1 + i].valDouble);
    p.tauReliability[i] = hu::algo::ToFloat(list[1 + kGears + i].valDouble);
  }
  return Record(ALGO_OK, text::kTauParametersDone);
}

int TQV_GetVarEndMission_OFF(int count, VarX* list) {
  if (count != kSizeOutEndMissionOff || list == nullptr)
    return Record(ALGO_WRONG_LIST, text::kSizeEndMissionOff);
  const OutputLatch& out = TheModel().out;
  // The values come from the output latch; nothing is calculated here.
  for (int i = 0; i < kSizeOutEndMissionOff; ++i) PutDouble(list[i], out.endMission[i]);
  return Record(ALGO_OK, text::kEndMissionOffDone);
}

int TQV_GetVarEndMission_Tau(int count, VarX* list) {
  if (count != kSizeOutEndMissionTau || list == nullptr)
    return Record(ALGO_WRONG_LIST, text::kSizeEndMissionTau);
  const OutputLatch& out = TheModel().out;
  // Same element order as TQV_SetParameters_Tau reads: count, ratios, reliabilities.
  PutDouble(list[0], out.endMissionGearCount);
  for (int i = 0; i < kGears; ++i) {
    PutDouble(list[1 + i], out.endMissionRatio[i]);
    PutDouble(list[1 + kGears + i], out.endMissionReliability[i]);
  }
  return Record(ALGO_OK, text::kEndMissionTauDone);
}

int TQV_PQM_Set(int nSpeed, const double* speeds, int nTorque, const double* torques,
                int nConsumption, const double* consumptions) {
  EngineMaps& maps = TheModel().params.maps;
  // Each vector is judged and stored on its own, in separate statements so that a refusal does not
  // skip the others. With flags 1, 0, 1 the new speeds and consumptions are in force, the old
  // torques remain, and the call answers ALGO_WRONG_LIST.
  const int a = StorePqmSpeeds(maps.pqmSpeed, nSpeed, speeds);
  const int b = StoreMapVector(maps.pqmTorque, 0.0f, nTorque, torques);
  const int c = StoreMapVector(maps.pqmConsumption, 0.0f, nConsumption, consumptions);
  char accepted[64];
  char text[160];
  // The flags are formatted first and then inserted as a string into the result text; snprintf
  // cuts either text to its buffer.
  std::snprintf(accepted, sizeof accepted, text::kPqmAccepted, a, b, c);
  std::snprintf(text, sizeof text, text::kPqmResult, accepted, nSpeed, nTorque, nConsumption);
  return Record(a && b && c ? ALGO_OK : ALGO_WRONG_LIST, text);
}

int TQV_CCM_Set(int nSpeed, const double* speeds, int nTorque, const double* torques) {
  EngineMaps& maps = TheModel().params.maps;
  // Unused speed points get the unset marker, as in the initial parameters, while unused torques
  // get 0.
  const int a = StoreMapVector(maps.ccmSpeed, kUnsetMapSpeed, nSpeed, speeds);
  const int b = StoreMapVector(maps.ccmTorque, 0.0f, nTorque, torques);
  char accepted[48];
  char text[128];
  std::snprintf(accepted, sizeof accepted, text::kCcmAccepted, a, b);
  std::snprintf(text, sizeof text, text::kCcmResult, accepted, nSpeed, nTorque);
  return Record(a && b ? ALGO_OK : ALGO_WRONG_LIST, text);
}
