/*
 * Builds the GTK window around one WebKit view, serves the page and its calls over two custom URI
 * schemes, and sends events back by running a script in the page. A call is checked first, then
 * goes either to the dispatcher or to shell_operation; both answer through one closure that
 * returns to the main thread. The constructor sets everything up, and load_page starts the page as
 * a separate step. Once the window is destroyed, window_ and view_ are null and the GTK loop is
 * told to quit, so later calls test those pointers. EventBus shares its view pointer under a
 * mutex, which lets other threads post events.
 */
#include "shell/gtk/shell_window.h"

#include <libsoup/soup.h>

#include <chrono>

#include <fmt/format.h>

#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/drop_payload.h"
#include "shell/gtk/app_icons.h"
#include "shell/gtk/update_service.h"
#include "shell/ipc_body.h"
#include "shell/origin.h"
#include "shell/permissions.h"
#include "support/log.h"

namespace app_lib::shell::gtk {
namespace {

constexpr support::ModulePath kLog{__FILE__};

// Answers a scheme request with a complete in-memory body. The text moves to a heap string that
// the GBytes points into, and the free function deletes it when the last reader lets go, so WebKit
// can read on after this returns. The unrefs at the end drop only this function's own references.
void finish(WebKitURISchemeRequest* request, int status, std::string body, const char* content_type,
            const std::string& policy = {}) {
  // The size is taken before the move, which leaves body unspecified.
  gsize size = body.size();
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page and the command channel use different schemes, so a call is cross-origin; without
  // this header the page's script could not read the answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The flag separates a request without a body stream from one whose stream is empty, since both
// return an empty string.
std::string read_body(WebKitURISchemeRequest* request, bool& present) {
  std::string out;
  present = false;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return out;
  present = true;
  char buf[16384];
  while (true) {
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
    // Zero is the end of the stream and a negative count a read error; both end the loop and
    // return what was read so far.
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
    // The limit is 67,108,864 bytes. It is tested after the append, so the string can pass it by
    // up to one buffer of 16,384 bytes before reading stops.
    if (out.size() > (64u << 20)) break;  // nothing the page sends is this large
  }
  // WebKit hands over a reference with the body stream, so it is released here.
  g_object_unref(body);
  return out;
}

}  // namespace

// The bus borrows the view without taking a reference, so detach has to run before the view goes
// away.
void EventBus::attach(WebKitWebView* view) {
  std::lock_guard lock(state_->mutex);
  state_->view = view;
}

// Deliveries hold the same mutex while they use the view. Once this returns, none is still using
// it, and those still queued find null and do nothing.
void EventBus::detach() {
  std::lock_guard lock(state_->mutex);
  state_->view = nullptr;
}

// Can be called from any thread: the script is built on the caller's thread and run on the one
// that owns the default main context. Event "menu-item-click" with {"id":"open"} becomes a
// dispatch("menu-item-click",{"id":"open"}) call. The guard in front of it drops the event when
// the page has no __VELKO_IPC__ yet. Non-ASCII characters are escaped, and invalid UTF-8 is
// replaced instead of throwing.
void EventBus::post(std::string_view event, const Json& payload) {
  Json name = std::string(event);
  std::string script = fmt::format("window.__VELKO_IPC__&&window.__VELKO_IPC__.dispatch({},{})",
                                   name.dump(-1, ' ', true, Json::error_handler_t::replace),
                                   payload.dump(-1, ' ', true, Json::error_handler_t::replace));
  struct Delivery {
    std::shared_ptr<State> state;
    std::string script;
  };
  // The delivery shares ownership of the state, so the mutex and view pointer still exist if the
  // bus is gone before it runs.
  auto* d = new Delivery{state_, std::move(script)};
  // This runs the function at once if the calling thread already owns the main context, and queues
  // it otherwise. The delivery is deleted in the notify and not in the function itself, because
  // the lock must be released before the state holding its mutex can be freed.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        std::lock_guard lock(d->state->mutex);
        if (d->state->view)
          webkit_web_view_evaluate_javascript(d->state->view, d->script.data(), gssize(d->script.size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      d, [](gpointer data) { delete static_cast<Delivery*>(data); });
}

// Order matters here: the schemes and the start script are in place before the view is created,
// and the view exists before the window that holds it. The callbacks get a raw pointer to this
// object, so it must not move and must outlive the window; the destructor sees to the latter.
ShellWindow::ShellWindow(const AppContext& context, lib::Dispatcher& dispatcher, EventBus& events,
                         std::function<void()> on_close_request)
    : context_(context),
      dispatcher_(dispatcher),
      events_(events),
      on_close_request_(std::move(on_close_request)),
      updates_(std::make_unique<UpdateService>(context, events)) {
  web_context_ = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Both schemes are registered as secure, so WebKit does not treat the page as insecure content,
  // and as CORS-enabled, so the page can fetch from the command scheme.
  for (std::string_view scheme : {kAppScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), &ShellWindow::on_app_scheme,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kIpcScheme).c_str(), &ShellWindow::on_ipc_scheme,
                                         this, nullptr);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(&ShellWindow::on_download_started), this);

