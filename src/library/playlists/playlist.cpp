/*
 * Holds the playback position logic of a playlist and converts playlists to JSON and to database
 * rows. A position is turned into an entry by resolve, and advance and peek_next build on it, so
 * ordered and shuffled playback share the same stepping rules. The conversions to rows carry the
 * playlist and its tracks but not the position or shuffle order, which start afresh after a load.
 * The code takes no locks, so a playlist shared between threads needs a lock held by the caller.
 */
#include "library/playlists/playlist.h"

#include <numeric>
#include <utility>

#include <sodium.h>

#include "support/json_record.h"
#include "support/json_text.h"

namespace app_lib::library::playlists {
namespace {

// Reading and writing share this list, so a renamed key changes both directions at once.
constexpr auto kGaplessFields = [](auto& g, auto& f) {
  f.required("preDecodeAheadMs", g.pre_decode_ahead_ms);
  f.required("overlapMs", g.overlap_ms);
  f.required("curve", g.curve);
};

// The stored order of an enumeration's text, exact and case-sensitive; anything else is the first.
template <class E, std::size_t N>
E from_column(const std::string& text, const std::array<std::string_view, N>& names, E fallback) {
  // The place in the names array becomes the enumerator's value, so both must be declared in the
  // same order: "shuffle" is found at 1 and gives PlaybackMode::Shuffle.
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<E>(i);
  return fallback;
}

template <class E, std::size_t N>
std::string to_column(E value, const std::array<std::string_view, N>& names) {
  // Indexes without a range check, so the value must be one of the declared enumerators.
  return std::string(names[static_cast<std::size_t>(value)]);
}

}  // namespace

std::expected<GaplessConfig, std::string> GaplessConfig::read_json(const Json& j) {
  return support::read_record<GaplessConfig>(j, "struct GaplessConfig", kGaplessFields);
}

Json GaplessConfig::to_json() const {
  return support::write_record(*this, kGaplessFields);
}

// The pointer refers into entries and holds only until that vector changes. In shuffle mode with
// shuffle_order {2, 0, 1}, position 0 gives entries[2].
const PlaylistEntry* Playlist::resolve(std::size_t p) const {
  if (mode == PlaybackMode::Ordered) return p < entries.size() ? &entries[p] : nullptr;
  // Two bounds are checked: the position against the order, then the index found there against the
  // entries, since an order may be older than the entry list.
  if (p >= shuffle_order.size() || shuffle_order[p] >= entries.size()) return nullptr;
  return &entries[shuffle_order[p]];
}

std::size_t Playlist::positions() const {
  return mode == PlaybackMode::Shuffle ? shuffle_order.size() : entries.size();
}

std::optional<PlaylistEntry> Playlist::advance() {
  auto answer = [this]() -> std::optional<PlaylistEntry> {
    const PlaylistEntry* e = resolve(current_index);
    return e ? std::optional<PlaylistEntry>(*e) : std::nullopt;
  };
  const std::size_t size = positions();
  switch (loop_mode) {
    case LoopMode::None:
      // Written as an addition so that an empty list, where size - 1 would wrap, also ends here.
      // At the last of three positions 2 + 1 >= 3, so the index stays at 2 and nothing is
      // returned.
      if (current_index + 1 >= size) return std::nullopt;
      ++current_index;
      return answer();
    case LoopMode::Playlist: {
      if (size == 0) return std::nullopt;
      const PlaylistEntry* ending = resolve(current_index);
      // The path is taken before the index moves, because afterwards resolve would give the new
      // entry. It is what the next shuffled pass should not begin with.
      std::string ended = ending ? ending->path : std::string();
      current_index = (current_index + 1) % size;
      if (mode == PlaybackMode::Shuffle && current_index == 0) shuffle_order = rebuild_shuffle(entries, ended);
      return answer();
    }
    // Repeats the current entry without moving; the result is empty only when the position
    // resolves to nothing.
    case LoopMode::Single:
      return answer();
  }
  return std::nullopt;
}

const PlaylistEntry* Playlist::peek_next() const {
  switch (loop_mode) {
    case LoopMode::None:
      // No end check is needed here, since resolve gives null for a position past the last.
      return resolve(current_index + 1);
    case LoopMode::Playlist: {
      std::size_t size = positions();
      // The size is tested first because a remainder by zero is undefined. With three positions,
      // index 2 wraps to (2 + 1) % 3 = 0.
      return size == 0 ? nullptr : resolve((current_index + 1) % size);
    }
    case LoopMode::Single:
      return resolve(current_index);
  }
  return nullptr;
}

Json Playlist::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("name", name)
      .field("description", description)
      .field("isStandby", is_standby)
      .field_with("scope", scope, kPlaylistScopeText)
      .field_with("mode", mode, kPlaybackModeText)
      .field_with("loopMode", loop_mode, kLoopModeText)
      .field("entries", entries)
      .field("currentIndex", static_cast<std::uint64_t>(current_index))
      .field("shuffleOrder", shuffle_order)
      .field("createdAt", created_at)
      .field("updatedAt", updated_at)
      .done();
}

PlaylistSummary PlaylistSummary::of(const Playlist& p) {
  PlaylistSummary s;
  s.id = p.id;
  s.name = p.name;
  s.description = p.description;
  s.is_standby = p.is_standby;
  s.scope = p.scope;
  s.mode = p.mode;
  s.loop_mode = p.loop_mode;
  s.track_count = p.entries.size();
  // Adds onto the zero default, so an empty playlist totals 0; entries of 180.5 and 200 seconds
  // give 380.5.
  for (const auto& e : p.entries) s.total_duration_secs += e.duration_secs;
  s.created_at = p.created_at;
  s.updated_at = p.updated_at;
  return s;
}

