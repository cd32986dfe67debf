#include "audio/pfl.h"

#include <algorithm>

namespace app_lib::audio {
namespace {
float clamp1(float v) {
  return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}
// What the cue may lag behind the programme, beyond the block being played.
constexpr std::size_t kSlackFrames = 2048;
}  // namespace

PflControl::PflControl() {
  auto [w, r] = support::make_sample_ring(kRingFrames * kFrameSamples);
  writer.value = std::move(w);
  reader.value = std::move(r);
}

void render_pfl(PflControl& pfl, float* out, std::size_t samples, std::uint16_t channel_count) noexcept {
  const std::size_t channels = std::max<std::uint16_t>(channel_count, 1);
  const std::size_t frames = samples / channels;
  std::fill_n(out, samples, 0.0f);
  std::unique_lock lock(pfl.reader.mutex, std::try_to_lock);
  if (!lock.owns_lock() || frames == 0) return;
  support::SampleConsumer& ring = pfl.reader.value;
  // Older copies than one block plus the slack are dropped unheard.
  constexpr std::size_t k = PflControl::kFrameSamples;
  const std::size_t keep = (frames + kSlackFrames) * k;
  if (std::size_t waiting = ring.occupied(); waiting > keep) ring.discard((waiting - keep) / k * k);

  const bool a_on = pfl.cue_a.load(std::memory_order_relaxed);
  const bool b_on = pfl.cue_b.load(std::memory_order_relaxed);
  const bool split = pfl.split_cue.load(std::memory_order_relaxed);
  const float volume = pfl.volume.load(std::memory_order_relaxed);
  float frame[k];
  // Frames the render callback has not copied yet stay silent.
  const std::size_t ready = std::min(frames, ring.occupied() / k);
  for (std::size_t i = 0; i < ready; ++i) {
    ring.pop_slice(frame, k);
    if (!a_on && !b_on) continue;  // taken anyway, so the cue never lags when switched on
    const float cue_l = (a_on ? frame[0] : 0.0f) + (b_on ? frame[2] : 0.0f);
    const float cue_r = (a_on ? frame[1] : 0.0f) + (b_on ? frame[3] : 0.0f);
    const float left = clamp1(cue_l * volume);
    const float right = split ? clamp1(frame[4]) : clamp1(cue_r * volume);
    float* o = out + i * channels;
    if (channels >= 2) {
      o[0] = left;
      o[1] = right;
    } else {
      o[0] = (left + right) * 0.5f;
    }
  }
}

}  // namespace app_lib::audio
