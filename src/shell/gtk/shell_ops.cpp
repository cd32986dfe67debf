// The shell operations the page may call (after the permission check): app
// information, events, the page's log records, window state, menus, paths and the
// native dialogs.
#include <filesystem>

#include <fmt/format.h>

#include "shell/gtk/shell_window.h"
#include "shell/gtk/update_service.h"
#include "shell/page_log.h"

namespace app_lib::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The result converts straight into the error side of an answer, so a branch can end with it in
// one step. Area "menu" and op "popup" give "menu.popup is not supported on this desktop".
std::unexpected<std::string> unsupported(const std::string& area, const std::string& op) {
  return std::unexpected(fmt::format("{}.{} is not supported on this desktop", area, op));
}

// A missing key and a value of another type both come back as nullopt. An empty string counts as
// present, so a caller that needs content has to test for it, as event.emit does.
std::optional<std::string> text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json size_json(int w, int h) {
  Json j = Json::object();
  j["width"] = w;
  j["height"] = h;
  return j;
}

}  // namespace

// Each path calls the reply once and returns with it, which is what the request behind it relies
// on. The window, menu and path handlers answer before they return and so borrow the reply.
// Dialogs and the updater take it over by move, so their answer may come after this call has
// ended.
void ShellWindow::shell_operation(const std::string& area, const std::string& op, const Json& args, Reply reply) {
  if (area == "app") {
    if (op == "version") return reply(Json(context_.version_text));
    if (op == "name") return reply(Json(context_.product_name));
    if (op == "identifier") return reply(Json(context_.identifier));
    if (op == "shell_version")
      return reply(Json(
          fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version())));
    if (op == "supports_multiple_windows") return reply(Json(false));
    if (op == "bundle_type") return reply(Json(nullptr));
    if (op == "register_listener" || op == "remove_listener") return reply(Json(nullptr));
    return reply(unsupported(area, op));
  }
  if (area == "event") {
    // Nothing is recorded for a listener: EventBus::post sends each event to the page without
    // looking up who listens. The name is checked only for listen, and unlisten succeeds whatever
    // it is given.
    if (op == "listen" || op == "unlisten") {
      if (op == "listen" && !text_arg(args, "event"))
        return reply(std::unexpected(std::string("event.listen needs an event name")));
      return reply(Json(nullptr));
    }
    if (op == "emit" || op == "emit_to") {
      auto event = text_arg(args, "event");
      if (!event || event->empty()) return reply(std::unexpected(fmt::format("event.{} needs an event name", op)));
      // A target that is absent or not a string falls through and the event is posted to this
      // window, just as emit does.
      if (op == "emit_to") {
        auto target = text_arg(args, "target");
        if (target && *target != label()) return reply(Json(nullptr));  // no such window: nobody listens
      }
      // A missing payload reaches the page as null, so the dispatch call always has two arguments.
      // The null answer says that the event was handed on, not that a listener has handled it.
      events_.post(*event, args.contains("payload") ? args["payload"] : Json(nullptr));
      return reply(Json(nullptr));
    }
    return reply(unsupported(area, op));
  }
  if (area == "log") {
    if (op != "log") return reply(unsupported(area, op));
    auto logged = log_page_record(args);
    if (!logged) return reply(std::unexpected(logged.error()));
    return reply(Json(nullptr));
  }
  if (area == "window") return window_operation(op, args, reply);
  if (area == "menu") return menu_operation(op, args, reply);
  if (area == "path") return path_operation(op, args, reply);
  if (area == "dialog") return dialog_operation(op, args, std::move(reply));
  if (area == "updater") {
    if (op == "check") return updates_->check(std::move(reply));
    if (op == "download_and_install") return updates_->download_and_install(args, std::move(reply));
    return reply(unsupported(area, op));
  }
  return reply(unsupported(area, op));
}

