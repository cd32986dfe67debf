// The one track record shared by decks, the play queue, playlists, scripts,
// the scheduler and the page, and the per-entry segue override.
//
//   auto e = PlaylistEntry::read_json(json);   // "missing field `softScore`"
//   Json j = e->to_json();                     // all fifteen keys, absent ones as null
//
// Thread contract: plain values, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "support/json_value.h"

namespace app_lib::library::playlists {

using support::Json;

struct CrossfadeEntryConfig {
  std::uint32_t overlap_ms = 0;
  std::uint8_t curve = 1;  // 0 linear, any other value equal-power

  static std::expected<CrossfadeEntryConfig, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const CrossfadeEntryConfig&) const = default;
};

struct PlaylistEntry {
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  double duration_secs = 0.0;
  std::optional<float> bpm;
  std::optional<float> cue_in_secs;
  std::optional<float> cue_out_secs;
  std::optional<CrossfadeEntryConfig> crossfade_override;
  std::optional<std::string> cover_art;
  std::optional<std::string> musical_key;
  std::optional<std::int64_t> energy;
  std::optional<double> loudness_lufs;
  double soft_score = 0.0;
  std::optional<std::uint64_t> slot_index;

  static std::expected<PlaylistEntry, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const PlaylistEntry&) const = default;
};

}  // namespace app_lib::library::playlists
