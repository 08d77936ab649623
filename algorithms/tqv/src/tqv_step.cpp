// TQV_Step: list checks, warm-up, input latch with its conversions, time
// origins, automatic trip reset, one output step and the output lists.
#include <TQV_Pelmaris_DLL.h>

#include "tqv_library.h"
#include "tqv_lists.h"
#include "tqv_model.h"
#include "tqv_texts.h"

#include <algo/algo_common.h>

#include <cstdio>

using hu::algo::ALGO_NOT_INITIALIZED;
using hu::algo::ALGO_OK;
using hu::algo::ALGO_WRONG_LIST;

namespace tqv {

namespace {

constexpr int32_t kWarmUpCalls = 5;
constexpr float kTripTimeLimit = 2.52e9f;  // 700 hours in ms
// Input 0 plus inputs 1 to 26; the later list elements are not latched.
constexpr int kLatchedInputs = 27;
constexpr int kGlobalShiftDirection = 1;
constexpr int kGlobalGearShiftFlag = 2;
constexpr int kSignedGlobals[] = {0, 1, 3, 6};

uint8_t LowByte(uint32_t v) { return static_cast<uint8_t>(v); }

// Takes the value of input k (1 to 26) over into the latch, converted to
// the width the model keeps it in.
void LatchValue(InputLatch& in, int k, const VarX& v) {
  // Converted for every input, but used only by the cases that take a double.
  const float d = hu::algo::ToFloat(v.valDouble);
  switch (k) {
    case 1: in.in1 = d; break;
    case 2: in.in2 = v.valU8; break;
    case 3: in.in3 = v.valU8; break;
    case 4: in.in4 = d; break;
    case 5: in.in5 = LowByte(v.valU32); break;
    case 6: in.in6 = LowByte(v.valU32); break;
    case 7: in.in7 = d; break;
    // Reinterprets the 16 bits as signed, so 65535 is kept as -1.
    case 8: in.in8 = static_cast<int16_t>(v.valU16); break;
    case 9: in.in9 = static_cast<int16_t>(v.valU16); break;
    // Drops the high byte first, then reads the low one as signed: 0x00FF becomes -1.
    case 10: in.in10 = static_cast<int8_t>(LowByte(v.valU16)); break;
    case 11: in.in11 = d; break;
    case 12: in.in12 = d; break;
    case 13: in.in13 = d; break;
    case 14: in.in14 = LowByte(v.valU32); break;
    case 15: in.in15 = LowByte(v.valU32); break;
    case 16: in.in16 = d; break;
    case 17: in.in17 = d; break;
    case 18: in.in18 = d; break;
    case 19: in.in19 = d; break;
    case 20: in.in20 = d; break;
    case 21: in.in21 = LowByte(v.valU32); break;
    case 22: in.in22 = static_cast<int16_t>(v.valU16); break;
    case 23: in.in23 = static_cast<int16_t>(v.valU16); break;
    // A float holds whole numbers exactly only up to 16777216; larger counts are rounded.
    case 24: in.in24 = static_cast<float>(v.valU32); break;
    case 25: in.in25 = d; break;
    case 26: in.in26 = d; break;
  }
}

// An unset origin takes the sample; a sample earlier than the origin moves
// it back. Answers the time since the origin as the model keeps it.
float TimeSince(double& origin, double t) {
  if (origin == kOriginUnset) origin = t;
  // Keeps the answer from going negative: with origin 5000, a sample of 8000 gives 3000, while
  // 4000 moves the origin and gives 0.
  if (origin > t) origin = t;
  // Subtracting in double before narrowing keeps small steps visible even when the absolute time
  // is large.
  return hu::algo::ToFloat(t - origin);
}

void FillValue(VarX& v, uint32_t type, float value, uint8_t byte, bool signedByte) {
  v.typeCode = type;
  switch (type) {
    case TYPE_VAL_DOUBLE: v.valDouble = value; break;
    case TYPE_VAL_UINT8: v.valU8 = byte; break;
    case TYPE_VAL_UINT16:
      // A byte of 0xFF goes out as 65535, which a host reading 16 signed bits sees as -1; unsigned
      // it would go out as 255.
      v.valU16 = signedByte ? static_cast<uint16_t>(static_cast<int8_t>(byte)) : byte;
      break;
  }
}

void FillOutputs(VarX* mission, VarX* trip, VarX* global) {
  const OutputLatch& out = TheModel().out;
  for (int i = 0; i < kSizeOutMission; ++i) mission[i].valid = 1;
  for (int i = 0; i < kSizeOutTrip; ++i) trip[i].valid = 1;
  for (int i = 0; i < kSizeOutGlobal; ++i) global[i].valid = 1;
  for (int i = 0; i < kSizeOutMission; ++i)
    FillValue(mission[i], MissionOutputType(i), out.missionValue[i], out.missionByte[i], false);
  for (int i = 0; i < kSizeOutTrip; ++i)
    FillValue(trip[i], MissionOutputType(i), out.tripValue[i], out.tripByte[i], false);
  for (int i = 0; i < kSizeOutGlobal; ++i) {
    bool isSigned = false;
    for (int s : kSignedGlobals) isSigned = isSigned || s == i;
    FillValue(global[i], kGlobalType[i], out.globalValue[i], out.globalByte[i], isSigned);
  }
}

// The gear-shift advisory flag counts only while a shift direction is given.
void CorrectGearShiftFlag(VarX* global) {
  // Must follow FillOutputs, which would otherwise overwrite the list element. Latch and list are
  // both corrected so that they agree: flag 3 with direction 2 becomes 1, and with direction 0 it
  // becomes 0.
  OutputLatch& out = TheModel().out;
  if (out.globalByte[kGlobalGearShiftFlag] != 0) {
    out.globalByte[kGlobalGearShiftFlag] = out.globalByte[kGlobalShiftDirection] != 0 ? 1 : 0;
    global[kGlobalGearShiftFlag].valU8 = out.globalByte[kGlobalGearShiftFlag];
  }
}

int CheckCounts(int nIn, const VarX* inputs, int nMission, const VarX* missionOut, int nTrip,
                const VarX* tripOut, int nGlobal, const VarX* globalOut) {
  // A null list is answered like a wrong count, and the first list that fails decides the recorded
  // text.
  if (nIn != kSizeIn || inputs == nullptr) return Record(ALGO_WRONG_LIST, text::kStepSizeIn);
  if (nMission != kSizeOutMission || missionOut == nullptr)
    return Record(ALGO_WRONG_LIST, text::kStepSizeMission);
  if (nTrip != kSizeOutTrip || tripOut == nullptr)
    return Record(ALGO_WRONG_LIST, text::kStepSizeTrip);
  if (nGlobal != kSizeOutGlobal || globalOut == nullptr)
    return Record(ALGO_WRONG_LIST, text::kStepSizeGlobal);
  return ALGO_OK;
}

// Input 0 and the time origins; then inputs 1 to 26, each taken over as soon
// as its own type check passed.
int LatchInputs(const VarX* inputs) {
  Model& m = TheModel();
  LibraryState& lib = TheLibrary();
  m.input.valid[0] = LowByte(inputs[0].valid);
  if (inputs[0].typeCode != kInputType[0]) return RecordTypeError(0);
  // Without a valid time sample both times keep the values of the previous step, and the origins
  // stay put.
  if (inputs[0].valid == 1) {
    const double t = inputs[0].valDouble;
    m.input.missionTime = TimeSince(lib.missionOrigin, t);
    m.input.tripTime = TimeSince(lib.tripOrigin, t);
  }
  for (int k = 1; k < kLatchedInputs; ++k) {
    // A wrong code at input 9 stops here with inputs 0 to 8 already taken over; nothing is rolled
    // back.
    if (inputs[k].typeCode != kInputType[k]) return RecordTypeError(k);
    m.input.valid[k] = LowByte(inputs[k].valid);
    // An input that is not valid keeps its last latched value, so the model goes on with the old
    // sample beside the new valid flag.
    if (inputs[k].valid == 1) LatchValue(m.input, k, inputs[k]);
  }
  return ALGO_OK;
}

bool AnyValidFlagZero(const VarX* inputs, int first, int last) {
  // Only zero counts here. A flag of 2 does not trigger this test, although LatchInputs takes a
  // value over only at exactly 1.
  for (int k = first; k <= last; ++k)
    if (inputs[k].valid == 0) return true;
  return false;
}

}  // namespace

}  // namespace tqv

