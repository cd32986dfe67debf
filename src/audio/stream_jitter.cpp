#include "audio/stream_jitter.h"

#include <algorithm>

namespace app_lib::audio {
namespace {

std::size_t even(std::size_t n) {
  return n & ~std::size_t{1};
}

void count_dropped(StreamCounts& counts, std::size_t samples) {
  counts.dropped_frames.fetch_add(samples / 2, std::memory_order_relaxed);
}

}  // namespace

bool play_stream_ring(support::SampleConsumer& ring, std::atomic<bool>& buffering, StreamCounts& counts, float* block,
                      float* scratch, std::size_t n) noexcept {
  n = even(n);
  const std::size_t waiting = ring.occupied();
  if (buffering.load(std::memory_order_acquire)) {
    if (waiting < std::max(kStreamPrefill, n)) {
      if (counts.starved.load(std::memory_order_relaxed))
        counts.silent_frames.fetch_add(n / 2, std::memory_order_relaxed);
      return false;
    }
    buffering.store(false, std::memory_order_relaxed);
    counts.starved.store(false, std::memory_order_relaxed);
    // Nothing is playing yet, so a backlog (the server's burst) is cut without a fade,
    // leaving the room above the target for what jitter brings later.
    if (waiting > kStreamTarget) count_dropped(counts, ring.discard(even(waiting - kStreamTarget)));
    ring.pop_slice(block, n);
    return true;
  }
  if (waiting < n) {
    // What is left stays for the refill, so the stream goes on where it stopped.
    buffering.store(true, std::memory_order_relaxed);
    counts.starved.store(true, std::memory_order_relaxed);
    counts.underflows.fetch_add(1, std::memory_order_relaxed);
    counts.silent_frames.fetch_add(n / 2, std::memory_order_relaxed);
    return false;
  }
  if (waiting <= kStreamCap || waiting < kStreamTarget + 2 * n) {
    ring.pop_slice(block, n);
    return true;
  }
  // Past the cap: back to the target. The block that would have followed fades into the
  // one after the skipped stretch, so the skip is a splice and not a click.
  ring.pop_slice(scratch, n);
  const std::size_t skipped = ring.discard(even(waiting - kStreamTarget - 2 * n));
  ring.pop_slice(block, n);
  count_dropped(counts, n + skipped);
  const std::size_t frames = n / 2;
  for (std::size_t f = 0; f < frames; ++f) {
    const float w = (static_cast<float>(f) + 0.5f) / static_cast<float>(frames);
    for (std::size_t c = 0; c < 2; ++c)
      block[2 * f + c] = scratch[2 * f + c] + (block[2 * f + c] - scratch[2 * f + c]) * w;
  }
  return true;
}

}  // namespace app_lib::audio
