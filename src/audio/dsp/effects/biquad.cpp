/*
 * Computes normalised filter coefficients from a frequency, a sample rate and a gain or q. Each
 * form takes the cosine and sine of the band's angle per sample, derives a bandwidth term from the
 * sine and divides by a0, so a0 itself is not returned. Nothing is checked here: the sample rate,
 * and q where it is taken, must be above zero because both are divisors.
 */
#include "audio/dsp/effects/biquad.h"

#include <cmath>

namespace app_lib::audio::dsp::effects {
namespace {

// 2π rounded to f32, as every section uses it.
constexpr float kTwoPi = 6.2831855f;

struct Angle {
  float c, s;
};

Angle angle(float freq, float sample_rate) {
  const float w0 = freq * kTwoPi / sample_rate;
  return {std::cos(w0), std::sin(w0)};
}

// Divides by 40, not 20, because this is the square root of the linear gain: the peaking and shelf
// forms reach A squared at full effect. For 12 dB, A is about 1.995 and the gain about 3.98.
float amplitude(float gain_db) {
  return std::pow(10.0f, gain_db / 40.0f);
}

}  // namespace

// b0 + b1 + b2 is zero, so a constant input is removed entirely.
BiquadCoefficients highpass_coefficients(float freq, float q, float sample_rate) {
  const auto [c, s] = angle(freq, sample_rate);
  const float alpha = s / (2.0f * q);
  const float a0 = 1.0f + alpha;
  const float b0 = (1.0f + c) * 0.5f / a0;
  return {b0, -(1.0f + c) / a0, b0, -2.0f * c / a0, (1.0f - alpha) / a0};
}

BiquadCoefficients lowpass_coefficients(float freq, float q, float sample_rate) {
  const auto [c, s] = angle(freq, sample_rate);
  const float alpha = s / (2.0f * q);
  const float a0 = 1.0f + alpha;
  const float b0 = (1.0f - c) * 0.5f / a0;
  return {b0, (1.0f - c) / a0, b0, -2.0f * c / a0, (1.0f - alpha) / a0};
}

// At 0 dB A is 1, the b and a terms match, and the section leaves its input unchanged.
BiquadCoefficients peaking_coefficients(float freq, float gain_db, float q, float sample_rate) {
  const auto [c, s] = angle(freq, sample_rate);
  const float A = amplitude(gain_db);
  const float alpha = s / (2.0f * q);
  const float a0 = 1.0f + alpha / A;
  return {(1.0f + alpha * A) / a0, -2.0f * c / a0, (1.0f - alpha * A) / a0, -2.0f * c / a0, (1.0f - alpha / A) / a0};
}

namespace {
struct Shelf {
  float A, c, k;
};
// With a slope of 1 the first product under the root vanishes, so alpha is s/√2 whatever the gain,
// and k comes to √(2A)·s.
Shelf shelf(float freq, float gain_db, float sample_rate) {
  const auto [c, s] = angle(freq, sample_rate);
  const float A = amplitude(gain_db);
  constexpr float kSlope = 1.0f;
  const float alpha = s / 2.0f * std::sqrt((A + 1.0f / A) * (1.0f / kSlope - 1.0f) + 2.0f);
  return {A, c, 2.0f * std::sqrt(A) * alpha};
}
}  // namespace

BiquadCoefficients low_shelf_coefficients(float freq, float gain_db, float sample_rate) {
  const auto [A, c, k] = shelf(freq, gain_db, sample_rate);
  const float a0 = (A + 1.0f) + (A - 1.0f) * c + k;
  return {A * ((A + 1.0f) - (A - 1.0f) * c + k) / a0, 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0,
          A * ((A + 1.0f) - (A - 1.0f) * c - k) / a0, -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0,
          ((A + 1.0f) + (A - 1.0f) * c - k) / a0};
}

// Mirrors the low shelf by flipping the sign of each cosine term, which moves the gain of A
// squared from the bottom of the spectrum to the top.
BiquadCoefficients high_shelf_coefficients(float freq, float gain_db, float sample_rate) {
  const auto [A, c, k] = shelf(freq, gain_db, sample_rate);
  const float a0 = (A + 1.0f) - (A - 1.0f) * c + k;
  return {A * ((A + 1.0f) + (A - 1.0f) * c + k) / a0, -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0,
          A * ((A + 1.0f) + (A - 1.0f) * c - k) / a0, 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0,
          ((A + 1.0f) - (A - 1.0f) * c - k) / a0};
}

}  // namespace app_lib::audio::dsp::effects
