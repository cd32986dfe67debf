// The cart wall's 32 voices and the pad bus they feed: each voice holds one whole
// decoded sound (interleaved stereo at the rate it was decoded at) and plays it once
// or in a loop on top of the programme mix, at its own gain times the soundboard's
// master volume.
//
//   auto voices = std::make_shared<PadVoices>();                 // shared with every renderer
//   auto old = voices->players[3].install(PadSound::of(samples), false, 1.0f);   // then release `old`
//   voices->players[3].trigger();                                 // from frame 0
//   mix_pad_bus(voices.get(), bus, frames);                       // render callback, once a block
//
// Thread contract: install and clear may be called from any non-real-time thread
// (they take the voice's RtLock briefly and hand the old sound back, so that it is
// released outside the lock and never on the real-time thread); trigger, stop and the
// setters are wait-free stores from any thread; mix_pad_bus is the render callback's
// and only try-locks a voice, holding it while it mixes that voice's block (a busy
// voice is silent for the block and does not advance). A sound and its frame count
// are one record, swapped whole, so the callback never reads past what it holds.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/rt_lock.h"

namespace app_lib::audio {

inline constexpr std::size_t kMaxPads = 32;

// One decoded sound. `frames` is always the number of whole stereo frames in `samples`.
struct PadSound {
  std::shared_ptr<const std::vector<float>> samples;
  std::uint64_t frames = 0;

  static PadSound of(std::shared_ptr<const std::vector<float>> samples);
  std::size_t sample_count() const { return samples ? samples->size() : 0; }
};

class PadPlayer {
 public:
  // Position 0, then playing (one release store): a playing voice restarts.
  void trigger() { cursor_.store(kPlaying, std::memory_order_release); }
  // Not playing, position 0.
  void stop() { cursor_.store(0, std::memory_order_relaxed); }
  void set_looping(bool looping) { looping_.store(looping, std::memory_order_relaxed); }
  // Clamped to 0..2.
  void set_gain(float gain);

  // Replaces the sound (position 0, not playing) with its looping flag and gain;
  // answers the previous sound for the caller to release.
  PadSound install(PadSound sound, bool looping, float gain);
  // Not playing, position 0, no sound; answers the previous sound.
  PadSound clear();

  bool playing() const { return (cursor_.load(std::memory_order_acquire) & kPlaying) != 0; }
  std::uint64_t position() const { return cursor_.load(std::memory_order_acquire) & ~kPlaying; }
  float gain() const { return gain_.load(std::memory_order_relaxed); }
  bool looping() const { return looping_.load(std::memory_order_relaxed); }
  // Of the sound held now (takes the voice's lock; not for the render callback).
  std::uint64_t frames() const;
  std::size_t sample_count() const;

  // Real-time: adds this voice's next `frames` frames, times `master` × gain, to `bus`.
  void mix_into(float* bus, std::size_t frames, float master);

 private:
  // Position and playing flag in one word, so that a trigger or stop made while the
  // callback mixes this voice is never overwritten by the position it reached.
  static constexpr std::uint64_t kPlaying = std::uint64_t{1} << 63;
  std::atomic<std::uint64_t> cursor_{0};
  std::atomic<float> gain_{1.0f};
  std::atomic<bool> looping_{false};
  mutable RtLock mutex_;
  PadSound sound_;  // behind mutex_
};

struct PadVoices {
  std::array<PadPlayer, kMaxPads> players;
  // Multiplies every pad; 0..2.
  std::atomic<float> master_volume{0.9f};

  void set_master_volume(float gain);
};

// Real-time: zeroes `bus` (2 × frames samples) and mixes every playing voice into it in
// slot order; with no voices the bus stays silent.
void mix_pad_bus(PadVoices* voices, float* bus, std::size_t frames);

}  // namespace app_lib::audio
