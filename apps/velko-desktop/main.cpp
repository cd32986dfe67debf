#include <cstdio>
#include <cstdlib>

#include "shell/gtk/run.h"
#include "support/stderr_log.h"

int main() {
  // Diagnostics go to standard error (the desktop session's journal) at the level VELKO_LOG names.
  app_lib::support::attach_stderr_log();
  int status = app_lib::shell::gtk::run();
  // The close request has flushed the state; detached workers (the reporter runs for
  // the life of the process) must not meet static objects being torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}
