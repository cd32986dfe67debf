/*
 * Keeps smart playlists in a map and mirrors changes to the database when there is one. Each
 * change takes write_mutex_, writes the row, and only then takes mutex_ to change the map. Reads
 * copy out of the map under mutex_ alone, so they do not wait for a database write. evaluate works
 * on such copies and leaves the actual selection of tracks to the caller's function.
 */
#include "library/smart/store.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/velko_db.h"
#include "support/timestamps.h"
#include "support/uuid.h"

namespace app_lib::library::smart {
namespace {

// Milliseconds since the Unix epoch. A clock set before 1970 gives 0, as the cast would turn a
// negative value into a huge one.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(support::unix_millis_now(), 0));
}

}  // namespace

std::shared_ptr<SmartPlaylistEngine> SmartPlaylistEngine::load(std::shared_ptr<db::VelkoDb> db) {
  auto engine = std::make_shared<SmartPlaylistEngine>(std::move(db));
  // Without a database the engine starts empty and works in memory. No lock is needed yet, because
  // no other thread has the engine.
  if (engine->db_)
    for (const auto& row : engine->db_->smart_list()) {
      SmartPlaylist sp = db_to_sp(row);
      // The id is copied first because sp is moved from in the same call that needs the key.
      std::string id = sp.id;
      engine->store_.insert_or_assign(std::move(id), std::move(sp));
    }
  return engine;
}

std::vector<SmartPlaylistSummary> SmartPlaylistEngine::list_summaries() {
  std::vector<SmartPlaylistSummary> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, sp] : store_) out.push_back(SmartPlaylistSummary::of(sp));
  }
  // Sorting works on the copies, outside the lock. Playlists created in the same millisecond stay
  // in id order, the order of the map.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.created_at < b.created_at; });
  return out;
}

std::optional<SmartPlaylist> SmartPlaylistEngine::get(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = store_.find(id);
  if (it == store_.end()) return std::nullopt;
  return it->second;
}

std::expected<SmartPlaylist, std::string> SmartPlaylistEngine::create(std::string name, std::string description) {
  SmartPlaylist sp;
  sp.id = support::uuid_v4();
  sp.name = std::move(name);
  sp.description = std::move(description);
  sp.rule_groups = {RuleGroup{}};
  sp.created_at = sp.updated_at = now_ms();

  std::lock_guard write(write_mutex_);
  if (db_)
    if (auto stored = db_->smart_insert(sp_to_db(sp)); !stored)
      return std::unexpected(fmt::format("Failed to save smart playlist: {}", stored.error()));
  std::lock_guard lock(mutex_);
  store_.insert_or_assign(sp.id, sp);
  return sp;
}

std::expected<bool, std::string> SmartPlaylistEngine::update(const std::string& id,
                                                             const SmartPlaylistUpdate& payload) {
  // Held from the copy to the final store. Otherwise two updates could start from the same copy,
  // or a remove could come in between and the last line would bring the playlist back.
  std::lock_guard write(write_mutex_);
  SmartPlaylist sp;
  {
    std::lock_guard lock(mutex_);
    auto it = store_.find(id);
    if (it == store_.end()) return false;
    // Starting from the stored copy carries over the id and created_at, which the payload lacks.
    sp = it->second;
  }
  sp.name = payload.name;
  sp.description = payload.description;
  sp.rule_mode = payload.rule_mode;
  sp.rule_groups = payload.rule_groups;
  sp.script_id = payload.script_id;  // absent clears
  sp.behaviour = payload.behaviour;
  sp.fallback_id = payload.fallback_id;
  sp.updated_at = now_ms();
  if (db_) {
    auto stored = db_->smart_update(sp_to_db(sp));
    if (!stored) return std::unexpected(fmt::format("Failed to save smart playlist: {}", stored.error()));
  }
  std::lock_guard lock(mutex_);
  store_.insert_or_assign(id, std::move(sp));
  return true;
}

std::expected<bool, std::string> SmartPlaylistEngine::remove(const std::string& id) {
  std::lock_guard write(write_mutex_);
  // Reports on the database row alone, so without a database the result is false even when the map
  // entry is erased.
  bool deleted = false;
  if (db_) {
    auto changed = db_->smart_delete(id);
    if (!changed) return std::unexpected(fmt::format("Failed to delete smart playlist: {}", changed.error()));
    deleted = *changed;
  }
  std::lock_guard lock(mutex_);
  store_.erase(id);
  return deleted;
}

std::expected<Entries, std::string> SmartPlaylistEngine::evaluate(const std::string& id,
                                                                  const Evaluator& evaluate_one) {
  // A copy, so the evaluator may take long or call back into this engine; mutex_ is not recursive
  // and would deadlock if it were still held.
  auto definition = get(id);
  if (!definition) return std::unexpected(fmt::format("Smart playlist '{}' not found", id));
  auto entries = evaluate_one(*definition);
  // An error is returned as it is and does not lead to the fallback; only a successful but empty
  // result does.
  if (!entries || !entries->empty() || !definition->fallback_id) return entries;
  auto fallback = get(*definition->fallback_id);
  if (!fallback) return Entries{};
  return evaluate_one(*fallback);
}

}  // namespace app_lib::library::smart
