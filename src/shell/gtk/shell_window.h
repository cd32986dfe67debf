// Window `main`: the GTK window with its menu bar and the web view showing the
// app's own scheme, the command channel, event delivery and the close flush.
//
//   ShellWindow w(context, dispatcher, engine, events);   // main thread, after gtk_init
//   w.show();  setup_hook(w);  gtk_main();
//
// Thread contract: every method runs on the GTK main thread, except EventBus::post,
// which any thread may call (it hands the event to the main thread).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/dispatcher.h"
#include "shell/app_context.h"
#include "shell/gtk/menu.h"
#include "shell/gtk/page_keys.h"
#include "shell/gtk/tooltip_hold.h"

namespace app_lib::shell::gtk {

using support::Json;

// Events to the page. The view pointer is cleared when the window goes, so events
// still in flight from the engine's threads are dropped instead of touching a dead view.
// Copies share one state, so a copy may outlive the window (and the original).
class EventBus {
 public:
  void attach(WebKitWebView* view);
  void detach();
  // Any thread: serialises now, delivers on the main thread.
  void post(std::string_view event, const Json& payload);

 private:
  struct State {
    std::mutex mutex;
    WebKitWebView* view = nullptr;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class UpdateService;

class ShellWindow {
 public:
  using Reply = std::function<void(lib::Answer)>;

  ShellWindow(const AppContext& context, lib::Dispatcher& dispatcher, EventBus& events,
              std::function<void()> on_close_request);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  void load_page();
  void install_menu(const MenuModel& model);
  void install_default_menu();

  GtkWindow* window() const { return window_; }
  GtkWidget* menu_bar() const { return menu_bar_; }
  WebKitWebView* view() const { return view_; }
  const AppContext& context() const { return context_; }
  EventBus& events() { return events_; }
  const std::string& label() const { return context_.window.label; }
  int close_requests() const { return close_requests_; }
  int raise_requests() const { return raise_requests_; }

  // A second start asked for the studio: the window comes to the front.
  void present();
  // Runs the close request and closes the window at once. A signal takes this road:
  // GTK drops a close request that arrives while a menu or a modal dialog holds a grab.
  void close_now();

  // Shell operations, already permission-checked; each answers through `reply` exactly once.
  void shell_operation(const std::string& area, const std::string& operation, const Json& args, Reply reply);

  // Pages (the answers that carry the content-security policy) pass through this
  // before they are served, when set; nothing is altered by default.
  std::function<std::string(std::string)> page_filter;

 private:
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  // The page's own downloads go through the save dialog (downloads.cpp).
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
  static gboolean on_download_destination(WebKitDownload*, gchar* suggested, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                           gpointer self);
  void emit_drag(const char* type, int x, int y, const Json& paths);

  void serve_app(WebKitURISchemeRequest* request);
  void serve_ipc(WebKitURISchemeRequest* request);
  void window_operation(const std::string& op, const Json& args, Reply& reply);
  void dialog_operation(const std::string& op, const Json& args, Reply reply);
  void menu_operation(const std::string& op, const Json& args, Reply& reply);
  void path_operation(const std::string& op, const Json& args, Reply& reply);

  const AppContext& context_;
  lib::Dispatcher& dispatcher_;
  EventBus& events_;
  std::function<void()> on_close_request_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  PageKeys keys_;         // the page sees a key before the menu accelerators do
  TooltipHold tooltips_;  // no tooltip between a click and the next move of the pointer
  WebKitWebView* view_ = nullptr;
  std::map<int, MenuModel> menus_;
  int next_menu_rid_ = 1;
  bool maximized_ = false;
  bool fullscreen_ = false;
  // GTK's dark preference before the page chose a theme: "system" goes back to it.
  std::optional<bool> system_dark_;
  GdkEventButton last_press_{};
  // File drops: GTK sends a leave right before every drop, so a leave is held back
  // for a moment and dropped when the drop follows.
  bool drop_pending_ = false;
  guint leave_timer_ = 0;
  int drop_x_ = 0, drop_y_ = 0;
  std::optional<Json> drag_paths_;  // the paths of the drag in progress, once the web view fetched them
  int close_requests_ = 0;
  int raise_requests_ = 0;
  std::unique_ptr<UpdateService> updates_;
};

}  // namespace app_lib::shell::gtk
