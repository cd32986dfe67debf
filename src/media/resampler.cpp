#include "media/resampler.h"

#include <cmath>
#include <new>

#include <fmt/format.h>

#include "support/log.h"

namespace app_lib::media {

namespace {
constexpr support::ModulePath kLog{__FILE__};

// Frames converted between two looks at the stop request.
constexpr std::size_t kStopCheckFrames = 1 << 16;

// Cubic Hermite through p1 and p2 with Catmull-Rom tangents; not clamped.
inline float hermite(float p0, float p1, float p2, float p3, float t) {
  const float c1 = 0.5f * (p2 - p0);
  const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
  return p1 + t * (c1 + t * (c2 + t * c3));
}

// False when stopped part-way.
bool resample_cubic(const std::vector<float>& in, std::size_t frames, std::uint32_t ch, std::uint32_t src,
                    std::uint32_t dst, std::vector<float>& out, const std::stop_token& stop) {
  const auto out_frames =
      static_cast<std::size_t>(std::ceil((static_cast<double>(dst) / src) * static_cast<double>(frames)));
  out.resize(2 * out_frames);
  float* o = out.data();
  const float* x = in.data();
  const double step = static_cast<double>(src) / dst;
  const std::size_t right = ch == 1 ? 0 : 1;
  const std::size_t last = frames - 1;
  double pos = 0.0;
  std::size_t written = 0;
  for (; written < out_frames; ++written) {
    if (written % kStopCheckFrames == 0 && stop.stop_requested()) return false;
    const auto i = static_cast<std::size_t>(pos);
    if (i >= frames) break;
    const std::size_t i0 = (i == 0 ? 0 : i - 1) * ch;
    const std::size_t i1 = i * ch;
    const std::size_t i2 = std::min(i + 1, last) * ch;
    const std::size_t i3 = std::min(i + 2, last) * ch;
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    o[2 * written] = hermite(x[i0], x[i1], x[i2], x[i3], t);
    o[2 * written + 1] = hermite(x[i0 + right], x[i1 + right], x[i2 + right], x[i3 + right], t);
    pos += step;
  }
  out.resize(2 * written);
  return true;
}

}  // namespace

std::expected<std::vector<float>, std::string> to_engine_rate(const DecodedAudio& decoded, std::uint32_t target_rate,
                                                              std::stop_token stop) {
  const std::uint32_t ch = decoded.channels;
  const std::uint32_t src = decoded.sample_rate;
  const std::uint32_t dst = target_rate;
  if (ch == 0 || decoded.samples.size() < ch) return std::vector<float>{};
  if (src == 0 || dst == 0) {
    return std::unexpected(
        fmt::format("Invalid audio stream for resampling: sample_rate={}, target_rate={}, channels={}", src, dst, ch));
  }
  const std::size_t frames = decoded.samples.size() / ch;
  // The same bound as the decoder's: four hours, whatever the two rates.
  if (exceeds_track_limit(frames, src)) return std::unexpected(track_too_long_text(decoded.path));

  std::vector<float> out;
  try {
    if (stop.stop_requested()) return std::unexpected(cancelled_text(decoded.path));
    if (src == dst && ch == 1) {
      out.reserve(2 * frames);
      for (float s : decoded.samples) {
        out.push_back(s);
        out.push_back(s);
      }
    } else if (src == dst && ch == 2) {
      out = decoded.samples;
    } else if (!resample_cubic(decoded.samples, frames, ch, src, dst, out, stop)) {
      return std::unexpected(cancelled_text(decoded.path));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_text(decoded.path));
  }
  support::log_trace(kLog, "[resampler] {} Hz → {} Hz: {} → {} frames (fast broadcast Hermite)", src, dst, frames,
                     out.size() / 2);
  return out;
}

}  // namespace app_lib::media
