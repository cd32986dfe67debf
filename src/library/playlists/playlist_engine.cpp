/*
 * Keeps the playlists in memory, writes their changes to the database and tracks which playlist
 * each deck plays. Most changes go through edit, which alters the playlist and takes a snapshot
 * under the playlists lock, then stores that snapshot after the lock is released. Decks hold a
 * playlist id rather than a copy, so deck calls look the id up first and then work on the shared
 * playlist; two decks on one playlist therefore share its position. Playlists, decks and gapless
 * settings have a mutex each, and no method holds two of them at once, which rules out a deadlock
 * through lock order.
 */
#include "library/playlists/playlist_engine.h"

#include <algorithm>
#include <fmt/format.h>

#include "db/velko_db.h"
#include "support/log.h"
#include "support/timestamps.h"
#include "support/uuid.h"

namespace app_lib::library::playlists {
namespace {

constexpr support::ModulePath kLog{__FILE__};

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(support::unix_millis_now());
}

// The index in entries becomes the row's sort order, so the whole list is converted even when one
// entry changed.
std::vector<db::DbPlaylistTrack> track_rows(const Playlist& p) {
  std::vector<db::DbPlaylistTrack> rows;
  rows.reserve(p.entries.size());
  for (std::size_t i = 0; i < p.entries.size(); ++i) rows.push_back(entry_to_db_track(p.id, p.entries[i], i));
  return rows;
}

// Returns a copy, so the path survives when the caller then erases or moves entries. It is empty
// when the position resolves to nothing.
std::string current_path(const Playlist& p) {
  const PlaylistEntry* e = p.resolve(p.current_index);
  return e ? e->path : std::string();
}

// After entries came or went: a stale shuffle order would name missing entries or leave
// new ones out, so it is rebuilt in either mode (an ordered playlist keeps one only once
// it has been shuffled), avoiding the track that was current.
void refresh_shuffle(Playlist& p, const std::string& avoid) {
  if (p.mode == PlaybackMode::Shuffle || !p.shuffle_order.empty()) p.shuffle_order = rebuild_shuffle(p.entries, avoid);
}

std::optional<std::string> path_of(const PlaylistEntry* e) {
  return e ? std::optional<std::string>(e->path) : std::nullopt;
}

}  // namespace

std::string playlist_store_error(std::string_view detail) {
  return fmt::format("Failed to save playlist: {}", detail);
}

PlaylistEngine::PlaylistEngine(std::shared_ptr<db::VelkoDb> db) : db_(std::move(db)) {
  // Without a database the engine still works, in memory only; store and the other writers then
  // report success.
  if (!db_ || db_->playlist_count() <= 0) return;
  for (const auto& row : db_->playlist_list_all()) {
    Playlist p = db_to_playlist(row, db_->tracks_for_playlist(row.id));
    // The id is copied out first because p itself is moved into the map in the same call.
    std::string id = p.id;
    playlists_.insert_or_assign(std::move(id), std::move(p));
  }
}

// Takes no lock and works from the snapshot alone, so slow database work does not hold up deck
// calls. Callers must have left the playlists lock before calling it.
std::expected<void, std::string> PlaylistEngine::store(const Snapshot& snap) {
  if (!db_) return {};
  auto row = db_->playlist_insert(snap.row);
  // The tracks are replaced only after the playlist row went in, and only when the snapshot
  // carries them. The result reuses row, so one check below covers both steps.
  if (row && snap.tracks) row = db_->tracks_replace_all(snap.row.id, *snap.tracks);
  if (!row) {
    support::log_error(kLog, "[playlist] Failed to save playlist {}: {}", snap.row.id, row.error());
    return std::unexpected(playlist_store_error(row.error()));
  }
  return {};
}

// Common path of the edits. False means the id is unknown or the change refused; true means
// changed and stored; an error means the store failed, while the change stays in memory.
template <class Change>
Edit PlaylistEngine::edit(const std::string& id, bool with_tracks, Change change) {
  Snapshot snap;
  {
    std::lock_guard lock(playlists_mutex_);
    auto it = playlists_.find(id);
    if (it == playlists_.end()) return false;
    Playlist& p = it->second;
    // A change that returns false must leave the playlist untouched, because nothing is stamped or
    // stored after it.
    if (!change(p)) return false;
    // Stamped before the row is made, so memory and database carry the same time.
    p.updated_at = now_ms();
    snap.row = playlist_to_db(p);
    // Left unset for edits that do not touch entries, which spares rewriting the track rows.
    if (with_tracks) snap.tracks = track_rows(p);
  }
  if (auto stored = store(snap); !stored) return std::unexpected(stored.error());
  return true;
}

