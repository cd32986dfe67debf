// The five-band equaliser behind both "equalizer" and "graphic_eq" (they differ only
// in the id they answer and write): a low shelf, three peaking bands and a high
// shelf, parameters "band{0..4}_{freq,gain,q}".
//
//   ParamEq eq("equalizer");
//   eq.init(48000, 2);
//   eq.set_param("band3_gain", 2.0f);     // recomputes band 3 only
//
// Storage is fixed for eight channels, so nothing here allocates after construction.
// A wider stream has its first eight channels equalised and the rest of each frame
// left untouched (the frame width stays the stream's).
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include <array>
#include <string>

#include "audio/dsp/effects/biquad.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

enum class EqBandKind : std::uint8_t { LowShelf = 0, Peaking = 1, HighShelf = 2 };

struct EqBand {
  float freq;
  float gain;  // dB
  float q;
  EqBandKind kind;  // fixed at creation
};

class ParamEq : public DSPProcessor {
 public:
  static constexpr std::size_t kBands = 5;
  static constexpr std::size_t kMaxChannels = 8;

  explicit ParamEq(std::string name);

  std::string_view name() const override { return name_; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  void process(std::span<float> block) noexcept override;
  void reset() override;
  std::expected<void, std::string> set_param(std::string_view name, float value) override;
  std::optional<float> get_param(std::string_view name) const override;
  ParamList params() const override;
  std::unique_ptr<DSPProcessor> clone() const override { return std::make_unique<ParamEq>(*this); }
  // The filter memories of every band (both are the same kind of equaliser).
  void carry_state(const DSPProcessor& previous) noexcept override;

  // Recomputes one band's sections for every equalised channel.
  void rebuild_band(std::size_t band);
  const Biquad& section(std::size_t band, std::size_t channel) const { return biquads_.at(band).at(channel); }

 private:
  std::string name_;
  std::array<EqBand, kBands> bands_;
  std::array<std::array<Biquad, kMaxChannels>, kBands> biquads_{};  // [band][channel], identity at creation
  float sample_rate_ = 48000.0f;
  std::uint8_t channels_ = 2;     // equalised channels, at most kMaxChannels
  std::uint8_t frame_width_ = 2;  // samples per frame of the stream
};

}  // namespace app_lib::audio::dsp::effects
