/*
 * Runs a test's JavaScript inside the live page and steers the desktop window from it. A repeating
 * GTK timer is the engine: each tick starts the page script unless one is still running, and its
 * answer is either an instruction (keys, pointer, file dialog, progress), after which the ticks go
 * on, or the result. A result or a timeout sets done_, then leads through a snapshot and a shrink
 * of the window to probe.json and the closing of the window. State passes between asynchronous
 * callbacks through raw pointers to the hook, so the hook must outlive the main loop. Results
 * reach the test as files in the output folder.
 */
#include "test_hook.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <fstream>
#include <sstream>

#include <gdk/gdk.h>
#include <jsc/jsc.h>

#include "support/json_value.h"

namespace velko_test {
namespace {

// Also the divisor that turns VELKO_TEST_GIVE_UP_SECS into ticks. The two tick counts below are
// not derived from it, so changing it changes how long they last: 20 ticks are 5 s at 250 ms.
constexpr int kTickMs = 250;
// Ticks a timed-out page has to hand over its probe state.
constexpr int kLastWordTicks = 20;
constexpr int kGiveUpTicks = 480;  // 120 s: a loaded machine starts the page slowly

// The menu bar as JSON: [{"text": label, "items": [labels...]}, ...].
std::string describe_menu(GtkWidget* bar) {
  // The result is at least "[]", never an empty string. tick() relies on this: an empty
  // first_menu_ means that the menu has not been read yet, even when there is no bar.
  app_lib::support::Json out = app_lib::support::Json::array();
  if (!bar) return out.dump();
  // GTK hands over the list but keeps the widgets, so only the list cells are freed here and
  // below.
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next) {
    app_lib::support::Json entry = app_lib::support::Json::object();
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(t->data));
    entry["text"] = label ? label : "";
    entry["items"] = app_lib::support::Json::array();
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data))) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(sub));
      for (GList* i = items; i; i = i->next) {
        // A separator has no label worth reporting; "-" keeps its place, so the positions in the
        // array match those in the menu.
        const char* text = GTK_IS_SEPARATOR_MENU_ITEM(i->data) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
        entry["items"].push_back(text ? text : "");
      }
      g_list_free(items);
    }
    out.push_back(entry);
  }
  g_list_free(tops);
  return out.dump();
}

// The file is emptied before the text goes in, so a process watching it can find it empty for a
// moment and must wait for text, not just for the file.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// A file that is missing or cannot be opened reads as an empty string; hook_state() depends on
// that while the test has written no tell.json.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first top-level window of that type that is on screen, else null.
GtkWidget* shown_toplevel(GType type) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  // GTK also lists windows that exist but are hidden, hence the test for mapped. The loop stops at
  // the first match.
  for (GList* w = all; w && !found; w = w->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  g_list_free(all);
  return found;
}

// Null when there is no bar, when the bar is empty or when its first entry has no submenu, so
// callers need a single check.
GtkWidget* first_submenu(GtkWidget* bar) {
  if (!bar) return nullptr;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* sub = tops ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data)) : nullptr;
  g_list_free(tops);
  return sub;
}

// A key press as the keyboard gives it (F10 opens the window's menu bar). Each press
// has a time of its own, as a real keyboard's do.
void press_key(GtkWindow* window, guint keyval, GdkModifierType mods) {
  // The window must be realized: before that it has no GdkWindow to address the events to.
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
  // Shared by all calls: the first press carries time 2, the next 3. A press and its release have
  // the same time.
  static guint32 time = 1;
  ++time;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event owns a reference to its window, which gdk_event_free() drops; without the extra
    // reference the window would lose one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = time;
    event->key.keyval = keyval;
    event->key.state = mods;
    // The keyval is traced back to a physical key of the current layout, and the first one found
    // is used. If the layout has none, the hardware keycode stays 0 and the event carries the
    // keyval alone.
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)), keyval, &keys,
                                          &n) &&
        n > 0)
      event->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    // Dispatches at once, without the event queue: the handlers have run when this returns, so
    // several keys in one answer are handled strictly in order.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void press_f10(GtkWindow* window) {
  press_key(window, GDK_KEY_F10, GdkModifierType(0));
}

