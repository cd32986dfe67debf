#include "shell/gtk/run.h"
#include "support/stderr_log.h"

int main() {
  // Diagnostics go to standard error (the desktop session's journal) at the level VELKO_LOG names.
  app_lib::support::attach_stderr_log();
  // run() flushes the state on the close request and joins every engine thread before
  // it returns, so the process ends the ordinary way.
  return app_lib::shell::gtk::run();
}
