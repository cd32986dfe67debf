// One second-order filter section (transposed direct form II) and the coefficient
// forms of the Audio EQ Cookbook that the filters and the equaliser use; all the
// arithmetic is in f32.
//
//   Biquad hp;                                   // identity: passes the input unchanged
//   hp.set(highpass_coefficients(80.0f, 0.707f, 48000.0f));   // keeps z1 and z2
//   for (float& x : channel) x = hp.tick(x);
//
// Thread contract: a plain value; tick() is real-time safe, the coefficient forms are
// called off the real-time thread.
#pragma once

#include <cstddef>

#include "audio/dsp/effects/lanes.h"

namespace app_lib::audio::dsp::effects {

// Normalised by a0.
struct BiquadCoefficients {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct Biquad {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float z1 = 0.0f, z2 = 0.0f;

  void set(const BiquadCoefficients& c) { b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2; }
  BiquadCoefficients coefficients() const { return {b0, b1, b2, a1, a2}; }
  void clear() { z1 = z2 = 0.0f; }

  float tick(float x) {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The sections of up to four channels in the lanes of one register: the same
// arithmetic as Biquad::tick in each lane, for `n` consecutive sections.
struct BiquadLanes {
  F4 b0, b1, b2, a1, a2, z1, z2;

  static BiquadLanes gather(const Biquad* first, std::size_t n) {
    BiquadLanes l{splat(1.0f), {}, {}, {}, {}, {}, {}};  // unused lanes: identity, silent
    for (std::size_t i = 0; i < n; ++i) {
      const Biquad& b = first[i];
      l.b0[i] = b.b0, l.b1[i] = b.b1, l.b2[i] = b.b2, l.a1[i] = b.a1, l.a2[i] = b.a2, l.z1[i] = b.z1, l.z2[i] = b.z2;
    }
    return l;
  }
  // Writes the running state back (the coefficients never change while processing).
  void scatter_state(Biquad* first, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) first[i].z1 = z1[i], first[i].z2 = z2[i];
  }
  F4 tick(F4 x) {
    const F4 y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

BiquadCoefficients highpass_coefficients(float freq, float q, float sample_rate);
BiquadCoefficients lowpass_coefficients(float freq, float q, float sample_rate);
BiquadCoefficients peaking_coefficients(float freq, float gain_db, float q, float sample_rate);
// Shelf slope 1: the q of a shelf band does not enter its coefficients.
BiquadCoefficients low_shelf_coefficients(float freq, float gain_db, float sample_rate);
BiquadCoefficients high_shelf_coefficients(float freq, float gain_db, float sample_rate);

}  // namespace app_lib::audio::dsp::effects