Json PlaylistSummary::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("name", name)
      .field("description", description)
      .field("isStandby", is_standby)
      .field_with("scope", scope, kPlaylistScopeText)
      .field_with("mode", mode, kPlaybackModeText)
      .field_with("loopMode", loop_mode, kLoopModeText)
      .field("trackCount", track_count)
      .field("totalDurationSecs", total_duration_secs)
      .field("createdAt", created_at)
      .field("updatedAt", updated_at)
      .done();
}

Json PlaylistStateEvent::to_json() const {
  return support::RecordWriter()
      .field("deck", support::deck_name(deck))
      .field("playlistId", playlist_id)
      .field("currentIndex", static_cast<std::uint64_t>(current_index))
      .field("currentEntry", current_entry)
      .field("nextEntry", next_entry)
      .field("isPreDecoding", is_pre_decoding)
      .field("preDecodeReady", pre_decode_ready)
      .done();
}

// Fills the playlist's own row only. Its tracks are converted one by one through
// entry_to_db_track, and is_standby is not stored.
db::DbPlaylist playlist_to_db(const Playlist& p) {
  db::DbPlaylist row;
  row.id = p.id;
  row.name = p.name;
  row.description = p.description;
  row.scope = to_column(p.scope, kPlaylistScopeNames);
  row.mode = to_column(p.mode, kPlaybackModeNames);
  row.loop_mode = to_column(p.loop_mode, kLoopModeNames);
  row.created_at = static_cast<std::int64_t>(p.created_at);
  row.updated_at = static_cast<std::int64_t>(p.updated_at);
  return row;
}

Playlist db_to_playlist(const db::DbPlaylist& row, const std::vector<db::DbPlaylistTrack>& tracks) {
  Playlist p;
  p.id = row.id;
  p.name = row.name;
  p.description = row.description;
  p.scope = from_column(row.scope, kPlaylistScopeNames, PlaylistScope::Local);
  p.mode = from_column(row.mode, kPlaybackModeNames, PlaybackMode::Ordered);
  p.loop_mode = from_column(row.loop_mode, kLoopModeNames, LoopMode::None);
  p.entries.reserve(tracks.size());
  // Entries take the order of the given rows; sort_order is not consulted, so the caller must pass
  // them already in playing order.
  for (const auto& t : tracks) p.entries.push_back(db_track_to_entry(t));
  // Stored times are never negative; a damaged row reads as the epoch.
  p.created_at = row.created_at > 0 ? static_cast<std::uint64_t>(row.created_at) : 0;
  p.updated_at = row.updated_at > 0 ? static_cast<std::uint64_t>(row.updated_at) : 0;
  return p;
}

// Musical key, energy, loudness, soft score and slot index are not put in the row, so an entry
// read back has their defaults.
db::DbPlaylistTrack entry_to_db_track(std::string_view playlist_id, const PlaylistEntry& e, std::size_t position) {
  db::DbPlaylistTrack t;
  t.playlist_id = std::string(playlist_id);
  t.path = e.path;
  t.title = e.title;
  t.artist = e.artist;
  t.album = e.album;
  t.duration_secs = e.duration_secs;
  t.bpm = e.bpm;
  t.cue_in_secs = e.cue_in_secs;
  t.cue_out_secs = e.cue_out_secs;
  // The override is kept as JSON text in one column, left unset when the entry has none.
  if (e.crossfade_override) t.crossfade_json = support::dump_json_text(e.crossfade_override->to_json());
  t.sort_order = static_cast<std::int64_t>(position);
  t.cover_art = e.cover_art;
  return t;
}

PlaylistEntry db_track_to_entry(const db::DbPlaylistTrack& row) {
  PlaylistEntry e;
  e.path = row.path;
  e.title = row.title;
  e.artist = row.artist;
  e.album = row.album;
  e.duration_secs = row.duration_secs;
  e.bpm = row.bpm;
  e.cue_in_secs = row.cue_in_secs;
  e.cue_out_secs = row.cue_out_secs;
  if (row.crossfade_json) {
    // An override that does not read is dropped: the entry still plays.
    if (auto j = support::parse_json_text(*row.crossfade_json))
      if (auto c = CrossfadeEntryConfig::read_json(*j)) e.crossfade_override = *c;
  }
  e.cover_art = row.cover_art;
  return e;
}

std::vector<std::size_t> rebuild_shuffle(const std::vector<PlaylistEntry>& entries, std::string_view avoid) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Guards the loop below: for an empty list size() - 1 would wrap around to a huge index.
  if (order.size() > 1) {
    // randombytes_* initialise themselves; sodium_init is idempotent and thread-safe.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    for (std::size_t i = order.size() - 1; i >= 1; --i) {
      // The bound is exclusive, so j falls in 0 to i. Including i lets an element stay where it
      // is, which an even choice among all permutations needs.
      auto j = static_cast<std::size_t>(randombytes_uniform(static_cast<std::uint32_t>(i + 1)));
      std::swap(order[i], order[j]);
    }
  }
  for (std::size_t p = 0; p < order.size(); ++p) {
    if (entries[order[p]].path != avoid) continue;
    // A single entry has no neighbour to swap with and stays first. With avoid naming entry 2, the
    // order {2, 0, 1} becomes {0, 2, 1}.
    if (p == 0 && order.size() != 1) std::swap(order[0], order[1]);
    break;
  }
  return order;
}

}  // namespace app_lib::library::playlists
