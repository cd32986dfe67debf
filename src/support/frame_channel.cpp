/*
 * Passes sample blocks from one producer to one consumer through a ring, with two running counters
 * instead of a lock. Only try_push() advances pushed_ and only try_pop() advances popped_; their
 * difference is the number of filled slots, and a counter modulo slot_count_ picks the slot.
 */
#include "support/frame_channel.h"

#include <algorithm>
#include <thread>

namespace app_lib::support {

FrameChannel::FrameChannel(std::size_t slots, std::size_t max_samples_per_frame)
    : slot_count_(std::max<std::size_t>(slots, 1)),
      slot_samples_(max_samples_per_frame),
      storage_(new float[slot_count_ * std::max<std::size_t>(max_samples_per_frame, 1)]()),
      meta_(new Slot[slot_count_]) {}

bool FrameChannel::try_push(const float* samples, std::size_t count, std::uint32_t sample_rate,
                            std::uint16_t channels) noexcept {
  std::size_t p = pushed_.load(std::memory_order_relaxed);
  // With 4 slots, 6 pushed and 2 popped, the ring is full. The acquire load ensures the consumer
  // has finished copying a slot before it is overwritten.
  if (count > slot_samples_ || p - popped_.load(std::memory_order_acquire) >= slot_count_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::size_t slot = p % slot_count_;
  std::copy_n(samples, count, storage_.get() + slot * slot_samples_);
  meta_[slot] = Slot{count, sample_rate, channels};
  // Published last, so the consumer sees the samples and the Slot complete.
  pushed_.store(p + 1, std::memory_order_release);
  return true;
}

bool FrameChannel::try_pop(Frame& out) {
  std::size_t c = popped_.load(std::memory_order_relaxed);
  if (pushed_.load(std::memory_order_acquire) == c) return false;
  std::size_t slot = c % slot_count_;
  const Slot& m = meta_[slot];
  const float* from = storage_.get() + slot * slot_samples_;
  out.samples.assign(from, from + m.count);
  out.sample_rate = m.sample_rate;
  out.channels = m.channels;
  popped_.store(c + 1, std::memory_order_release);
  return true;
}

bool FrameChannel::pop_wait(Frame& out, std::chrono::milliseconds timeout) {
  constexpr std::chrono::microseconds kStep{250};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tried before the deadline is looked at, so a zero timeout still gets one attempt.
    if (try_pop(out)) return true;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kStep));
  }
}

std::size_t FrameChannel::size() const noexcept {
  return pushed_.load(std::memory_order_acquire) - popped_.load(std::memory_order_acquire);
}

}  // namespace app_lib::support
