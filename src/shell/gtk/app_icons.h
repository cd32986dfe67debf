// The studio's icons: the PNG set of the resource folder (icons/32x32.png, 128x128.png,
// 128x128@2x.png, rendered from the symbol mark at build time) as every window's default
// icon, which the About panel shows as its logo.
//
//   install_app_icons(resource_dir / "icons");     // after gtk_init, before the window
//   GdkPixbuf* logo = largest_app_icon();           // borrowed; null when none was found
//
// Thread contract: GTK main thread.
#pragma once

#include <filesystem>

#include <gtk/gtk.h>

namespace app_lib::shell::gtk {

// Loads what is there; a missing or unreadable file is logged and skipped.
void install_app_icons(const std::filesystem::path& folder);

// The largest of the default icons, owned by GTK's default icon list.
GdkPixbuf* largest_app_icon();

}  // namespace app_lib::shell::gtk
