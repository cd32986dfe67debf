/*
 * Turns a JSON menu description into a MenuModel and a MenuModel into GTK widgets. Parsing
 * recurses through the entries and stops at the first bad one, so a caller gets a whole menu or an
 * error, not a partial menu. Building recurses through the model in the same way, translating
 * accelerators and connecting items to the given actions. The signal handlers keep their own
 * copies of ids and callbacks, so the model need not outlive the build.
 */
#include "shell/gtk/menu.h"

#include <cctype>
#include <map>

#include <fmt/format.h>

namespace app_lib::shell::gtk {
namespace {

// Reads one entry and, for a submenu, its children. The text, enabled state and accelerator are
// optional and ignored when they have the wrong type; a missing id, item or items list is an
// error, as is an unknown kind.
std::expected<MenuNode, std::string> parse_node(const support::Json& j, int depth) {
  if (!j.is_object()) return std::unexpected(std::string("menu entry must be an object"));
  // Top-level entries have depth 0, so nine levels are accepted and a tenth is refused. This
  // bounds the recursion on input from the page.
  if (depth > 8) return std::unexpected(std::string("menu nested too deeply"));
  MenuNode node;
  std::string kind = j.value("kind", std::string());
  auto text = j.find("text");
  if (text != j.end() && text->is_string()) node.text = text->get<std::string>();
  auto enabled = j.find("enabled");
  if (enabled != j.end() && enabled->is_boolean()) node.enabled = enabled->get<bool>();
  if (kind == "Submenu") {
    node.kind = MenuNode::Kind::Submenu;
    auto items = j.find("items");
    if (items == j.end() || !items->is_array()) return std::unexpected(std::string("submenu needs items"));
    for (const auto& child : *items) {
      auto c = parse_node(child, depth + 1);
      // A child's error passes up unchanged, and the partly filled parent is discarded.
      if (!c) return c;
      node.children.push_back(std::move(*c));
    }
  } else if (kind == "MenuItem") {
    node.kind = MenuNode::Kind::Item;
    auto id = j.find("id");
    // The id is all the item action receives, so an entry without one could not be told apart when
    // chosen.
    if (id == j.end() || !id->is_string() || id->get<std::string>().empty())
      return std::unexpected(std::string("menu item needs an id"));
    node.id = id->get<std::string>();
    auto acc = j.find("accelerator");
    if (acc != j.end() && acc->is_string()) node.accelerator = acc->get<std::string>();
  } else if (kind == "Predefined") {
    node.kind = MenuNode::Kind::Predefined;
    auto item = j.find("item");
    if (item == j.end() || !item->is_string()) return std::unexpected(std::string("predefined entry needs an item"));
    node.predefined = item->get<std::string>();
  } else {
    return std::unexpected(fmt::format("unknown menu entry kind \"{}\"", kind));
  }
  return node;
}

// Translates the page's key name into one GTK can parse. The table is tried first because
// punctuation needs a word, as "/" becomes "slash"; other single characters are lowercased, and
// longer names pass through unchanged.
std::string key_name(std::string key) {
  static const std::map<std::string, std::string> named = {
      {"/", "slash"},        {"?", "question"},
      {",", "comma"},        {".", "period"},
      {"-", "minus"},        {"=", "equal"},
      {"+", "plus"},         {"Plus", "plus"},
      {"[", "bracketleft"},  {"]", "bracketright"},
      {"Esc", "Escape"},     {"Escape", "Escape"},
      {"Space", "space"},    {"Enter", "Return"},
      {"Return", "Return"},  {"Tab", "Tab"},
      {"Up", "Up"},          {"Down", "Down"},
      {"Left", "Left"},      {"Right", "Right"},
      {"Delete", "Delete"},  {"Backspace", "BackSpace"},
      {"Home", "Home"},      {"End", "End"},
      {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},
  };
  if (auto it = named.find(key); it != named.end()) return it->second;
  if (key.size() == 1) return std::string(1, char(std::tolower(static_cast<unsigned char>(key[0]))));
  return key;  // F1..F24 and GTK's own names
}

void add_entry(GtkWidget* menu, const MenuNode& node, GtkAccelGroup* accel, const MenuActions& actions);

// Heap home for a C++ callable, since a GTK signal can carry only a plain pointer.
struct Callback {
  std::function<void()> run;
};

void connect_activate(GtkWidget* item, std::function<void()> run) {
  auto* cb = new Callback{std::move(run)};
  // The last function is the closure's destroy notifier: it deletes the holder when the handler is
  // disconnected, at the latest when the item is finalized. Nothing else may free it.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) { static_cast<Callback*>(data)->run(); }), cb,
      +[](gpointer data, GClosure*) { delete static_cast<Callback*>(data); }, GConnectFlags(0));
}

// Gives the default label, with its mnemonic, for a predefined item without text of its own. Null
// tells add_entry that the name is not known here.
const char* predefined_label(const std::string& name) {
  static const std::map<std::string, const char*> labels = {
      {"Undo", "_Undo"},
      {"Redo", "_Redo"},
      {"Cut", "Cu_t"},
      {"Copy", "_Copy"},
      {"Paste", "_Paste"},
      {"SelectAll", "Select _All"},
      {"Minimize", "Mi_nimize"},
      {"Maximize", "Ma_ximize"},
      {"Fullscreen", "_Full Screen"},
      {"CloseWindow", "_Close Window"},
      {"Quit", "_Quit"},
      {"About", "_About"},
  };
  auto it = labels.find(name);
  return it == labels.end() ? nullptr : it->second;
}

// Minimize, Maximize, Fullscreen and About have labels but no default key, so null is an ordinary
// answer here.
const char* predefined_accelerator(const std::string& name) {
  static const std::map<std::string, const char*> keys = {
      {"Undo", "<Control>z"},  {"Redo", "<Control><Shift>z"}, {"Cut", "<Control>x"},  {"Copy", "<Control>c"},
      {"Paste", "<Control>v"}, {"SelectAll", "<Control>a"},   {"Quit", "<Control>q"}, {"CloseWindow", "<Control>w"},
  };
  auto it = keys.find(name);
  return it == keys.end() ? nullptr : it->second;
}

// Text that GTK cannot parse leaves key at 0, as does the empty string from gtk_accelerator. The
// item then simply has no shortcut and can still be chosen.
void set_accelerator(GtkWidget* item, GtkAccelGroup* accel, const std::string& gtk_accel) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(gtk_accel.c_str(), &key, &mods);
  if (key != 0 && accel) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
}

