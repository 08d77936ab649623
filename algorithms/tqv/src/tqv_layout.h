// Arrangement of the driving-style model's two saved regions: the state
// block (what the model carries from step to step) and the signal block
// (what it computes within a step). Each block Part owns a fixed offset
// range; ranges are append-only: a new block takes its record from the
// reserved tail, no range ever moves, and the saved-state version stays 2.
// Both regions are little-endian memory images; every record has explicit
// padding so no byte of a saved state is undefined.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tqv {

static_assert(std::endian::native == std::endian::little,
              "the saved regions are little-endian memory images");

inline constexpr uint32_t kStateBlockSize = 58808;
inline constexpr uint32_t kSignalBlockSize = 146000;

inline constexpr float NA = -1000.0f;  // the model's "not available"

inline constexpr int kMissionOutputs = 68;
inline constexpr int kTripOutputs = 54;
inline constexpr int kGlobalOutputs = 15;
inline constexpr int kEndMissionValues = 28;
inline constexpr int kGears = 24;
inline constexpr int kHoldOffChannels = 7;

// ---- state block -------------------------------------------------------------

// Event hold-off: mode bit 2 = started, bits 0-1 = phase (1 idle, 2 holding).
struct HoldOffState {
  uint8_t mode;
  uint8_t counter;
};
static_assert(sizeof(HoldOffState) == 2);

// Model frame: instance-active flags and the hold-off state of each instance.
struct FrameStates {
  uint8_t missionActive;
  uint8_t tripActive;
  HoldOffState missionHoldOff;
  HoldOffState tripHoldOff;
  uint8_t pad6[58];
};
static_assert(sizeof(FrameStates) == 64);

// Mission instance top: held registers, indexed like the lists they feed.
struct MissionTopStates {
  float heldMission[kMissionOutputs];      // value, minimum, maximum entries
  float heldGlobal[kGlobalOutputs];        // end-of-mission registers 9 to 13
  float heldEndMission[kEndMissionValues];
  float heldBlendedIndex;
  float heldAuxBrakeMinInput;
  float heldAuxBrakeMaxInput;
  int8_t heldGearCount;
  uint8_t pad[1024 - 4 * (kMissionOutputs + kGlobalOutputs + kEndMissionValues + 3) - 1];
};
static_assert(sizeof(MissionTopStates) == 1024);

// Trip instance top: held registers of the trip list.
struct TripTopStates {
  float heldTrip[kTripOutputs];
  float heldAuxBrakeMinInput;
  float heldAuxBrakeMaxInput;
  uint8_t pad[512 - 4 * (kTripOutputs + 2)];
};
static_assert(sizeof(TripTopStates) == 512);

inline constexpr uint32_t kStateOffFrame = 0;
inline constexpr uint32_t kStateOffMissionTop = 64;
inline constexpr uint32_t kStateOffTripTop = 1088;
inline constexpr uint32_t kStateUsed = 1600;

struct StateBlock {
  FrameStates frame;
  MissionTopStates missionTop;
  TripTopStates tripTop;
  uint8_t reserved[kStateBlockSize - kStateUsed];
};
static_assert(sizeof(StateBlock) == kStateBlockSize);
static_assert(offsetof(StateBlock, frame) == kStateOffFrame);
static_assert(offsetof(StateBlock, missionTop) == kStateOffMissionTop);
static_assert(offsetof(StateBlock, tripTop) == kStateOffTripTop);
static_assert(offsetof(StateBlock, reserved) == kStateUsed);

// ---- signal block ------------------------------------------------------------

// Model frame: the latched inputs 13, 14 and 15 after the clamps.
struct FrameSignals {
  float clampedIn13;
  uint8_t clampedIn14;
  uint8_t clampedIn15;
  uint8_t pad6[58];
};
static_assert(sizeof(FrameSignals) == 64);

// Mission instance top: the registers the latch copy reads, by list index.
struct MissionTopSignals {
  uint8_t missionFlag[kMissionOutputs];
  uint8_t globalByte[kGlobalOutputs];      // signed for global 0, 1, 3, 6
  uint8_t pad83;
  float globalValue[kGlobalOutputs];
  float endMission[kEndMissionValues];
  uint8_t pad[1024 - 84 - 4 * (kGlobalOutputs + kEndMissionValues)];
};
static_assert(sizeof(MissionTopSignals) == 1024);
static_assert(offsetof(MissionTopSignals, globalValue) == 84);

// Trip instance top: the trip flags the latch copy reads, by list index.
struct TripTopSignals {
  uint8_t tripFlag[kTripOutputs];
  uint8_t pad[512 - kTripOutputs];
};
static_assert(sizeof(TripTopSignals) == 512);

inline constexpr uint32_t kSignalOffFrame = 0;
inline constexpr uint32_t kSignalOffMissionTop = 64;
inline constexpr uint32_t kSignalOffTripTop = 1088;
inline constexpr uint32_t kSignalUsed = 1600;

struct SignalBlock {
  FrameSignals frame;
  MissionTopSignals missionTop;
  TripTopSignals tripTop;
  uint8_t reserved[kSignalBlockSize - kSignalUsed];
};
static_assert(sizeof(SignalBlock) == kSignalBlockSize);
static_assert(offsetof(SignalBlock, frame) == kSignalOffFrame);
static_assert(offsetof(SignalBlock, missionTop) == kSignalOffMissionTop);
static_assert(offsetof(SignalBlock, tripTop) == kSignalOffTripTop);
static_assert(offsetof(SignalBlock, reserved) == kSignalUsed);

}  // namespace tqv
