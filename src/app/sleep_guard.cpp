/*
 * Asks logind over the system bus for a lock against sleep and idle, and wraps the file descriptor
 * it answers with in a SleepGuard. Each step that fails returns its error text and leaves nothing
 * held.
 */
#include "app/sleep_guard.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace app_lib::app {

std::expected<std::unique_ptr<SleepGuard>, std::string> SleepGuard::acquire(const std::string& reason) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    std::string why = error ? error->message : "no system bus";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", "velko", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &error);
  // Released before the reply is checked, so the success and failure paths both let go of the bus.
  g_object_unref(bus);
  if (!reply) {
    std::string why = error ? error->message : "Inhibit failed";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  gint32 index = -1;
  // The reply carries an index into the descriptor list, not a descriptor: index 0 means the first
  // one in the list.
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  // GLib returns a duplicate that the caller owns, so dropping the list below does not close the
  // handle passed to adopt.
  int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds) g_object_unref(fds);
  if (fd < 0) {
    std::string why = error ? error->message : "no inhibitor handle";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  return adopt(fd);
}

SleepGuard::~SleepGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing the handle ends the inhibitor lock
}

}  // namespace app_lib::app
