// No tooltip from a click until the pointer moves: what a click opens (a dialog, a menu)
// or changes (a button's own title) sits under a pointer at rest, and the web view would
// otherwise show the element's tooltip over it, or show it again at once with its new text.
//
//   TooltipHold tooltips;
//   tooltips.attach(GTK_WIDGET(view));   // before the web view's own handlers run
//
// Thread contract: GTK main thread.
#pragma once

#include <gtk/gtk.h>

namespace app_lib::shell::gtk {

class TooltipHold {
 public:
  void attach(GtkWidget* view);

 private:
  static gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self);
  static void on_has_tooltip(GObject* view, GParamSpec*, gpointer self);
  void hide(GtkWidget* view);

  bool held_ = false;
  // The web view asked for a tooltip while held: it gets it back once the pointer moves.
  bool wanted_ = false;
  bool setting_ = false;  // our own change of has-tooltip, not the web view's
  double press_x_ = 0, press_y_ = 0;
};

}  // namespace app_lib::shell::gtk