// The "destroy" handler sets window_ to null, and a request may still come in after that, so the
// test comes before any GTK call.
void ShellWindow::window_operation(const std::string& op, const Json& args, Reply& reply) {
  if (!window_) return reply(std::unexpected(std::string("the window is closing")));
  // This is null until the widget is realized, which is why is_minimized tests it before reading
  // the state bits.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // GTK measures in logical pixels, while sizes and positions go to the page in device pixels. At
  // scale 2, a window of 800 by 600 is reported as 1600 by 1200.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  if (op == "start_dragging") {
    gint x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // A window manager move has to name the button and time of the press that started it. They
    // come from last_press_, which on_button_press fills before the page can react to the click.
    // With no press recorded yet, button 1 and the current time stand in.
    guint button = last_press_.button ? last_press_.button : 1;
    gtk_window_begin_move_drag(window_, gint(button), x, y, last_press_.time ? last_press_.time : GDK_CURRENT_TIME);
    return reply(Json(nullptr));
  }
  if (op == "maximize") return gtk_window_maximize(window_), reply(Json(nullptr));
  if (op == "unmaximize") return gtk_window_unmaximize(window_), reply(Json(nullptr));
  if (op == "internal_toggle_maximize") {
    maximized_ ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
    return reply(Json(nullptr));
  }
  if (op == "set_fullscreen") {
    // The value is checked before any window call, so a missing or non-boolean argument leaves the
    // state as it was.
    auto v = args.find("value");
    if (v == args.end() || !v->is_boolean())
      return reply(std::unexpected(std::string("window.set_fullscreen needs a boolean value")));
    v->get<bool>() ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
    fullscreen_ = v->get<bool>();  // the window-state event confirms it later
    return reply(Json(nullptr));
  }
  if (op == "is_maximized") return reply(Json(maximized_ || gtk_window_is_maximized(window_)));
  if (op == "is_fullscreen") return reply(Json(fullscreen_));
  if (op == "is_minimized") return reply(Json(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0));
  if (op == "is_focused") return reply(Json(bool(gtk_window_is_active(window_))));
  if (op == "is_visible") return reply(Json(bool(gtk_widget_get_visible(GTK_WIDGET(window_)))));
  if (op == "is_resizable") return reply(Json(bool(gtk_window_get_resizable(window_))));
  if (op == "is_decorated") return reply(Json(bool(gtk_window_get_decorated(window_))));
  if (op == "is_closable") return reply(Json(bool(gtk_window_get_deletable(window_))));
  if (op == "is_maximizable" || op == "is_minimizable" || op == "is_enabled") return reply(Json(true));
  if (op == "is_always_on_top") return reply(Json(false));
  if (op == "title")
    return reply(Json(std::string(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "")));
  if (op == "scale_factor") return reply(Json(double(scale)));
  // The inner size is that of the web view, so the menu bar is not counted. The outer size comes
  // from GTK's window size, which leaves out the frame a window manager draws.
  if (op == "inner_size" || op == "outer_size") {
    int w = 0, h = 0;
    if (op == "inner_size" && view_) {
      w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
      h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    } else {
      gtk_window_get_size(window_, &w, &h);
    }
    return reply(size_json(w * scale, h * scale));
  }
  // Both operations give the same point, the one GTK reports for the window.
  if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    Json j = Json::object();
    j["x"] = x * scale;
    j["y"] = y * scale;
    return reply(j);
  }
  if (op == "get_all_windows") return reply(Json::array({label()}));
  // The page's theme carries over to what GTK draws (the menu bar): "dark", "light", or
  // null for the system's own preference.
  if (op == "set_theme") {
    auto v = args.find("value");
    if (v == args.end() || !(v->is_null() || (v->is_string() && (*v == "dark" || *v == "light"))))
      return reply(std::unexpected(std::string("window.set_theme needs \"dark\", \"light\" or null")));
    GtkSettings* settings = gtk_settings_get_default();
    // The system's preference is read once, before the first override, because the same setting is
    // overwritten below. On a light system, "dark" first stores false here and then writes true; a
    // later null writes the stored false back.
    if (!system_dark_) {
      gboolean dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      system_dark_ = dark != FALSE;
    }
    const bool dark = v->is_null() ? *system_dark_ : *v == "dark";
    g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
    return reply(Json(nullptr));
  }
  if (op == "theme") {
    gboolean dark = FALSE;
    // This reads the live setting, so it reflects an override made by set_theme as well as the
    // system's own choice.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return reply(Json(dark ? "dark" : "light"));
  }
  return reply(unsupported("window", op));
}

// A menu is used in two steps: new parses and stores a model and answers with its number, then a
// set_as call installs the model by that number. Both set_as operations do the same thing, since
// there is one window with one menu bar.
void ShellWindow::menu_operation(const std::string& op, const Json& args, Reply& reply) {
  if (op == "new") {
    auto items = args.find("items");
    if (items == args.end()) return reply(std::unexpected(std::string("menu.new needs items")));
    auto model = parse_menu(*items);
    if (!model) return reply(std::unexpected(model.error()));
    // The counter only goes up here, so a number given out for a removed menu does not come back
    // for a later one.
    int rid = next_menu_rid_++;
    menus_[rid] = std::move(*model);
    return reply(Json(rid));
  }
  if (op == "set_as_app_menu" || op == "set_as_window_menu") {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer() || !menus_.count(rid->get<int>()))
      return reply(std::unexpected(std::string("menu.set_as_app_menu: no such menu")));
    install_menu(menus_[rid->get<int>()]);
    return reply(Json(nullptr));
  }
  if (op == "remove") {
    auto rid = args.find("rid");
    // Only the stored model goes; the menu bar on screen is left alone. An unknown number is still
    // answered with null, so removing twice does no harm.
    if (rid != args.end() && rid->is_number_integer()) menus_.erase(rid->get<int>());
    return reply(Json(nullptr));
  }
  return reply(unsupported("menu", op));
}

// These operations work on the text of the path alone and never look at the disk, so the path need
// not exist and symbolic links are not resolved.
void ShellWindow::path_operation(const std::string& op, const Json& args, Reply& reply) {
  auto path = text_arg(args, "path");
  if (op == "join") {
    auto paths = args.find("paths");
    if (paths == args.end() || !paths->is_array()) return reply(std::unexpected(std::string("path.join needs paths")));
    fs::path out;
    // An absolute part replaces what was joined before it, and parts that are not strings are
    // skipped. "/a", "b", "../c" becomes "/a/b/../c" and then "/a/c" once normalized, while "/a",
    // "/b" gives "/b".
    for (const auto& p : *paths)
      if (p.is_string()) out /= p.get<std::string>();
    return reply(Json(out.lexically_normal().string()));
  }
  // This comes after join, which takes a list under "paths" and has no "path" of its own.
  if (!path) return reply(std::unexpected(fmt::format("path.{} needs a path", op)));
  fs::path p(*path);
  if (op == "basename") return reply(Json(p.filename().string()));
  if (op == "dirname") return reply(Json(p.parent_path().string()));
  if (op == "extname") {
    // The extension starts with its dot, which is cut off: "x.tar.gz" gives "gz". A name such as
    // ".profile" has no extension, and the test keeps substr(1) from throwing on the empty string.
    auto ext = p.extension().string();
    return reply(Json(ext.empty() ? ext : ext.substr(1)));
  }
  if (op == "is_absolute") return reply(Json(p.is_absolute()));
  if (op == "normalize") return reply(Json(p.lexically_normal().string()));
  return reply(unsupported("path", op));
}

}  // namespace app_lib::shell::gtk