  content_ = webkit_user_content_manager_new();
  std::string init(embedded_assets().init_script());
  // Injected at document start, the script runs before the page's own scripts, which can then
  // count on what it sets up. It goes into the top frame only, not into embedded frames.
  WebKitUserScript* script = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The content manager keeps its own reference to the script.
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellWindow::on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&ShellWindow::on_permission_request), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&ShellWindow::on_button_press), this);
  tooltips_.attach(GTK_WIDGET(view_));
  // Without this setting the handlers are not connected, so the page gets no "window-drag-drop"
  // events, and the web view handles drags by itself.
  if (context_.window.drag_drop) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&ShellWindow::on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&ShellWindow::on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&ShellWindow::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&ShellWindow::on_drag_data), this);
  }

  const WindowConfig& w = context_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_default_size(window_, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  // The flag tells GTK that only the two minimum fields of the structure are filled in.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, w.resizable);
  gtk_window_set_decorated(window_, w.decorations);
  gtk_window_set_deletable(window_, w.closable);
  gtk_window_set_role(window_, w.label.c_str());
  accel_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accel_);
  keys_.attach(window_, view_);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view is packed from the end and takes all spare room, so a menu bar packed from the start
  // later lands above it without reordering.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(&ShellWindow::on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&ShellWindow::on_window_state), this);
  // Each way of closing ends here: the user's close, close_now and the destructor. The bus is
  // detached first, so no event can reach the dying view; then the pointers are cleared for the
  // methods that test them, and the GTK loop is told to quit.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* me = static_cast<ShellWindow*>(self);
                     me->events_.detach();
                     me->keys_.detach();
                     me->view_ = nullptr;
                     me->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  // From here on posted events reach the view; earlier ones would be dropped.
  events_.attach(view_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (w.focus) gtk_window_present(window_);
}

// The window is destroyed while the members still exist, because its "destroy" handler uses them.
// If the user has closed it already, window_ is null and that step is skipped. The references
// taken in the constructor and in install_menu go last.
ShellWindow::~ShellWindow() {
  updates_.reset();  // its worker ends before the requests it answers go
  events_.detach();
  // The pending timer holds a raw pointer to this object and would otherwise fire after it is
  // gone.
  if (leave_timer_) g_source_remove(leave_timer_);
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (accel_) g_object_unref(accel_);
  if (content_) g_object_unref(content_);
  if (web_context_) g_object_unref(web_context_);
}

// Starts the load that serve_app then answers. It uses view_ without a test, so it has to be
// called while the window exists.
void ShellWindow::load_page() {
  // The page "index.html" answers at the root, where the page's router finds its one route "/".
  std::string uri = context_.window.url == "index.html" ? fmt::format("{}/", kAppOrigin)
                                                        : fmt::format("{}/{}", kAppOrigin, context_.window.url);
  webkit_web_view_load_uri(view_, uri.c_str());
}

