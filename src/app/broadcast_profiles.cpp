// The current broadcast configuration and the saved profiles.
#include <fmt/format.h>

#include "app/broadcast_control.h"
#include "app/webhook.h"
#include "broadcast/build.h"
#include "db/velko_db.h"
#include "support/log.h"
#include "support/uuid.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kConfigKey = "broadcast_config";
}  // namespace

broadcast::BroadcastCfg BroadcastControl::config() const {
  return cfg_.copy();
}

std::string BroadcastControl::config_text() const {
  std::lock_guard lock(cfg_.mutex);
  return broadcast::write_broadcast_cfg_json(cfg_.value);
}

std::expected<void, std::string> BroadcastControl::configure(broadcast::BroadcastCfg cfg) {
  // Settings no output could ever use are refused now, not at the next start.
  if (auto r = broadcast::check_broadcast_settings(cfg); !r) return r;
  {
    std::lock_guard lock(cfg_.mutex);
    // A new webhook address it could never post to is refused (one kept from before stays).
    if (auto r = check_webhook_url(cfg.webhook_url); !r && cfg.webhook_url != cfg_.value.webhook_url) return r;
    cfg_.value = std::move(cfg);
  }
  // Stored by the ordered settings writer: the command does not wait for the
  // database, and of two quick changes the later one is what stays stored.
  storage_.post_setting(std::string(kConfigKey), config_text());
  return {};
}

std::expected<std::string, std::string> BroadcastControl::save_profile(std::string_view name) {
  return storage_.store([&](db::VelkoDb& db) -> std::expected<std::string, std::string> {
    auto id = support::uuid_v4();
    if (auto saved = db.bcast_profile_upsert({id, std::string(name), config_text(), false}); !saved)
      return std::unexpected(fmt::format("Failed to save broadcast profile: {}", saved.error()));
    return id;
  });
}

bool BroadcastControl::load_profile(std::string_view id) {
  return storage_.with_db([&](db::VelkoDb* db) {
    if (!db) return false;
    auto row = db->bcast_profile_get(id);
    if (!row) return false;
    auto cfg = broadcast::read_broadcast_cfg_json(row->config_json);
    if (!cfg) {
      support::log_warn(kLog, "[engine] load_broadcast_profile: failed to parse config JSON");
      return false;
    }
    {
      std::lock_guard lock(cfg_.mutex);
      cfg_.value = std::move(*cfg);
    }
    // The configuration is loaded either way; a failed switch keeps the old active flags.
    auto switched = db->bcast_profile_set_active(id);
    if (storage_.save_failures().first_failure("broadcast profile activation", switched,
                                               "The active broadcast profile was not stored"))
      support::log_error(kLog, "[engine] load_broadcast_profile: marking the profile active failed: {}",
                         switched.error());
    return true;
  });
}

std::vector<db::DbBroadcastProfile> BroadcastControl::list_profiles() {
  return storage_.with_db([](db::VelkoDb* db) {
    if (!db) return std::vector<db::DbBroadcastProfile>{};
    return db->bcast_profile_list();
  });
}

std::expected<bool, std::string> BroadcastControl::delete_profile(std::string_view id) {
  return storage_.store([&](db::VelkoDb& db) -> std::expected<bool, std::string> {
    auto deleted = db.bcast_profile_delete(id);
    if (!deleted) return std::unexpected(fmt::format("Failed to delete broadcast profile: {}", deleted.error()));
    return *deleted;
  });
}

void BroadcastControl::restore_config() {
  storage_.with_db([&](db::VelkoDb* db) {
    if (!db) return;
    auto text = db->get_setting(kConfigKey);
    if (!text) return;
    auto cfg = broadcast::read_broadcast_cfg_json(*text);
    if (!cfg) return;  // unreadable text: the default stays in force
    {
      std::lock_guard lock(cfg_.mutex);
      cfg_.value = std::move(*cfg);
    }
    support::log_info(kLog, "[restore] Broadcast config loaded from DB");
  });
}

}  // namespace app_lib::app
