/*
 * Serves the stored smart playlists and evaluates them into track entries. Calls take a shared
 * copy of the engine from its slot and work on that, and report not ready or return nothing until
 * build has filled it. Evaluation joins the engine's definition with the library, the script
 * reader and the script runner. evaluate_filtered then passes that result, with the recent playout
 * history, through the repeat windows. The standby mark comes from the database settings and is
 * set on each record as it is read.
 */
#include "app/smart_playlists.h"

#include <algorithm>

#include "db/velko_db.h"
#include "library/smart/repeat_windows.h"
#include "support/timestamps.h"

namespace app_lib::app {

using library::smart::Entries;
using library::smart::SmartPlaylist;

namespace {

constexpr const char* kSmartNotReady = "Smart playlist engine not ready";

}  // namespace

void SmartPlaylists::build(std::shared_ptr<db::VelkoDb> database) {
  // Loading is finished before the lock is taken, so callers copying the slot do not wait for the
  // database.
  auto built = library::smart::SmartPlaylistEngine::load(std::move(database));
  std::lock_guard lock(slot_.mutex);
  slot_.value = std::move(built);
}

void SmartPlaylists::set_script_runner(library::smart::ScriptRunner runner) {
  std::lock_guard lock(runner_.mutex);
  runner_.value = std::move(runner);
}

// The shared copy keeps the engine alive for the caller even if build puts another in the slot
// meanwhile.
std::shared_ptr<library::smart::SmartPlaylistEngine> SmartPlaylists::store() {
  return slot_.copy();
}

// The standby source may be of another kind, so an id alone is not enough: the kind must be
// "smart" too. No database, or a missing or empty id, means no smart standby.
std::optional<std::string> SmartPlaylists::standby_smart_id() {
  return storage_.with_db([](db::VelkoDb* db) -> std::optional<std::string> {
    if (!db) return std::nullopt;
    auto id = db->get_setting("standby.source.id");
    auto kind = db->get_setting("standby.source.kind");
    if (!id || id->empty() || !kind || *kind != "smart") return std::nullopt;
    return id;
  });
}

std::vector<library::smart::SmartPlaylistSummary> SmartPlaylists::list() {
  auto standby = standby_smart_id();
  auto s = store();
  if (!s) return {};
  auto out = s->list_summaries();
  // Whatever mark the engine gave is overwritten; with no standby set, each summary gets false.
  for (auto& summary : out) summary.is_standby = standby && summary.id == *standby;
  return out;
}

std::optional<SmartPlaylist> SmartPlaylists::get(const std::string& id) {
  auto standby = standby_smart_id();
  auto s = store();
  if (!s) return std::nullopt;
  auto sp = s->get(id);
  if (sp) sp->is_standby = standby && sp->id == *standby;
  return sp;
}

std::expected<SmartPlaylist, std::string> SmartPlaylists::create(std::string name, std::string description) {
  auto s = store();
  if (!s) return std::unexpected(std::string(kSmartNotReady));
  return s->create(std::move(name), std::move(description));
}

std::expected<bool, std::string> SmartPlaylists::update(const std::string& id,
                                                        const library::smart::SmartPlaylistUpdate& payload) {
  auto s = store();
  if (!s) return std::unexpected(std::string(kSmartNotReady));  // nothing could be stored
  return s->update(id, payload);
}

std::expected<void, std::string> SmartPlaylists::remove(const std::string& id) {
  auto s = store();
  if (!s) return std::unexpected(std::string(kSmartNotReady));  // nothing could be stored
  // Only an error is passed on; the value of a successful removal is dropped.
  auto removed = s->remove(id);
  if (!removed) return std::unexpected(removed.error());
  return {};
}

std::expected<Entries, std::string> SmartPlaylists::evaluate(const std::string& id) {
  auto s = store();
  if (!s) return std::unexpected(std::string(kSmartNotReady));
  auto library = library_.handle();
  if (!library) return std::unexpected(std::string("Library not ready"));
  // A copy, so a runner set during the evaluation takes effect from the next one.
  auto runner = runner_.copy();
  // Script sources are read under the database slot; the run itself holds no engine lock.
  library::smart::ScriptReader read_script = [this](const std::string& script_id) {
    // No database and an unknown script id both read as an absent script.
    return storage_.with_db([&](db::VelkoDb* db) -> std::optional<std::string> {
      if (!db) return std::nullopt;
      auto script = db->script_get(script_id);
      if (!script) return std::nullopt;
      return std::move(script->source);
    });
  };
  // Taken once, so the whole evaluation works with the same instant.
  std::int64_t now_ms = support::unix_millis_now();
  return s->evaluate(id, [&](const SmartPlaylist& definition) {
    return library::smart::do_evaluate(definition, *library, read_script, runner, now_ms);
  });
}

std::expected<Entries, std::string> SmartPlaylists::evaluate_filtered(const std::string& id) {
  auto entries = evaluate(id);
  if (!entries) return entries;
  // The windows of the requested definition, also when its fallback gave the tracks.
  library::smart::PlaybackBehaviour behaviour;
  // If the playlist has gone since it was evaluated, the default behaviour applies.
  if (auto s = store())
    if (auto sp = s->get(id)) behaviour = sp->behaviour;
  // Clamped before the cast: a clock set before 1970 gives 0 rather than a huge unsigned number.
  auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(support::unix_millis_now() / 1000, 0));
  // Minutes to seconds: a lookback of 90 gives 5400. A lookback of 0 skips the history query, and
  // the filter gets an empty history.
  std::uint64_t window = static_cast<std::uint64_t>(library::smart::repeat_lookback_mins(behaviour)) * 60;
  std::vector<library::smart::HistoryRecord> history;
  if (window > 0) {
    // Guards the unsigned subtraction: with now at 1000 and a window of 5400 the start is 0
    // instead of wrapping round.
    auto since = static_cast<std::int64_t>(window >= now ? 0 : now - window);
    auto rows = storage_.with_db(
        [&](db::VelkoDb* db) { return db ? db->playout_log_since_unix(since) : std::vector<db::DbPlayoutEntry>{}; });
    history.reserve(rows.size());
    for (auto& row : rows) {
      library::smart::HistoryRecord h;
      h.path = std::move(row.path);
      // An empty artist is left unset instead of being stored as an empty name.
      if (!row.artist.empty()) h.artist = std::move(row.artist);
      h.played_at = static_cast<std::uint64_t>(std::max<std::int64_t>(row.played_at_unix_secs, 0));
      history.push_back(std::move(h));
    }
  }
  return library::smart::filter_for_repeat_windows(*entries, behaviour, history, now);
}

}  // namespace app_lib::app
