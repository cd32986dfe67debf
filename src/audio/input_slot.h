// The eight live-input slots ("mic1" .. "mic8", index 0 .. 7) as the render callback and
// the producers share them: each slot's flags and gain, the reading end of its sample
// ring and its rumble filter. A producer (a device's capture callback or a network
// ingest thread) writes interleaved stereo with the slot's gain applied; the render
// callback drains the ring, filters device slots, runs the slot's chain and mixes it.
//
//   auto slots = make_input_slots();                      // lives as long as the engine
//   slots[1]->gain.store(1.2f);                           // "mic2"
//   { std::lock_guard l(slots[1]->consumer.mutex); slots[1]->consumer.value = std::move(reader); }
//
// Thread contract: the atomics are read and written from any thread (opens use release
// stores, the render callback acquire loads). `consumer` and `hpf` are RtLocks: opens and
// closes lock them to swap or reset, the render callback only try-locks them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/guarded.h"
#include "audio/rt_lock.h"
#include "audio/stream_jitter.h"
#include "support/sample_ring.h"

namespace app_lib::audio {

inline constexpr std::size_t kInputSlots = 8;

// One channel of the fixed 80 Hz rumble filter: y = a × (y1 + x − x1).
struct HpfState {
  float a = 0.9896366f;
  float x1 = 0;
  float y1 = 0;

  float run(float x) {
    float y = a * (y1 + x - x1);
    x1 = x;
    y1 = y;
    return y;
  }
};

// The coefficient for input rate `rate` (0.9896366 at 48000 Hz).
float hpf_coefficient(float rate);

struct MicSlotControl {
  std::atomic<bool> active{false};
  std::atomic<float> gain{0.8f};
  std::atomic<bool> muted{false};
  // Stored for the page; no mixing step reads it.
  std::atomic<bool> monitor{false};
  Guarded<support::SampleConsumer, RtLock> consumer;
  std::atomic<std::uint32_t> channels{1};
  std::atomic<float> input_rate{48000.0f};
  Guarded<std::array<HpfState, 2>, RtLock> hpf;
  // Fed by a network stream (prefill and latency cap of their own, no filter).
  std::atomic<bool> is_stream{false};
  std::atomic<bool> buffering{false};
  StreamCounts stream_counts;
};

using InputSlots = std::array<std::shared_ptr<MicSlotControl>, kInputSlots>;

InputSlots make_input_slots();

// "mic1" .. "mic8" for index 0 .. 7.
std::string slot_name(std::size_t index);

}  // namespace app_lib::audio
