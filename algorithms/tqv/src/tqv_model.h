// The driving-style model's memory and frame: input latch, instance enables,
// first-pass flags, the saved state and signal blocks, the output latch and
// the parameters; model initialise, model step (clamps, then mission top,
// then trip top) and output step (model step, then latch copy). One static
// model per library; called from the exports on the host's calling thread.
#pragma once

#include "tqv_layout.h"

#include <cstdint>

namespace tqv {

inline constexpr float kUnsetMapSpeed = 100000.0f;

// Inputs 1 to 26 in the widths the model keeps them; index = input number.
struct InputLatch {
  float missionTime;
  float tripTime;
  float in1;
  uint8_t in2, in3;
  float in4;
  uint8_t in5, in6;
  float in7;
  int16_t in8, in9;
  int8_t in10;
  float in11, in12, in13;
  uint8_t in14, in15;
  float in16, in17, in18, in19, in20;
  uint8_t in21;
  int16_t in22, in23;
  float in24, in25, in26;
  uint8_t valid[27];  // low byte of each input's valid flag
};

// Values the list exports copy out, by list index; the element's type code
// says whether its value or its byte is read.
struct OutputLatch {
  float missionValue[kMissionOutputs];
  uint8_t missionByte[kMissionOutputs];
  float tripValue[kTripOutputs];
  uint8_t tripByte[kTripOutputs];
  float globalValue[kGlobalOutputs];
  uint8_t globalByte[kGlobalOutputs];
  float endMission[kEndMissionValues];
  int8_t endMissionGearCount;
  float endMissionRatio[kGears];
  float endMissionReliability[kGears];
};

struct EngineMaps {
  float pqmSpeed[kEngineMapPoints];
  float pqmTorque[kEngineMapPoints];
  float pqmConsumption[kEngineMapPoints];
  float ccmSpeed[kEngineMapPoints];
  float ccmTorque[kEngineMapPoints];
};

struct Parameters {
  float rollingResistance;  // element 0
  float airDrag;            // element 1
  uint8_t gearboxMode;      // element 2: 1 = the gear input is the gear
  float trackWidth;         // element 3
  float engineInertia;      // element 4
  uint8_t gearCount;        // tau element 0, low 8 bits
  float tauRatio[kGears];        // tau table 1
  float tauReliability[kGears];  // tau table 2
  EngineMaps maps;
};

struct Model {
  InputLatch input;
  uint8_t missionEnable;
  uint8_t tripEnable;
  uint8_t missionFirstPass;
  uint8_t tripFirstPass;
  alignas(8) StateBlock state;
  alignas(8) SignalBlock signal;
  OutputLatch out;
  Parameters params;
};

// The one model of the library, with the initial data in its parameters.
Model& TheModel();

void ModelInitialize();
void ModelStep();
void OutputStep();
void ApplyInputClamps();
void LatchCopy();

// Instance tops, run by the model step and by the reset export.
namespace mission_top {
void init();
void run();
}  // namespace mission_top
namespace trip_top {
void init();
void run();
}  // namespace trip_top

#ifdef TQV_WHITEBOX
// Test-only: called at the end of each mission-top run that publishes, so a
// test can hand over values to publish (registers and direct outputs).
using PublishHook = void (*)(Model&);
extern PublishHook g_missionPublishHook;
// Test-only: called in each top's run after its blocks and before it uses
// their outputs, so a test can hand over block outputs.
using BlockOutputHook = void (*)(Model&, int instance);
extern BlockOutputHook g_blockOutputHook;
#endif

}  // namespace tqv
