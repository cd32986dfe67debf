// Default recording folders and sleep prevention while on air (a logind inhibitor lock).
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "audio/engine.h"
#include "db/velko_db.h"
#include "app/settings.h"
#include "support/log.h"
#include "support/user_dirs.h"

namespace app_lib::audio {

namespace fs = std::filesystem;

namespace {

// Fills in the compliance recorder's settings, picks default folders and keeps the system awake
// through a logind lock. acquire_sleep_lock asks logind over the system bus for a file descriptor
// and parks it in sleep_guard; the lock lasts until release_sleep_lock destroys that guard.
// Neither method consults is_sleep_prevention_enabled, so the caller has to ask it first.
constexpr const char* kTarget = "app_lib::audio::engine";

fs::path velko_folder(AudioEngine& e, const char* leaf, const char* fallback) {
  bool have_handle;
  {
    std::lock_guard lock(e.app_handle->mutex);
    // Only whether a handle exists is needed, so the lock is dropped before the folder is worked
    // out.
    have_handle = e.app_handle->value != nullptr;
  }
  return support::studio_folder(leaf, fallback, have_handle);
}

}  // namespace

void AudioEngine::sync_recorder_settings(const settings::AppSettings& s) {
  // Built aside and swapped in whole, so a reader that locks never sees half-updated settings.
  // Finding the default folder locks the app handle, which is over before compliance_config is
  // locked.
  broadcast::ComplianceLoggerConfig c;
  c.enabled = s.compliance_logger_enabled;
  c.folder = s.compliance_logger_dir ? *s.compliance_logger_dir : default_compliance_dir().string();
  c.format = s.compliance_logger_format;
  c.bitrate_kbps = s.compliance_logger_bitrate;
  c.segment_mins = s.compliance_logger_segment_mins;
  c.retention_days = s.compliance_logger_retention_days;
  c.min_disk_free_mb = s.min_disk_free_mb;
  std::lock_guard lock(compliance_config.mutex);
  compliance_config.value = std::move(c);
}

fs::path AudioEngine::default_recording_dir() { return velko_folder(*this, "Recordings", "recordings"); }
fs::path AudioEngine::default_compliance_dir() { return velko_folder(*this, "Compliance", "compliance"); }

bool AudioEngine::is_sleep_prevention_enabled() {
  std::lock_guard lock(db->mutex);
  // Prevention counts as on when there is no database or no saved settings.
  if (!db->value) return true;
  auto text = db->value->get_setting(settings::kAppSettingsKey);
  if (!text) return true;
  return settings::read_app_settings_text(text).prevent_sleep_during_broadcast;
}

// Blocks the caller while it talks to the bus. A failure comes back as text, with no descriptor
// left open.
std::expected<std::unique_ptr<SleepGuard>, std::string> SleepGuard::acquire(const std::string& reason) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    // The message is copied first, because g_error_free releases the text along with the error.
    std::string why = error ? error->message : "no system bus";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  GUnixFDList* fds = nullptr;
  // Covers both suspend and idle, in "block" mode, which holds them off rather than delaying them
  // briefly. The wait for an answer is limited to 2000 ms.
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", "velko", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &error);
  // Our reference is dropped before the reply is checked, so success and failure both release it.
  g_object_unref(bus);
  if (!reply) {
    std::string why = error ? error->message : "Inhibit failed";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  gint32 index = -1;
  // "h" is an index into the descriptor list sent with the reply, not a descriptor: a 0 here means
  // the first entry.
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  // The list hands out a duplicate, so fd stays open after the list is released and is ours to
  // close.
  int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds) g_object_unref(fds);
  if (fd < 0) {
    std::string why = error ? error->message : "no inhibitor handle";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  // The constructor is private, which std::make_unique cannot reach.
  return std::unique_ptr<SleepGuard>(new SleepGuard(fd));
}

SleepGuard::~SleepGuard() {
  if (fd_ >= 0) ::close(fd_);  // closing the handle ends the inhibitor lock
}

void AudioEngine::acquire_sleep_lock() {
  std::lock_guard lock(sleep_guard.mutex);
  // Holds are not counted: two acquires followed by one release leave no lock.
  if (sleep_guard.value) return;
  auto guard = SleepGuard::acquire("Live audio broadcast in progress");
  if (!guard) {
    support::log_warn(kTarget, "[power] Failed to acquire system sleep prevention: {}", guard.error());
    // The slot stays empty, so a later call tries again.
    return;
  }
  sleep_guard.value = std::move(*guard);
  support::log_info(kTarget, "[power] Acquired system sleep prevention guard (cross-platform)");
}

void AudioEngine::release_sleep_lock() {
  std::lock_guard lock(sleep_guard.mutex);
  if (!sleep_guard.value) return;
  // Runs the guard's destructor, which closes the descriptor and so lets the system sleep again.
  sleep_guard.value.reset();
  support::log_info(kTarget, "[power] Released system sleep prevention guard");
}

}  // namespace app_lib::audio
