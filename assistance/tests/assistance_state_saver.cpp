// Saves two position records in turn until it is killed; marks its start
// with "/user/PVN/saver.started".
#include "sample_position.h"

#include <platform/win32.h>

#include <fstream>

int main() {
  const PositionRecord a = SamplePosition();
  const PositionRecord b = OtherSamplePosition();
  for (unsigned i = 0;; ++i) {
    SavePositionRecord(i % 2 == 0 ? a : b);
    if (i == 1) std::ofstream(hu::MapDevicePath(std::string_view("/user/PVN/saver.started"))) << "1";
  }
}
