#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lib/harness.h"

int main() {
  int status = app_lib::lib::run_harness(std::cin, std::cout);
  // The state is flushed by now. Detached workers (the reporter runs for the life of
  // the process) must not meet static objects being torn down, so leave at once.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
