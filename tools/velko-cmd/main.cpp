#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lib/harness.h"
#include "support/stderr_log.h"

int main() {
  // Diagnostics go to standard error at the level VELKO_LOG names (stdout is the answer stream).
  app_lib::support::attach_stderr_log();
  int status = app_lib::lib::run_harness(std::cin, std::cout);
  // The state is flushed by now. Detached workers (the reporter runs for the life of
  // the process) must not meet static objects being torn down, so leave at once.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
