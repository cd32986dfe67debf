/*
 * Loads a fixed set of PNG files into GTK's process-wide default icon list, and later picks the
 * widest image back out of it. That list is the only link between the two functions, so the lookup
 * relies on the install having run first.
 */
#include "shell/gtk/app_icons.h"

#include "support/log.h"

namespace app_lib::shell::gtk {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr const char* kIconFiles[] = {"32x32.png", "128x128.png", "128x128@2x.png"};

}  // namespace

void install_app_icons(const std::filesystem::path& folder) {
  GList* icons = nullptr;
  for (const char* name : kIconFiles) {
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file((folder / name).c_str(), &error);
    if (!icon) {
      support::log_warn(kLog, "[shell] Icon {} not loaded: {}", (folder / name).string(),
                        error ? error->message : "unknown error");
      if (error) g_error_free(error);
      continue;
    }
    icons = g_list_append(icons, icon);
  }
  // When no file loaded, the default list is left as it was.
  if (!icons) return;
  gtk_window_set_default_icon_list(icons);  // takes its own references
  g_list_free_full(icons, g_object_unref);
}

GdkPixbuf* largest_app_icon() {
  GList* icons = gtk_window_get_default_icon_list();
  GdkPixbuf* largest = nullptr;
  for (GList* i = icons; i; i = i->next) {
    auto* icon = GDK_PIXBUF(i->data);
    if (!largest || gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(largest)) largest = icon;
  }
  // Frees only the list cells; the pixbufs still belong to GTK.
  g_list_free(icons);
  return largest;
}

}  // namespace app_lib::shell::gtk
