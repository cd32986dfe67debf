// A lock-free single-producer single-consumer ring of 32-bit float samples with a
// fixed capacity, split into a writing end and a reading end.
//
//   auto [producer, consumer] = make_sample_ring(48000);   // capacity in samples
//   // capture callback (real-time):
//   if (!producer.push(left)) ++dropped;                   // full: the sample is dropped
//   // render callback (real-time):
//   if (consumer.occupied() > 16 * frames) consumer.discard(consumer.occupied() - 16 * frames);
//   float s = consumer.pop().value_or(0.0f);
//
// Each end is movable, not copyable; both share the buffer, which lives until the
// last end is gone (a producer may keep writing into a ring whose consumer was
// dropped: its pushes simply fill it up and then fail).
// Thread contract: one thread at a time uses the producer, one the consumer; every
// method of both ends is wait-free and never allocates. make_sample_ring allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace app_lib::support {

namespace detail {
struct SampleRingState {
  explicit SampleRingState(std::size_t capacity) : capacity(capacity), buffer(new float[capacity ? capacity : 1]) {}
  const std::size_t capacity;
  std::unique_ptr<float[]> buffer;
  // Monotonic counts of samples written and read; their difference is the fill.
  alignas(64) std::atomic<std::size_t> written{0};
  alignas(64) std::atomic<std::size_t> read{0};
};
}  // namespace detail

class SampleConsumer;

class SampleProducer {
 public:
  SampleProducer() = default;
  // False when the ring is full (or this end is empty): the sample is not stored.
  bool push(float sample) noexcept;
  // Stores as many of `samples` as fit, oldest first; answers how many.
  std::size_t push_slice(const float* samples, std::size_t count) noexcept;
  std::size_t free_space() const noexcept;
  std::size_t capacity() const noexcept { return state_ ? state_->capacity : 0; }
  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  friend std::pair<SampleProducer, SampleConsumer> make_sample_ring(std::size_t);
  explicit SampleProducer(std::shared_ptr<detail::SampleRingState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::SampleRingState> state_;
};

class SampleConsumer {
 public:
  SampleConsumer() = default;
  std::optional<float> pop() noexcept;
  // Copies up to `count` of the oldest samples into `out`; answers how many.
  std::size_t pop_slice(float* out, std::size_t count) noexcept;
  // Samples waiting to be read.
  std::size_t occupied() const noexcept;
  // Drops the `count` oldest samples (fewer when fewer wait); answers how many went.
  std::size_t discard(std::size_t count) noexcept;
  std::size_t capacity() const noexcept { return state_ ? state_->capacity : 0; }
  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  friend std::pair<SampleProducer, SampleConsumer> make_sample_ring(std::size_t);
  explicit SampleConsumer(std::shared_ptr<detail::SampleRingState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::SampleRingState> state_;
};

std::pair<SampleProducer, SampleConsumer> make_sample_ring(std::size_t capacity);

}  // namespace app_lib::support
