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
// (one at a time per voice, under the voice's own writer mutex, which the callback
// never takes): they publish the new sound whole (rt_swap.h) and hand the old one
// back, so that it is released on the caller's thread and never on the real-time
// thread. trigger, stop and the setters are lock-free atomics from any thread;
// frames and sample_count read the writer's atomics. mix_pad_bus is the render
// callback's: it takes no lock, so no edit ever silences a voice. A sound and its
// frame count are one record, published whole, so the callback never reads past what
// it holds; each install starts a new generation of the voice's cursor, so a block
// of the old sound never moves the new one.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/rt_swap.h"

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
  // Position 0, then playing: a playing voice restarts.
  void trigger();
  // Not playing, position 0.
  void stop();
  void set_looping(bool looping) { looping_.store(looping, std::memory_order_relaxed); }
  // Clamped to 0..2.
  void set_gain(float gain);

  // Replaces the sound (position 0, not playing) with its looping flag and gain;
  // answers the previous sound for the caller to release.
  PadSound install(PadSound sound, bool looping, float gain);
  // Not playing, position 0, no sound; answers the previous sound.
  PadSound clear();
  // Non-real-time: frees the sound the callback has let go since the last install.
  void reclaim() { live_.reclaim(); }

  bool playing() const { return (cursor_.load(std::memory_order_acquire) & kPlaying) != 0; }
  std::uint64_t position() const { return cursor_.load(std::memory_order_acquire) & kPositionMask; }
  float gain() const { return gain_.load(std::memory_order_relaxed); }
  bool looping() const { return looping_.load(std::memory_order_relaxed); }
  // Of the sound installed last (plain atomic loads; any thread).
  std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
  std::size_t sample_count() const { return samples_.load(std::memory_order_acquire); }

  // Real-time: adds this voice's next `frames` frames, times `master` × gain, to `bus`.
  void mix_into(float* bus, std::size_t frames, float master) noexcept;

 private:
  // The cursor is one word: playing flag, the generation of the sound it belongs to
  // and the position, so that a trigger, stop or install made while the callback mixes
  // this voice is never overwritten by the position it reached.
  static constexpr std::uint64_t kPlaying = std::uint64_t{1} << 63;
  static constexpr unsigned kGenerationShift = 40;
  static constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << kGenerationShift) - 1;
  static constexpr std::uint64_t kGenerationMask = ~kPlaying & ~kPositionMask;

  struct LiveSound {
    PadSound sound;
    std::uint64_t generation = 0;  // in the cursor's generation bits
  };

  // Sets the flag and position, keeping the cursor's generation.
  void set_cursor(bool playing);
  // Publishes `sound` as the next generation, stopped at position 0; answers the previous one.
  PadSound replace(PadSound sound);

  std::atomic<std::uint64_t> cursor_{0};
  std::atomic<float> gain_{1.0f};
  std::atomic<bool> looping_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::size_t> samples_{0};
  std::mutex writer_;   // orders installs and clears; never taken by the callback
  PadSound installed_;  // behind writer_: the writer's copy of the published sound
  RtSwap<LiveSound> live_{std::make_unique<LiveSound>()};
};

struct PadVoices {
  std::array<PadPlayer, kMaxPads> players;
  // Multiplies every pad; 0..2.
  std::atomic<float> master_volume{0.9f};

  void set_master_volume(float gain);
  // Non-real-time (the reporter's tick): frees every sound the callback has let go.
  void reclaim();
};

// Real-time: zeroes `bus` (2 × frames samples) and mixes every playing voice into it in
// slot order; with no voices the bus stays silent.
void mix_pad_bus(PadVoices* voices, float* bus, std::size_t frames) noexcept;

}  // namespace app_lib::audio
