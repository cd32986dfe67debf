#include "shell/gtk/tooltip_hold.h"

#include <cmath>

namespace app_lib::shell::gtk {
namespace {
// A hand on a mouse moves it by a pixel or two while clicking: that is no move yet.
constexpr double kMovePx = 3;
}  // namespace

void TooltipHold::attach(GtkWidget* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(&TooltipHold::on_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&TooltipHold::on_motion), this);
  g_signal_connect(view, "notify::has-tooltip", G_CALLBACK(&TooltipHold::on_has_tooltip), this);
}

void TooltipHold::hide(GtkWidget* view) {
  setting_ = true;
  gtk_widget_set_has_tooltip(view, FALSE);
  setting_ = false;
  gtk_widget_trigger_tooltip_query(view);
}

gboolean TooltipHold::on_press(GtkWidget* view, GdkEventButton* event, gpointer self) {
  auto* me = static_cast<TooltipHold*>(self);
  if (!me->held_) me->wanted_ = gtk_widget_get_has_tooltip(view);
  me->held_ = true;
  me->press_x_ = event->x_root;
  me->press_y_ = event->y_root;
  me->hide(view);
  return FALSE;
}

gboolean TooltipHold::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self) {
  auto* me = static_cast<TooltipHold*>(self);
  if (!me->held_ || std::hypot(event->x_root - me->press_x_, event->y_root - me->press_y_) < kMovePx) return FALSE;
  me->held_ = false;
  if (me->wanted_) {
    me->setting_ = true;
    gtk_widget_set_has_tooltip(view, TRUE);
    me->setting_ = false;
  }
  return FALSE;
}

// The web view turns has-tooltip on whenever its tooltip text changes; while held it
// stays off, and what the web view wanted is remembered.
void TooltipHold::on_has_tooltip(GObject* view, GParamSpec*, gpointer self) {
  auto* me = static_cast<TooltipHold*>(self);
  if (me->setting_ || !me->held_) return;
  me->wanted_ = gtk_widget_get_has_tooltip(GTK_WIDGET(view));
  if (me->wanted_) me->hide(GTK_WIDGET(view));
}

}  // namespace app_lib::shell::gtk
