/*
 * Checks the two steps between the page's menu description and a GTK menu: the JSON tree is parsed
 * into a model, and accelerators are translated into GTK notation. The parser keeps an accelerator
 * as the page wrote it, so the translation is a step of its own. Both tests are compiled only
 * where VELKO_DESKTOP_PATH is defined.
 */
#ifdef VELKO_DESKTOP_PATH
#include <gtest/gtest.h>

#include "shell/gtk/menu.h"

using namespace app_lib::shell::gtk;
using app_lib::support::Json;

// An unknown modifier or key gives an empty string, not a partial accelerator. In the doubled plus
// the last one is the key, not a separator.
TEST(Menu, PageAcceleratorsBecomeGtkAccelerators) {
  struct Case {
    const char* page;
    const char* gtk;
  } cases[] = {
      {"CmdOrCtrl+O", "<Control>o"},
      {"CmdOrCtrl+Shift+A", "<Control><Shift>a"},
      {"CmdOrCtrl+/", "<Control>slash"},
      {"Ctrl+,", "<Control>comma"},
      {"F11", "F11"},
      {"Alt+F4", "<Alt>F4"},
      {"CmdOrCtrl+1", "<Control>1"},
      {"Ctrl+Cmd+F", "<Control><Super>f"},
      {"CmdOrCtrl++", "<Control>plus"},
      {"Hyper+X", ""},
      {"CmdOrCtrl+NoSuchKey", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_accelerator(c.page), c.gtk) << c.page;
}

TEST(Menu, PageMenuTreeParsesAndRejectsMalformedEntries) {
  Json items = Json::parse(R"([
    {"kind":"Submenu","text":"File","items":[
      {"kind":"MenuItem","id":"import-audio","text":"Import Audio Files…","accelerator":"CmdOrCtrl+O"},
      {"kind":"Predefined","item":"Separator"},
      {"kind":"Predefined","item":"Quit"}]},
    {"kind":"Submenu","text":"Help","items":[{"kind":"MenuItem","id":"help-shortcuts","text":"Keyboard Shortcuts…","enabled":false}]}
  ])");
  auto model = parse_menu(items);
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->items.size(), 2u);
  ASSERT_EQ(model->items[0].children.size(), 3u);
  EXPECT_EQ(model->items[0].children[0].id, "import-audio");
  EXPECT_EQ(model->items[0].children[0].accelerator, "CmdOrCtrl+O");
  EXPECT_EQ(model->items[0].children[2].predefined, "Quit");
  EXPECT_FALSE(model->items[1].children[0].enabled);

  // In order: no array at the top, a submenu without items, an item without an id, a predefined
  // entry without its item, an unknown kind, and an entry that is no object.
  for (const char* bad :
       {R"({"kind":"Submenu"})", R"([{"kind":"Submenu","text":"x"}])", R"([{"kind":"MenuItem","text":"no id"}])",
        R"([{"kind":"Predefined"}])", R"([{"kind":"Window"}])", R"([3])"})
    EXPECT_FALSE(parse_menu(Json::parse(bad))) << bad;
}
#endif
