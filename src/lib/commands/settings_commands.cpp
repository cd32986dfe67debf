// Application settings commands: get_settings, save_settings, set_compliance_logger.
//
// The settings live only in the engine database under "app_settings"; nothing is
// cached here. The engine's recorder and sleep-guard operations are called where
// the engine offers them (see engine_parts below).
#include <atomic>
#include <filesystem>
#include <mutex>

#include "audio/engine.h"
#include "db/velko_db.h"
#include "lib/commands/families.h"
#include "lib/commands/settings_access.h"
#include "settings.h"
#include "support/user_dirs.h"
#include "support/utf8.h"

namespace app_lib::lib::commands {
namespace {

using audio::AudioEngine;
using settings::AppSettings;

// The recorder settings sync, the default folders and the sleep guard belong to the
// broadcast side of the engine. These calls bind to the engine's own operations as
// soon as it has them; until then the folders come from the same rule in
// support::studio_folder and the recorder and guard steps have nothing to act on.
namespace engine_parts {

template <class E> std::filesystem::path default_recording_dir(E& engine) {
  if constexpr (requires { engine.default_recording_dir(); })
    return std::filesystem::path(engine.default_recording_dir());
  else
    return support::studio_folder("Recordings", "recordings");
}

template <class E> std::filesystem::path default_compliance_dir(E& engine) {
  if constexpr (requires { engine.default_compliance_dir(); })
    return std::filesystem::path(engine.default_compliance_dir());
  else
    return support::studio_folder("Compliance", "compliance");
}

template <class E> void sync_recorder_settings(E& engine, const AppSettings& s) {
  if constexpr (requires { engine.sync_recorder_settings(s); }) engine.sync_recorder_settings(s);
}

template <class E> bool broadcast_running(E& engine) {
  if constexpr (requires { engine.broadcast_running->load(); })
    return engine.broadcast_running->load(std::memory_order_acquire);
  else if constexpr (requires { engine.broadcast_running.load(); })
    return engine.broadcast_running.load(std::memory_order_acquire);
  else
    return false;
}

template <class E> void set_sleep_lock(E& engine, bool hold) {
  if constexpr (requires {
                  engine.acquire_sleep_lock();
                  engine.release_sleep_lock();
                }) {
    if (hold) engine.acquire_sleep_lock();
    else engine.release_sleep_lock();
  }
}

}  // namespace engine_parts

std::string path_text(const std::filesystem::path& p) { return support::utf8_lossy(p.native()); }

void store_settings(AudioEngine& engine, const AppSettings& s) {
  std::lock_guard lock(engine.db->mutex);
  if (engine.db->value) engine.db->value->set_setting(settings::kAppSettingsKey, settings::write_app_settings_text(s));
  engine_parts::sync_recorder_settings(engine, s);
  if (engine_parts::broadcast_running(engine)) engine_parts::set_sleep_lock(engine, s.prevent_sleep_during_broadcast);
}

}  // namespace

std::filesystem::path default_recording_folder(AudioEngine& engine) { return engine_parts::default_recording_dir(engine); }
std::filesystem::path default_compliance_folder(AudioEngine& engine) {
  return engine_parts::default_compliance_dir(engine);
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
