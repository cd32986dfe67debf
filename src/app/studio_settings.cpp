#include "app/studio_settings.h"

#include <fmt/format.h>

#include "app/broadcast_control.h"
#include "app/engine_storage.h"
#include "app/recorder.h"
#include "app/recording_folders.h"
#include "app/webhook.h"
#include "db/velko_db.h"
#include "support/utf8.h"

namespace app_lib::app {
namespace {

std::string path_text(const std::filesystem::path& p) {
  return support::utf8_lossy(p.native());
}

}  // namespace

settings::AppSettings StudioSettings::current() const {
  settings::AppSettings s = storage_.with_db([](db::VelkoDb* db) {
    return db ? settings::read_app_settings_text(db->get_setting(settings::kAppSettingsKey)) : settings::AppSettings{};
  });
  // The slot is released first: the default folders are created on disk.
  if (!s.program_recording_dir) s.program_recording_dir = path_text(default_recording_dir());
  if (!s.compliance_logger_dir) s.compliance_logger_dir = path_text(default_compliance_dir());
  return s;
}

std::expected<void, std::string> StudioSettings::save(const settings::AppSettings& s) {
  // A new webhook address the webhook could never post to is refused before anything
  // changes (one stored earlier stays, so other settings can still be saved beside it).
  if (auto checked = check_webhook_url(s.now_playing_webhook_url);
      !checked && s.now_playing_webhook_url != current().now_playing_webhook_url)
    return checked;
  // The sleep request is stamped under the slot, so saves decide in the order they
  // stored, and carried out after it: logind may take seconds to answer.
  std::optional<SleepPrevention::Request> sleep;
  auto stored = storage_.with_db([&](db::VelkoDb* db) -> std::expected<void, std::string> {
    std::expected<void, std::string> written = db::database_not_ready();
    if (db) written = db->set_setting(settings::kAppSettingsKey, settings::write_app_settings_text(s));
    // The recorder and the sleep guard follow the settings even when they could not be
    // stored: they act now, and the failure is the answer.
    sync_recorder(s);
    // The guard follows the setting only while on air; the next start reads the stored setting.
    sleep = broadcast_.stamp_sleep_lock_while_on_air(s.prevent_sleep_during_broadcast);
    if (!written && db) return std::unexpected(fmt::format("Failed to save settings: {}", written.error()));
    return written;
  });
  if (sleep) broadcast_.apply_sleep_lock(*sleep);
  return stored;
}

void StudioSettings::sync_recorder(const settings::AppSettings& s) {
  broadcast_.sync_recorder_settings(s);
  // A recorder whose thread has ended drops it, as nothing could record it anyway.
  if (auto config = broadcast_.compliance_config()) (void)recorder_.master().configure_compliance(std::move(*config));
}

std::filesystem::path StudioSettings::default_recording_dir() const {
  return app::default_recording_dir(events_);
}

std::filesystem::path StudioSettings::default_compliance_dir() const {
  return app::default_compliance_dir(events_);
}

}  // namespace app_lib::app
