// A bounded channel of audio frames from a real-time thread to a worker: every slot
// is allocated up front, a push copies the block into a free slot or drops it.
//
//   FrameChannel tap(16, 8192);                 // 16 slots of up to 8192 samples each
//   // render callback (real-time, wait-free):
//   if (!tap.try_push(mix, frames * 2, 48000, 2)) { /* dropped and counted */ }
//   // encoder thread:
//   Frame f;
//   while (running) { while (tap.try_pop(f)) encode(f); sleep_for(poll_period); }
//   tap.dropped();                              // blocks that found the channel full
//
// A frame is one interleaved float block with its sample rate and channel count.
// A block longer than a slot is refused (and counted) rather than cut.
// The producer never wakes the consumer: any wake-up (a condition variable, a
// semaphore with a sleeping waiter) is a system call on the real-time thread. The
// consumer polls instead, often enough that the slots cannot fill between two looks.
// Thread contract: one pushing thread at a time (the caller keeps it so, e.g. with
// a try-lock), one popping thread. try_push and dropped() never block, allocate or
// enter the kernel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace app_lib::support {

struct Frame {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

class FrameChannel {
 public:
  FrameChannel(std::size_t slots, std::size_t max_samples_per_frame);
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Real-time safe. False (and counted as dropped) when every slot is taken or the
  // block does not fit in one slot.
  bool try_push(const float* samples, std::size_t count, std::uint32_t sample_rate, std::uint16_t channels) noexcept;

  // Consumer: moves the oldest frame into `out`, reusing its storage. False when empty.
  bool try_pop(Frame& out);
  // Consumer: like try_pop, polling up to `timeout` for a frame.
  bool pop_wait(Frame& out, std::chrono::milliseconds timeout);

  std::size_t size() const noexcept;
  std::size_t slots() const noexcept { return slot_count_; }
  std::size_t max_samples_per_frame() const noexcept { return slot_samples_; }
  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::size_t count = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
  };

  const std::size_t slot_count_;
  const std::size_t slot_samples_;
  std::unique_ptr<float[]> storage_;
  std::unique_ptr<Slot[]> meta_;
  alignas(64) std::atomic<std::size_t> pushed_{0};
  alignas(64) std::atomic<std::size_t> popped_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace app_lib::support
