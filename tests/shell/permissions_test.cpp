/*
 * Checks the allow list that decides which shell operations a window may call. A grant is looked
 * up by area, operation and window label; is_granted answers yes or no, while check_permission
 * gives the refusal text, or nothing when the call is allowed. The last test looks at the table
 * itself.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/permissions.h"

using namespace app_lib::shell;

// Names match exactly, so a capital letter or a trailing space is refused. A grant does not extend
// to related operations: download_and_install is allowed, download and install alone are not.
TEST(Permissions, GrantsWhatThePageNeedsAndRefusesTheRest) {
  struct Case {
    const char* area;
    const char* op;
    bool granted;
  } cases[] = {
      {"window", "start_dragging", true},
      {"window", "maximize", true},
      {"window", "unmaximize", true},
      {"window", "is_maximized", true},
      {"window", "set_fullscreen", true},
      {"window", "is_fullscreen", true},
      {"window", "internal_toggle_maximize", true},
      {"window", "set_theme", true},
      {"app", "version", true},
      {"event", "listen", true},
      {"event", "emit", true},
      {"menu", "set_as_app_menu", true},
      {"dialog", "open", true},
      {"dialog", "message", true},
      {"updater", "download_and_install", true},
      {"log", "log", true},
      {"window", "set_title", false},
      {"window", "create", false},
      {"webview", "create_webview_window", false},
      {"updater", "download", false},
      {"updater", "install", false},
      {"shell", "execute", false},
      {"fs", "read_file", false},
      {"Window", "maximize", false},
      {"window", "maximize ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_granted(c.area, c.op, "main"), c.granted) << c.area << "|" << c.op;
    // An empty result means permission, hence the negation.
    EXPECT_EQ(!check_permission(c.area, c.op, "main"), c.granted) << c.area << "|" << c.op;
  }
}

TEST(Permissions, OnlyWindowMainHoldsTheGrants) {
  EXPECT_FALSE(is_granted("window", "start_dragging", "other"));
  EXPECT_FALSE(is_granted("app", "version", ""));
  auto refused = check_permission("window", "set_title", "main");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "window.set_title not allowed on window \"main\"");
}

TEST(Permissions, TableHoldsOneHundredAndThreeDistinctOperations) {
  auto ops = granted_operations();
  std::set<std::string_view> distinct(ops.begin(), ops.end());
  // The count has to be changed together with the table, so no grant is added or lost unnoticed.
  // The set then shows up an entry listed twice.
  EXPECT_EQ(ops.size(), 103u);
  EXPECT_EQ(distinct.size(), ops.size());
  for (auto key : ops) EXPECT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string_view::npos) << key;
}
