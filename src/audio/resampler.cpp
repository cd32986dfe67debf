/*
 * Turns decoded audio of any channel count into interleaved stereo at the requested rate. Input is
 * checked first; mono or stereo already at that rate is copied, and everything else goes through a
 * four-point cubic interpolation. Mono feeds both sides, and of more than two channels the first
 * two are kept.
 */
#include "audio/resampler.h"

#include <cmath>

#include <fmt/format.h>

#include "support/log.h"

namespace app_lib::audio {

namespace {

// Walks the input in steps of src/dst and appends one stereo frame per step. Needs at least one
// frame, or `last` would wrap around; to_engine_rate returns early on less.
void resample_cubic(const std::vector<float>& in, std::size_t frames, std::uint32_t ch, std::uint32_t src,
                    std::uint32_t dst, std::vector<float>& out) {
  // Rounded up so the tail is covered: 100 frames from 48000 to 32000 Hz give 66.67, so 67, and
  // the last is read at 66 * 1.5 = 99.
  const auto out_frames = static_cast<std::size_t>(std::ceil((static_cast<double>(dst) / src) * static_cast<double>(frames)));
  out.reserve(2 * out_frames);
  const double step = static_cast<double>(src) / dst;
  const std::size_t right_channel = ch == 1 ? 0 : 1;
  const std::size_t last = frames - 1;
  double pos = 0.0;
  for (std::size_t k = 0; k < out_frames; ++k) {
    const auto i = static_cast<std::size_t>(pos);
    // Rounding errors add up in pos, so it may reach the end early.
    if (i >= frames) break;
    // Neighbours beyond either end repeat the edge frame.
    const std::size_t i0 = i == 0 ? 0 : i - 1;
    const std::size_t i2 = std::min(i + 1, last);
    const std::size_t i3 = std::min(i + 2, last);
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    for (std::size_t c : {std::size_t{0}, right_channel}) {
      const float p0 = in[i0 * ch + c];
      const float p1 = in[i * ch + c];
      const float p2 = in[i2 * ch + c];
      const float p3 = in[i3 * ch + c];
      // The curve passes through p1 at t = 0 and p2 at t = 1. Points 0, 1, 1, 0 give 1.125 at t =
      // 0.5, so output can exceed the input's peak.
      const float c1 = 0.5f * (p2 - p0);
      const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
      const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
      out.push_back(p1 + t * (c1 + t * (c2 + t * c3)));
    }
    pos += step;
  }
}

}  // namespace

std::expected<std::vector<float>, std::string> to_engine_rate(const DecodedAudio& decoded, std::uint32_t target_rate) {
  const std::uint32_t ch = decoded.channels;
  const std::uint32_t src = decoded.sample_rate;
  const std::uint32_t dst = target_rate;
  // Tested before the rates: empty audio gives an empty result even when a rate is zero.
  if (ch == 0 || decoded.samples.size() < ch) return std::vector<float>{};
  if (src == 0 || dst == 0) {
    return std::unexpected(fmt::format("Invalid audio stream for resampling: sample_rate={}, target_rate={}, channels={}",
                                       src, dst, ch));
  }
  const std::size_t frames = decoded.samples.size() / ch;
  // The same bound as the decoder's: four hours, whatever the two rates.
  if (exceeds_track_limit(frames, src)) return std::unexpected(track_too_long_text(decoded.path));

  std::vector<float> out;
  if (src == dst && ch == 1) {
    out.reserve(2 * frames);
    for (float s : decoded.samples) {
      out.push_back(s);
      out.push_back(s);
    }
  } else if (src == dst && ch == 2) {
    out = decoded.samples;
  } else {
    // With equal rates and more than two channels the step is 1 and t stays 0, so this just picks
    // the first two channels.
    resample_cubic(decoded.samples, frames, ch, src, dst, out);
  }
  support::log(support::Level::Trace, "app_lib::audio::resampler",
               fmt::format("[resampler] {} Hz → {} Hz: {} → {} frames (fast broadcast Hermite)", src, dst, frames,
                           out.size() / 2));
  return out;
}

}  // namespace app_lib::audio
