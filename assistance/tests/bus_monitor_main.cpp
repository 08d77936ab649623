// Entry of the bus monitor's tests: the layer's clock runs a hundred times
// faster for this process, so the monitor's minute-long waits and ten-second
// pauses take a hundredth of the time; its constants stay as they are.
#include "run_tests.h"

#include <cstdlib>

int main(int argc, char** argv) {
  // Before the first use of the clock, which reads the scale once.
  setenv("HEADUNIT_TIME_SCALE", "100", 1);
  return hu_test::RunAllTests(argc, argv);
}
