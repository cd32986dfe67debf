// The application settings as the commands read and store them.
#include <filesystem>

#include <fmt/format.h>

#include "app/engine.h"
#include "db/velko_db.h"
#include "support/utf8.h"

namespace app_lib::app {
namespace {
std::string path_text(const std::filesystem::path& p) {
  return support::utf8_lossy(p.native());
}
}  // namespace

settings::AppSettings AudioEngine::app_settings() {
  settings::AppSettings s = storage_.with_db([](db::VelkoDb* db) {
    return db ? settings::read_app_settings_text(db->get_setting(settings::kAppSettingsKey)) : settings::AppSettings{};
  });
  // The slot is released first: the default folders are created on disk.
  if (!s.program_recording_dir) s.program_recording_dir = path_text(default_recording_dir());
  if (!s.compliance_logger_dir) s.compliance_logger_dir = path_text(default_compliance_dir());
  return s;
}

std::expected<void, std::string> AudioEngine::save_app_settings(const settings::AppSettings& s) {
  // The sleep request is stamped under the slot, so saves decide in the order they
  // stored, and carried out after it: logind may take seconds to answer.
  std::optional<SleepPrevention::Request> sleep;
  auto stored = storage_.with_db([&](db::VelkoDb* db) -> std::expected<void, std::string> {
    std::expected<void, std::string> written = db::database_not_ready();
    if (db) written = db->set_setting(settings::kAppSettingsKey, settings::write_app_settings_text(s));
    // The recorder and the sleep guard follow the settings even when they could not be
    // stored: they act now, and the failure is the answer.
    sync_recorder_settings(s);
    // The guard follows the setting only while on air; the next start reads the stored setting.
    sleep = broadcast_.stamp_sleep_lock_while_on_air(s.prevent_sleep_during_broadcast);
    if (!written && db) return std::unexpected(fmt::format("Failed to save settings: {}", written.error()));
    return written;
  });
  if (sleep) broadcast_.apply_sleep_lock(*sleep);
  return stored;
}

}  // namespace app_lib::app
