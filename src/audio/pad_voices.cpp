#include "audio/pad_voices.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace app_lib::audio {
namespace {
float clamp_gain(float v) {
  return v < 0.0f ? 0.0f : v > 2.0f ? 2.0f : v;
}
}  // namespace

PadSound PadSound::of(std::shared_ptr<const std::vector<float>> samples) {
  PadSound s;
  s.frames = samples ? samples->size() / 2 : 0;
  s.samples = std::move(samples);
  return s;
}

void PadPlayer::set_gain(float gain) {
  gain_.store(clamp_gain(gain), std::memory_order_relaxed);
}

void PadVoices::set_master_volume(float gain) {
  master_volume.store(clamp_gain(gain), std::memory_order_relaxed);
}

PadSound PadPlayer::install(PadSound sound, bool looping, float gain) {
  std::lock_guard lock(mutex_);
  // Under the lock the callback holds while it mixes: no block of the old sound can
  // move the new one away from frame 0.
  cursor_.store(0, std::memory_order_relaxed);
  looping_.store(looping, std::memory_order_relaxed);
  gain_.store(clamp_gain(gain), std::memory_order_relaxed);
  return std::exchange(sound_, std::move(sound));
}

PadSound PadPlayer::clear() {
  std::lock_guard lock(mutex_);
  cursor_.store(0, std::memory_order_relaxed);
  return std::exchange(sound_, PadSound{});
}

std::uint64_t PadPlayer::frames() const {
  std::lock_guard lock(mutex_);
  return sound_.frames;
}

std::size_t PadPlayer::sample_count() const {
  std::lock_guard lock(mutex_);
  return sound_.sample_count();
}

void PadPlayer::mix_into(float* bus, std::size_t frames, float master) {
  if (!(cursor_.load(std::memory_order_acquire) & kPlaying)) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || sound_.frames == 0) return;
  // Read again under the lock: an install made since the check above has stopped the voice.
  std::uint64_t start = cursor_.load(std::memory_order_acquire);
  if (!(start & kPlaying)) return;

  const float* s = sound_.samples->data();
  const std::uint64_t total = sound_.frames;
  const float g = master * gain_.load(std::memory_order_relaxed);
  std::uint64_t p = start & ~kPlaying;
  bool playing = true;
  if (looping_.load(std::memory_order_relaxed)) {
    for (std::size_t k = 0; k < frames;) {
      if (p >= total) p = 0;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - k, total - p));
      for (std::size_t i = 0; i < n; ++i, ++k, ++p) {
        bus[2 * k] += g * s[2 * p];
        bus[2 * k + 1] += g * s[2 * p + 1];
      }
    }
  } else {
    const std::uint64_t remaining = p < total ? total - p : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, remaining));
    for (std::size_t k = 0; k < n; ++k, ++p) {
      bus[2 * k] += g * s[2 * p];
      bus[2 * k + 1] += g * s[2 * p + 1];
    }
    // A sound that ends with the block's last frame stops at the start of the next block.
    playing = n == frames;
  }
  // A trigger or stop made while this block was mixed wins over the position reached.
  cursor_.compare_exchange_strong(start, playing ? (p | kPlaying) : p, std::memory_order_relaxed);
}

void mix_pad_bus(PadVoices* voices, float* bus, std::size_t frames) {
  // fill_n, not memset: an empty block may come with a null bus.
  std::fill_n(bus, 2 * frames, 0.0f);
  if (!voices) return;
  const float master = voices->master_volume.load(std::memory_order_relaxed);
  for (auto& player : voices->players) player.mix_into(bus, frames, master);
}

}  // namespace app_lib::audio
