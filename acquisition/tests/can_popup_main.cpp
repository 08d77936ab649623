// Entry of the popup and thread lifecycle tests: the layer's clock runs five
// times faster for this process, so the cluster's 3000 ms display time and
// the stops' waits take a fifth of the time, while the fake cluster still
// answers well inside the display time; every constant of the model stays
// as it is.
#include "run_tests.h"

#include <cstdlib>

int main(int argc, char** argv) {
  // Before the first use of the clock, which reads the scale once.
  setenv("HEADUNIT_TIME_SCALE", "5", 1);
  return hu_test::RunAllTests(argc, argv);
}
