#include <cstdio>
#include <cstdlib>

#include "shell/gtk/run.h"

int main() {
  int status = app_lib::shell::gtk::run();
  // The close request has flushed the state; detached workers (the reporter runs for
  // the life of the process) must not meet static objects being torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}
