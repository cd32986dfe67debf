// Every regular playlist of the station in memory, each edit mirrored to the engine
// database; the two deck attachments and the pre-decode settings.
//
//   PlaylistEngine engine(db);                               // loads every stored playlist
//   auto p = engine.create("Morning", "", PlaylistScope::Local);
//   engine.add_entries(p->id, {a, b, c});                    // expected<bool>: false = unknown id
//   auto path = engine.load_to_deck(support::Deck::A, p->id, 0);   // deck A at entry 0: a.path
//   auto next = engine.advance_deck(support::Deck::A);             // b.path
//
// Edits answer false (or nothing) for an unknown id or an index out of range, and
// change nothing then. A storage failure is answered as the error "Failed to save
// playlist: {}": the change stays in memory and the next successful write of the same
// playlist stores it whole (row and every track).
//
// Thread contract: any non-real-time thread. Three mutexes (playlists, deck slots,
// gapless settings), never held together; the database is called after the playlists
// lock is released. Callers serialise whole operations (the engine's slot lock), so two
// edits of one playlist reach the database in the order they were made.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/playlists/playlist.h"
#include "support/deck.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::library::playlists {

using Edit = std::expected<bool, std::string>;

class PlaylistEngine {
 public:
  // `db` may be null (tests of the memory side); nothing is then stored.
  explicit PlaylistEngine(std::shared_ptr<db::VelkoDb> db);

  std::expected<Playlist, std::string> create(std::string name, std::string description, PlaylistScope scope);
  std::expected<void, std::string> remove(const std::string& id);
  Edit update_meta(const std::string& id, std::string name, std::string description);
  Edit add_entries(const std::string& id, std::vector<PlaylistEntry> entries);
  Edit set_entries(const std::string& id, std::vector<PlaylistEntry> entries);
  Edit remove_entry(const std::string& id, std::size_t index);
  Edit reorder(const std::string& id, std::size_t from, std::size_t to);
  Edit set_mode(const std::string& id, PlaybackMode mode);
  Edit set_loop_mode(const std::string& id, LoopMode mode);
  Edit set_scope(const std::string& id, PlaylistScope scope);
  Edit set_entry_crossfade(const std::string& id, std::size_t index, std::optional<CrossfadeEntryConfig> config);
  std::expected<void, std::string> set_track_cover_art(const std::string& id, const std::string& path,
                                                       const std::optional<std::string>& cover_art);
  std::optional<Playlist> get(const std::string& id) const;
  // Oldest first.
  std::vector<PlaylistSummary> list_summaries() const;

  // ---- decks ----
  std::optional<std::string> load_to_deck(support::Deck deck, const std::string& playlist_id, std::size_t start_index);
  std::optional<std::string> advance_deck(support::Deck deck);
  std::optional<std::string> prev_deck(support::Deck deck);
  std::optional<std::string> seek_deck_to(support::Deck deck, std::size_t index);
  void unload_deck(support::Deck deck);
  std::optional<PlaylistEntry> peek_next_for_deck(support::Deck deck) const;
  std::optional<PlaylistStateEvent> deck_state_event(support::Deck deck, bool is_pre_decoding,
                                                     bool pre_decode_ready) const;
  // The playlist attached to the deck, when it still exists.
  std::optional<std::string> deck_playlist(support::Deck deck) const;

  GaplessConfig gapless() const;
  void set_gapless(GaplessConfig config);

 private:
  struct Snapshot {
    db::DbPlaylist row;
    std::optional<std::vector<db::DbPlaylistTrack>> tracks;  // present for entry edits
  };
  // Runs `change(playlist)` under the playlists lock; when it answers true the playlist's
  // updatedAt moves on and its row (and tracks, when `with_tracks`) is stored afterwards.
  template <class Change>
  Edit edit(const std::string& id, bool with_tracks, Change change);
  std::expected<void, std::string> store(const Snapshot& snap);
  // Runs `step(playlist)` on the deck's attached playlist; nothing for an empty slot.
  template <class Step>
  std::optional<std::string> on_deck(support::Deck deck, Step step);

  std::shared_ptr<db::VelkoDb> db_;
  mutable std::mutex playlists_mutex_;
  std::map<std::string, Playlist> playlists_;
  mutable std::mutex decks_mutex_;
  std::array<std::optional<std::string>, 2> decks_;
  mutable std::mutex gapless_mutex_;
  GaplessConfig gapless_;
};

// The text a storage failure of a playlist edit is answered with.
std::string playlist_store_error(std::string_view detail);

}  // namespace app_lib::library::playlists
