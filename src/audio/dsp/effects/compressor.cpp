#include "audio/dsp/effects/compressor.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/effects/dynamics.h"
#include "audio/dsp/effects/lanes.h"

namespace app_lib::audio::dsp::effects {
namespace {

// 20·log10(√e) = 10·log10(2)·log2(e), and 10^(g/20) = 2^(g·log2(10)/20): the same
// level and gain through base-2 routines that work four samples at once, one
// logarithm and one power per sample (the square root folds into the factor).
constexpr float kDbPerLog2Power = 3.0102999566f;  // 10·log10(2)
constexpr float kLog2GainPerDb = 0.1660964047f;   // log2(10)/20
constexpr float kPowerFloor = 1e-20f;             // the level floor of -200 dB, squared

}  // namespace

const ParamField<Compressor> Compressor::kFields[6] = {
    {"threshold", {-60.0f, 0.0f}, "compressor: threshold {} out of -60..0", &Compressor::threshold_},
    {"ratio", {1.0f, 20.0f}, "compressor: ratio {} out of 1..20", &Compressor::ratio_},
    {"attack_ms", {0.1f, 200.0f}, "compressor: attack_ms {} out of 0.1..200", &Compressor::attack_ms_},
    {"release_ms", {10.0f, 2000.0f}, "compressor: release_ms {} out of 10..2000", &Compressor::release_ms_},
    {"makeup_gain", {-12.0f, 24.0f}, "compressor: makeup_gain {} out of -12..+24", &Compressor::makeup_gain_},
    {"knee", {0.0f, 24.0f}, "compressor: knee {} out of 0..24", &Compressor::knee_},
};

void Compressor::recompute() {
  attack_coef_ = time_coefficient(sample_rate_, attack_ms_);
  release_coef_ = time_coefficient(sample_rate_, release_ms_);
}

void Compressor::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = static_cast<float>(sample_rate);
  envelopes_.assign(channels, 0.0f);
  recompute();
}

void Compressor::process(std::span<float> block) noexcept {
  const std::size_t ch = envelopes_.size();
  if (ch == 0) return;
  const float makeup = db_to_gain(makeup_gain_);
  const float width = std::max(knee_, 0.001f);
  const float half = width / 2.0f;
  const float slope = 1.0f / ratio_ - 1.0f;
  const float attack = attack_coef_, release = release_coef_;
  auto follow = [&](float& e, float x) {
    const float p = x * x;
    const float k = p > e ? attack : release;
    e = e * k + p * (1.0f - k);
  };
  // The gain of each sample depends only on its own envelope value, so it is worked
  // four samples at a time once the envelopes of a chunk are known. The level stays
  // below +386 dB even for an infinite envelope, so the power stays within exp2_lanes' range.
  auto apply = [&](F4 e, F4 x) {
    const F4 level = kDbPerLog2Power * log2_lanes(max_lanes(e, splat(kPowerFloor)));
    const F4 over = level - threshold_;
    const F4 in_knee = slope * (over + half) * (over + half) / (2.0f * width);
    const F4 gain_db = over >= half ? slope * over : over >= -half ? in_knee : splat(0.0f);
    return makeup * (x * exp2_lanes(gain_db * kLog2GainPerDb));
  };

  const std::size_t samples = block.size() / ch * ch;
  // Whole frames per chunk; a channel count up to 255 always fits at least one.
  constexpr std::size_t kChunk = 256;
  const std::size_t chunk = kChunk / ch * ch;
  float env[kChunk];
  for (std::size_t start = 0; start < samples; start += chunk) {
    const std::size_t n = std::min(chunk, samples - start);
    float* s = block.data() + start;
    // 1. Each sample's envelope value, the channels' chains side by side.
    if (ch == 2) {
      float l = envelopes_[0], r = envelopes_[1];
      for (std::size_t i = 0; i < n; i += 2) {
        follow(l, s[i]);
        follow(r, s[i + 1]);
        env[i] = l, env[i + 1] = r;
      }
      envelopes_[0] = l, envelopes_[1] = r;
    } else {
      for (std::size_t c = 0; c < ch; ++c) {
        float e = envelopes_[c];
        for (std::size_t i = c; i < n; i += ch) follow(e, s[i]), env[i] = e;
        envelopes_[c] = e;
      }
    }
    // 2. The gains.
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) store_lanes<4>(s + i, apply(load_lanes<4>(env + i), load_lanes<4>(s + i)));
    switch (n - i) {
      case 1:
        store_lanes<1>(s + i, apply(load_lanes<1>(env + i), load_lanes<1>(s + i)));
        break;
      case 2:
        store_lanes<2>(s + i, apply(load_lanes<2>(env + i), load_lanes<2>(s + i)));
        break;
      case 3:
        store_lanes<3>(s + i, apply(load_lanes<3>(env + i), load_lanes<3>(s + i)));
        break;
      default:
        break;
    }
  }
}

void Compressor::reset() {
  std::fill(envelopes_.begin(), envelopes_.end(), 0.0f);
}

}  // namespace app_lib::audio::dsp::effects
