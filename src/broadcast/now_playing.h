// The now-playing record the page and the webhook receive ("broadcast-now-playing").
// Thread contract: plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json_record.h"

namespace app_lib::broadcast {

// Holds what is known of one track and turns it into JSON under camelCase keys that its receivers
// look up, so renaming a key breaks them while renaming a member does not. Album, track path and
// cover art stay without a value until set.
struct BroadcastNowPlaying {
  std::string title;
  std::string artist;
  std::optional<std::string> album;
  double duration_secs = 0.0;
  std::optional<std::string> track_path;
  std::optional<std::string> cover_art;
  std::string deck = "MANUAL";
  std::uint64_t timestamp_ms = 0;

  support::Json to_json() const {
    return support::RecordWriter()
        .field("title", title)
        .field("artist", artist)
        .field("album", album)
        .field("durationSecs", duration_secs)
        .field("trackPath", track_path)
        .field("coverArt", cover_art)
        .field("deck", deck)
        .field("timestampMs", timestamp_ms)
        .done();
  }
};

}  // namespace app_lib::broadcast
