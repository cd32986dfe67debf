#include "support/frame_channel.h"

#include <algorithm>

namespace app_lib::support {

FrameChannel::FrameChannel(std::size_t slots, std::size_t max_samples_per_frame)
    : slot_count_(std::max<std::size_t>(slots, 1)),
      slot_samples_(max_samples_per_frame),
      storage_(new float[slot_count_ * std::max<std::size_t>(max_samples_per_frame, 1)]()),
      meta_(new Slot[slot_count_]) {}

bool FrameChannel::try_push(const float* samples, std::size_t count, std::uint32_t sample_rate,
                            std::uint16_t channels) noexcept {
  std::size_t p = pushed_.load(std::memory_order_relaxed);
  if (count > slot_samples_ || p - popped_.load(std::memory_order_acquire) >= slot_count_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::size_t slot = p % slot_count_;
  std::copy_n(samples, count, storage_.get() + slot * slot_samples_);
  meta_[slot] = Slot{count, sample_rate, channels};
  pushed_.store(p + 1, std::memory_order_release);
  if (consumer_waiting_.load(std::memory_order_seq_cst)) wake_.notify_one();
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
  if (try_pop(out)) return true;
  std::unique_lock lock(wait_mutex_);
  consumer_waiting_.store(true, std::memory_order_seq_cst);
  wake_.wait_for(lock, timeout, [&] { return pushed_.load(std::memory_order_acquire) != popped_.load(std::memory_order_relaxed); });
  consumer_waiting_.store(false, std::memory_order_relaxed);
  lock.unlock();
  return try_pop(out);
}

std::size_t FrameChannel::size() const noexcept {
  return pushed_.load(std::memory_order_acquire) - popped_.load(std::memory_order_acquire);
}

}  // namespace app_lib::support
