/*
 * Keeps the playlist engine in a mutex-guarded slot, forwards playlist edits to it, and stores
 * which playlist or smart playlist is the standby source. An edit runs as a callback inside
 * with_engine, so it sees either a built engine or a null pointer, and build() is what turns the
 * second into the first. The standby source lives in two database settings rather than in the
 * engine, so reading it joins both: the stored id and kind come first, then a name look-up proves
 * that the source still exists. The marked copies make the same join for the page.
 */
#include "app/playlists.h"

#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
// Both keys make up one value and are read, written and deleted together. Changing either text
// would leave a stored choice unread.
constexpr std::string_view kStandbyId = "standby.source.id";
constexpr std::string_view kStandbyKind = "standby.source.kind";

}  // namespace

support::Json StandbySource::to_json() const {
  return support::RecordWriter().field("id", id).field("kind", kind).field("name", name).done();
}

// The engine is constructed before the mutex is taken, so other threads wait only for the pointer
// swap. A null database leaves the slot as it was, and while that is empty with_engine hands its
// callback a null pointer.
void Playlists::build(std::shared_ptr<db::VelkoDb> database) {
  if (!database) return;
  auto engine = std::make_unique<library::playlists::PlaylistEngine>(std::move(database));
  std::lock_guard lock(slot_->mutex);
  slot_->value = std::move(engine);
}

std::optional<std::pair<std::string, std::string>> Playlists::standby_raw() const {
  return storage_.with_db([](db::VelkoDb* db) -> std::optional<std::pair<std::string, std::string>> {
    if (!db) return std::nullopt;
    auto id = db->get_setting(kStandbyId);
    auto kind = db->get_setting(kStandbyKind);
    // Half a pair counts as no source: with an id stored but the kind missing or empty, callers
    // get nothing rather than a guess at the kind.
    if (!id || !kind || id->empty() || kind->empty()) return std::nullopt;
    return std::pair{*id, *kind};
  });
}

std::optional<StandbySource> Playlists::get_standby_source() const {
  // standby_raw() has released the database before with_engine locks the playlist slot. Nesting
  // the two the other way round would break the lock order set out in the header.
  auto raw = standby_raw();
  if (!raw) return std::nullopt;
  auto& [id, kind] = *raw;
  std::optional<std::string> name;
  // The name is looked up on each call and is not stored with the pair, so a renamed playlist
  // shows its current name.
  if (kind == "playlist") {
    name = with_engine([&](library::playlists::PlaylistEngine* e) -> std::optional<std::string> {
      if (!e) return std::nullopt;
      auto p = e->get(id);
      return p ? std::optional<std::string>(p->name) : std::nullopt;
    });
  } else if (kind == "smart" && smart_lookup_) {
    name = smart_lookup_(id);
  }
  // No name means the playlist is gone, the kind is neither of the two, or no smart look-up is
  // installed. The stored settings are left alone, so a smart source can resolve again once its
  // look-up is there.
  if (!name) return std::nullopt;
  return StandbySource{id, kind, *name};
}

bool Playlists::set_standby_source(const std::string& id, const std::string& kind) {
  // Starts out false so that a kind other than "playlist" or "smart" is refused without touching
  // the database. The check finishes before with_db is entered, which again keeps the playlist
  // slot from being locked inside the database slot.
  bool known = false;
  if (kind == "playlist")
    known = with_engine([&](library::playlists::PlaylistEngine* e) { return e && e->get(id).has_value(); });
  else if (kind == "smart")
    known = smart_lookup_ && smart_lookup_(id).has_value();
  if (!known) return false;
  return storage_.with_db([&](db::VelkoDb* db) {
    if (!db) return false;
    auto a = db->set_setting(kStandbyId, id);
    // When the id write fails the kind is not written, and b takes over a's error, so the single
    // test below covers both writes.
    auto b = a ? db->set_setting(kStandbyKind, kind) : a;
    if (!b) {
      // The source stays as it was stored before; the page is told it did not take.
      support::log_error(kLog, "[playlist] Failed to store the standby source: {}", b.error());
      return false;
    }
    return true;
  });
}

bool Playlists::clear_standby_source() {
  return storage_.with_db([](db::VelkoDb* db) {
    if (!db) return false;
    auto a = db->delete_setting(kStandbyId);
    // The second delete runs even if the first failed. Removing either half is enough for
    // standby_raw() to answer nothing; if both fail, the first error is the one logged.
    auto b = db->delete_setting(kStandbyKind);
    if (!a || !b) {
      support::log_error(kLog, "[playlist] Failed to clear the standby source: {}", (!a ? a : b).error());
      return false;
    }
    return true;
  });
}

