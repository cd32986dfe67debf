// The window test's probe, which only velko-desktop-test (the window of the tests,
// built from tests/shell/window_probe) runs; velko-desktop has none. Set by environment
// variables:
//   VELKO_TEST_PROBE   file holding the body of an async JS function, run in the page
//                      every 250 ms until it returns something other than null; an
//                      answer {"press": ["<Control>slash", "F10", ...]} is not the end:
//                      the hook presses those keys (GTK accelerator names), writes the
//                      answer to progress.json and goes on. Nor is {"save_as": path or
//                      null}: the next file dialog that shows is answered with that path
//                      (null: cancelled). {"pointer": {"x", "y", "click"}} moves the mouse
//                      pointer to that point of the page (and clicks there when asked).
//                      {"progress": ...} only writes progress.json.
//                      The function gets `hook`, a JSON text: {"dialogs": [{title, name}
//                      of each file dialog answered], "downloads": [{destination, error}
//                      of each download ended], "tell": the JSON of tell.json in
//                      VELKO_TEST_OUT, which the test may write meanwhile, or null,
//                      "tooltip": the text of the tooltip on screen, or null}
//   VELKO_TEST_OUT     folder for pid (once the loop runs), probe.json (its answer plus
//                      the window sizes and menus), screenshot.png and, after the loop, exit.json;
//                      refused.json (the title and texts of the message box of a start
//                      that is refused, once it shows; the hook then closes it)
//   VELKO_TEST_TAMPER_BOOT=1  serve the page with its boot script altered
//   VELKO_TEST_OPEN    "menu": open the menu bar (F10) and write pid once its menu shows;
//                      "about": choose "About velko", write about.json (the panel's logo)
//                      and pid once the panel shows; "grab": write pid once something the
//                      probe opened (a modal dialog) holds a grab
// Every tick writes raised.txt (how often a second start raised the window) when it changed.
// When the probe has answered the hook closes the window the way a user would.
//
//   auto hook = TestHook::from_environment();
//   return app_lib::shell::gtk::run(hook.get());
//
// Thread contract: GTK main thread.
#pragma once

#include <memory>
#include <string>

#include "shell/gtk/run.h"
#include "shell/gtk/shell_window.h"
#include "support/json_value.h"

namespace velko_test {

using app_lib::shell::gtk::ShellWindow;

class TestHook final : public app_lib::shell::gtk::RunObserver {
 public:
  // None unless VELKO_TEST_PROBE and VELKO_TEST_OUT are both set.
  static std::unique_ptr<TestHook> from_environment();

  void window_created(ShellWindow& window) override;
  void finished(int flushes) override;
  void start_refused(GtkDialog* dialog) override;

 private:
  static gboolean tick(gpointer self);
  // Opens what VELKO_TEST_OPEN names (once); true once it is open.
  bool opened();
  // True when the answer asked for key presses or a file dialog's answer, not for the end.
  bool instruction_asked(const std::string& json);
  // Answers the file dialog that shows, when the probe asked for it.
  void answer_file_dialog();
  // What the probe is told each time it runs (the `hook` argument).
  std::string hook_state() const;
  void probe_answered(const std::string& json);
  void finish_after_snapshot(const std::string& json);

  ShellWindow* window_ = nullptr;
  void ask_probe_state();
  std::string probe_;
  std::string out_dir_;
  bool in_flight_ = false;
  // Counts the documents committed: a probe still running in a page that has gone (the
  // empty view before the first load) neither blocks the new page's probe nor answers.
  unsigned document_ = 0;
  bool done_ = false;
  int ticks_ = 0;
  int give_up_ticks_ = 0;   // set from the environment
  std::string first_menu_;  // the menu as start-up left it, read at the first tick
  std::string open_;        // VELKO_TEST_OPEN
  bool asked_open_ = false;
  bool wrote_pid_ = false;
  int raised_ = 0;
  guint timer_ = 0;
  // A file dialog to answer: the path to choose, or null to cancel; none when not asked.
  app_lib::support::Json save_as_;
  bool save_asked_ = false;
  bool save_answering_ = false;  // the dialog was found and given the path
  app_lib::support::Json dialogs_ = app_lib::support::Json::array();
  app_lib::support::Json downloads_ = app_lib::support::Json::array();
};

}  // namespace velko_test
