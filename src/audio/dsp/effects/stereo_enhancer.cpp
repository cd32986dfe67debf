/*
 * Splits the first two channels into mid and side, scales the side by the width and recombines
 * them; mono passes through, and further channels are untouched.
 */
#include "audio/dsp/effects/stereo_enhancer.h"

namespace app_lib::audio::dsp::effects {

const ParamField<StereoEnhancer> StereoEnhancer::kFields[1] = {
    {"width", {0.0f, 3.0f}, "stereo_enhancer: width {} out of 0.0..3.0", &StereoEnhancer::width_},
};

void StereoEnhancer::init(std::uint32_t, std::uint8_t channels) {
  channels_ = channels;
}

void StereoEnhancer::process(std::span<float> block) noexcept {
  const std::size_t ch = channels_;
  if (ch < 2) return;
  const std::size_t frames = block.size() / ch;
  const float width = width_;
  float* s = block.data();
  for (std::size_t f = 0; f < frames; ++f, s += ch) {
    const float mid = (s[0] + s[1]) * 0.5f;
    // For 1.0 and 0.0 at width 2, mid is 0.5 and side 1.0, giving 1.5 and -0.5.
    const float side = width * ((s[0] - s[1]) * 0.5f);
    s[0] = mid + side;
    s[1] = mid - side;
  }
}

}  // namespace app_lib::audio::dsp::effects
