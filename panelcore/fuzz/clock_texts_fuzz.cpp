// Clock texts from the head unit and format patterns: the input is a text
// and a format separated by the first zero byte (UTF-8); both are parsed,
// formatted and followed as the shell's clock.
#include <panelcore/time_manager.h>

#include "fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panelcorefuzz::FuzzRoot();
  const uint8_t* split = std::find(data, data + size, uint8_t{0});
  const std::wstring text = hu::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), split - data));
  const std::wstring format =
      split == data + size ? text
                           : hu::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(split + 1),
                                                             data + size - split - 1));
  MMI::TimeManager clock;
  (void)clock.parseTime(text, format);
  const uint64_t ticks = clock.ParseDateTime(text, format);
  (void)clock.formatTime(ticks, format);
  (void)clock.formatTime(~0ull - ticks, text);
  clock.setTimeFormat(format);
  clock.setDateFormat(format);
  (void)clock.getCurrentTimeString(-1, 0);
  clock.keepTimezoneAdjustedToTrumoShell(text);
  (void)clock.getLocalTimeString(ticks, L"");
  return 0;
}
