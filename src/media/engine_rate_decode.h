// Decoding a track straight to what decks and pads play: interleaved stereo at the
// engine rate, converted block by block as the decoder yields them, so the track at
// its own rate is never whole in memory beside its converted copy.
//
//   auto stereo = decode_at_engine_rate("/music/a.flac", 48000, stop);
//   if (!stereo) return fail(stereo.error());       // user-facing text
//
// The samples are exactly those of to_engine_rate(decode_audio_file(path)), with the
// same errors, limits and stop.
// Thread contract: blocking, allocates; loader threads only, never the render callback.
#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

namespace app_lib::media {

std::expected<std::vector<float>, std::string> decode_at_engine_rate(const std::string& path, std::uint32_t engine_rate,
                                                                     std::stop_token stop = {});

}  // namespace app_lib::media
