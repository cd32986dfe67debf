// The brick-wall limiter ("limiter"): a sample-peak limiter per channel with instant
// attack, exponential release and no look-ahead, so no output sample exceeds the
// ceiling. Parameters: "ceiling" (-12..0 dBFS), "release_ms" (1..500).
//
//   Limiter limiter;                     // ceiling -1 dBFS, release 50 ms
//   limiter.init(48000, 2);              // every gain back to 1
//   limiter.set_param("ceiling", -3.0f);
//
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include <vector>

#include "audio/dsp/effects/param_table.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

class Limiter : public TableParams<Limiter> {
 public:
  Limiter() { recompute(); }

  std::string_view name() const override { return "limiter"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  void process(std::span<float> block) noexcept override;
  void reset() override;

  float release_coef() const { return release_coef_; }

 private:
  void recompute();

  std::vector<float> gains_ = {1.0f, 1.0f};
  float ceiling_ = -1.0f;
  float release_ms_ = 50.0f;
  float sample_rate_ = 48000.0f;
  float release_coef_ = 0.0f;

  static const ParamField<Limiter> kFields[2];  // the parameters in params() order
  friend class TableParams<Limiter>;
  std::span<const ParamField<Limiter>> fields() const { return kFields; }
  void param_changed(std::string_view name) {
    if (name == "release_ms") recompute();
  }
  void take_state(const Limiter& from) noexcept { copy_state(from.gains_, gains_); }
};

}  // namespace app_lib::audio::dsp::effects
