// Turning a whole decoded track into what decks and pads play: interleaved
// stereo at the engine rate.
//
//   auto stereo = to_engine_rate(decoded, 48000);   // [L, R, L, R, ...]
//
// Channel 0 becomes left and channel 1 right (mono feeds both; further
// channels are dropped); the rate is converted by four-point cubic Hermite
// (Catmull-Rom) interpolation without anti-alias filtering. A stop request on
// `stop` ends the conversion within a second of audio (answer: cancelled_text).
// Thread contract: blocking, allocates; loader threads only, never the render callback.
#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "media/decoder.h"

namespace app_lib::media {

std::expected<std::vector<float>, std::string> to_engine_rate(const DecodedAudio& decoded, std::uint32_t target_rate,
                                                              std::stop_token stop = {});

}  // namespace app_lib::media
