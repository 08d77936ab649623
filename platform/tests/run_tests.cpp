// The main of a test program; a program may have its own (which returns
// hu_test::RunAllTests), so this one gives way to it.
#include "run_tests.h"

__attribute__((weak)) int main(int argc, char** argv) { return hu_test::RunAllTests(argc, argv); }
