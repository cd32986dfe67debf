#include "audio/pad_voices.h"

#include <algorithm>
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

void PadVoices::reclaim() {
  for (auto& player : players) player.reclaim();
}

void PadPlayer::set_cursor(bool playing) {
  std::uint64_t cursor = cursor_.load(std::memory_order_relaxed);
  while (!cursor_.compare_exchange_weak(cursor, (cursor & kGenerationMask) | (playing ? kPlaying : 0),
                                        std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void PadPlayer::trigger() {
  set_cursor(true);
}

void PadPlayer::stop() {
  set_cursor(false);
}

PadSound PadPlayer::replace(PadSound sound) {
  std::lock_guard lock(writer_);
  const std::uint64_t generation =
      ((cursor_.load(std::memory_order_relaxed) & kGenerationMask) + (std::uint64_t{1} << kGenerationShift)) &
      kGenerationMask;
  frames_.store(sound.frames, std::memory_order_release);
  samples_.store(sound.sample_count(), std::memory_order_release);
  live_.publish(std::make_unique<LiveSound>(LiveSound{sound, generation}));
  // The sound is published before its cursor: a callback that sees the new generation
  // finds the new sound waiting.
  cursor_.store(generation, std::memory_order_release);
  return std::exchange(installed_, std::move(sound));
}

PadSound PadPlayer::install(PadSound sound, bool looping, float gain) {
  looping_.store(looping, std::memory_order_relaxed);
  gain_.store(clamp_gain(gain), std::memory_order_relaxed);
  return replace(std::move(sound));
}

PadSound PadPlayer::clear() {
  return replace(PadSound{});
}

void PadPlayer::mix_into(float* bus, std::size_t frames, float master) noexcept {
  std::uint64_t start = cursor_.load(std::memory_order_acquire);
  // Taken also while the voice is silent, so the sound it replaced can be freed.
  auto live = live_.read();
  if (!(start & kPlaying)) return;
  // Only the sound of the cursor's generation plays: one installed since is taken at
  // the next block, when the publish that left it has freed the retired place.
  if (!live || live->generation != (start & kGenerationMask) || live->sound.frames == 0) return;

  const float* s = live->sound.samples->data();
  const std::uint64_t total = live->sound.frames;
  const float g = master * gain_.load(std::memory_order_relaxed);
  std::uint64_t p = start & kPositionMask;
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
  // A trigger, stop or install made while this block was mixed wins over the position reached.
  const std::uint64_t next = (start & kGenerationMask) | (p & kPositionMask) | (playing ? kPlaying : 0);
  cursor_.compare_exchange_strong(start, next, std::memory_order_relaxed);
}

void mix_pad_bus(PadVoices* voices, float* bus, std::size_t frames) noexcept {
  // fill_n, not memset: an empty block may come with a null bus.
  std::fill_n(bus, 2 * frames, 0.0f);
  if (!voices) return;
  const float master = voices->master_volume.load(std::memory_order_relaxed);
  for (auto& player : voices->players) player.mix_into(bus, frames, master);
}

}  // namespace app_lib::audio