// The pointer moved, through the X server as a mouse moves it, to (x, y) of the web view
// (the page's viewport pixels); with `click` the first button is pressed and released there.
void point_at(GtkWindow* window, GtkWidget* view, int x, int y, bool click) {
  // Coordinates go from view to toplevel to screen. For example, with the view 25 pixels below the
  // window's top and the window at (240, 90), the point (100, 50) becomes (100, 75) in the window
  // and (340, 165) on the screen. When the translation fails, nothing moves.
  int wx = 0, wy = 0;
  if (!gtk_widget_translate_coordinates(view, GTK_WIDGET(window), x, y, &wx, &wy)) return;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
  int ox = 0, oy = 0;
  gdk_window_get_origin(target, &ox, &oy);
  GdkDisplay* display = gdk_window_get_display(target);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_window_get_screen(target), ox + wx, oy + wy);
  if (!click) return;
  // The press and release as the pointer gives them, to the web view's own window.
  GdkWindow* under = gtk_widget_get_window(view);
  // The click needs coordinates relative to the view's own GdkWindow, so its screen origin is
  // subtracted again: with that origin at (240, 115), screen point (340, 165) gives back (100,
  // 50).
  int vx = 0, vy = 0;
  gdk_window_get_origin(under, &vx, &vy);
  // A counter separate from the one for keys. It advances for each event, so the release is later
  // than its press: 2 and 3 for the first click, 4 and 5 for the second.
  static guint32 time = 1;
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(under));
    event->button.time = ++time;
    event->button.x = ox + wx - vx;
    event->button.y = oy + wy - vy;
    event->button.x_root = ox + wx;
    event->button.y_root = oy + wy;
    event->button.button = 1;
    // The state tells what was held just before the event: nothing at the press, the first button
    // at the release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : GdkModifierType(0);
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// The text of the tooltip on screen, or null when none shows.
void label_texts(GtkWidget* widget, std::string& out) {
  // Walks the widget tree depth first and appends each label without a separator, so labels "A"
  // and "B" give "AB".
  if (GTK_IS_LABEL(widget)) out += gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) label_texts(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

app_lib::support::Json shown_tooltip() {
  // Null means that no tooltip is on screen; a mapped tooltip without label text gives an empty
  // string instead.
  app_lib::support::Json text(nullptr);
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    // GTK keeps the tooltip's window class private, so there is no public type macro to test with
    // and the class is recognised by its type name.
    if (std::string_view(G_OBJECT_TYPE_NAME(window)) != "GtkTooltipWindow" || !gtk_widget_get_mapped(window)) continue;
    std::string label;
    label_texts(window, label);
    text = label;
  }
  g_list_free(all);
  return text;
}

// The About panel's logo: its size, or null when it shows none of its own.
std::string describe_about(GtkWidget* about) {
  app_lib::support::Json out = app_lib::support::Json::object();
  // The pixbuf still belongs to the dialog and must not be released here.
  GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(about));
  out["logo"] =
      logo ? app_lib::support::Json{{"width", gdk_pixbuf_get_width(logo)}, {"height", gdk_pixbuf_get_height(logo)}}
           : app_lib::support::Json(nullptr);
  const char* icon = gtk_about_dialog_get_logo_icon_name(GTK_ABOUT_DIALOG(about));
  out["icon_name"] = icon ? app_lib::support::Json(icon) : app_lib::support::Json(nullptr);
  out["program"] = gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(about));
  out["version"] = gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(about));
  return out.dump();
}

// Alters the boot script's text so that its recorded hash no longer matches.
std::string tamper(std::string html) {
  // The text goes in right behind the 8 characters of the tag, as a JavaScript comment: the script
  // would still do the same work, only its hash differs. A page without a plain "<script>" tag
  // passes through unchanged.
  auto pos = html.find("<script>");
  if (pos != std::string::npos) html.insert(pos + 8, "/* altered */");
  return html;
}

}  // namespace

