// velko-desktop-test: the desktop window with the window test's probe (test_hook.h).
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/run.h"
#include "test_hook.h"
#include "support/stderr_log.h"

int main() {
  // Diagnostics on standard error as velko-desktop writes them, when a test asks for them.
  if (std::getenv("VELKO_LOG")) app_lib::support::attach_stderr_log();
  auto hook = velko_test::TestHook::from_environment();
  int status = app_lib::shell::gtk::run(hook.get());
  // As velko-desktop: the state is flushed; detached workers must not meet static
  // objects being torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}
