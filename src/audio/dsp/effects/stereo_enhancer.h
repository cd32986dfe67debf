// The stereo enhancer ("stereo_enhancer"): a mid/side width control on the first two
// channels of each frame. Parameter "width" (0..3): 1 leaves the signal as it is, 0
// makes both channels the mid signal, above 1 widens.
//
//   StereoEnhancer wide;                 // width 1.2
//   wide.init(48000, 2);                 // only the channel count matters
//
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include "audio/dsp/effects/param_table.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

class StereoEnhancer : public TableParams<StereoEnhancer> {
 public:
  std::string_view name() const override { return "stereo_enhancer"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  void process(std::span<float> block) noexcept override;
  void reset() override {}

 private:
  float width_ = 1.2f;
  std::uint8_t channels_ = 2;

  static const ParamField<StereoEnhancer> kFields[1];
  friend class TableParams<StereoEnhancer>;
  std::span<const ParamField<StereoEnhancer>> fields() const { return kFields; }
  void param_changed(std::string_view) {}
  void take_state(const StereoEnhancer&) noexcept {}  // no running state
};

}  // namespace app_lib::audio::dsp::effects
