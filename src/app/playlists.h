// The playlist subsystem: the slot of the playlist engine (empty until the start-up
// wiring builds it over the engine database, and for good without a database) and the
// standby source, the playlist the page falls back to when the queue runs dry.
//
//   Playlists playlists(storage);
//   playlists.build(db);                                   // start-up wiring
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

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
  // The copies answered to the page, with isStandby set.
  std::optional<library::playlists::Playlist> get_marked(const std::string& id) const;
  std::vector<library::playlists::PlaylistSummary> list_marked() const;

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
