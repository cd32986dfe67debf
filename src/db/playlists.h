// Row records of regular playlists and their entries. The playlist engine
// converts them to its own records; they have no JSON form.
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app_lib::db {

struct DbPlaylist {
  std::string id;
  std::string name;
  std::string description;
  std::string scope;            // "local" or "server"
  std::string mode;             // "ordered" or "shuffle"
  std::string loop_mode;        // "none", "playlist" or "single"
  std::int64_t created_at = 0;  // milliseconds since the epoch
  std::int64_t updated_at = 0;

  bool operator==(const DbPlaylist&) const = default;
};

struct DbPlaylistTrack {
  std::int64_t rowid = 0;  // filled when read, never written
  std::string playlist_id;
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  double duration_secs = 0.0;
  std::optional<float> bpm;
  std::optional<float> cue_in_secs;
  std::optional<float> cue_out_secs;
  std::optional<std::string> crossfade_json;
  std::int64_t sort_order = 0;
  std::optional<std::string> cover_art;

  bool operator==(const DbPlaylistTrack&) const = default;
};

}  // namespace app_lib::db
