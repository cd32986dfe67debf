/*
 * Walks a fractional read position, counted in input frames of the current block, and writes one
 * interpolated stereo pair per step of src/dst. What is left of the position past the block's end
 * carries into the next call, together with the block's last frame, so blocks of one stream must
 * come in order.
 */
#include "audio/stream_resampler.h"

#include <algorithm>
#include <cmath>

namespace app_lib::audio {

std::size_t StreamResampler::max_output(std::size_t frames) const {
  const double ratio = static_cast<double>(std::max<std::uint32_t>(dst_rate_, 1)) /
                       static_cast<double>(std::max<std::uint32_t>(src_rate_, 1));
  // At 44100 to 48000, 100 frames give ceil(108.84) + 2 = 111 frames, so 222 samples; the two
  // spare frames cover the carried position and rounding.
  return 2 * (static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 2);
}

std::size_t StreamResampler::resample(const float* in, std::size_t samples, std::uint32_t channels, float* out,
                                      std::size_t capacity) {
  if (samples == 0) return 0;
  if (src_rate_ == dst_rate_ && channels == 2) {
    std::size_t n = std::min(samples, capacity);
    std::copy_n(in, n, out);
    return n;
  }
  const std::size_t c = std::max<std::uint32_t>(channels, 1);
  // Less than one whole frame gives nothing; past this point n is at least 1, so n - 1 cannot
  // wrap.
  if (c > samples) return 0;
  const std::size_t n = samples / c;
  const double step = static_cast<double>(src_rate_) / static_cast<double>(std::max<std::uint32_t>(dst_rate_, 1));
  auto left_of = [&](std::size_t f) { return in[f * c]; };
  auto right_of = [&](std::size_t f) { return c == 1 ? in[f * c] : in[f * c + 1]; };
  std::size_t written = 0;
  while (pos_ < static_cast<double>(n) && written + 2 <= capacity) {
    const auto i = static_cast<std::size_t>(pos_);
    const auto t = static_cast<float>(pos_ - static_cast<double>(i));
    float l, r;
    if (i == 0 && has_prev_) {
      // The previous block held its last frame up to here: glide from it to this block's first.
      l = prev_left_ + (left_of(0) - prev_left_) * t;
      r = prev_right_ + (right_of(0) - prev_right_) * t;
    } else {
      const std::size_t b = std::min(i + 1, n - 1);
      l = left_of(i) + (left_of(b) - left_of(i)) * t;
      r = right_of(i) + (right_of(b) - right_of(i)) * t;
    }
    out[written++] = l;
    out[written++] = r;
    pos_ += step;
  }
  // Whatever did not fit is dropped with the rest of the block; the timeline goes on.
  while (pos_ < static_cast<double>(n)) pos_ += step;
  // Rebased to the next block: at step 0.91875 a 2-frame block is read at 0, 0.91875 and 1.8375,
  // and 2.75625 becomes 0.75625.
  pos_ -= static_cast<double>(n);
  prev_left_ = left_of(n - 1);
  prev_right_ = right_of(n - 1);
  has_prev_ = true;
  return written;
}

}  // namespace app_lib::audio
