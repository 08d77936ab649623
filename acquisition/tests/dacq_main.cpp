// Entry of the data-acquisition module's tests in the shell: the layer's
// clock runs ten times faster for this process and the processes it
// starts, so the bus readers' 5000 ms waits, the GPS monitor's 1700 ms
// and the stops take a tenth of the time; every constant stays as it is.
#include "run_tests.h"

#include <cstdlib>

int main(int argc, char** argv) {
  // Before the first use of the clock, which reads the scale once.
  setenv("HEADUNIT_TIME_SCALE", "10", 1);
  return hu_test::RunAllTests(argc, argv);
}
