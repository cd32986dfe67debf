// The program mix of one output stream: deck gains, crossfader and master gain
// (each gain ramped, a full 0..1 change over 10 ms), the input and pad buses,
// soft clipping into the device buffer, and the deck A / deck B / master meters.
//
//   MixGraph g(48000, 2);
//   g.set_targets(master, deck_a, deck_b);  g.set_crossfader(0.5f, true);
//   g.process(deck_a_block, deck_b_block, input_sum, pads, device_buffer);
//   g.levels();   // the 18 graph values of the meter record
//
// Thread contract: owned by one render callback; process() never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audio/meter.h"

namespace app_lib::audio {

// Equal-power: cos/sin of position × π/2; linear: 1 − position / position.
struct CrossfadeGains {
  float a;
  float b;
};
CrossfadeGains crossfade_gains(float position, bool equal_power);

// Values within −1..1 pass; beyond, y = sign × (1 + e / (e² + 1)) with e = |y| − 1.
inline float soft_clip(float y) {
  float a = y < 0 ? -y : y;
  if (a <= 1.0f) return y;
  float e = a - 1.0f;
  float c = 1.0f + e / (e * e + 1.0f);
  return y < 0 ? -c : c;
}

struct GainRamp {
  float current = 1.0f;
  float target = 1.0f;
  void advance(float step) {
    float d = target - current;
    if ((d < 0 ? -d : d) > step)
      current += d > 0 ? step : -step;
    else
      current = target;
  }
};

class MixGraph {
 public:
  MixGraph(std::uint32_t sample_rate, std::uint16_t channels);

  void set_targets(float master, float deck_a, float deck_b) {
    master_.target = master;
    deck_a_.target = deck_a;
    deck_b_.target = deck_b;
  }
  void set_crossfader(float position, bool equal_power) {
    crossfader_ = position;
    equal_power_ = equal_power;
  }

  // The four inputs are interleaved stereo and may be shorter than the block (missing = 0).
  void process(std::span<const float> deck_a, std::span<const float> deck_b, std::span<const float> input_sum,
               std::span<const float> pads, std::span<float> device);

  // Block peaks, held peaks, RMS: deck A l/r, deck B l/r, master l/r.
  const std::array<float, 18>& levels() const { return levels_; }
  float ramp_step() const { return step_; }
  const GainRamp& master_ramp() const { return master_; }
  const GainRamp& deck_a_ramp() const { return deck_a_; }
  const GainRamp& deck_b_ramp() const { return deck_b_; }

 private:
  std::array<ChannelMeter, 6> meters_;  // deck A l/r, deck B l/r, master l/r
  float crossfader_ = 0.5f;
  bool equal_power_ = true;
  std::uint16_t channels_;
  std::array<float, 18> levels_{};
  GainRamp master_, deck_a_, deck_b_;
  float step_;
};

}  // namespace app_lib::audio
