// The compressor ("compressor"): a soft-knee gain computer on a mean-square envelope,
// per channel with no linking. Parameters: "threshold" (-60..0 dB), "ratio" (1..20),
// "attack_ms" (0.1..200), "release_ms" (10..2000), "makeup_gain" (-12..+24 dB),
// "knee" (0..24 dB; 0 acts as 0.001).
//
//   Compressor comp;                     // -18 dB, 3:1, 10/100 ms, 0 dB makeup, 6 dB knee
//   comp.init(48000, 2);                 // envelopes cleared
//   comp.set_param("ratio", 4.0f);
//
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include <vector>

#include "audio/dsp/effects/param_table.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

class Compressor : public TableParams<Compressor> {
 public:
  Compressor() { recompute(); }

  std::string_view name() const override { return "compressor"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  void process(std::span<float> block) noexcept override;
  void reset() override;

  float attack_coef() const { return attack_coef_; }
  float release_coef() const { return release_coef_; }

 private:
  void recompute();

  std::vector<float> envelopes_ = {0.0f, 0.0f};
  float threshold_ = -18.0f;
  float ratio_ = 3.0f;
  float attack_ms_ = 10.0f;
  float release_ms_ = 100.0f;
  float makeup_gain_ = 0.0f;
  float knee_ = 6.0f;
  float sample_rate_ = 48000.0f;
  float attack_coef_ = 0.0f;
  float release_coef_ = 0.0f;

  static const ParamField<Compressor> kFields[6];  // the parameters in params() order
  friend class TableParams<Compressor>;
  std::span<const ParamField<Compressor>> fields() const { return kFields; }
  void param_changed(std::string_view name) {
    if (name == "attack_ms" || name == "release_ms") recompute();
  }
  void take_state(const Compressor& from) noexcept { copy_state(from.envelopes_, envelopes_); }
};

}  // namespace app_lib::audio::dsp::effects
