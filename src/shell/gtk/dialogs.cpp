// The native open, save and message dialogs. Each runs modeless of the main
// loop (no nested loop): the page's call is answered from the response signal.
#include <fmt/format.h>

#include "shell/gtk/shell_window.h"

namespace app_lib::shell::gtk {
namespace {

// Carries the page's reply across the time a dialog is open. It is allocated just before the
// signal is connected, and the response handler deletes it after answering.
struct DialogDone {
  ShellWindow::Reply reply;
  bool multiple = false;
};

// Adds one GTK filter for each object in the list. Entries of another type are skipped, and a
// value that is not an array adds no filter at all.
void add_filters(GtkFileChooser* chooser, const Json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = f.value("name", std::string("Files"));
    gtk_file_filter_set_name(filter, name.c_str());
    auto exts = f.find("extensions");
    if (exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        // The star must bypass the loop below, which drops glob characters and would leave the
        // pattern "*.", matching only names that end in a dot.
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Patterns are case-sensitive; "MP3" files count as much as "mp3" files.
        std::string pattern = "*.";
        // Each letter becomes a set of both cases and other characters are kept, so "mp3" gives
        // "*.[mM][pP]3". Glob characters are dropped because they would change what the pattern
        // matches.
        for (char c : ext) {
          if (std::isalpha(static_cast<unsigned char>(c)))
            pattern += fmt::format("[{}{}]", char(std::tolower(c)), char(std::toupper(c)));
          else if (c == '[' || c == ']' || c == '*' || c == '?')
            continue;
          else
            pattern += c;
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Reads the selection while the dialog still exists. A single choice gives a string, or null when
// there is no local file name; a multiple choice gives an array, even for one file. GTK returns
// copies of the names, which are freed here.
Json chosen(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* file = gtk_file_chooser_get_filename(chooser);
    Json out = file ? Json(std::string(file)) : Json(nullptr);
    g_free(file);
    return out;
  }
  Json out = Json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = files; it; it = it->next) {
    out.push_back(std::string(static_cast<char*>(it->data)));
    g_free(it->data);
  }
  g_slist_free(files);
  return out;
}

}  // namespace

void ShellWindow::dialog_operation(const std::string& op, const Json& args, Reply reply) {
  // The page still gets an answer here, as an error, instead of a call that stays pending.
  if (!window_) return reply(std::unexpected(std::string("the window is closing")));
  if (op == "message") {
    std::string text = args.value("message", std::string());
    std::string kind = args.contains("kind") && args["kind"].is_string() ? args["kind"].get<std::string>() : "info";
    // An unknown or missing kind falls back to the information style.
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    // The text is passed through "%s" because GTK reads this argument as a printf format; a
    // message such as "50% done" must stay literal.
    GtkWidget* dialog =
        gtk_message_dialog_new(window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    if (args.contains("title") && args["title"].is_string())
      gtk_window_set_title(GTK_WINDOW(dialog), args["title"].get<std::string>().c_str());
    auto* done = new DialogDone{std::move(reply), false};
    // Every response, whether the button or closing the dialog, answers null: the page learns only
    // that the message was dismissed.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                       auto* done = static_cast<DialogDone*>(data);
                       done->reply(Json(nullptr));
                       delete done;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     done);
    gtk_widget_show(dialog);
    return;
  }
  if (op == "open" || op == "save") {
    const Json options = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    // Both flags count only for "open"; a save always asks for one file name.
    bool directory = op == "open" && options.value("directory", false);
    bool multiple = op == "open" && options.value("multiple", false);
    std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                        : op == "save"                                            ? "Save"
                                                                                  : "Open";
    GtkFileChooserAction action = op == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory  ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window_, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    op == "save" ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // The result is read as file names, and GTK has none for a location without a local path.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (op == "save") gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
      std::string path = options["defaultPath"].get<std::string>();
      if (op == "save")
        gtk_file_chooser_set_current_name(chooser, path.c_str());
      else
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
    if (!directory && options.contains("filters")) add_filters(chooser, options["filters"]);
    auto* done = new DialogDone{std::move(reply), multiple};
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* done = static_cast<DialogDone*>(data);
          // The selection has to be read before the dialog is destroyed. Any response but accept
          // gives null, also when several files could be chosen, so a cancelled dialog differs
          // from an empty array.
          done->reply(response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(d), done->multiple) : Json(nullptr));
          delete done;
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        done);
    gtk_widget_show(dialog);
    return;
  }
  // An unknown operation is answered too: "ask" gives "dialog.ask is not supported on this
  // desktop".
  reply(std::unexpected(fmt::format("dialog.{} is not supported on this desktop", op)));
}

}  // namespace app_lib::shell::gtk