std::unique_ptr<TestHook> TestHook::from_environment() {
  const char* probe = std::getenv("VELKO_TEST_PROBE");
  const char* out = std::getenv("VELKO_TEST_OUT");
  // An empty variable counts as unset. The null result is what main() then passes to run(), which
  // means a run without an observer.
  if (!probe || !*probe || !out || !*out) return nullptr;
  std::ifstream in(probe);
  std::stringstream text;
  // The script is read once, here; later changes to the file have no effect on this run.
  text << in.rdbuf();
  auto hook = std::make_unique<TestHook>();
  hook->probe_ = text.str();
  hook->out_dir_ = out;
  if (const char* open = std::getenv("VELKO_TEST_OPEN")) hook->open_ = open;
  // A long walk through several workspaces may ask for more time than the default.
  hook->give_up_ticks_ = kGiveUpTicks;
  // Text that is not a number becomes 0 and keeps the default, as does a negative number. For
  // example, 170 gives 170 * 1000 / 250 = 680 ticks.
  if (const char* secs = std::getenv("VELKO_TEST_GIVE_UP_SECS"); secs && std::atoi(secs) > 0)
    hook->give_up_ticks_ = std::atoi(secs) * 1000 / kTickMs;
  return hook;
}

void TestHook::window_created(ShellWindow& window) {
  // Borrowed, not owned: every later callback reaches the window through this pointer.
  window_ = &window;
  const char* altered = std::getenv("VELKO_TEST_TAMPER_BOOT");
  if (altered && std::string_view(altered) == "1") window.page_filter = tamper;
  timer_ = g_timeout_add(kTickMs, &TestHook::tick, this);
  // Every download that ends, saved or not, for the probe to see.
  g_signal_connect(webkit_web_view_get_context(window.view()), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     // WebKit emits "failed" before "finished", and "finished" in both cases. The
                     // message is therefore parked on the download object and picked up there,
                     // which gives one entry per download whether it failed or not.
                     g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                                        // Copied because the error belongs to the signal's
                                        // emitter; the copy is freed together with the download
                                        // object.
                                        g_object_set_data_full(G_OBJECT(d), "probe-error",
                                                               g_strdup(error ? error->message : "?"), g_free);
                                      }),
                                      nullptr);
                     g_signal_connect(
                         download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer self) {
                           auto* me = static_cast<TestHook*>(self);
                           const char* to = webkit_download_get_destination(d);
                           const char* error = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "probe-error"));
                           me->downloads_.push_back({{"destination", to ? app_lib::support::Json(to) : nullptr},
                                                     {"error", error ? app_lib::support::Json(error) : nullptr}});
                         }),
                         self);
                   }),
                   this);
  // The first probe runs as soon as the page is there, not a tick later.
  g_signal_connect(window.view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Earlier load events still concern the document being replaced.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* me = static_cast<TestHook*>(self);
                     // The new number turns a call still pending in the old document into a stale
                     // one. The flag has to be cleared here, since that call will no longer clear
                     // it.
                     ++me->document_;
                     me->in_flight_ = false;
                     // A direct call beside the timer: the return value is not used, the timer
                     // keeps its rhythm, and this call counts towards the give-up limit like any
                     // tick.
                     TestHook::tick(self);
                   }),
                   this);
}

