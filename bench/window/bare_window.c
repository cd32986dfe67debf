/* The yardstick of bench/window_start.sh: a bare GTK window with a web view showing a
 * static page. Once the page is drawn it prints {"drawnAt": epoch ms} and waits for a signal. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

/* The body of an async function. It waits frame by frame until the page has visible text, then
   lets one more frame begin before it reads the clock. */
static const char *kDrawn =
    "while (!document.body || !document.body.innerText.trim()) await new Promise((r) => requestAnimationFrame(r));"
    "await new Promise((r) => requestAnimationFrame(r)); return Date.now();";

/* A failed script gives NULL and prints nothing. The flush is needed because piped output is
   buffered and the program keeps running after this line; the returned value is owned here, hence
   the unref. */
static void drawn(GObject *view, GAsyncResult *result, gpointer unused) {
  JSCValue *v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  if (v) printf("{\"pid\":%d,\"drawnAt\":%.0f}\n", (int)getpid(), jsc_value_to_double(v)), fflush(stdout), g_object_unref(v);
}

/* Commit is the point where the new document replaces the old one. Its body may not be parsed yet,
   which is why kDrawn starts by waiting for it. */
static void loaded(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
  if (event == WEBKIT_LOAD_COMMITTED)
    webkit_web_view_call_async_javascript_function(view, kDrawn, -1, NULL, NULL, NULL, NULL, drawn, NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* GLib dispatches this from the main loop, so gtk_main_quit does not run inside a signal
     handler. */
  g_unix_signal_add(SIGTERM, (GSourceFunc)gtk_main_quit, NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body style='background:#111;color:#eee;font:14px sans-serif'>"
                            "<h1>Static page</h1><p>A bare window to measure against.</p></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
