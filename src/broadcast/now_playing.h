// The now-playing record the page and the webhook receive ("broadcast-now-playing").
// Thread contract: plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json_value.h"

namespace app_lib::broadcast {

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
    auto opt = [](const std::optional<std::string>& v) { return v ? support::Json(*v) : support::Json(nullptr); };
    support::Json j = support::Json::object();
    j["title"] = title;
    j["artist"] = artist;
    j["album"] = opt(album);
    j["durationSecs"] = duration_secs;
    j["trackPath"] = opt(track_path);
    j["coverArt"] = opt(cover_art);
    j["deck"] = deck;
    j["timestampMs"] = timestamp_ms;
    return j;
  }
};

}  // namespace app_lib::broadcast
