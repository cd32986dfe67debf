// The application settings as the commands read and store them.
#include <filesystem>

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

void AudioEngine::save_app_settings(const settings::AppSettings& s) {
  // The sleep request is stamped under the slot, so saves decide in the order they
  // stored, and carried out after it: logind may take seconds to answer.
  std::optional<SleepPrevention::Request> sleep;
  storage_.with_db([&](db::VelkoDb* db) {
    // The command answers success either way; a failed write keeps the old stored settings.
    if (db) db::ignore_failure(db->set_setting(settings::kAppSettingsKey, settings::write_app_settings_text(s)));
    broadcast_.sync_recorder_settings(s);
    // The guard follows the setting only while on air; the next start reads the stored setting.
    sleep = broadcast_.stamp_sleep_lock_while_on_air(s.prevent_sleep_during_broadcast);
  });
  if (sleep) broadcast_.apply_sleep_lock(*sleep);
}

}  // namespace app_lib::app
