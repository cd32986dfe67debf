// Keys reach the page before the window's accelerators and mnemonics: the page's
// key dispatcher decides, and a menu accelerator only runs for a key the page left
// unhandled (WebKit hands such a key back to the window).
//
//   PageKeys keys;
//   keys.attach(window, view);   // before the menu bar is added
//
// Thread contract: GTK main thread.
#pragma once

#include <array>
#include <cstddef>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace app_lib::shell::gtk {

class PageKeys {
 public:
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach() { view_ = nullptr; }

 private:
  struct Sent {
    guint32 time = 0;
    guint keyval = 0;
    guint16 keycode = 0;
    guint state = 0;
    bool used = false;
  };
  static gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer self);
  bool came_back(const GdkEventKey& event);
  void remember(const GdkEventKey& event);

  WebKitWebView* view_ = nullptr;
  // Presses the page has been given; one coming back is the page's "unhandled".
  std::array<Sent, 16> sent_{};
  std::size_t next_ = 0;
};

}  // namespace app_lib::shell::gtk
