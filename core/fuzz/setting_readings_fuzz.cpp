// Fuzz target: the readings of the engine-map and tau texts of the
// configuration files (one input byte per character): rows only when the
// reading says so, never more tau values than the record holds.
#include "setting_readings.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text(data, data + std::min(size, kPqmTextChars - 1));
  std::vector<EngineMapRow> rows;
  for (size_t width : {2u, 3u}) {
    if (ReadMapRows(text.c_str(), width, rows) == rows.empty()) __builtin_trap();
  }
  std::wstring tau = text.substr(0, kTauTextChars - 1);
  double values[kTauValueCapacity];
  DWORD count = 0;
  (void)ReadTauList(tau.c_str(), values, &count);
  if (count > kTauValueCapacity) __builtin_trap();
  double value = 0.0;
  (void)ReadTauValue(tau.c_str(), &value);
  return 0;
}
