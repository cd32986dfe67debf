// A probe for the window test, enabled only by environment variables:
//   VELKO_TEST_PROBE   file holding the body of an async JS function, run in the page
//                      every 250 ms until it returns something other than null
//   VELKO_TEST_OUT     folder for pid (once the loop runs), probe.json (its answer plus
//                      the window sizes and menus), screenshot.png and, after the loop, exit.json
//   VELKO_TEST_TAMPER_BOOT=1  serve the page with its boot script altered
// When the probe has answered the hook closes the window the way a user would.
// Thread contract: GTK main thread.
#pragma once

#include <memory>
#include <string>

#include "shell/gtk/shell_window.h"

namespace app_lib::shell::gtk {

class TestHook {
 public:
  // None unless VELKO_TEST_PROBE and VELKO_TEST_OUT are both set.
  static std::unique_ptr<TestHook> from_environment();

  void start(ShellWindow& window);
  void write_exit(int flushes) const;

 private:
  static gboolean tick(gpointer self);
  void probe_answered(const std::string& json);
  void finish_after_snapshot(const std::string& json);

  ShellWindow* window_ = nullptr;
  std::string probe_;
  std::string out_dir_;
  bool in_flight_ = false;
  bool done_ = false;
  int ticks_ = 0;
  std::string first_menu_;  // the menu as start-up left it, read at the first tick
  guint timer_ = 0;
};

}  // namespace app_lib::shell::gtk
