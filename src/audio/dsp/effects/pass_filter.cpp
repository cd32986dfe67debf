/*
 * Runs one biquad section per channel, with kind_ choosing both the parameter table and the
 * coefficient formula. init() and every parameter change end in rebuild(), and process() then uses
 * the stored sections without computing coefficients.
 */
#include "audio/dsp/effects/pass_filter.h"

#include <algorithm>

namespace app_lib::audio::dsp::effects {

// Both tables point at the same two members and differ only in the refusal text.
const ParamField<PassFilter> PassFilter::kHighPassFields[2] = {
    {"freq", {20.0f, 20000.0f}, "highpass: freq {} out of range 20–20000", &PassFilter::freq_},
    {"q", {0.1f, 10.0f}, "highpass: q {} out of range 0.1–10", &PassFilter::q_},
};
const ParamField<PassFilter> PassFilter::kLowPassFields[2] = {
    {"freq", {20.0f, 20000.0f}, "lowpass: freq {} out of range 20–20000", &PassFilter::freq_},
    {"q", {0.1f, 10.0f}, "lowpass: q {} out of range 0.1–10", &PassFilter::q_},
};

std::span<const ParamField<PassFilter>> PassFilter::fields() const {
  return kind_ == Kind::HighPass ? std::span(kHighPassFields) : std::span(kLowPassFields);
}

void PassFilter::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = static_cast<float>(sample_rate);
  channels_ = channels;
  rebuild();
}

void PassFilter::rebuild() {
  // Resizing rather than reassigning keeps the memories of channels that already exist, so a
  // parameter edit doesn't restart the filter.
  biquads_.resize(channels_);
  const BiquadCoefficients c = kind_ == Kind::HighPass ? highpass_coefficients(freq_, q_, sample_rate_)
                                                       : lowpass_coefficients(freq_, q_, sample_rate_);
  for (Biquad& b : biquads_) b.set(c);
}

void PassFilter::process(std::span<float> block) noexcept {
  const std::size_t ch = channels_;
  // Before the first rebuild the list is empty while channels_ is already 2; this check then
  // leaves the audio unchanged.
  if (ch == 0 || biquads_.size() < ch) return;
  const std::size_t frames = block.size() / ch;
  // Up to four channels at once, their sections held in registers for the whole block.
  for_each_lane_group(ch, [&](std::size_t first, auto lanes) {
    constexpr std::size_t n = decltype(lanes)::value;
    BiquadLanes l = BiquadLanes::gather(&biquads_[first], n);
    float* s = block.data() + first;
    for (std::size_t f = 0; f < frames; ++f, s += ch) store_lanes<n>(s, l.tick(load_lanes<n>(s)));
    // The lanes work on a copy, so the memories must be written back or the next block would start
    // from stale ones.
    l.scatter_state(&biquads_[first], n);
  });
}

void PassFilter::take_state(const PassFilter& from) noexcept {
  const std::size_t n = std::min(from.biquads_.size(), biquads_.size());
  // Copying whole sections would also bring over the previous effect's coefficients and undo the
  // edit being published.
  for (std::size_t c = 0; c < n; ++c) biquads_[c].z1 = from.biquads_[c].z1, biquads_[c].z2 = from.biquads_[c].z2;
}

void PassFilter::reset() {
  for (Biquad& b : biquads_) b.clear();
}

}  // namespace app_lib::audio::dsp::effects