// Replaces the whole menu bar and can be called repeatedly, from the start-up default or from the
// page. The shortcuts get a fresh accelerator group as well, so those of the old menu stop working
// along with its items.
void ShellWindow::install_menu(const MenuModel& model) {
  if (!window_) return;
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  // The window lets go of the old group before the last reference held here is dropped.
  gtk_window_remove_accel_group(window_, accel_);
  g_object_unref(accel_);
  accel_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accel_);
  MenuActions actions;
  // A click on one of the page's own items changes nothing here; the page learns of it as an event
  // with the item's id and acts on it.
  actions.item = [this](const std::string& id) {
    Json payload = Json::object();
    payload["id"] = id;
    events_.post("menu-item-click", payload);
  };
  actions.builtin = [this](const std::string& name) {
    // Quit and CloseWindow go through gtk_window_close, which raises "delete-event", so on_delete
    // runs the close callback just as for the title bar button. Edit commands go to the web view,
    // and a name that matches no branch does nothing.
    if (!view_ || !window_) return;
    if (name == "Quit" || name == "CloseWindow")
      gtk_window_close(window_);
    else if (name == "Undo")
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_UNDO);
    else if (name == "Redo")
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_REDO);
    else if (name == "Cut")
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT);
    else if (name == "Copy")
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
    else if (name == "Paste")
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
    else if (name == "SelectAll")
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    else if (name == "Minimize")
      gtk_window_iconify(window_);
    else if (name == "Maximize")
      maximized_ ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
    else if (name == "Fullscreen")
      fullscreen_ ? gtk_window_unfullscreen(window_) : gtk_window_fullscreen(window_);
    else if (name == "About") {
      gtk_show_about_dialog(window_, "program-name", context_.product_name.c_str(), "version",
                            context_.version_text.c_str(), "logo", largest_app_icon(), nullptr);
    }
  };
  menu_bar_ = build_menu_bar(model, accel_, actions);
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  // The constructor's show_all ran before this bar existed, so it has to be shown separately.
  gtk_widget_show_all(menu_bar_);
}

// Gives the window a menu with a single submenu, which stays until the page installs its own. The
// predefined name must be spelled exactly as the About branch in install_menu compares it.
void ShellWindow::install_default_menu() {
  MenuNode about;
  about.kind = MenuNode::Kind::Predefined;
  about.predefined = "About";
  about.text = "About velko";
  MenuNode sub;
  sub.kind = MenuNode::Kind::Submenu;
  sub.text = "velko";
  sub.children.push_back(about);
  MenuModel model;
  model.items.push_back(sub);
  install_menu(model);
}

// WebKit calls back through a plain C function pointer, so the object comes in as user data and
// the work is passed on to a member.
void ShellWindow::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellWindow*>(self)->serve_app(request);
}

void ShellWindow::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellWindow*>(self)->serve_ipc(request);
}

// Checks run from the caller to the address to the asset, and each failure finishes the request
// before returning, since a request left unfinished would keep the page waiting. A view other than
// this window's own gets 403, and an unknown address or asset gets 404.
void ShellWindow::serve_app(WebKitURISchemeRequest* request) {
  if (webkit_uri_scheme_request_get_web_view(request) != view_) {
    finish(request, 403, "Forbidden", "text/plain");
    return;
  }
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) {
    finish(request, 404, "Not found", "text/plain");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(embedded_assets(), path && *path ? path : "/");
  if (!served) {
    finish(request, 404, "Not found", "text/plain");
    return;
  }
  support::log_debug(kLog, "[shell] serving {}", path && *path ? path : "/");
  // Only an asset that carries a content policy goes through page_filter, and only if a filter is
  // set; the others are served as they are. The body is moved in either case, so served->body must
  // not be read after this.
  std::string body =
      page_filter && !served->policy.empty() ? page_filter(std::move(served->body)) : std::move(served->body);
  finish(request, 200, std::move(body), served->content_type.c_str(), served->policy);
}

