#include "audio/graph.h"

#include <algorithm>
#include <cmath>

namespace app_lib::audio {
namespace {
inline float at(std::span<const float> s, std::size_t i) {
  return i < s.size() ? s[i] : 0.0f;
}

// True when the first `n` samples (or all there are) are zeros: a deck that is not
// playing, whose meters then need no work per sample.
bool silent(std::span<const float> s, std::size_t n) {
  return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(n, s.size())),
                     [](float x) { return x == 0.0f; });
}
}  // namespace

CrossfadeGains crossfade_gains(float position, bool equal_power) {
  if (equal_power) {
    constexpr float kHalfPi = 1.5707964f;
    return {std::cos(position * kHalfPi), std::sin(position * kHalfPi)};
  }
  return {1.0f - position, position};
}

MixGraph::MixGraph(std::uint32_t rate, std::uint16_t channels)
    : meters_{ChannelMeter(rate), ChannelMeter(rate), ChannelMeter(rate),
              ChannelMeter(rate), ChannelMeter(rate), ChannelMeter(rate)},
      channels_(channels),
      step_(1.0f / static_cast<float>(std::max<std::uint32_t>(static_cast<std::uint32_t>(rate * 0.01), 1))) {}

void MixGraph::process(std::span<const float> deck_a, std::span<const float> deck_b, std::span<const float> input_sum,
                       std::span<const float> pads, std::span<float> device) {
  const auto [ga, gb] = crossfade_gains(crossfader_, equal_power_);
  const std::size_t ch = std::max<std::uint16_t>(channels_, 1);
  const std::size_t frames = device.size() / ch;
  // A silent deck's samples stay zero through its (finite) gains, and a meter takes a
  // zero of either sign alike, so its meters take the block as silence: the same
  // values, without the work per sample.
  const bool a_sound = !silent(deck_a, 2 * frames), b_sound = !silent(deck_b, 2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    deck_a_.advance(step_);
    deck_b_.advance(step_);
    master_.advance(step_);
    const std::size_t l = 2 * f, r = 2 * f + 1;
    float al = at(deck_a, l) * deck_a_.current * ga, ar = at(deck_a, r) * deck_a_.current * ga;
    float bl = at(deck_b, l) * deck_b_.current * gb, br = at(deck_b, r) * deck_b_.current * gb;
    float yl = soft_clip(master_.current * (al + bl + at(input_sum, l) + at(pads, l)));
    float yr = soft_clip(master_.current * (ar + br + at(input_sum, r) + at(pads, r)));
    float* out = device.data() + f * ch;
    if (ch == 1) {
      out[0] = (yl + yr) * 0.5f;
    } else {
      out[0] = yl;
      out[1] = yr;
      for (std::size_t c = 2; c < ch; ++c) out[c] = 0.0f;
    }
    if (a_sound) {
      meters_[0].feed(al);
      meters_[1].feed(ar);
    }
    if (b_sound) {
      meters_[2].feed(bl);
      meters_[3].feed(br);
    }
    meters_[4].feed(yl);
    meters_[5].feed(yr);
  }
  for (auto [sound, first] : {std::pair{a_sound, 0}, std::pair{b_sound, 2}})
    if (!sound)
      for (int m = first; m < first + 2; ++m) meters_[m].feed_silence(frames);
  for (std::size_t i = 0; i < 6; ++i) {
    meters_[i].close_block(frames);
    levels_[i] = meters_[i].peak();
    levels_[6 + i] = meters_[i].held_peak();
    levels_[12 + i] = meters_[i].rms();
  }
}

}  // namespace app_lib::audio
