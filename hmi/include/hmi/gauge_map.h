// The gauge map: binds each gauge of the score pages to the live outputs
// of the algorithm host. The HMI presenter fills it once during its
// configuration (AddGaugeToMap, one call per gauge) and reads it from its
// refresh on the main thread; it is never changed after configuration, so
// readers take no lock. The addresses come from functions 173 to 175 of
// the algorithm host, which owns the values behind them.
#pragma once

#include <tqv/framework.h>

// Passed to every operation: a constant 1 (the validity of a gauge without
// validity identifier reads this word as one byte) and the presenter's
// callback. It must live as long as the map is read.
struct GaugeMapHolder {
  DWORD one = 1;
  FxCallback callback = nullptr;
};

// One gauge; addresses are pointer-sized and point into the algorithm
// host's output lists.
struct GaugeMapEntry {
  DWORD scoreId;
  const double* scoreValue;
  DWORD secondId;  // the centre-reference score
  const double* secondValue;
  DWORD value4;  // centre-reference threshold
  DWORD value5;  // centre mark enabled
  DWORD validityId;
  const BYTE* validity;
  DWORD maximumId;
  const double* maximumValue;
  DWORD value8;
  DWORD zero;
  DWORD hasMaximum;
};

// Long form; answers 1174 (also when the gauge is already in the map,
// whose first entry then stays).
DWORD AddGaugeToMap(GaugeMapHolder* holder, DWORD gaugeId, DWORD scoreId, DWORD secondId, DWORD validityId,
                    DWORD value4, DWORD value5, DWORD hasMaximum, DWORD maximumId, DWORD value8);
// Short form, without maximum (the driver-attention gauge).
DWORD AddGaugeToMap(GaugeMapHolder* holder, DWORD gaugeId, DWORD scoreId, DWORD secondId, DWORD validityId,
                    DWORD value4, DWORD value5);
// Function 175 for the gauge's score: the 32-bit value, or 0 when it fails;
// 1174, or 1177 for an unknown gauge (output untouched).
DWORD GaugeMapGetValue32(GaugeMapHolder* holder, DWORD gaugeId, DWORD* output);
// The same with function 174 and a double.
DWORD GaugeMapGetValue64(GaugeMapHolder* holder, DWORD gaugeId, double* output);
// A copy of the gauge's entry; 1174 or 1177.
DWORD GaugeMapGetEntry(GaugeMapHolder* holder, DWORD gaugeId, GaugeMapEntry* entry);
// Empties the process-wide map (the presenter's destruction; tests).
void GaugeMapClear();
