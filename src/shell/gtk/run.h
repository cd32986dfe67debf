// The desktop entry: builds the engine, the application context (on its own
// thread with an 8 MiB stack), window `main` and its menu, then runs the GTK loop.
//
//   int main() { return app_lib::shell::gtk::run(); }
//   int main() { Probe probe; return app_lib::shell::gtk::run(&probe); }   // a watched run (tests)
//
// Exit status 101 for every start-up failure ("Failed to initialize audio engine: …").
// One studio per data folder: when a window already runs on it, that window is raised and
// this run ends at once with 0 (with 101 when velko-cmd holds the folder: the error on
// standard error and, with a display, in a message box the operator closes).
// Thread contract: call once, from the process's main thread; the observer is called
// on that thread too.
#pragma once

#include <gtk/gtk.h>

namespace app_lib::shell::gtk {

class ShellWindow;

// Watches one run of the window. The window tests' probe is one; the desktop runs without.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Once the window exists, before its page loads.
  virtual void window_created(ShellWindow& window) = 0;
  // After the GTK loop and the last command: how often the close flush ran.
  virtual void finished(int flushes) = 0;
  // The message box saying why the window does not start, just before it runs.
  virtual void start_refused(GtkDialog* /*dialog*/) {}
};

int run(RunObserver* observer = nullptr);

}  // namespace app_lib::shell::gtk