// Handles one call from the page. The caller is checked before anything in the request is parsed,
// then come the preflight, the address and the body. Early exits finish the request directly; from
// the closure on, everything must be answered through it.
void ShellWindow::serve_ipc(WebKitURISchemeRequest* request) {
  WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
  const char* page_uri = caller ? webkit_web_view_get_uri(caller) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // A request without an Origin header stays distinct from one with an empty header, and
  // ipc_caller_allowed decides what either means.
  std::optional<std::string_view> origin_header;
  if (origin) origin_header = origin;
  if (caller != view_ || !page_uri || !ipc_caller_allowed(page_uri, origin_header)) {
    support::log_warn(kLog, "[ipc] refused a request from {}", page_uri ? page_uri : "an unknown page");
    finish(request, 403, "The command channel answers only the studio's own page", "text/plain");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The preflight is a question from the web engine, not a call. It ends here with an empty 204,
  // so it never reaches a command.
  if (method && std::string_view(method) == "OPTIONS") {
    finish(request, 204, "", "text/plain");
    return;
  }
  auto target = parse_ipc_uri(webkit_uri_scheme_request_get_uri(request));
  if (!target) {
    finish(request, 400, target.error(), "text/plain");
    return;
  }
  bool has_body = false;
  auto body = read_ipc_body(read_body(request, has_body));
  if (!body) {
    finish(request, 400, body.error(), "text/plain;charset=utf-8");
    return;
  }

  // The request lives until its answer; answers come back to the main thread.
  g_object_ref(request);
  // The closure owns the reference just taken, and each call to it ends in one unref, so it must
  // be called exactly once. The logged time starts here, after the body has been read and parsed,
  // and ends when the answer arrives, before it is sent.
  auto answer = [request, name = target->name, asked = std::chrono::steady_clock::now()](lib::Answer a) {
    support::log_debug(kLog, "[ipc] {} answered after {:.1f} ms", name,
                       std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    struct Pending {
      WebKitURISchemeRequest* request;
      lib::Answer answer;
    };
    auto* p = new Pending{request, std::move(a)};
    // A command may answer from another thread, while the WebKit request belongs to the main one.
    // On the main thread this runs at once. The notify drops the request's reference after finish
    // has used it.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          // A value becomes status 200 with JSON, an error status 400 with its plain text, so the
          // page can tell them apart by status. Unlike event scripts, the JSON keeps non-ASCII
          // characters as UTF-8.
          if (p->answer)
            finish(p->request, 200, p->answer->dump(-1, ' ', false, Json::error_handler_t::replace),
                   "application/json");
          else
            finish(p->request, 400, p->answer.error(), "text/plain;charset=utf-8");
          return G_SOURCE_REMOVE;
        },
        p,
        [](gpointer data) {
          auto* p = static_cast<Pending*>(data);
          g_object_unref(p->request);
          delete p;
        });
  };

  // The dispatcher takes over the arguments and the closure, so neither may be used after this
  // call.
  if (target->kind == IpcTarget::Kind::Command) {
    dispatcher_.invoke(target->name, std::move(body->args), std::move(answer), body->bytes_payload);
    return;
  }
  // This covers shell operations only, as commands have left by now. A refusal goes through the
  // closure and not straight to finish, so that the extra reference is released.
  if (auto refused = check_permission(target->area, target->operation, label())) {
    answer(std::unexpected(*refused));
    return;
  }
  support::ReadingJsonSource reading(body->args);
  shell_operation(target->area, target->operation, body->args.value(), std::move(answer));
}

// Returning TRUE means the decision has been made here, FALSE leaves it to WebKit.
gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  // Response decisions are a different object type, so this return must come before the cast
  // below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // A file the page offers (an <a download> of a blob it made) is saved, not shown.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_page_download(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Whatever is left ends here, including every request for a new window, because both branches
  // above accept only plain navigation.
  support::log_warn(kLog, "[shell] refused navigation to {}", uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// TRUE marks the request as handled, so WebKit does not apply a default of its own.
gboolean ShellWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Camera, microphone, location, notifications: the page asks for none of them.
  webkit_permission_request_deny(request);
  return TRUE;
}

// The callback runs to its end before this returns. FALSE then lets GTK go on to destroy the
// window, which leads to the "destroy" handler.
gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  ++me->close_requests_;
  if (me->on_close_request_) me->on_close_request_();
  return FALSE;  // never vetoed: the window closes after the flush
}

