// Subactivity lists: any bytes as the customer's file, then every query.
#include <panelcore/subactivity_data.h>

#include "fuzz_support.h"

// Checks a list loaded from arbitrary bytes against itself: listing by activity and look-up by
// index must give the same name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panelcorefuzz::WriteDeviceFile("user/DUNVEL/Customer/subactivities.en.txt", data, size);
  MMI::SubactivityData list;
  list.loadSubactivities();
  for (int activity = 0; activity <= 4; ++activity) {
    for (const auto& [index, name] : list.getSubactivitiesFor(MMI::DriverInfo::AMain(activity))) {
      // The look-up takes no activity, so one index listed under two different names traps.
      if (list.getSubactivityName(index) != name) __builtin_trap();
    }
  }
  (void)list.getSubactivityName(-1);
  return 0;
}
