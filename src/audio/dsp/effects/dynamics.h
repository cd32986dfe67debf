// Arithmetic the dynamics effects share (compressor, limiter, gate), all in f32.
//
//   release_coef_ = time_coefficient(48000.0f, 50.0f);   // 0.99958342
//   const float ceiling = db_to_gain(-1.0f);             // 0.891
//
// Thread contract: pure functions; db_to_gain is real-time safe.
#pragma once

#include <cmath>

namespace app_lib::audio::dsp::effects {

// exp(-1 / (rate × ms × 0.001)), 0 when the time is not above 0: the one-pole
// smoothing coefficient for a time constant of `ms`.
inline float time_coefficient(float sample_rate, float ms) {
  const float seconds = ms * 0.001f;
  if (!(seconds > 0.0f)) return 0.0f;
  return std::exp(-1.0f / (sample_rate * seconds));
}

// 10^(db / 20).
inline float db_to_gain(float db) {
  return std::pow(10.0f, db / 20.0f);
}

}  // namespace app_lib::audio::dsp::effects