std::optional<library::playlists::Playlist> Playlists::get_marked(const std::string& id) const {
  auto raw = standby_raw();
  auto p = with_engine([&](library::playlists::PlaylistEngine* e) {
    return e ? e->get(id) : std::optional<library::playlists::Playlist>{};
  });
  // The kind is compared as well as the id: a stored pair ("7", "smart") must not mark the
  // ordinary playlist "7". The flag is set on the copy after the slot is released, so the engine's
  // own playlist is unchanged.
  if (p) p->is_standby = raw && raw->second == "playlist" && raw->first == p->id;
  return p;
}

std::vector<library::playlists::PlaylistSummary> Playlists::list_marked() const {
  // Read once for the whole list, so every summary is judged against the same stored pair and the
  // database is asked only once.
  auto raw = standby_raw();
  auto list = with_engine([](library::playlists::PlaylistEngine* e) {
    return e ? e->list_summaries() : std::vector<library::playlists::PlaylistSummary>{};
  });
  for (auto& s : list) s.is_standby = raw && raw->second == "playlist" && raw->first == s.id;
  return list;
}

// ---- edits ------------------------------------------------------------------------

namespace {

using library::playlists::PlaylistEngine;

// An edit stores what it changes: without the engine (no database) it cannot, and says so.
template <class Fn>
std::expected<bool, std::string> edit_or_not_ready(const Playlists& playlists, Fn fn) {
  // Two kinds of refusal stay apart here: an error text when there is no engine, and whatever fn
  // answers, including false, when there is one. fn runs with the slot locked, so it should do no
  // more than the one engine call.
  return playlists.with_engine([&](PlaylistEngine* e) -> std::expected<bool, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    return fn(*e);
  });
}

}  // namespace

std::expected<library::playlists::Playlist, std::string> Playlists::create(std::string name, std::string description,
                                                                           library::playlists::PlaylistScope scope) {
  // Does the null test itself because edit_or_not_ready can only answer a bool, while this returns
  // the new playlist.
  return with_engine([&](PlaylistEngine* e) -> std::expected<library::playlists::Playlist, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    return e->create(std::move(name), std::move(description), scope);
  });
}

std::expected<bool, std::string> Playlists::update_meta(const std::string& id, std::string name,
                                                        std::string description) {
  // Capturing by reference and moving inside the callback is sound because with_engine runs it
  // before returning. The arguments are moved from only when an engine exists.
  return edit_or_not_ready(
      *this, [&](PlaylistEngine& e) { return e.update_meta(id, std::move(name), std::move(description)); });
}

std::expected<bool, std::string> Playlists::set_tracks(const std::string& id,
                                                       std::vector<library::playlists::PlaylistEntry> entries) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.set_entries(id, std::move(entries)); });
}

std::expected<bool, std::string> Playlists::add_tracks(const std::string& id,
                                                       std::vector<library::playlists::PlaylistEntry> entries) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.add_entries(id, std::move(entries)); });
}

std::expected<bool, std::string> Playlists::remove_track(const std::string& id, std::size_t index) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.remove_entry(id, index); });
}

std::expected<bool, std::string> Playlists::reorder_tracks(const std::string& id, std::size_t from, std::size_t to) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.reorder(id, from, to); });
}

std::expected<bool, std::string> Playlists::set_mode(const std::string& id, library::playlists::PlaybackMode mode) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.set_mode(id, mode); });
}

std::expected<bool, std::string> Playlists::set_loop_mode(const std::string& id, library::playlists::LoopMode mode) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.set_loop_mode(id, mode); });
}

std::expected<bool, std::string> Playlists::set_scope(const std::string& id, library::playlists::PlaylistScope scope) {
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.set_scope(id, scope); });
}

std::expected<bool, std::string> Playlists::set_entry_crossfade(
    const std::string& id, std::size_t index, std::optional<library::playlists::CrossfadeEntryConfig> config) {
  // An empty config is forwarded like a filled one; it is not taken as "nothing to do".
  return edit_or_not_ready(*this, [&](PlaylistEngine& e) { return e.set_entry_crossfade(id, index, config); });
}

std::expected<void, std::string> Playlists::set_track_cover_art(const std::string& id, const std::string& path,
                                                                const std::optional<std::string>& cover_art) {
  // Success carries no value here, so this too tests for the engine itself instead of using the
  // bool helper.
  return with_engine([&](PlaylistEngine* e) -> std::expected<void, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    return e->set_track_cover_art(id, path, cover_art);
  });
}

library::playlists::GaplessConfig Playlists::gapless() const {
  // The callback returns by value, so the caller gets a copy that stays valid after the slot is
  // unlocked.
  return with_engine([](PlaylistEngine* e) { return e ? e->gapless() : library::playlists::GaplessConfig{}; });
}

void Playlists::set_gapless(library::playlists::GaplessConfig config) {
  // Nothing is reported when the engine is missing; a caller that must know whether the settings
  // took reads gapless() back.
  with_engine([&](PlaylistEngine* e) {
    if (e) e->set_gapless(config);
  });
}

}  // namespace app_lib::app
