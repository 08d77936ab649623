// Fuzz target of the NMEA reader: any text is read into epochs, each of
// which becomes a position record; nothing may crash or read out of bounds.
#include <nmea/nmea.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const hu::nmea::Reading reading = hu::nmea::ReadText(text);
  BYTE record[GPS_POSITION_BYTES];
  for (const hu::nmea::TimedEpoch& timed : reading.epochs) {
    hu::nmea::BuildPositionRecord(timed.epoch, record);
    (void)hu::nmea::EpochFileTime(timed.epoch);
  }
  return 0;
}
