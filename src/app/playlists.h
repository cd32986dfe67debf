// The playlist subsystem: the slot of the playlist engine (empty until the start-up
// wiring builds it over the engine database, and for good without a database), the
// edits of its playlists and its gapless settings, and the standby source, the playlist
// the page falls back to when the queue runs dry. The moves of a deck's playlist, and a
// delete (which may detach one), are deck_feed.h's: they touch the deck too.
//
//   Playlists playlists(storage);
//   playlists.build(db);                                   // start-up wiring
//   auto p = playlists.create("Morning", "", PlaylistScope::Local);   // "Playlist engine not ready" before
//   auto r = playlists.with_engine([&](PlaylistEngine* e) { return e ? e->get(id) : std::nullopt; });
//   playlists.set_standby_source(id, "playlist");
//
// The smart-playlist engine is not part of this subsystem; standby sources of kind
// "smart" are checked through `smart_lookup`, a seam answering the smart playlist's
// name (or nothing while that engine is not built), installed by the engine.
//
// Thread contract: any non-real-time thread. `with_engine` holds the slot's mutex for
// the whole call; the slot comes before a deck's pending lock, the queue list and the
// database slot (the reporter takes them inside it), and is never taken inside them.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine_storage.h"
#include "audio/guarded.h"
#include "library/playlists/playlist_engine.h"
#include "support/json_value.h"

namespace app_lib::app {

using PlaylistSlot = audio::Guarded<std::unique_ptr<library::playlists::PlaylistEngine>>;

inline constexpr std::string_view kPlaylistEngineNotReady = "Playlist engine not ready";

struct StandbySource {
  std::string id;
  std::string kind;  // "playlist" or "smart"
  std::string name;

  support::Json to_json() const;
};

class Playlists {
 public:
  explicit Playlists(const EngineStorage& storage) : storage_(storage) {}

  void build(std::shared_ptr<db::VelkoDb> database);

  template <class Fn>
  decltype(auto) with_engine(Fn&& fn) const {
    std::lock_guard lock(slot_->mutex);
    return fn(slot_->value.get());
  }
  std::shared_ptr<PlaylistSlot> slot() const { return slot_; }

  // The stored pair (id, kind), when both are present and non-empty.
  std::optional<std::pair<std::string, std::string>> standby_raw() const;
  std::optional<StandbySource> get_standby_source() const;
  bool set_standby_source(const std::string& id, const std::string& kind);
  bool clear_standby_source();
  // The copies answered to the page, with isStandby set; nothing (an empty list) before
  // start-up.
  std::optional<library::playlists::Playlist> get_marked(const std::string& id) const;
  std::vector<library::playlists::PlaylistSummary> list_marked() const;

  // ---- edits: each stores what it changes, so before the start-up wiring (or without
  // a database) it answers "Playlist engine not ready"; a storage failure answers
  // "Failed to save playlist: {}" (the change stays in memory). False for an unknown id
  // or an index out of range.
  std::expected<library::playlists::Playlist, std::string> create(std::string name, std::string description,
                                                                  library::playlists::PlaylistScope scope);
  std::expected<bool, std::string> update_meta(const std::string& id, std::string name, std::string description);
  std::expected<bool, std::string> set_tracks(const std::string& id,
                                              std::vector<library::playlists::PlaylistEntry> entries);
  std::expected<bool, std::string> add_tracks(const std::string& id,
                                              std::vector<library::playlists::PlaylistEntry> entries);
  std::expected<bool, std::string> remove_track(const std::string& id, std::size_t index);
  std::expected<bool, std::string> reorder_tracks(const std::string& id, std::size_t from, std::size_t to);
  std::expected<bool, std::string> set_mode(const std::string& id, library::playlists::PlaybackMode mode);
  std::expected<bool, std::string> set_loop_mode(const std::string& id, library::playlists::LoopMode mode);
  std::expected<bool, std::string> set_scope(const std::string& id, library::playlists::PlaylistScope scope);
  std::expected<bool, std::string> set_entry_crossfade(const std::string& id, std::size_t index,
                                                       std::optional<library::playlists::CrossfadeEntryConfig> config);
  std::expected<void, std::string> set_track_cover_art(const std::string& id, const std::string& path,
                                                       const std::optional<std::string>& cover_art);

  // The pre-decode settings: the defaults before start-up, where a change is dropped.
  library::playlists::GaplessConfig gapless() const;
  void set_gapless(library::playlists::GaplessConfig config);

  // The smart-playlist engine's name look-up (the seam above).
  void set_smart_lookup(std::function<std::optional<std::string>(const std::string&)> lookup) {
    smart_lookup_ = std::move(lookup);
  }

 private:
  const EngineStorage& storage_;
  std::shared_ptr<PlaylistSlot> slot_ = std::make_shared<PlaylistSlot>();
  std::function<std::optional<std::string>(const std::string&)> smart_lookup_;
};

}  // namespace app_lib::app