gboolean TestHook::tick(gpointer self) {
  auto* me = static_cast<TestHook*>(self);
  // Ends the timer once an answer has been accepted or the view has gone; everything below may
  // rely on a view.
  if (me->done_ || !me->window_->view()) return G_SOURCE_REMOVE;
  if (me->first_menu_.empty()) me->first_menu_ = describe_menu(me->window_->menu_bar());
  // opened() is asked again each tick until it says yes, and no more after that, because the pid
  // file is written only once.
  if (!me->wrote_pid_ && me->opened()) {
    me->wrote_pid_ = true;
    write_text(me->out_dir_ + "/pid", std::to_string(getpid()));  // the loop runs: signals are handled now
  }
  // Written only on a change, so the file does not exist until a second start has raised the
  // window.
  if (me->window_->raise_requests() != me->raised_) {
    me->raised_ = me->window_->raise_requests();
    write_text(me->out_dir_ + "/raised.txt", std::to_string(me->raised_));
  }
  // With the default of 480, tick 481 asks the page for its state, ticks 482 to 500 only wait, and
  // tick 501 settles for the plain timeout. No new probe starts in that time.
  if (++me->ticks_ > me->give_up_ticks_) {
    // The page's probe state (its window.__ fields) goes with the timeout, to tell where a
    // walk stopped; a page that no longer answers gets a plain timeout a few ticks later.
    if (me->ticks_ > me->give_up_ticks_ + kLastWordTicks) {
      me->probe_answered("{\"timeout\":true}");
      return G_SOURCE_REMOVE;
    }
    if (me->ticks_ == me->give_up_ticks_ + 1) me->ask_probe_state();
    return G_SOURCE_CONTINUE;
  }
  // Comes before the in-flight check, so that a probe still waiting for something in the page does
  // not hold up the file dialog.
  me->answer_file_dialog();
  if (me->in_flight_) return G_SOURCE_CONTINUE;
  me->in_flight_ = true;
  // Each dictionary entry becomes a named argument of the script's function; here that is `hook`,
  // passed as JSON text which the script parses itself.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "hook", g_variant_new_string(me->hook_state().c_str()));
  struct Call {
    TestHook* hook;
    unsigned document;
  };
  webkit_web_view_call_async_javascript_function(
      me->window_->view(), me->probe_.c_str(), gssize(me->probe_.size()), g_variant_builder_end(&args), nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the Call, so it is freed on each way out of the callback.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        auto* me = call->hook;
        // A late result from an earlier document must not clear the flag of the current one. For
        // example, a call begun in document 1 that ends in document 2 leaves in_flight_ alone, and
        // its value is dropped.
        const bool current = call->document == me->document_;
        if (current) me->in_flight_ = false;
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A script that threw, or whose page went away, is not an answer. The flag is already
        // cleared for the current document, so the next tick tries again until the give-up limit.
        if (error) {
          g_error_free(error);
          return;
        }
        // Null and undefined mean "not yet". The done_ check keeps a result that arrives after the
        // timeout from ending the run twice.
        if (current && value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value) && !me->done_) {
          char* json = jsc_value_to_json(value, 0);
          std::string text = json ? json : "null";
          g_free(json);
          // An instruction is carried out and the ticks continue; whatever else the page returned
          // is the final result.
          if (!me->instruction_asked(text)) me->probe_answered(text);
        }
        if (value) g_object_unref(value);
      },
      new Call{me, me->document_});
  return G_SOURCE_CONTINUE;
}

bool TestHook::opened() {
  if (open_.empty()) return true;
  GtkWidget* bar = window_->menu_bar();
  if (open_ == "menu") {
    // F10 is pressed once only, since it toggles: a second press would close the menu while this
    // waits for it to be mapped.
    if (!asked_open_ && bar) press_f10(window_->window());
    asked_open_ = true;
    GtkWidget* menu = first_submenu(bar);
    return menu && gtk_widget_get_mapped(menu);
  }
  if (open_ == "about") {
    if (!asked_open_ && bar) {
      GtkWidget* menu = first_submenu(bar);
      GList* items = menu ? gtk_container_get_children(GTK_CONTAINER(menu)) : nullptr;
      // Relies on the About item being the first entry of the first submenu, as in the menu
      // installed at start-up.
      if (items) gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
      g_list_free(items);
    }
    asked_open_ = true;
    GtkWidget* about = shown_toplevel(GTK_TYPE_ABOUT_DIALOG);
    // Written before the caller writes the pid file, so a test that ends the process on seeing the
    // pid finds this file complete.
    if (about) write_text(out_dir_ + "/about.json", describe_about(about));
    return about != nullptr;
  }
  return gtk_grab_get_current() != nullptr;  // "grab"
}

