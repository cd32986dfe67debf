#include "audio/graph.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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
  // The mix runs in chunks whose six metered channels are kept apart, then each
  // meter takes its chunk in one run: the meters' sums stay in registers.
  constexpr std::size_t kChunk = 256;
  float metered[6][kChunk];
  const bool sounding[6] = {a_sound, a_sound, b_sound, b_sound, true, true};
  const auto covers = [](std::span<const float> s, std::size_t end) { return s.size() >= end; };
  for (std::size_t begin = 0; begin < frames; begin += kChunk) {
    const std::size_t n = std::min(kChunk, frames - begin);
    // Most chunks have settled gains and full inputs: that road has no ramp steps and
    // no bounds checks per sample, and gives the same values.
    auto mix = [&](auto settled) {
      constexpr bool kSettled = decltype(settled)::value;
      const auto sample = [](std::span<const float> s, std::size_t i) {
        if constexpr (kSettled)
          return s[i];
        else
          return at(s, i);
      };
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t f = begin + i;
        if constexpr (!kSettled) {
          deck_a_.advance(step_);
          deck_b_.advance(step_);
          master_.advance(step_);
        }
        const float da = deck_a_.current, db = deck_b_.current, m = master_.current;
        const std::size_t l = 2 * f, r = 2 * f + 1;
        float al = sample(deck_a, l) * da * ga, ar = sample(deck_a, r) * da * ga;
        float bl = sample(deck_b, l) * db * gb, br = sample(deck_b, r) * db * gb;
        float yl = soft_clip(m * (al + bl + sample(input_sum, l) + sample(pads, l)));
        float yr = soft_clip(m * (ar + br + sample(input_sum, r) + sample(pads, r)));
        float* out = device.data() + f * ch;
        if (ch == 1) {
          out[0] = (yl + yr) * 0.5f;
        } else {
          out[0] = yl;
          out[1] = yr;
          for (std::size_t c = 2; c < ch; ++c) out[c] = 0.0f;
        }
        metered[0][i] = al;
        metered[1][i] = ar;
        metered[2][i] = bl;
        metered[3][i] = br;
        metered[4][i] = yl;
        metered[5][i] = yr;
      }
    };
    const std::size_t end = 2 * (begin + n);
    const bool settled =
        deck_a_.current == deck_a_.target && deck_b_.current == deck_b_.target && master_.current == master_.target;
    if (settled && covers(deck_a, end) && covers(deck_b, end) && covers(input_sum, end) && covers(pads, end))
      mix(std::true_type{});
    else
      mix(std::false_type{});
    for (std::size_t m = 0; m < 6; m += 2)
      if (sounding[m]) ChannelMeter::feed_pair(meters_[m], meters_[m + 1], {metered[m], n}, {metered[m + 1], n});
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
