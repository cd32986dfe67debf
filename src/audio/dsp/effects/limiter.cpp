/*
 * Holds each channel's gain at or below what its current sample needs to stay under the ceiling.
 * Settings become a release coefficient in recompute(), and process() carries the gains in gains_
 * from block to block.
 */
#include "audio/dsp/effects/limiter.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/effects/dynamics.h"

namespace app_lib::audio::dsp::effects {

const ParamField<Limiter> Limiter::kFields[2] = {
    {"ceiling", {-12.0f, 0.0f}, "limiter: ceiling {} out of -12..0 dBFS", &Limiter::ceiling_},
    {"release_ms", {1.0f, 500.0f}, "limiter: release_ms {} out of 1..500", &Limiter::release_ms_},
};

void Limiter::recompute() {
  release_coef_ = time_coefficient(sample_rate_, release_ms_);
}

void Limiter::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = static_cast<float>(sample_rate);
  gains_.assign(channels, 1.0f);
  recompute();
}

void Limiter::process(std::span<float> block) noexcept {
  const std::size_t ch = gains_.size();
  if (ch == 0) return;
  const float ceiling = db_to_gain(ceiling_);
  const float release = release_coef_;
  const std::size_t frames = block.size() / ch;
  float* s = block.data();
  for (std::size_t f = 0; f < frames; ++f, s += ch)
    for (std::size_t c = 0; c < ch; ++c) {
      const float x = s[c];
      const float magnitude = std::abs(x);
      // The ceiling is above zero, so silence takes the 1.0 branch and never divides by zero.
      const float target = magnitude > ceiling ? ceiling / magnitude : 1.0f;
      float& g = gains_[c];
      // With ceiling 0.5, a sample of 1.0 gives target 0.5, applied to that same sample. Quieter
      // samples then blend the gain back towards 1.
      g = target < g ? target : g * release + target * (1.0f - release);
      s[c] = x * g;
    }
}

void Limiter::reset() {
  std::fill(gains_.begin(), gains_.end(), 1.0f);
}

}  // namespace app_lib::audio::dsp::effects
