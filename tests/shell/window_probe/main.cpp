// velko-desktop-test: the desktop window with the window test's probe (test_hook.h).
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/run.h"
#include "test_hook.h"

int main() {
  auto hook = velko_test::TestHook::from_environment();
  int status = app_lib::shell::gtk::run(hook.get());
  // As velko-desktop: the state is flushed; detached workers must not meet static
  // objects being torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}
