// Library state around the model: error record, initialised flag, time
// origins, warm-up counter and trip-reset marker, and the instance resets
// shared by the reset and step exports. Not part of the saved state.
#pragma once

#include <algo/algo_types.h>

#include <cstdint>

namespace tqv {

inline constexpr double kOriginUnset = -1.0;

struct LibraryState {
  uint8_t initialized;
  double missionOrigin;
  double tripOrigin;
  int32_t warmUpCount;
  double tripResetMarker;
};

LibraryState& TheLibrary();
AlgoErrorRecord& TheErrorRecord();

// Records code and text in the error record and answers the code.
int Record(int code, const char* text);
// Records 11 with "TYPE IN <index>".
int RecordTypeError(int index);

// Restart of one instance as TQV_Reset does it: the tops run directly with
// enable 0, then 1; no clamps, no latch copy.
void ResetMissionInstance();
void ResetTripInstance();

}  // namespace tqv
