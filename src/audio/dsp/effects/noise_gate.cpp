/*
 * Follows each channel's peak level with an envelope, feeds that to a state machine, and
 * multiplies the sample by the resulting gain. The setters and init() go through recompute(),
 * which turns milliseconds into per-sample steps and counts. GateChannel keeps gain, envelope and
 * state between blocks.
 */
#include "audio/dsp/effects/noise_gate.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/effects/dynamics.h"

namespace app_lib::audio::dsp::effects {

const ParamField<NoiseGate> NoiseGate::kFields[4] = {
    {"threshold", {-90.0f, 0.0f}, "noise_gate: threshold {} out of -90..0", &NoiseGate::threshold_},
    {"attack_ms", {0.1f, 50.0f}, "noise_gate: attack_ms {} out of 0.1..50", &NoiseGate::attack_ms_},
    {"hold_ms", {0.0f, 500.0f}, "noise_gate: hold_ms {} out of 0..500", &NoiseGate::hold_ms_},
    {"release_ms", {1.0f, 2000.0f}, "noise_gate: release_ms {} out of 1..2000", &NoiseGate::release_ms_},
};

void NoiseGate::recompute() {
  // A step is the gain change per sample: 1 ms at 48000 Hz is 48 samples, so 1/48 or about 0.021.
  // The floor on the time keeps the divisor above zero.
  attack_step_ = 1.0f / (std::max(attack_ms_ * 0.001f, 0.000001f) * sample_rate_);
  release_step_ = 1.0f / (std::max(release_ms_ * 0.001f, 0.000001f) * sample_rate_);
  hold_samples_ = static_cast<std::uint32_t>(std::max(sample_rate_ * hold_ms_ * 0.001f, 0.0f));
  envelope_coef_ = time_coefficient(sample_rate_, 5.0f);
}

void NoiseGate::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = static_cast<float>(sample_rate);
  states_.assign(channels, GateChannel{});
  recompute();
}

void NoiseGate::process(std::span<float> block) noexcept {
  const std::size_t ch = states_.size();
  if (ch == 0) return;
  const float threshold = db_to_gain(threshold_);
  const float env_coef = envelope_coef_;
  const std::size_t frames = block.size() / ch;
  float* s = block.data();
  for (std::size_t f = 0; f < frames; ++f, s += ch)
    for (std::size_t c = 0; c < ch; ++c) {
      GateChannel& g = states_[c];
      const float x = s[c];
      const float magnitude = std::abs(x);
      // A louder sample lifts the envelope at once, while a quieter one lets it decay, so zero
      // crossings within a loud wave don't read as silence.
      g.envelope = magnitude > g.envelope ? magnitude : env_coef * g.envelope + (1.0f - env_coef) * magnitude;
      const bool above = g.envelope >= threshold;
      // At most one transition happens per sample, and the new state acts from the next one. The
      // sample that opens a closed gate is therefore still multiplied by 0.
      switch (g.state) {
        case GateState::Closed:
          if (above) g.state = GateState::Attack;
          break;
        case GateState::Attack:
          g.gain = std::min(g.gain + attack_step_, 1.0f);
          // Falling below the threshold before the gate is fully open skips the hold and ramps
          // down from the gain reached so far.
          if (!above)
            g.state = GateState::Release;
          else if (g.gain >= 1.0f)
            g.state = GateState::Open;
          break;
        case GateState::Open:
          if (!above) {
            // The count is reloaded on every exit from Open, so a signal that returns during the
            // hold gets a full hold next time.
            g.hold_left = hold_samples_;
            g.state = GateState::Hold;
          }
          break;
        case GateState::Hold:
          if (above)
            g.state = GateState::Open;
          else if (g.hold_left == 0)
            g.state = GateState::Release;
          else
            --g.hold_left;
          break;
        default:  // Release, and any value beyond it
          g.gain = std::max(g.gain - release_step_, 0.0f);
          // Reopening continues from the current gain instead of restarting at 0, which avoids a
          // jump in level.
          if (above)
            g.state = GateState::Attack;
          else if (!(g.gain > 0.0f))
            g.state = GateState::Closed;
          break;
      }
      s[c] = x * g.gain;
    }
}

void NoiseGate::reset() {
  std::fill(states_.begin(), states_.end(), GateChannel{});
}

}  // namespace app_lib::audio::dsp::effects