bool TestHook::instruction_asked(const std::string& json) {
  // Parsing with exceptions off gives a discarded value for bad text, which is not an object and
  // so counts as a final answer.
  auto answer = app_lib::support::Json::parse(json, nullptr, false);
  if (!answer.is_object()) return false;
  // The keys are tried in a fixed order and the first match wins: an answer with both "progress"
  // and "press" is only recorded, and no key is pressed.
  if (answer.contains("progress")) {
    write_text(out_dir_ + "/progress.json", json);
    return true;
  }
  if (answer.contains("save_as") && (answer["save_as"].is_string() || answer["save_as"].is_null())) {
    write_text(out_dir_ + "/progress.json", json);
    // Only noted here; answer_file_dialog() acts on it in later ticks, once the dialog is on
    // screen.
    save_as_ = answer["save_as"];
    save_asked_ = true;
    return true;
  }
  if (answer.contains("pointer") && answer["pointer"].is_object()) {
    write_text(out_dir_ + "/progress.json", json);
    const auto& p = answer["pointer"];
    // A missing coordinate defaults to -1 and is refused like a negative one, yet the answer still
    // counts as an instruction and the probe goes on. Fractions are cut off: 10.7 becomes 10.
    if (window_->window() && p.value("x", -1.0) >= 0 && p.value("y", -1.0) >= 0)
      point_at(window_->window(), GTK_WIDGET(window_->view()), int(p.value("x", 0.0)), int(p.value("y", 0.0)),
               p.value("click", false));
    return true;
  }
  if (!answer.contains("press") || !answer["press"].is_array()) return false;
  write_text(out_dir_ + "/progress.json", json);  // for whoever watches from outside
  for (const auto& key : answer["press"]) {
    guint keyval = 0;
    GdkModifierType mods{};
    // Text that is no accelerator leaves keyval at 0, and an entry that is not a string never sets
    // it; both are skipped and the remaining keys are still pressed.
    if (key.is_string()) gtk_accelerator_parse(key.get<std::string>().c_str(), &keyval, &mods);
    if (keyval != 0 && window_->window()) press_key(window_->window(), keyval, mods);
  }
  return true;
}

void TestHook::answer_file_dialog() {
  // Goes through three stages over several ticks: asked but no dialog yet, dialog found and being
  // answered, dialog gone. Only the last clears both flags, so one request answers one dialog.
  if (!save_asked_) return;
  GtkWidget* dialog = shown_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  if (!dialog) {
    if (save_answering_) save_asked_ = save_answering_ = false;  // answered: the dialog went
    return;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Done once per dialog. The suggested name is recorded before it is overwritten below, so the
  // test sees what the page proposed.
  if (!save_answering_) {
    save_answering_ = true;
    char* name = gtk_file_chooser_get_current_name(chooser);
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    dialogs_.push_back({{"title", title ? title : ""}, {"name", name ? name : ""}});
    g_free(name);
    if (save_as_.is_string()) {
      std::string path = save_as_.get<std::string>();
      // Splits the path at its last slash: "/a/b.csv" gives the folder "/a" and the name "b.csv".
      auto slash = path.find_last_of('/');
      gtk_file_chooser_set_current_folder(chooser, path.substr(0, slash).c_str());
      gtk_file_chooser_set_current_name(chooser, path.substr(slash + 1).c_str());
    }
  }
  if (!save_as_.is_string()) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return;
  }
  // The dialog takes the folder once it has read it, and refuses an answer before that;
  // it is asked again each tick until it has gone.
  char* chosen = gtk_file_chooser_get_filename(chooser);
  // The comparison is exact, so the requested path must be spelled the way the chooser reports it;
  // until they agree, no answer is sent.
  bool ready = chosen && save_as_.get<std::string>() == chosen;
  g_free(chosen);
  if (ready) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

std::string TestHook::hook_state() const {
  // A missing, empty or half-written file fails to parse without an exception, and the page is
  // told null until a later tick reads it whole.
  auto tell = app_lib::support::Json::parse(read_text(out_dir_ + "/tell.json"), nullptr, false);
  // Dialogs and downloads accumulate over the whole run, so a script can wait for the count to
  // grow.
  app_lib::support::Json state = {
      {"dialogs", dialogs_}, {"downloads", downloads_}, {"tell", nullptr}, {"tooltip", shown_tooltip()}};
  if (!tell.is_discarded()) state["tell"] = tell;
  return state.dump();
}

void TestHook::ask_probe_state() {
  // The try block matters because a field may hold something that cannot be serialised, such as a
  // cycle; the page then reports the reason instead of nothing.
  constexpr std::string_view kState =
      "try { return JSON.stringify(Object.fromEntries(Object.keys(window).filter((k) => k.startsWith('__'))"
      ".map((k) => [k, window[k]]))); } catch (e) { return JSON.stringify({unreadable: String(e)}); }";
  webkit_web_view_call_async_javascript_function(
      window_->view(), kState.data(), gssize(kState.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* me = static_cast<TestHook*>(self);
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        std::string state = "null";
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          // The text is spliced unquoted into the answer below, so anything that is not valid JSON
          // is replaced by null to keep probe.json readable.
          if (text && app_lib::support::Json::accept(text)) state = text;
          g_free(text);
        }
        if (value) g_object_unref(value);
        // This reply may come after the plain timeout has already ended the run.
        if (!me->done_) me->probe_answered("{\"timeout\":true,\"state\":" + state + "}");
      },
      this);
}

