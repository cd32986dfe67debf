// The regular playlist and the records around it: its list item, the deck event, the
// pre-decode settings, the three enumerations, and the mapping to and from the rows
// of the engine database.
//
//   Playlist p = db_to_playlist(row, tracks);      // position 0, no shuffle order
//   Json j = p.to_json();                          // camelCase keys in their fixed order
//   auto mode = support::read_json<PlaybackMode>(Json("shuffle"));
//   std::vector<std::size_t> order = rebuild_shuffle(p.entries, "/music/last.flac");
//
// Thread contract: plain values and pure functions, any thread; rebuild_shuffle draws
// from libsodium's generator, which is safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/playlists.h"
#include "library/playlists/entry.h"
#include "support/deck.h"
#include "support/json_variant.h"

namespace app_lib::library::playlists {

enum class PlaybackMode { Ordered, Shuffle };
enum class LoopMode { None, Playlist, Single };
enum class PlaylistScope { Local, Server };

inline constexpr std::array<std::string_view, 2> kPlaybackModeNames{"ordered", "shuffle"};
inline constexpr std::array<std::string_view, 3> kLoopModeNames{"none", "playlist", "single"};
inline constexpr std::array<std::string_view, 2> kPlaylistScopeNames{"local", "server"};

inline constexpr auto kPlaybackModeText = support::enum_text<PlaybackMode>(kPlaybackModeNames);
inline constexpr auto kLoopModeText = support::enum_text<LoopMode>(kLoopModeNames);
inline constexpr auto kPlaylistScopeText = support::enum_text<PlaylistScope>(kPlaylistScopeNames);

// How far ahead of a track's end the next playlist entry is decoded; overlapMs and
// curve are kept for the page and not acted on here.
struct GaplessConfig {
  std::uint32_t pre_decode_ahead_ms = 5000;
  std::uint32_t overlap_ms = 0;
  std::uint8_t curve = 1;

  static std::expected<GaplessConfig, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const GaplessConfig&) const = default;
};

struct Playlist {
  std::string id;
  std::string name;
  std::string description;
  bool is_standby = false;  // set only on copies answered to the page
  PlaylistScope scope = PlaylistScope::Local;
  PlaybackMode mode = PlaybackMode::Ordered;
  LoopMode loop_mode = LoopMode::None;
  std::vector<PlaylistEntry> entries;
  // An index into entries in ordered mode, a position in shuffle_order in shuffle mode.
  std::size_t current_index = 0;
  std::vector<std::size_t> shuffle_order;
  std::uint64_t created_at = 0;  // milliseconds since the epoch
  std::uint64_t updated_at = 0;

  Json to_json() const;
  // The entry position `p` stands for (ordered: entries[p]; shuffle: entries[shuffle_order[p]]).
  const PlaylistEntry* resolve(std::size_t p) const;
  // The number of positions: shuffle_order's length in shuffle mode, else the entry count.
  std::size_t positions() const;
  // Moves the position on by the loop mode; the new current entry, or nothing.
  std::optional<PlaylistEntry> advance();
  // The entry that would follow the current one, without moving.
  const PlaylistEntry* peek_next() const;
};

struct PlaylistSummary {
  std::string id;
  std::string name;
  std::string description;
  bool is_standby = false;
  PlaylistScope scope = PlaylistScope::Local;
  PlaybackMode mode = PlaybackMode::Ordered;
  LoopMode loop_mode = LoopMode::None;
  std::uint64_t track_count = 0;
  double total_duration_secs = 0.0;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;

  static PlaylistSummary of(const Playlist& p);
  Json to_json() const;
};

struct PlaylistStateEvent {
  support::Deck deck = support::Deck::A;
  std::string playlist_id;
  std::size_t current_index = 0;
  std::optional<PlaylistEntry> current_entry;
  std::optional<PlaylistEntry> next_entry;
  bool is_pre_decoding = false;
  bool pre_decode_ready = false;

  Json to_json() const;
};

db::DbPlaylist playlist_to_db(const Playlist& p);
Playlist db_to_playlist(const db::DbPlaylist& row, const std::vector<db::DbPlaylistTrack>& tracks);
db::DbPlaylistTrack entry_to_db_track(std::string_view playlist_id, const PlaylistEntry& e, std::size_t position);
PlaylistEntry db_track_to_entry(const db::DbPlaylistTrack& row);

// A random permutation of the entry indices (Fisher-Yates over libsodium's generator);
// when the entry at position 0 has the path `avoid`, it moves to position 1, so a new
// pass does not begin with the track that ended the last one.
std::vector<std::size_t> rebuild_shuffle(const std::vector<PlaylistEntry>& entries, std::string_view avoid);

}  // namespace app_lib::library::playlists

namespace app_lib::support {

template <>
struct JsonReader<library::playlists::PlaybackMode> {
  static std::expected<library::playlists::PlaybackMode, std::string> read(const Json& j) {
    return library::playlists::kPlaybackModeText(j);
  }
};
template <>
struct JsonReader<library::playlists::LoopMode> {
  static std::expected<library::playlists::LoopMode, std::string> read(const Json& j) {
    return library::playlists::kLoopModeText(j);
  }
};
template <>
struct JsonReader<library::playlists::PlaylistScope> {
  static std::expected<library::playlists::PlaylistScope, std::string> read(const Json& j) {
    return library::playlists::kPlaylistScopeText(j);
  }
};

}  // namespace app_lib::support