using namespace tqv;

int TQV_Step(int nIn, const VarX* inputs, int nMission, VarX* missionOut, int nTrip,
             VarX* tripOut, int nGlobal, VarX* globalOut) {
  if (int rc = CheckCounts(nIn, inputs, nMission, missionOut, nTrip, tripOut, nGlobal, globalOut);
      rc != ALGO_OK)
    return rc;
  LibraryState& lib = TheLibrary();
  if (lib.initialized == 0) return Record(ALGO_NOT_INITIALIZED, text::kNotInitialized);

  // Wraps like the original's counter would after 68 years of steps.
  lib.warmUpCount = static_cast<int32_t>(static_cast<uint32_t>(lib.warmUpCount) + 1u);
  // The first five calls answer OK without reading input values, filling outputs or recording
  // anything; the sixth is the first to run the model.
  if (lib.warmUpCount <= kWarmUpCalls) return ALGO_OK;

  // A type error ends the call before the model runs, so the caller's output lists stay untouched.
  if (int rc = LatchInputs(inputs); rc != ALGO_OK) return rc;

  Model& m = TheModel();
  m.missionEnable = 1;
  // Has to come before tripEnable is set below, because the reset runs the trip top with enable
  // values of its own.
  if (m.input.tripTime > kTripTimeLimit) ResetTripInstance();
  // The marker is used up at once: the trip top runs this step with enable 0 and returns to 1 on
  // the next step unless the marker is set again.
  if (lib.tripResetMarker != 0.0) {
    lib.tripResetMarker = 0.0;
    m.tripEnable = 0;
  } else {
    m.tripEnable = 1;
  }
  // Overrides the latch after the inputs are taken over and before the clamps read it. The zero
  // stays until a later step latches a valid input 15.
  if (AnyValidFlagZero(inputs, 13, 16)) m.input.in15 = 0;

  // The output step must finish first, since the lists are filled from the output latch it
  // updates.
  OutputStep();
  FillOutputs(missionOut, tripOut, globalOut);
  CorrectGearShiftFlag(globalOut);
  return Record(ALGO_OK, text::kStepDone);
}
