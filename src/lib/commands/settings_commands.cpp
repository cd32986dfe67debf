// Application settings commands: get_settings, save_settings, set_compliance_logger.
//
// The settings live only in the engine database under "app_settings"; nothing is
// cached here.
#include <atomic>
#include <filesystem>
#include <mutex>

#include "audio/engine.h"
#include "db/velko_db.h"
#include "lib/commands/families.h"
#include "lib/commands/settings_access.h"
#include "app/settings.h"
#include "support/user_dirs.h"
#include "support/utf8.h"

namespace app_lib::lib::commands {
namespace {

using audio::AudioEngine;
using settings::AppSettings;


std::string path_text(const std::filesystem::path& p) { return support::utf8_lossy(p.native()); }

void store_settings(AudioEngine& engine, const AppSettings& s) {
  std::lock_guard lock(engine.db->mutex);
  if (engine.db->value) engine.db->value->set_setting(settings::kAppSettingsKey, settings::write_app_settings_text(s));
  engine.sync_recorder_settings(s);
  // The guard follows the setting only while on air; the next start reads the stored setting.
  if (engine.broadcast_running->load(std::memory_order_acquire)) {
    if (s.prevent_sleep_during_broadcast) engine.acquire_sleep_lock();
    else engine.release_sleep_lock();
  }
}

}  // namespace

std::filesystem::path default_recording_folder(AudioEngine& engine) { return engine.default_recording_dir(); }
std::filesystem::path default_compliance_folder(AudioEngine& engine) {
  return engine.default_compliance_dir();
}

AppSettings current_app_settings(AudioEngine& engine) {
  AppSettings s;
  {
    std::lock_guard lock(engine.db->mutex);
    if (engine.db->value) s = settings::read_app_settings_text(engine.db->value->get_setting(settings::kAppSettingsKey));
  }
  // The lock is released first: the default folders are created on disk.
  if (!s.program_recording_dir) s.program_recording_dir = path_text(default_recording_folder(engine));
  if (!s.compliance_logger_dir) s.compliance_logger_dir = path_text(default_compliance_folder(engine));
  return s;
}

void register_settings_commands(CommandRegistry& registry) {
  registry.add("get_settings", [](CommandContext& ctx, const Args&) -> Answer {
    return current_app_settings(*ctx.engine).to_json();
  });
  registry.add("save_settings", [](CommandContext& ctx, const Args& args) -> Answer {
    auto s = args.required<AppSettings>("s");
    if (!s) return fail(s);
    store_settings(*ctx.engine, *s);
    return nullptr;
  });
  registry.add("set_compliance_logger", [](CommandContext& ctx, const Args& args) -> Answer {
    auto enabled = args.required<bool>("enabled");
    if (!enabled) return fail(enabled);
    AppSettings s = current_app_settings(*ctx.engine);
    s.compliance_logger_enabled = *enabled;
    store_settings(*ctx.engine, s);
    return nullptr;
  });
}

}  // namespace app_lib::lib::commands
