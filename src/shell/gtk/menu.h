// The application menu as the page (or start-up) describes it, and its GTK form.
//
//   auto model = parse_menu(args["items"]);          // from "plugin:menu|new"
//   GtkWidget* bar = build_menu_bar(*model, accel, actions);
//
// Accelerators are written as the page writes them ("CmdOrCtrl+Shift+A", "F11").
// Thread contract: parsing anywhere; building on the GTK main thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "support/json_value.h"

namespace app_lib::shell::gtk {

struct MenuNode {
  enum class Kind { Submenu, Item, Predefined };
  Kind kind = Kind::Item;
  std::string id;  // page-defined items
  std::string text;
  std::string accelerator;  // page notation, may be empty
  std::string predefined;   // "Separator", "Quit", "Copy", ...
  bool enabled = true;
  std::vector<MenuNode> children;
};

struct MenuModel {
  std::vector<MenuNode> items;
};

std::expected<MenuModel, std::string> parse_menu(const support::Json& items);

// "CmdOrCtrl+Shift+A" -> "<Control><Shift>a"; empty when the text names no key GTK knows.
std::string gtk_accelerator(const std::string& page_accelerator);

struct MenuActions {
  std::function<void(const std::string& id)> item;             // a page-defined item was chosen
  std::function<void(const std::string& predefined)> builtin;  // a predefined item was chosen
};

// The top-level submenus as a menu bar; the caller owns nothing extra (the bar is floating).
GtkWidget* build_menu_bar(const MenuModel& model, GtkAccelGroup* accel, const MenuActions& actions);

}  // namespace app_lib::shell::gtk