void add_entry(GtkWidget* menu, const MenuNode& node, GtkAccelGroup* accel, const MenuActions& actions) {
  GtkWidget* item = nullptr;
  switch (node.kind) {
    case MenuNode::Kind::Submenu: {
      item = gtk_menu_item_new_with_mnemonic(node.text.c_str());
      GtkWidget* sub = gtk_menu_new();
      // Submenus share the caller's group, so shortcuts at every depth are registered in one
      // place.
      if (accel) gtk_menu_set_accel_group(GTK_MENU(sub), accel);
      for (const auto& child : node.children) add_entry(sub, child, accel, actions);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      break;
    }
    case MenuNode::Kind::Item: {
      // Uses a plain label, so an underscore in the text is shown as written; in a submenu's title
      // it marks the mnemonic.
      item = gtk_menu_item_new_with_label(node.text.c_str());
      if (!node.accelerator.empty()) set_accelerator(item, accel, gtk_accelerator(node.accelerator));
      connect_activate(item, [f = actions.item, id = node.id] {
        if (f) f(id);
      });
      break;
    }
    case MenuNode::Kind::Predefined: {
      if (node.predefined == "Separator") {
        item = gtk_separator_menu_item_new();
        break;
      }
      // Text from the model wins over the built-in label. The default accelerator below is looked
      // up by name and applies in both cases.
      const char* label = node.text.empty() ? predefined_label(node.predefined) : nullptr;
      if (!label && node.text.empty()) return;  // an item this desktop has no use for (Services, Hide, ...)
      item = label ? gtk_menu_item_new_with_mnemonic(label) : gtk_menu_item_new_with_label(node.text.c_str());
      if (const char* acc = predefined_accelerator(node.predefined)) set_accelerator(item, accel, acc);
      connect_activate(item, [f = actions.builtin, name = node.predefined] {
        if (f) f(name);
      });
      break;
    }
  }
  gtk_widget_set_sensitive(item, node.enabled);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

}  // namespace

std::expected<MenuModel, std::string> parse_menu(const support::Json& items) {
  if (!items.is_array()) return std::unexpected(std::string("menu items must be a list"));
  MenuModel model;
  for (const auto& j : items) {
    auto node = parse_node(j, 0);
    if (!node) return std::unexpected(node.error());
    model.items.push_back(std::move(*node));
  }
  return model;
}

// Splits the text at plus signs, reads every part but the last as a modifier and the last as the
// key. "Alt+F4" becomes the parts "Alt" and "F4", and then "<Alt>F4".
std::string gtk_accelerator(const std::string& page_accelerator) {
  std::string mods, key;
  std::size_t start = 0;
  std::vector<std::string> parts;
  // "+" itself may be the key: "CmdOrCtrl++".
  while (start <= page_accelerator.size()) {
    auto plus = page_accelerator.find('+', start);
    // In "CmdOrCtrl++" the plus at index 9 ends the modifier and start moves to 10. The plus found
    // there is also the last character, so it is taken as the key, giving "<Control>plus".
    if (plus == start && plus + 1 == page_accelerator.size()) {
      parts.push_back("+");
      break;
    }
    if (plus == std::string::npos) {
      parts.push_back(page_accelerator.substr(start));
      break;
    }
    parts.push_back(page_accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return {};
  // One unknown modifier voids the whole accelerator; skipping it would bind the key to a
  // different combination.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& m = parts[i];
    if (m == "CmdOrCtrl" || m == "CommandOrControl" || m == "Ctrl" || m == "Control")
      mods += "<Control>";
    else if (m == "Cmd" || m == "Command" || m == "Super" || m == "Meta")
      mods += "<Super>";
    else if (m == "Shift")
      mods += "<Shift>";
    else if (m == "Alt" || m == "Option")
      mods += "<Alt>";
    else
      return {};
  }
  key = key_name(parts.back());
  std::string result = mods + key;
  guint keyval = 0;
  GdkModifierType m{};
  // Parsed only as a check. An unknown key name or an empty input leaves keyval at 0 and gives an
  // empty result.
  gtk_accelerator_parse(result.c_str(), &keyval, &m);
  return keyval == 0 ? std::string() : result;
}

// With a null accel the menu still works, but no shortcuts are registered.
GtkWidget* build_menu_bar(const MenuModel& model, GtkAccelGroup* accel, const MenuActions& actions) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& node : model.items) add_entry(bar, node, accel, actions);
  return bar;
}

}  // namespace app_lib::shell::gtk
