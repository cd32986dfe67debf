// What an audio file says about itself: tags, stream properties from a probe,
// and the library's own tempo and loudness estimate.
//
//   auto m = metadata::extract_metadata("/music/a.flac");   // expected<TrackMetadata, string>
//   if (m) to_json(*m);   // 11 camelCase keys, absent values as null
//
// Local files only, opened through the studio's media reader. WMA and ASF are
// refused by extension before the file is opened.
// Thread contract: pure functions of the file; blocking, any non-real-time thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "media/audio_estimate.h"
#include "support/json_value.h"

namespace app_lib::media {

struct TrackMetadata {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> genre;  // the genres below, joined
  std::vector<std::string> genres;   // each genre the tag lists (not in the JSON form)
  std::optional<std::uint32_t> year;
  double duration_secs = 0;
  std::uint32_t sample_rate = 44100;
  std::uint32_t channels = 2;
  std::optional<float> bpm;
  std::optional<std::string> musical_key;
  std::optional<double> loudness_lufs;
};

support::Json to_json(const TrackMetadata& m);

struct AudioInfo {
  std::uint32_t sample_rate = 44100;
  std::uint32_t channels = 2;
  double duration_secs = 0;
};

namespace metadata {

std::expected<TrackMetadata, std::string> extract_metadata(const std::string& path);
std::expected<AudioInfo, std::string> probe_audio_info(const std::string& path);
// Never fails: anything that stops the analysis leaves both values absent.
Estimate estimate_bpm_and_loudness(const std::string& path);

}  // namespace metadata
}  // namespace app_lib::media
