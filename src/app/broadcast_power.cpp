// The recorder's compliance configuration and sleep prevention while on air.
#include "app/broadcast_control.h"
#include "app/recording_folders.h"
#include "db/velko_db.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr const char* kTarget = "app_lib::audio::engine";
}

void BroadcastControl::sync_recorder_settings(const settings::AppSettings& s) {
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

bool BroadcastControl::sleep_prevention_enabled() const {
  return storage_.with_db([](db::VelkoDb* db) {
    if (!db) return true;
    auto text = db->get_setting(settings::kAppSettingsKey);
    if (!text) return true;
    return settings::read_app_settings_text(text).prevent_sleep_during_broadcast;
  });
}

void BroadcastControl::acquire_sleep_lock() {
  std::lock_guard lock(sleep_guard_.mutex);
  if (sleep_guard_.value) return;
  auto guard = SleepGuard::acquire("Live audio broadcast in progress");
  if (!guard) {
    support::log_warn(kTarget, "[power] Failed to acquire system sleep prevention: {}", guard.error());
    return;
  }
  sleep_guard_.value = std::move(*guard);
  support::log_info(kTarget, "[power] Acquired system sleep prevention guard (cross-platform)");
}

void BroadcastControl::release_sleep_lock() {
  std::lock_guard lock(sleep_guard_.mutex);
  if (!sleep_guard_.value) return;
  sleep_guard_.value.reset();
  support::log_info(kTarget, "[power] Released system sleep prevention guard");
}

}  // namespace app_lib::app
