// Turning decoded audio into what decks and pads play: interleaved stereo at the
// engine rate, either from a whole decoded track or block by block as it decodes.
//
//   auto stereo = to_engine_rate(decoded, 48000);   // [L, R, L, R, ...]
//
//   EngineRateConverter conv(44100, 48000, 2);       // streaming: the same numbers
//   conv.push(block.data(), block_frames, out);      // as often as blocks come
//   conv.finish(out);                                // the last frames
//
// Channel 0 becomes left and channel 1 right (mono feeds both; further
// channels are dropped); the rate is converted by four-point cubic Hermite
// (Catmull-Rom) interpolation without anti-alias filtering. Pushing a track in
// blocks of any size gives exactly what converting it whole gives. A stop request
// on `stop` ends to_engine_rate within a second of audio (answer: cancelled_text).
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

// The streaming form of to_engine_rate: holds only the few source frames the
// interpolation still needs. Rates and channels must be non-zero.
class EngineRateConverter {
 public:
  EngineRateConverter(std::uint32_t source_rate, std::uint32_t target_rate, std::uint32_t channels);

  // Appends to `out` every stereo frame at the target rate that `frames` more
  // interleaved source frames complete.
  void push(const float* interleaved, std::size_t frames, std::vector<float>& out);
  // End of the source: appends the frames that lean on its last frame.
  void finish(std::vector<float>& out);

  // Source frames pushed so far.
  std::uint64_t source_frames() const { return total_; }
  // Target frames that `source_frames` source frames become.
  std::uint64_t target_frames(std::uint64_t source_frames) const;

 private:
  // Emits frames while the four points of each lie below `limit` (global source index).
  void emit(std::uint64_t out_limit, std::uint64_t last, bool clamp, std::vector<float>& out);

  std::uint32_t src_, dst_, channels_;
  double step_;
  bool copy_;  // same rate: frames go through untouched
  // Source frames from global index base_ on, as interleaved left and right.
  std::vector<float> stereo_;
  std::uint64_t base_ = 0;
  std::uint64_t total_ = 0;
  double pos_ = 0.0;
  std::uint64_t written_ = 0;
};

}  // namespace app_lib::media
