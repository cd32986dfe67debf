#include "audio/pfl.h"

#include <algorithm>

namespace app_lib::audio {
namespace {
float clamp1(float v) {
  return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}
// What the cue may lag behind the programme, beyond the block being played.
constexpr std::size_t kSlackFrames = 2048;
constexpr std::size_t k = PflControl::kFrameSamples;

struct CueFlags {
  bool a, b, split;
  float volume;
  bool any() const { return a || b; }
};

CueFlags cue_flags(const PflControl& pfl) {
  return {pfl.cue_a.load(std::memory_order_relaxed), pfl.cue_b.load(std::memory_order_relaxed),
          pfl.split_cue.load(std::memory_order_relaxed), pfl.volume.load(std::memory_order_relaxed)};
}

// One copied frame (deck A l/r, deck B l/r, programme l/r, preview l/r) as the cue's
// device frame. The preview sounds whatever the cue flags; the programme only beside a
// cued deck.
void play_frame(const float* frame, const CueFlags& f, float* o, std::size_t channels) {
  const float cue_l = (f.a ? frame[0] : 0.0f) + (f.b ? frame[2] : 0.0f) + frame[6];
  const float cue_r = (f.a ? frame[1] : 0.0f) + (f.b ? frame[3] : 0.0f) + frame[7];
  const float left = clamp1(cue_l * f.volume);
  const float right = f.split && f.any() ? clamp1(frame[4]) : clamp1(cue_r * f.volume);
  if (channels >= 2) {
    o[0] = left;
    o[1] = right;
  } else {
    o[0] = (left + right) * 0.5f;
  }
}

// Older copies than `frames` engine frames plus the slack are dropped unheard.
void drop_lag(support::SampleConsumer& ring, std::size_t frames) {
  const std::size_t keep = (frames + kSlackFrames) * k;
  if (std::size_t waiting = ring.occupied(); waiting > keep) ring.discard((waiting - keep) / k * k);
}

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
  drop_lag(ring, frames);
  const CueFlags flags = cue_flags(pfl);
  float frame[k];
  // Frames the render callback has not copied yet stay silent.
  const std::size_t ready = std::min(frames, ring.occupied() / k);
  // Taken even while nothing is cued, so the cue never lags when switched on.
  for (std::size_t i = 0; i < ready; ++i) {
    ring.pop_slice(frame, k);
    play_frame(frame, flags, out + i * channels, channels);
  }
}

void PflResampler::render(PflControl& pfl, float* out, std::size_t samples, std::uint16_t channel_count) noexcept {
  const std::size_t channels = std::max<std::uint16_t>(channel_count, 1);
  const std::size_t frames = samples / channels;
  std::fill_n(out, samples, 0.0f);
  std::unique_lock lock(pfl.reader.mutex, std::try_to_lock);
  if (!lock.owns_lock() || frames == 0) return;
  support::SampleConsumer& ring = pfl.reader.value;
  drop_lag(ring, std::size_t(double(frames) * step_) + 2);
  const CueFlags flags = cue_flags(pfl);
  float frame[k];
  for (std::size_t i = 0; i < frames; ++i) {
    // Move on to the two copies around this device frame; until the render callback has
    // copied them, the rest of the block stays silent and the position waits.
    while (at_ >= 1.0) {
      if (ring.occupied() < k) return;
      std::copy_n(newer_, k, older_);
      ring.pop_slice(newer_, k);
      at_ -= 1.0;
    }
    const float t = float(at_);
    for (std::size_t c = 0; c < k; ++c) frame[c] = older_[c] + (newer_[c] - older_[c]) * t;
    at_ += step_;
    play_frame(frame, flags, out + i * channels, channels);
  }
}

}  // namespace app_lib::audio
