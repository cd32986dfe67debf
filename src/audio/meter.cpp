/*
 * Measures levels in two stages and names them for publication. Feeding samples updates the block
 * peak and a running sum over a ring of squares; close_block then turns that state into the
 * published peak, held peak and RMS, and clears the block peak for the next block. MeterSample
 * pairs its values with keys() purely by index, so both must keep the same order.
 */
#include "audio/meter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "support/json_record.h"

namespace app_lib::audio {

// At 48000 Hz the window holds 14400 squares and the hold lasts 96000 frames. The release factor
// is applied per frame and multiplies to 0.01 over 24000 frames, half a second. The minimum of 64
// keeps the ring from being empty at very low rates.
ChannelMeter::ChannelMeter(std::uint32_t rate)
    : window_(std::max<std::size_t>(64, static_cast<std::size_t>(static_cast<double>(rate) * 300.0 / 1000.0)), 0.0f),
      hold_length_(static_cast<std::int32_t>(static_cast<double>(rate) * 2.0)),
      release_(static_cast<float>(std::pow(0.01, 1.0 / (static_cast<double>(rate) * 0.5)))) {
  zero_run_ = window_.size();  // the window starts silent
}

namespace {
// Zeros squared at the end of a run: they extend the meter's run of zeros, or start it.
std::size_t trailing_zero_squares(std::span<const float> xs) {
  // Squares are tested, as in feed(), because a tiny sample such as 1e-30 squares to zero in
  // float.
  std::size_t n = 0;
  while (n < xs.size() && xs[xs.size() - 1 - n] * xs[xs.size() - 1 - n] == 0.0f) ++n;
  return n;
}
}  // namespace

void ChannelMeter::feed_pair(ChannelMeter& left, ChannelMeter& right, std::span<const float> xl,
                             std::span<const float> xr) {
  const std::size_t n = std::min(xl.size(), xr.size());
  float peak_l = left.block_peak_, peak_r = right.block_peak_;
  double sum_l = left.sum_, sum_r = right.sum_;
  float *ring_l = left.window_.data(), *ring_r = right.window_.data();
  const std::size_t length_l = left.window_.size(), length_r = right.window_.size();
  std::size_t w_l = left.write_index_, w_r = right.write_index_;
  // In stretches that end where either ring wraps, so that no sample asks.
  for (std::size_t i = 0; i < n;) {
    // With 14400 squares, a write index of 14300 and 256 samples, the stretches are 100 and then
    // 156.
    const std::size_t stretch = std::min({n - i, length_l - w_l, length_r - w_r});
    const float *x = xl.data() + i, *y = xr.data() + i;
    float *rl = ring_l + w_l, *rr = ring_r + w_r;
    for (std::size_t k = 0; k < stretch; ++k) {
      // |x| as the per-sample feed takes it: -0 and NaN never raise the peak either way.
      const float ax = std::fabs(x[k]), ay = std::fabs(y[k]);
      peak_l = ax > peak_l ? ax : peak_l;
      peak_r = ay > peak_r ? ay : peak_r;
      const float sx = x[k] * x[k], sy = y[k] * y[k];
      // The sum moves by the new square minus the one it replaces, so the old entry must be read
      // before it is overwritten.
      sum_l += static_cast<double>(sx - rl[k]);
      sum_r += static_cast<double>(sy - rr[k]);
      rl[k] = sx;
      rr[k] = sy;
    }
    i += stretch;
    w_l += stretch;
    w_r += stretch;
    if (w_l == length_l) w_l = 0;
    if (w_r == length_r) w_r = 0;
  }
  for (auto [meter, run, peak, sum, w] :
       {std::tuple{&left, xl.first(n), peak_l, sum_l, w_l}, std::tuple{&right, xr.first(n), peak_r, sum_r, w_r}}) {
    const std::size_t zeros = trailing_zero_squares(run);
    // An all-zero run extends the earlier count, and an empty run leaves it unchanged. Otherwise
    // only the zeros after the last nonzero square count.
    meter->zero_run_ = zeros == n ? meter->zero_run_ + n : zeros;
    meter->block_peak_ = peak;
    meter->sum_ = sum;
    meter->write_index_ = w;
  }
}

void ChannelMeter::close_block(std::size_t frames) {
  // Rounding can leave the running sum slightly below zero, which would make the square root NaN.
  double sum = std::isnan(sum_) ? 0.0 : std::max(sum_, 0.0);
  published_rms_ = static_cast<float>(std::sqrt(sum / static_cast<double>(window_.size())));
  published_peak_ = block_peak_;
  if (block_peak_ >= held_peak_) {
    held_peak_ = block_peak_;
    hold_counter_ = hold_length_;
  } else {
    std::int64_t c = static_cast<std::int64_t>(hold_counter_) - static_cast<std::int64_t>(frames);
    hold_counter_ = static_cast<std::int32_t>(std::max<std::int64_t>(c, 0));
    // Release starts in the block where the hold runs out and covers all its frames: a hold of
    // 96000 with blocks of 512 leaves 256 after 187 blocks, so the 188th decays by 512 frames.
    if (c < 1) {
      held_peak_ *= std::pow(release_, static_cast<float>(frames));
      if (held_peak_ < 0.000001f) held_peak_ = 0;
    }
  }
  published_held_ = held_peak_;
  block_peak_ = 0;
}

const std::array<const char*, MeterSample::kCount>& MeterSample::keys() {
  static const std::array<const char*, kCount> names = [] {
    // Static because the returned array keeps pointers into these strings, which must outlive the
    // lambda.
    static std::array<std::string, kCount> storage;
    std::size_t i = 0;
    for (const char* k : {"deck_a_l", "deck_a_r", "deck_b_l", "deck_b_r", "master_l", "master_r", "peak_a_l",
                          "peak_a_r", "peak_b_l", "peak_b_r", "peak_master_l", "peak_master_r", "rms_a_l", "rms_a_r",
                          "rms_b_l", "rms_b_r", "rms_master_l", "rms_master_r"})
      storage[i++] = k;
    for (int slot = 1; slot <= 8; ++slot)
      for (const char* pattern : {"mic{}_l", "mic{}_r", "peak_mic{}_l", "peak_mic{}_r", "rms_mic{}_l", "rms_mic{}_r"})
        storage[i++] = fmt::format(fmt::runtime(pattern), slot);
    std::array<const char*, kCount> out{};
    for (std::size_t j = 0; j < kCount; ++j) out[j] = storage[j].c_str();
    return out;
  }();
  return names;
}

// The 66 keys appended in order into room made once: this goes out 30 times a second,
// and the record writer's look for an earlier copy of each key cost more than the values.
support::Json MeterSample::to_json() const {
  support::Json out = support::Json::object();
  auto& fields = out.get_ref<support::Json::object_t&>();
  fields.reserve(kCount);
  const auto& k = keys();
  for (std::size_t i = 0; i < kCount; ++i) fields.emplace_back(k[i], support::write_json(values[i]));
  return out;
}

}  // namespace app_lib::audio
