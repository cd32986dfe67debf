// The noise gate ("noise_gate"): per channel, a peak envelope with a fixed 5 ms
// release drives a five-state gate (closed, attack, open, hold, release) whose gain
// ramps linearly. Parameters: "threshold" (-90..0 dB), "attack_ms" (0.1..50),
// "hold_ms" (0..500), "release_ms" (1..2000).
//
//   NoiseGate gate;                      // -60 dB, 1 ms attack, 50 ms hold, 100 ms release
//   gate.init(48000, 2);                 // closed and silent until the signal reaches the threshold
//   gate.set_param("threshold", -50.0f);
//
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include <vector>

#include "audio/dsp/effects/param_table.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

enum class GateState : std::uint8_t { Closed = 0, Attack = 1, Open = 2, Hold = 3, Release = 4 };

struct GateChannel {
  float gain = 0.0f;  // 0 to 1
  std::uint32_t hold_left = 0;
  float envelope = 0.0f;
  GateState state = GateState::Closed;
};

class NoiseGate : public TableParams<NoiseGate> {
 public:
  NoiseGate() { recompute(); }

  std::string_view name() const override { return "noise_gate"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  void process(std::span<float> block) noexcept override;
  void reset() override;

  float attack_step() const { return attack_step_; }
  float release_step() const { return release_step_; }
  std::uint32_t hold_samples() const { return hold_samples_; }
  float envelope_coef() const { return envelope_coef_; }
  const GateChannel& channel(std::size_t c) const { return states_.at(c); }

 private:
  void recompute();

  std::vector<GateChannel> states_ = std::vector<GateChannel>(2);
  float threshold_ = -60.0f;
  float attack_ms_ = 1.0f;
  float hold_ms_ = 50.0f;
  float release_ms_ = 100.0f;
  float sample_rate_ = 48000.0f;
  float attack_step_ = 0.0f;
  float release_step_ = 0.0f;
  std::uint32_t hold_samples_ = 0;
  float envelope_coef_ = 0.0f;

  static const ParamField<NoiseGate> kFields[4];  // the parameters in params() order
  friend class TableParams<NoiseGate>;
  std::span<const ParamField<NoiseGate>> fields() const { return kFields; }
  void param_changed(std::string_view name) {
    if (name != "threshold") recompute();
  }
  void take_state(const NoiseGate& from) noexcept { copy_state(from.states_, states_); }
};

}  // namespace app_lib::audio::dsp::effects
