#include "media/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The same curve on four lanes at once: left and right of two output frames. Each
// lane goes through exactly the operations of hermite() in the same order, so the
// numbers are the same to the last bit.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes hermite(Lanes p0, Lanes p1, Lanes p2, Lanes p3, Lanes t) {
  const Lanes c1 = 0.5f * (p2 - p0);
  const Lanes c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const Lanes c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
  return p1 + t * (c1 + t * (c2 + t * c3));
}

// Frames a and b (each a left, right pair) side by side.
inline Lanes two_frames(const float* a, const float* b) {
  return Lanes{a[0], a[1], b[0], b[1]};
}

// The integer part of a read position (never negative).
inline std::uint64_t whole(double pos) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(pos));
}

}  // namespace

EngineRateConverter::EngineRateConverter(std::uint32_t source_rate, std::uint32_t target_rate, std::uint32_t channels)
    : src_(source_rate),
      dst_(target_rate),
      channels_(channels),
      step_(static_cast<double>(source_rate) / target_rate),
      copy_(source_rate == target_rate && channels <= 2) {}

std::uint64_t EngineRateConverter::target_frames(std::uint64_t source_frames) const {
  return static_cast<std::uint64_t>(std::ceil((static_cast<double>(dst_) / src_) * static_cast<double>(source_frames)));
}

void EngineRateConverter::push(const float* x, std::size_t frames, std::vector<float>& out) {
  if (frames == 0) return;
  total_ += frames;
  if (copy_) {
    if (channels_ == 2) {
      out.insert(out.end(), x, x + 2 * frames);
    } else {
      const std::size_t base = out.size();
      out.resize(base + 2 * frames);
      float* o = out.data() + base;
      for (std::size_t f = 0; f < frames; ++f) o[2 * f] = o[2 * f + 1] = x[f];
    }
    return;
  }
  const std::size_t base = stereo_.size();
  stereo_.resize(base + 2 * frames);
  float* o = stereo_.data() + base;
  if (channels_ == 2) {
    std::copy(x, x + 2 * frames, o);
  } else {
    const std::size_t right = channels_ == 1 ? 0 : 1;
    for (std::size_t f = 0; f < frames; ++f) {
      o[2 * f] = x[f * channels_];
      o[2 * f + 1] = x[f * channels_ + right];
    }
  }
  // Only frames whose four points are all in: the next push may still add the last two.
  emit(target_frames(total_), total_ - 1, false, out);
  // Keep the frame before the next position and everything after it.
  const auto next = static_cast<std::uint64_t>(pos_);
  const std::uint64_t keep = std::max(base_, next == 0 ? 0 : next - 1);
  const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(keep - base_, stereo_.size() / 2));
  stereo_.erase(stereo_.begin(), stereo_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
  base_ += drop;
}

void EngineRateConverter::finish(std::vector<float>& out) {
  if (copy_ || total_ == 0) return;
  emit(target_frames(total_), total_ - 1, true, out);
}

void EngineRateConverter::emit(std::uint64_t out_limit, std::uint64_t last, bool clamp, std::vector<float>& out) {
  if (written_ >= out_limit) return;
  // At most one frame per step left, and one more for rounding.
  const double room = (static_cast<double>(total_) - pos_) / step_ + 2.0;
  const auto most = static_cast<std::size_t>(std::min<double>(static_cast<double>(out_limit - written_), room));
  const std::size_t start = out.size();
  out.resize(start + 2 * most);
  float* o = out.data() + start;
  const float* x = stereo_.data();
  std::size_t n = 0;
  double pos = pos_;
  // Two frames a round wherever both lie inside the source (not frame 0, not the
  // clamped end): the same numbers as one at a time, the position still the running sum.
  while (n < most) {
    const std::uint64_t i = whole(pos);
    if (i != 0 && n + 2 <= most) {
      const double next = pos + step_;
      const std::uint64_t j = whole(next);
      if (j + 2 <= last) {
        const float* a = x + 2 * (i - base_);
        const float* b = x + 2 * (j - base_);
        const auto ta = static_cast<float>(pos - static_cast<double>(i));
        const auto tb = static_cast<float>(next - static_cast<double>(j));
        const Lanes y = hermite(two_frames(a - 2, b - 2), two_frames(a, b), two_frames(a + 2, b + 2),
                                two_frames(a + 4, b + 4), Lanes{ta, ta, tb, tb});
        std::memcpy(o + 2 * n, &y, sizeof y);
        pos = next + step_;
        n += 2;
        continue;
      }
    }
    if (clamp ? i > last : i + 2 > last) break;
    const std::size_t i1 = i - base_;
    const std::size_t i0 = i == 0 ? i1 : i1 - 1;
    const std::size_t i2 = (clamp ? std::min(i + 1, last) : i + 1) - base_;
    const std::size_t i3 = (clamp ? std::min(i + 2, last) : i + 2) - base_;
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    o[2 * n] = hermite(x[2 * i0], x[2 * i1], x[2 * i2], x[2 * i3], t);
    o[2 * n + 1] = hermite(x[2 * i0 + 1], x[2 * i1 + 1], x[2 * i2 + 1], x[2 * i3 + 1], t);
    pos += step_;
    ++n;
  }
  pos_ = pos;
  written_ += n;
  out.resize(start + 2 * n);
}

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
    if (src == dst && ch == 2) {
      out = decoded.samples;
    } else {
      EngineRateConverter conv(src, dst, ch);
      out.reserve(2 * conv.target_frames(frames));
      for (std::size_t f = 0; f < frames; f += kStopCheckFrames) {
        if (stop.stop_requested()) return std::unexpected(cancelled_text(decoded.path));
        conv.push(decoded.samples.data() + f * ch, std::min(kStopCheckFrames, frames - f), out);
      }
      conv.finish(out);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_text(decoded.path));
  }
  support::log_trace(kLog, "[resampler] {} Hz → {} Hz: {} → {} frames (fast broadcast Hermite)", src, dst, frames,
                     out.size() / 2);
  return out;
}

}  // namespace app_lib::media
