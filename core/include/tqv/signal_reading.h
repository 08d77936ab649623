// Reading a value from the data acquisition through a function that takes
// a SignalValueRequest (the GPS snapshot, odometry, fuel level, vehicle
// speed): the value lands in the request's buffer. Used by the mission
// summary's and the fragment store's refreshes, on their updater threads.
#pragma once

#include <tqv/framework.h>
#include <tqv/shared_types.h>

// One value of `size` bytes into `buffer` through `function`.
[[nodiscard]] inline DWORD ReadSignalValue(FxCallback callback, DWORD function, void* buffer, DWORD size) {
  SignalValueRequest request{0, buffer, 0, size};
  return callback(function, &request);
}

// A first/latest pair: the first successful reading sets both and marks the
// first taken; later readings move only the latest. A failed reading leaves
// both as they were.
inline void ReadFirstLatest(FxCallback callback, DWORD function, double* first, double* latest, DWORD* taken) {
  if (*taken == 0) {
    if (ReadSignalValue(callback, function, first, sizeof(double)) != TM_SUCCESS) return;
    *latest = *first;
    *taken = 1;
  } else {
    (void)ReadSignalValue(callback, function, latest, sizeof(double));
  }
}