void TestHook::probe_answered(const std::string& json) {
  // Set before the asynchronous snapshot, so that no tick or late reply starts a second ending
  // meanwhile.
  done_ = true;
  webkit_web_view_get_snapshot(
      window_->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<std::pair<TestHook*, std::string>*>(data);
        cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // A failed snapshot costs only the picture; the result is still written and the window
        // still closes.
        if (shot) {
          cairo_surface_write_to_png(shot, (pending->first->out_dir_ + "/screenshot.png").c_str());
          cairo_surface_destroy(shot);
        }
        pending->first->finish_after_snapshot(pending->second);
        delete pending;
      },
      new std::pair<TestHook*, std::string>(this, json));
}

void TestHook::finish_after_snapshot(const std::string& json) {
  GtkWindow* window = window_->window();
  if (!window) return;
  int w = 0, h = 0;
  // The size before the shrink, reported as "start".
  gtk_window_get_size(window, &w, &h);
  // Ask for a size below the minimum; the window keeps to its hints.
  gtk_window_resize(window, 800, 600);
  struct After {
    TestHook* hook;
    std::string json;
    int w, h;
  };
  // A resize takes effect asynchronously, so the new size is read half a second later. In the
  // window test 1440 by 900 is asked down to 800 by 600 and settles at the minimum, 1280 by 768.
  g_timeout_add(
      500,
      [](gpointer data) -> gboolean {
        auto* a = static_cast<After*>(data);
        // Fetched again because the window may have been closed during the wait; then no
        // probe.json is written.
        GtkWindow* window = a->hook->window_->window();
        if (window) {
          int w2 = 0, h2 = 0;
          gtk_window_get_size(window, &w2, &h2);
          // The script's answer and both menus are already JSON text and are inserted as they are,
          // not quoted.
          std::ostringstream out;
          out << "{\"probe\":" << a->json << ",\"first_menu\":" << a->hook->first_menu_
              << ",\"menu\":" << describe_menu(a->hook->window_->menu_bar()) << ",\"start\":{\"width\":" << a->w
              << ",\"height\":" << a->h << "},\"after_shrink\":{\"width\":" << w2 << ",\"height\":" << h2 << "}}";
          // Written before the close request, so the result is on disk before shutdown begins.
          write_text(a->hook->out_dir_ + "/probe.json", out.str());
          gtk_window_close(window);
        }
        delete a;
        return G_SOURCE_REMOVE;
      },
      new After{this, json, w, h});
}

void TestHook::finished(int flushes) {
  write_text(out_dir_ + "/exit.json", "{\"flushes\":" + std::to_string(flushes) + "}");
}

void TestHook::start_refused(GtkDialog* dialog) {
  // Once the box is on screen: its texts, then Close, as the operator would.
  auto shown = +[](GtkWidget* w, gpointer self) {
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    // Needs a GtkMessageDialog, which has these two properties. The strings returned are copies
    // that the caller frees.
    g_object_get(w, "text", &text, "secondary-text", &secondary, nullptr);
    app_lib::support::Json box = {{"title", gtk_window_get_title(GTK_WINDOW(w))},
                                  {"text", text ? text : ""},
                                  {"secondary", secondary ? secondary : ""}};
    g_free(text);
    g_free(secondary);
    write_text(static_cast<TestHook*>(self)->out_dir_ + "/refused.json", box.dump());
    // The response waits for an idle turn, so the dialog is not answered from inside its own "map"
    // signal.
    auto close = +[](gpointer d) -> gboolean {
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
      return G_SOURCE_REMOVE;
    };
    g_idle_add(close, w);
  };
  g_signal_connect(dialog, "map", G_CALLBACK(shown), this);
}

}  // namespace velko_test
