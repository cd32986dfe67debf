// The engine's current broadcast configuration and the saved profiles.

#include "audio/engine.h"
#include "db/velko_db.h"
#include "support/log.h"
#include "support/uuid.h"

namespace app_lib::audio {

namespace {
constexpr const char* kTarget = "app_lib::audio::engine";
}

broadcast::BroadcastCfg AudioEngine::get_broadcast_cfg() { return broadcast_cfg.copy(); }

void AudioEngine::configure_broadcast(broadcast::BroadcastCfg cfg) {
  {
    std::lock_guard lock(broadcast_cfg.mutex);
    broadcast_cfg.value = std::move(cfg);
  }
  // Stored by the ordered settings writer: the command does not wait for the
  // database, and of two quick changes the later one is what stays stored.
  std::shared_ptr<support::LatestWriter> writer;
  {
    // Held just long enough to see that a database is open and to copy the writer pointer. Without
    // a database the new configuration stays in memory only.
    std::lock_guard db_lock(db->mutex);
    if (!db->value) return;
    writer = settings_writer.copy();
  }
  std::string text;
  {
    // Serialized from the slot, since cfg was moved away above. If another call replaced the value
    // in between, this posts the newer one.
    std::lock_guard lock(broadcast_cfg.mutex);
    text = broadcast::write_broadcast_cfg_json(broadcast_cfg.value);
  }
  if (writer) writer->post("broadcast_config", std::move(text));
}

std::optional<std::string> AudioEngine::save_broadcast_profile(std::string_view name) {
  std::lock_guard db_lock(db->mutex);
  if (!db->value) return std::nullopt;
  std::string text;
  {
    std::lock_guard lock(broadcast_cfg.mutex);
    text = broadcast::write_broadcast_cfg_json(broadcast_cfg.value);
  }
  // Each save gets a fresh id, so using a name again does not reuse the earlier profile's id.
  auto id = support::uuid_v4();
  db->value->bcast_profile_upsert({id, std::string(name), std::move(text), false});
  return id;
}

bool AudioEngine::load_broadcast_profile(std::string_view id) {
  std::lock_guard db_lock(db->mutex);
  if (!db->value) return false;
  auto row = db->value->bcast_profile_get(id);
  if (!row) return false;
  // Parsed before anything is changed: bad text leaves both the configuration in force and the
  // active mark as they were.
  auto cfg = broadcast::read_broadcast_cfg_json(row->config_json);
  if (!cfg) {
    support::log_warn(kTarget, "[engine] load_broadcast_profile: failed to parse config JSON");
    return false;
  }
  {
    std::lock_guard lock(broadcast_cfg.mutex);
    broadcast_cfg.value = std::move(*cfg);
  }
  db->value->bcast_profile_set_active(id);
  return true;
}

std::vector<db::DbBroadcastProfile> AudioEngine::list_broadcast_profiles() {
  std::lock_guard db_lock(db->mutex);
  if (!db->value) return {};
  return db->value->bcast_profile_list();
}

void AudioEngine::restore_broadcast_cfg() {
  std::lock_guard db_lock(db->mutex);
  if (!db->value) return;
  auto text = db->value->get_setting("broadcast_config");
  if (!text) return;
  auto cfg = broadcast::read_broadcast_cfg_json(*text);
  if (!cfg) return;  // unreadable text: the default stays in force
  {
    std::lock_guard lock(broadcast_cfg.mutex);
    broadcast_cfg.value = std::move(*cfg);
  }
  support::log_info(kTarget, "[restore] Broadcast config loaded from DB");
}

bool AudioEngine::delete_broadcast_profile(std::string_view id) {
  std::lock_guard db_lock(db->mutex);
  if (!db->value) return false;
  return db->value->bcast_profile_delete(id);
}

}  // namespace app_lib::audio
