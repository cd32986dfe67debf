// Files the page offers for download (the playout log's CSV export is one): the web
// view hands them over as downloads, and the shell asks where to save each with the
// native save dialog, opened in the user's download folder on the name the page gave.
// A dismissed dialog cancels the download; nothing else is ever downloaded.
#include "shell/gtk/shell_window.h"
#include "shell/origin.h"
#include "support/log.h"

namespace app_lib::shell::gtk {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr const char* kDownloadKey = "velko-download";

std::string download_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The page names the file; only its last part counts, so the name cannot point elsewhere.
std::string file_name(const char* suggested) {
  std::string name = suggested ? suggested : "";
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() || name == "." || name == ".." ? "download" : name;
}

void answered(GtkDialog* dialog, gint response, gpointer) {
  auto* download = WEBKIT_DOWNLOAD(g_object_get_data(G_OBJECT(dialog), kDownloadKey));
  char* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (path) {
    // The dialog has already asked before replacing a file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path);
    g_free(path);
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // drops the dialog's hold on the download
}

void failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    support::log_info(kLog, "[shell] download {} cancelled", download_uri(download));
  else
    support::log_warn(kLog, "[shell] download {} failed: {}", download_uri(download), error ? error->message : "");
}

void finished(WebKitDownload* download, gpointer) {
  const char* to = webkit_download_get_destination(download);
  if (to) support::log_info(kLog, "[shell] saved download {} to {}", download_uri(download), to);
}

}  // namespace

void ShellWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  std::string uri = download_uri(download);
  if (webkit_download_get_web_view(download) != me->view_ || !is_page_download(uri)) {
    support::log_warn(kLog, "[shell] refused download of {}", uri.empty() ? "(none)" : uri);
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(&ShellWindow::on_download_destination), me);
  g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(finished), nullptr);
}

gboolean ShellWindow::on_download_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* me = static_cast<ShellWindow*>(self);
  if (!me->window_) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", me->window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, file_name(suggested).c_str());
  // The download waits, paused, until the dialog answers.
  g_object_set_data_full(G_OBJECT(dialog), kDownloadKey, g_object_ref(download), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(answered), nullptr);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace app_lib::shell::gtk