// Does nothing once the window is gone, and only requests that reached a window are counted.
void ShellWindow::present() {
  if (!window_) return;
  ++raise_requests_;
  gtk_window_present(window_);
}

// Destroying a window directly does not raise "delete-event", so the steps of on_delete are
// repeated here. The window is tested again after the callback, which may itself have led to its
// destruction.
void ShellWindow::close_now() {
  if (!window_) return;
  ++close_requests_;
  if (on_close_request_) on_close_request_();
  // Destroying the window takes its menus and dialogs with it and ends the loop ("destroy").
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Window state can also change from outside, through the window manager, so the flags follow this
// event. The toggles in the menu and in window_operation depend on them.
gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  me->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  me->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean ShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  // The event belongs to GDK and ends with this call, so it is copied; start_dragging later needs
  // its button and time. Returning FALSE lets the click go on to the web view.
  static_cast<ShellWindow*>(self)->last_press_ = *event;
  return FALSE;
}

// The page hears file drags as "window-drag-drop" {type: "over" | "drop" | "leave", position {x, y},
// paths, folders}. Each handler returns FALSE so the web view still handles the drag as a web drop.
void ShellWindow::emit_drag(const char* type, int x, int y, const Json& paths) {
  events_.post(kDragDropEvent, drag_drop_payload(type, x, y, paths, folders_among(paths)));
}

gboolean ShellWindow::on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  // Movement means that the drag is still over the window, so a "leave" still waiting from before
  // is cancelled.
  if (me->leave_timer_) {
    g_source_remove(me->leave_timer_);
    me->leave_timer_ = 0;
  }
  me->drop_pending_ = false;  // a drop of text left no paths behind; this is a new drag
  me->emit_drag("over", x, y, Json::array());
  return FALSE;
}

// GTK raises "drag-leave" just before "drag-drop" too, so a leave alone does not show that the
// drag went away. The report waits 100 ms: a drop or new movement in that time cancels it, and the
// page sees no "leave" ahead of its "drop".
void ShellWindow::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  if (me->leave_timer_) g_source_remove(me->leave_timer_);
  me->leave_timer_ = g_timeout_add(
      100,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<ShellWindow*>(self);
        // The source ends when this function returns, so its id is cleared; otherwise a later
        // handler would try to remove a source that no longer exists.
        me->leave_timer_ = 0;
        if (!me->drop_pending_) {
          me->drag_paths_.reset();
          me->emit_drag("leave", 0, 0, Json::array());
        }
        return G_SOURCE_REMOVE;
      },
      me);
}

// The drop and its data can arrive in either order. If on_drag_data has already stored the paths,
// the drop is reported at once. If not, the position is kept and on_drag_data reports it later.
gboolean ShellWindow::on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  if (me->leave_timer_) {
    g_source_remove(me->leave_timer_);
    me->leave_timer_ = 0;
  }
  if (me->drag_paths_) {
    // The web view fetched the data while the drag moved over it.
    me->emit_drag("drop", x, y, *me->drag_paths_);
    me->drag_paths_.reset();
    return FALSE;
  }
  me->drop_pending_ = true;
  me->drop_x_ = x;
  me->drop_y_ = y;
  return FALSE;
}

void ShellWindow::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                               gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  gchar** uris = gtk_selection_data_get_uris(data);
  // Without URIs the state stays as it is, so a pending drop goes on waiting for data that has
  // them.
  if (!uris) return;  // another kind of data (text, HTML) of the same drag
  std::vector<std::string_view> list;
  for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
  // The list only points into the strings of uris, so the paths must be worked out before those
  // are freed.
  Json paths = dropped_paths(list);
  g_strfreev(uris);
  // No drop has happened yet, so the paths are kept for on_drag_drop.
  if (!me->drop_pending_) {
    me->drag_paths_ = std::move(paths);
    return;
  }
  me->drop_pending_ = false;
  me->drag_paths_.reset();
  // The data came after the drop, so the saved position is used: a drop at 40, 60 is reported
  // there, wherever the pointer is by now.
  me->emit_drag("drop", me->drop_x_, me->drop_y_, paths);
}

}  // namespace app_lib::shell::gtk