std::expected<Playlist, std::string> PlaylistEngine::create(std::string name, std::string description,
                                                            PlaylistScope scope) {
  Playlist p;
  p.id = support::uuid_v4();
  p.name = std::move(name);
  p.description = std::move(description);
  p.scope = scope;
  p.created_at = p.updated_at = now_ms();
  {
    std::lock_guard lock(playlists_mutex_);
    // The map receives a copy, so p can be stored and returned below without the lock.
    playlists_.insert_or_assign(p.id, p);
  }
  // A new playlist has no entries, hence no track rows to write. If the store fails, the playlist
  // remains in memory.
  if (auto stored = store({playlist_to_db(p), std::nullopt}); !stored) return std::unexpected(stored.error());
  return p;
}

std::expected<void, std::string> PlaylistEngine::remove(const std::string& id) {
  {
    std::lock_guard lock(playlists_mutex_);
    playlists_.erase(id);
  }
  {
    // Each deck that held the playlist is cleared in a second locked step. A deck call that comes
    // in between finds the id missing from the map and returns nothing.
    std::lock_guard lock(decks_mutex_);
    for (auto& slot : decks_)
      if (slot == id) slot.reset();
  }
  if (!db_) return {};
  if (auto r = db_->playlist_delete(id); !r) return std::unexpected(playlist_store_error(r.error()));
  return {};
}

Edit PlaylistEngine::update_meta(const std::string& id, std::string name, std::string description) {
  return edit(id, false, [&](Playlist& p) {
    // Moving out of the captured strings is sound because edit calls the change at most once.
    p.name = std::move(name);
    p.description = std::move(description);
    return true;
  });
}

Edit PlaylistEngine::add_entries(const std::string& id, std::vector<PlaylistEntry> entries) {
  return edit(id, true, [&](Playlist& p) {
    std::string avoid = current_path(p);
    for (auto& e : entries) p.entries.push_back(std::move(e));
    refresh_shuffle(p, avoid);
    return true;
  });
}

Edit PlaylistEngine::set_entries(const std::string& id, std::vector<PlaylistEntry> entries) {
  return edit(id, true, [&](Playlist& p) {
    p.entries = std::move(entries);
    // The old position says nothing about the new list, so playback starts over, and there is no
    // earlier track for the shuffle to avoid.
    p.current_index = 0;
    refresh_shuffle(p, {});
    return true;
  });
}

Edit PlaylistEngine::remove_entry(const std::string& id, std::size_t index) {
  return edit(id, true, [&](Playlist& p) {
    // The index counts in entries in both modes, not in the shuffled order.
    if (index >= p.entries.size()) return false;
    // Read before the erase, which may remove this very entry or shift the ones behind it. With
    // current_index 3 in order, removing entry 1 then moves the index to 2.
    std::string avoid = current_path(p);
    p.entries.erase(p.entries.begin() + static_cast<std::ptrdiff_t>(index));
    // In order, the entry that plays keeps its place when one before it goes.
    if (p.mode == PlaybackMode::Ordered && index < p.current_index) --p.current_index;
    // Pulls the position back inside the list: removing the last of five entries while at 4 leaves
    // four, so the index becomes 3. An emptied list goes to 0.
    if (p.current_index != 0 && p.current_index >= p.entries.size())
      p.current_index = p.entries.empty() ? 0 : p.entries.size() - 1;
    refresh_shuffle(p, avoid);
    return true;
  });
}

