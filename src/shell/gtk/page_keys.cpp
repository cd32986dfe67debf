#include "shell/gtk/page_keys.h"

namespace app_lib::shell::gtk {
namespace {

bool same(const GdkEventKey& e, guint32 time, guint keyval, guint16 keycode, guint state) {
  return e.time == time && e.keyval == keyval && e.hardware_keycode == keycode && e.state == state;
}

}  // namespace

void PageKeys::attach(GtkWindow* window, WebKitWebView* view) {
  view_ = view;
  // Runs before the window's own handler, which would try accelerators and mnemonics first.
  g_signal_connect(window, "key-press-event", G_CALLBACK(&PageKeys::on_key_press), this);
}

bool PageKeys::came_back(const GdkEventKey& event) {
  for (auto& s : sent_)
    if (s.used && same(event, s.time, s.keyval, s.keycode, s.state)) {
      s.used = false;
      return true;
    }
  return false;
}

void PageKeys::remember(const GdkEventKey& event) {
  sent_[next_] = Sent{event.time, event.keyval, event.hardware_keycode, event.state, true};
  next_ = (next_ + 1) % sent_.size();
}

gboolean PageKeys::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer self) {
  auto* me = static_cast<PageKeys*>(self);
  if (!me->view_ || gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(me->view_)) return FALSE;
  // The page left it unhandled: the window's usual order (accelerators, then the view,
  // which now passes it on) takes it from here.
  if (me->came_back(*event)) return FALSE;
  me->remember(*event);
  // The web view takes every press and answers later; an unhandled one comes back here.
  return gtk_window_propagate_key_event(GTK_WINDOW(window), event);
}

}  // namespace app_lib::shell::gtk
