// The unit's working-hours and activity records on channel 11: the first
// byte picks the record ("!D", "!E", "!F", "!G"), the rest is its payload;
// the rows are derived after each.
#include "hours_records.h"

#include <modules/payload_fields.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> fields;
  SplitPayloadFields(data + 1, static_cast<int>(size - 1), fields);
  MMI::DriverInfo driver;
  if (shiftclock::RecordIndex(fields) < 0) return 0;
  switch (data[0] % 4) {
    case 0: shiftclock::ApplyDriverActivity(fields, driver); break;
    case 1: shiftclock::ApplyCounters(fields, driver); break;
    case 2: shiftclock::ApplyLimits(fields, driver); break;
    default: shiftclock::ApplyMargins(fields, driver); break;
  }
  shiftclock::DeriveShownValues(driver);
  (void)shiftclock::CountExceeded(driver);
  return 0;
}
