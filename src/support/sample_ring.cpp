/*
 * Passes float samples from one thread to another without locks. Both ends share two growing
 * counts: the producer stores `written`, the consumer stores `read`, and a count modulo the
 * capacity gives the slot. Each end loads the other's count with acquire, pairing with its release
 * store.
 */
#include "support/sample_ring.h"

#include <algorithm>

namespace app_lib::support {

std::pair<SampleProducer, SampleConsumer> make_sample_ring(std::size_t capacity) {
  auto state = std::make_shared<detail::SampleRingState>(capacity);
  return {SampleProducer(state), SampleConsumer(state)};
}

bool SampleProducer::push(float sample) noexcept {
  return push_slice(&sample, 1) == 1;
}

std::size_t SampleProducer::push_slice(const float* samples, std::size_t count) noexcept {
  if (!state_) return 0;
  auto& s = *state_;
  std::size_t w = s.written.load(std::memory_order_relaxed);
  std::size_t r = s.read.load(std::memory_order_acquire);
  // Capacity 8, w = 10, r = 5: five samples wait, so a push of four stores three, in slots 2, 3
  // and 4. Capacity 0 gives n = 0, and the modulo below is never evaluated.
  std::size_t n = std::min(count, s.capacity - (w - r));
  for (std::size_t i = 0; i < n; ++i) s.buffer[(w + i) % s.capacity] = samples[i];
  s.written.store(w + n, std::memory_order_release);
  return n;
}

std::size_t SampleProducer::free_space() const noexcept {
  if (!state_) return 0;
  // The consumer can only free more slots meanwhile, so the producer can count on at least this
  // many.
  return state_->capacity -
         (state_->written.load(std::memory_order_relaxed) - state_->read.load(std::memory_order_acquire));
}

std::optional<float> SampleConsumer::pop() noexcept {
  float v;
  if (pop_slice(&v, 1) == 1) return v;
  return std::nullopt;
}

std::size_t SampleConsumer::pop_slice(float* out, std::size_t count) noexcept {
  if (!state_) return 0;
  auto& s = *state_;
  std::size_t r = s.read.load(std::memory_order_relaxed);
  std::size_t w = s.written.load(std::memory_order_acquire);
  std::size_t n = std::min(count, w - r);
  for (std::size_t i = 0; i < n; ++i) out[i] = s.buffer[(r + i) % s.capacity];
  // Stored after the copy: from here on the producer may overwrite these slots.
  s.read.store(r + n, std::memory_order_release);
  return n;
}

std::size_t SampleConsumer::occupied() const noexcept {
  if (!state_) return 0;
  return state_->written.load(std::memory_order_acquire) - state_->read.load(std::memory_order_relaxed);
}

std::size_t SampleConsumer::discard(std::size_t count) noexcept {
  if (!state_) return 0;
  auto& s = *state_;
  std::size_t r = s.read.load(std::memory_order_relaxed);
  std::size_t w = s.written.load(std::memory_order_acquire);
  std::size_t n = std::min(count, w - r);
  s.read.store(r + n, std::memory_order_release);
  return n;
}

}  // namespace app_lib::support
