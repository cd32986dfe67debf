#include <iostream>

#include "lib/harness.h"
#include "support/stderr_log.h"

int main() {
  // Diagnostics go to standard error at the level VELKO_LOG names (stdout is the answer stream).
  app_lib::support::attach_stderr_log();
  // run_harness flushes the state and joins every engine thread before it returns, so
  // the process ends the ordinary way.
  return app_lib::lib::run_harness(std::cin, std::cout);
}
