// The smart playlist definitions in memory, written through to the engine database's
// `smart_playlists` table, and their evaluation with the one-step fallback.
//
//   auto store = SmartPlaylistEngine::load(db);          // every stored row
//   auto sp = store->create("Drive time", "");           // expected<SmartPlaylist, string>
//   store->update(sp->id, payload);                      // false for an unknown id
//   auto entries = store->evaluate(sp->id, evaluator);   // evaluator: definition -> entries
//
// A write that the database refuses is the operation's error ("Failed to save smart
// playlist: …", "Failed to delete smart playlist: …") and leaves memory as it was, so
// what is shown is what a restart finds.
//
// Thread contract: any non-real-time thread. The map sits behind one mutex, held only
// to look up, copy or change it; writes are serialised by a second mutex held across
// the database write and the map change (never while evaluating). The evaluator runs
// with neither held.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/playlists/entry.h"
#include "library/smart/records.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::library::smart {

using Entries = std::vector<playlists::PlaylistEntry>;
// One definition without its fallback: the rules against the library, or its script.
using Evaluator = std::function<std::expected<Entries, std::string>(const SmartPlaylist&)>;

class SmartPlaylistEngine {
 public:
  // Every stored row; a later row with the same id replaces an earlier one.
  static std::shared_ptr<SmartPlaylistEngine> load(std::shared_ptr<db::VelkoDb> db);

  explicit SmartPlaylistEngine(std::shared_ptr<db::VelkoDb> db) : db_(std::move(db)) {}

  // Ascending by creation time (stable).
  std::vector<SmartPlaylistSummary> list_summaries();
  std::optional<SmartPlaylist> get(const std::string& id);
  // One group (logic "and", no conditions, count 1), no script, no fallback, the
  // default behaviour, created and updated now.
  std::expected<SmartPlaylist, std::string> create(std::string name, std::string description);
  // Replaces the seven editable fields; false for an unknown id.
  std::expected<bool, std::string> update(const std::string& id, const SmartPlaylistUpdate& payload);
  // True when a row was deleted; an unknown id is no error.
  std::expected<bool, std::string> remove(const std::string& id);

  // "Smart playlist '{}' not found"; an empty result falls back once to fallbackId
  // (its own fallback is never followed; an unknown fallback gives the empty list).
  std::expected<Entries, std::string> evaluate(const std::string& id, const Evaluator& evaluate_one);

 private:
  std::shared_ptr<db::VelkoDb> db_;
  std::mutex write_mutex_;  // before mutex_
  std::mutex mutex_;
  std::map<std::string, SmartPlaylist> store_;
};

}  // namespace app_lib::library::smart
