// The jitter buffer of a network stream input, as the render callback plays it. The ring
// plays once the prefill has arrived and is held near a target level: network and
// scheduling jitter move the level around the target without touching a sample. Only
// where the ring must give does it: a level past the cap (the server's burst at
// connection, or output stalls that piled the stream up) is brought back to the target
// by skipping a stretch of the stream with a crossfade of one block, and an empty ring
// plays silence until the prefill has arrived again. Both are counted in StreamCounts.
//
//   bool sound = play_stream_ring(ring, slot.buffering, slot.stream_counts, block, scratch, 2 * frames);
//
// Thread contract: play_stream_ring is real-time safe and runs on the ring's reading
// thread; the counters are atomics any thread reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "support/sample_ring.h"

namespace app_lib::audio {

// Levels in samples of interleaved stereo at the engine rate (48000 Hz: 96000 a second).
inline constexpr std::size_t kStreamPrefill = 48000;
inline constexpr std::size_t kStreamTarget = 144000;
inline constexpr std::size_t kStreamCap = 192000;

struct StreamCounts {
  // Frames of the stream that were never played: skipped to keep the latency.
  std::atomic<std::uint64_t> dropped_frames{0};
  // Times the ring ran dry while playing, and the frames of silence played until it
  // refilled (the prefill at the start is not counted).
  std::atomic<std::uint64_t> underflows{0};
  std::atomic<std::uint64_t> silent_frames{0};
  // Set by the render callback while it waits for a refill after running dry.
  std::atomic<bool> starved{false};

  void reset() {
    dropped_frames.store(0, std::memory_order_relaxed);
    underflows.store(0, std::memory_order_relaxed);
    silent_frames.store(0, std::memory_order_relaxed);
    starved.store(false, std::memory_order_relaxed);
  }
};

// Fills `block` (n samples of interleaved stereo) from the ring, or answers false with
// the block untouched while the slot is silent (buffering). `scratch` holds n samples.
bool play_stream_ring(support::SampleConsumer& ring, std::atomic<bool>& buffering, StreamCounts& counts, float* block,
                      float* scratch, std::size_t n) noexcept;

}  // namespace app_lib::audio
