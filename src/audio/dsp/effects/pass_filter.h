// The high-pass ("highpass") and low-pass ("lowpass") filters: one second-order
// section per channel, parameters "freq" (20–20000 Hz) and "q" (0.1–10).
//
//   HighPassFilter hp;                 // freq 80, q 0.707; passes audio unchanged until sized
//   hp.init(48000, 2);                 // one section per channel, state kept across re-inits
//   hp.set_param("freq", 120.0f);      // recomputes every section at once
//
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include <vector>

#include "audio/dsp/effects/biquad.h"
#include "audio/dsp/effects/param_table.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

class PassFilter : public TableParams<PassFilter> {
 public:
  enum class Kind { HighPass, LowPass };

  std::string_view name() const override { return kind_ == Kind::HighPass ? "highpass" : "lowpass"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  void process(std::span<float> block) noexcept override;
  void reset() override;

  // The section of channel `c` (tests read the coefficients).
  const Biquad& section(std::size_t c) const { return biquads_.at(c); }

 protected:
  explicit PassFilter(Kind kind) : kind_(kind), freq_(kind == Kind::HighPass ? 80.0f : 18000.0f) {}

 private:
  // Sizes the list to the channel count and recomputes every section, keeping the state.
  void rebuild();

  Kind kind_;
  std::vector<Biquad> biquads_;  // empty until the first init or set_param
  float freq_;
  float q_ = 0.707f;
  float sample_rate_ = 48000.0f;
  std::uint8_t channels_ = 2;

  friend class TableParams<PassFilter>;
  std::span<const ParamField<PassFilter>> fields() const;
  void param_changed(std::string_view) { rebuild(); }
  // The filter memories only: the coefficients are this one's own.
  void take_state(const PassFilter& from) noexcept;
  static const ParamField<PassFilter> kHighPassFields[2];
  static const ParamField<PassFilter> kLowPassFields[2];
};

class HighPassFilter : public PassFilter {
 public:
  HighPassFilter() : PassFilter(Kind::HighPass) {}
};

class LowPassFilter : public PassFilter {
 public:
  LowPassFilter() : PassFilter(Kind::LowPass) {}
};

}  // namespace app_lib::audio::dsp::effects
