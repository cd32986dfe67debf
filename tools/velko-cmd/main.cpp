#include <iostream>

#include "lib/harness.h"

// run_harness flushes the state and joins every engine thread before it returns, so
// the process ends the ordinary way.
int main() { return app_lib::lib::run_harness(std::cin, std::cout); }
