// Entry of the CAN thread tests: the layer's clock runs ten times faster
// for this process and the processes it starts, so the readers' 5000 ms
// waits and the stops' waits take a tenth of the time; every constant of
// the model stays as it is.
#include "run_tests.h"

#include <cstdlib>

int main(int argc, char** argv) {
  // Before the first use of the clock, which reads the scale once.
  setenv("HEADUNIT_TIME_SCALE", "10", 1);
  return hu_test::RunAllTests(argc, argv);
}
