// The recorder's compliance configuration and sleep prevention while on air
// (the guard itself: sleep_prevention.*).
#include "app/broadcast_control.h"
#include "app/recording_folders.h"
#include "db/velko_db.h"

namespace app_lib::app {

void BroadcastControl::sync_recorder_settings(const settings::AppSettings& s) {
  // Filled in before the lock is taken and moved in whole, so compliance_config() cannot copy a
  // mix of old and new values.
  broadcast::ComplianceLoggerConfig c;
  c.enabled = s.compliance_logger_enabled;
  c.folder = s.compliance_logger_dir ? *s.compliance_logger_dir : default_compliance_dir(events_).string();
  c.format = s.compliance_logger_format;
  c.bitrate_kbps = s.compliance_logger_bitrate;
  c.segment_mins = s.compliance_logger_segment_mins;
  c.retention_days = s.compliance_logger_retention_days;
  c.min_disk_free_mb = s.min_disk_free_mb;
  std::lock_guard lock(compliance_.mutex);
  compliance_.value = std::move(c);
}

std::optional<broadcast::ComplianceLoggerConfig> BroadcastControl::compliance_config() const {
  return compliance_.copy();
}

bool BroadcastControl::prevention_setting(db::VelkoDb* db) {
  if (!db) return true;
  auto text = db->get_setting(settings::kAppSettingsKey);
  if (!text) return true;
  return settings::read_app_settings_text(text).prevent_sleep_during_broadcast;
}

bool BroadcastControl::sleep_prevention_enabled() const {
  // Without a database the function gets a null pointer and answers true.
  return storage_.with_db(&prevention_setting);
}

void BroadcastControl::acquire_sleep_lock() {
  // Asks neither for the running flag nor for the setting; that is up to the caller. Applying may
  // wait for logind, so a caller that holds a lock should use stamp_sleep_lock_while_on_air and
  // apply the request later.
  sleep_.apply(sleep_.stamp(true));
}

void BroadcastControl::release_sleep_lock() {
  sleep_.apply(sleep_.stamp(false));
}

}  // namespace app_lib::app
