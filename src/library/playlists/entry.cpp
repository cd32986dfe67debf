#include "library/playlists/entry.h"

#include <cmath>

#include <fmt/format.h>

namespace app_lib::library::playlists {
namespace {

std::string missing(std::string_view key) { return fmt::format("missing field `{}`", key); }

// Reads `key` into `out` when present and not null; a required key must be present.
template <class T>
std::optional<std::string> take(const Json& j, std::string_view key, T& out, bool required) {
  auto it = j.find(key);
  if (it == j.end()) return required ? std::optional(missing(key)) : std::nullopt;
  auto v = support::read_json<T>(*it);
  if (!v) return v.error();
  out = std::move(*v);
  return std::nullopt;
}

Json float_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

Json f32_or_null(std::optional<float> v) { return v ? support::json_f32(*v) : Json(nullptr); }

template <class T> Json opt(const std::optional<T>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

std::expected<CrossfadeEntryConfig, std::string> CrossfadeEntryConfig::read_json(const Json& j) {
  if (!j.is_object()) return std::unexpected(support::invalid_type(j, "struct CrossfadeEntryConfig"));
  CrossfadeEntryConfig c;
  if (auto e = take(j, "overlapMs", c.overlap_ms, true)) return std::unexpected(*e);
  if (auto e = take(j, "curve", c.curve, true)) return std::unexpected(*e);
  return c;
}

Json CrossfadeEntryConfig::to_json() const {
  Json j = Json::object();
  j["overlapMs"] = overlap_ms;
  j["curve"] = curve;
  return j;
}

std::expected<PlaylistEntry, std::string> PlaylistEntry::read_json(const Json& j) {
  if (!j.is_object()) return std::unexpected(support::invalid_type(j, "struct PlaylistEntry"));
  PlaylistEntry e;
  std::optional<std::string> err;
  if ((err = take(j, "path", e.path, true)) || (err = take(j, "title", e.title, true)) ||
      (err = take(j, "artist", e.artist, false)) || (err = take(j, "album", e.album, false)) ||
      (err = take(j, "durationSecs", e.duration_secs, true)) || (err = take(j, "bpm", e.bpm, false)) ||
      (err = take(j, "cueInSecs", e.cue_in_secs, false)) || (err = take(j, "cueOutSecs", e.cue_out_secs, false)) ||
      (err = take(j, "crossfadeOverride", e.crossfade_override, false)) ||
      (err = take(j, "coverArt", e.cover_art, false)) || (err = take(j, "musicalKey", e.musical_key, false)) ||
      (err = take(j, "energy", e.energy, false)) || (err = take(j, "loudnessLufs", e.loudness_lufs, false)) ||
      (err = take(j, "softScore", e.soft_score, true)) || (err = take(j, "slotIndex", e.slot_index, false)))
    return std::unexpected(*err);
  return e;
}

Json PlaylistEntry::to_json() const {
  Json j = Json::object();
  j["path"] = path;
  j["title"] = title;
  j["artist"] = opt(artist);
  j["album"] = opt(album);
  j["durationSecs"] = float_or_null(duration_secs);
  j["bpm"] = f32_or_null(bpm);
  j["cueInSecs"] = f32_or_null(cue_in_secs);
  j["cueOutSecs"] = f32_or_null(cue_out_secs);
  j["crossfadeOverride"] = crossfade_override ? crossfade_override->to_json() : Json(nullptr);
  j["coverArt"] = opt(cover_art);
  j["musicalKey"] = opt(musical_key);
  j["energy"] = opt(energy);
  j["loudnessLufs"] = float_or_null(loudness_lufs);
  j["softScore"] = float_or_null(soft_score);
  j["slotIndex"] = opt(slot_index);
  return j;
}

}  // namespace app_lib::library::playlists
