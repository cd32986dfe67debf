// The records of the media library as they cross the command boundary:
// LibraryTrack and LibraryStats leave the back end as JSON; TrackFilter and
// TrackMetadataUpdate arrive from the page as JSON (an object by camelCase key,
// or an array holding every value in field order).
//
//   auto filter = support::read_json<TrackFilter>(args);   // expected<TrackFilter, string>
//   Json out = to_json(track);                             // 19 keys, fixed order
//
// Thread contract: plain values, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.h"

namespace app_lib::library {

using support::Json;

struct LibraryTrack {
  std::int64_t id = 0;
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::string genres_json = "[]";
  std::optional<std::uint32_t> year;
  double duration_secs = 0;
  std::uint32_t sample_rate = 44100;
  std::uint32_t channels = 2;
  std::int64_t added_at = 0;
  std::optional<float> bpm;
  std::optional<std::string> musical_key;
  std::optional<double> loudness_lufs;
  std::optional<std::int64_t> energy;
  std::string mood_tags_json = "[]";
  bool explicit_ = false;
  std::string custom_tags_json = "[]";
  std::string waveform_peaks_json = "[]";
};

Json to_json(const LibraryTrack& track);
// The same, taking the track's texts over.
Json to_json(LibraryTrack&& track);

struct LibraryStats {
  std::int64_t track_count = 0;
  double total_duration_secs = 0;
  std::int64_t unique_artists = 0;
  std::int64_t unique_albums = 0;
};

Json to_json(const LibraryStats& stats);

struct TrackFilter {
  std::optional<std::string> query;
  std::optional<std::string> genre;
  std::optional<float> bpm_min;  // tempo bounds, inclusive; a track without a tempo is outside them
  std::optional<float> bpm_max;
  std::optional<double> duration_min;
  std::optional<double> duration_max;
  std::optional<std::string> sort;
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> limit;

  static std::expected<TrackFilter, std::string> read_json(const Json& j);
};

struct TrackMetadataUpdate {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::vector<std::string>> genres;
  std::optional<std::uint32_t> year;
  std::optional<float> bpm;
  std::optional<std::string> musical_key;
  std::optional<std::int64_t> energy;
  std::optional<std::vector<std::string>> mood_tags;
  std::optional<bool> explicit_;
  std::optional<std::vector<std::string>> custom_tags;

  static std::expected<TrackMetadataUpdate, std::string> read_json(const Json& j);
};

}  // namespace app_lib::library