Edit PlaylistEngine::reorder(const std::string& id, std::size_t from, std::size_t to) {
  return edit(id, true, [&](Playlist& p) {
    const std::size_t n = p.entries.size();
    if (from >= n || to >= n) return false;
    std::string avoid = current_path(p);
    PlaylistEntry moved = std::move(p.entries[from]);
    p.entries.erase(p.entries.begin() + static_cast<std::ptrdiff_t>(from));
    // The target counts in the finished list, after the erase. Moving 0 to 2 in a, b, c, d gives
    // b, c, a, d, and n - 1 inserts at the end.
    p.entries.insert(p.entries.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    // The shuffled order holds indices, which name different entries once the list has moved.
    if (p.mode == PlaybackMode::Shuffle) p.shuffle_order = rebuild_shuffle(p.entries, avoid);
    return true;
  });
}

Edit PlaylistEngine::set_mode(const std::string& id, PlaybackMode mode) {
  return edit(id, false, [&](Playlist& p) {
    p.mode = mode;
    // An order from an earlier shuffle is kept, so switching to ordered mode and back does not
    // reshuffle. Only the playlist row is stored, as the order is not part of it.
    if (mode == PlaybackMode::Shuffle && p.shuffle_order.empty()) p.shuffle_order = rebuild_shuffle(p.entries, {});
    return true;
  });
}

Edit PlaylistEngine::set_loop_mode(const std::string& id, LoopMode mode) {
  return edit(id, false, [&](Playlist& p) {
    p.loop_mode = mode;
    return true;
  });
}

Edit PlaylistEngine::set_scope(const std::string& id, PlaylistScope scope) {
  return edit(id, false, [&](Playlist& p) {
    p.scope = scope;
    return true;
  });
}

Edit PlaylistEngine::set_entry_crossfade(const std::string& id, std::size_t index,
                                         std::optional<CrossfadeEntryConfig> config) {
  return edit(id, true, [&](Playlist& p) {
    if (index >= p.entries.size()) return false;
    // An empty config clears the override.
    p.entries[index].crossfade_override = config;
    return true;
  });
}

// Does not go through edit: updated_at stays as it was, and the database is updated by id and path
// even if the playlist is not in memory. Each entry with the same path gets the new art,
// duplicates included.
std::expected<void, std::string> PlaylistEngine::set_track_cover_art(const std::string& id, const std::string& path,
                                                                     const std::optional<std::string>& cover_art) {
  {
    std::lock_guard lock(playlists_mutex_);
    if (auto it = playlists_.find(id); it != playlists_.end())
      for (auto& e : it->second.entries)
        if (e.path == path) e.cover_art = cover_art;
  }
  if (!db_) return {};
  if (auto r = db_->track_update_cover_art(id, path, cover_art); !r)
    return std::unexpected(playlist_store_error(r.error()));
  return {};
}

std::optional<Playlist> PlaylistEngine::get(const std::string& id) const {
  std::lock_guard lock(playlists_mutex_);
  auto it = playlists_.find(id);
  if (it == playlists_.end()) return std::nullopt;
  // A full copy, which the caller can read without the lock while the engine goes on changing its
  // own.
  return it->second;
}

std::vector<PlaylistSummary> PlaylistEngine::list_summaries() const {
  std::vector<PlaylistSummary> out;
  {
    std::lock_guard lock(playlists_mutex_);
    out.reserve(playlists_.size());
    for (const auto& [id, p] : playlists_) out.push_back(PlaylistSummary::of(p));
  }
  // Oldest first, sorted outside the lock since out is private by now. Equal creation times keep
  // the order the map gave them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.created_at < b.created_at; });
  return out;
}

std::optional<std::string> PlaylistEngine::deck_playlist(support::Deck deck) const {
  std::lock_guard lock(decks_mutex_);
  return decks_[support::deck_index(deck)];
}

// The deck lock is released inside deck_playlist before the playlists lock is taken. The step runs
// under the playlists lock, so it must not call engine methods that take it. Moves made this way
// stay in memory; nothing is stored.
template <class Step>
std::optional<std::string> PlaylistEngine::on_deck(support::Deck deck, Step step) {
  auto id = deck_playlist(deck);
  if (!id) return std::nullopt;
  std::lock_guard lock(playlists_mutex_);
  auto it = playlists_.find(*id);
  if (it == playlists_.end()) return std::nullopt;
  return step(it->second);
}

std::optional<std::string> PlaylistEngine::load_to_deck(support::Deck deck, const std::string& playlist_id,
                                                        std::size_t start_index) {
  std::optional<std::string> path;
  {
    std::lock_guard lock(playlists_mutex_);
    auto it = playlists_.find(playlist_id);
    if (it == playlists_.end()) return std::nullopt;
    Playlist& p = it->second;
    const std::size_t n = p.positions();
    // Clamped to the last position: a start of 10 with four positions gives 3. Zero is handled
    // apart because n - 1 would wrap.
    p.current_index = n == 0 ? 0 : std::min(start_index, n - 1);
    if (p.mode == PlaybackMode::Shuffle && n == 0) p.shuffle_order = rebuild_shuffle(p.entries, {});
    path = path_of(p.resolve(p.current_index));
  }
  // Reached for an empty playlist too, which is then assigned although no path is returned. An
  // unknown id returned earlier and left the deck as it was.
  std::lock_guard lock(decks_mutex_);
  decks_[support::deck_index(deck)] = playlist_id;
  return path;
}

// Nothing is returned both at the end of the list and for a deck without a playlist; the deck
// keeps its assignment either way.
std::optional<std::string> PlaylistEngine::advance_deck(support::Deck deck) {
  return on_deck(deck, [](Playlist& p) -> std::optional<std::string> {
    auto e = p.advance();
    return e ? std::optional<std::string>(e->path) : std::nullopt;
  });
}

std::optional<std::string> PlaylistEngine::prev_deck(support::Deck deck) {
  return on_deck(deck, [](Playlist& p) {
    // At position 0 only the playlist loop wraps, from 0 to 2 with three positions. The other loop
    // modes stay there and return the same path again. Going back does not rebuild the shuffle.
    if (p.current_index > 0)
      --p.current_index;
    else if (p.loop_mode == LoopMode::Playlist && p.positions() > 0)
      p.current_index = p.positions() - 1;
    return path_of(p.resolve(p.current_index));
  });
}

std::optional<std::string> PlaylistEngine::seek_deck_to(support::Deck deck, std::size_t index) {
  return on_deck(deck, [index](Playlist& p) -> std::optional<std::string> {
    const std::size_t n = p.positions();
    // Must come before the clamp, where n - 1 would wrap for an empty list. The index is a
    // position, so in shuffle mode it counts along the shuffled order.
    if (n == 0) return std::nullopt;
    p.current_index = std::min(index, n - 1);
    return path_of(p.resolve(p.current_index));
  });
}

// Only the link is cleared; the playlist keeps its position.
void PlaylistEngine::unload_deck(support::Deck deck) {
  std::lock_guard lock(decks_mutex_);
  decks_[support::deck_index(deck)].reset();
}

std::optional<PlaylistEntry> PlaylistEngine::peek_next_for_deck(support::Deck deck) const {
  auto id = deck_playlist(deck);
  if (!id) return std::nullopt;
  std::lock_guard lock(playlists_mutex_);
  auto it = playlists_.find(*id);
  if (it == playlists_.end()) return std::nullopt;
  const PlaylistEntry* e = it->second.peek_next();
  // The entry is copied while the lock is held, since the pointer could dangle after an edit.
  return e ? std::optional<PlaylistEntry>(*e) : std::nullopt;
}

std::optional<PlaylistStateEvent> PlaylistEngine::deck_state_event(support::Deck deck, bool is_pre_decoding,
                                                                   bool pre_decode_ready) const {
  auto id = deck_playlist(deck);
  if (!id) return std::nullopt;
  std::lock_guard lock(playlists_mutex_);
  auto it = playlists_.find(*id);
  if (it == playlists_.end()) return std::nullopt;
  // The index, current entry and next entry are read under one lock, so they describe the same
  // moment. The two pre-decode flags are passed through from the caller.
  const Playlist& p = it->second;
  PlaylistStateEvent ev;
  ev.deck = deck;
  ev.playlist_id = p.id;
  ev.current_index = p.current_index;
  if (const PlaylistEntry* e = p.resolve(p.current_index)) ev.current_entry = *e;
  if (const PlaylistEntry* e = p.peek_next()) ev.next_entry = *e;
  ev.is_pre_decoding = is_pre_decoding;
  ev.pre_decode_ready = pre_decode_ready;
  return ev;
}

GaplessConfig PlaylistEngine::gapless() const {
  std::lock_guard lock(gapless_mutex_);
  return gapless_;
}

void PlaylistEngine::set_gapless(GaplessConfig config) {
  std::lock_guard lock(gapless_mutex_);
  gapless_ = config;
}

}  // namespace app_lib::library::playlists
