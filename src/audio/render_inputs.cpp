// The live-input steps of the render callback: each slot's ring is read (a device slot
// through its rumble filter with a latency cap, a stream slot through its jitter
// buffer), passed through the slot's chain, metered and summed into the input bus; and the
// pre-fade-listen copies of both decks and the programme.
#include <algorithm>

#include "audio/render.h"
#include "audio/stream_jitter.h"

namespace app_lib::audio {
namespace {

// A device slot keeps at most this many blocks of stereo waiting.
constexpr std::size_t kDeviceBlocks = 8;

std::size_t even_samples(std::size_t n) {
  return n & ~std::size_t{1};
}

}  // namespace

bool ProgramRenderer::read_slot(MicSlotControl& slot, std::size_t index, std::size_t frames) noexcept {
  float* block = slot_block_.data();
  const std::size_t n = 2 * frames;
  if (!slot.active.load(std::memory_order_acquire)) return false;
  std::unique_lock ring_lock(slot.consumer.mutex, std::try_to_lock);
  if (!ring_lock.owns_lock() || !slot.consumer.value) return false;
  support::SampleConsumer& ring = slot.consumer.value;
  if (slot.muted.load(std::memory_order_relaxed)) {
    // Drained, so that unmuting starts with fresh samples (a stream after its prefill).
    ring.discard(even_samples(ring.occupied()));
    if (slot.is_stream.load(std::memory_order_acquire)) {
      slot.buffering.store(true, std::memory_order_relaxed);
      slot.stream_counts.starved.store(false, std::memory_order_relaxed);
    }
    return false;
  }
  std::fill_n(block, n, 0.0f);
  if (slot.is_stream.load(std::memory_order_acquire)) {
    if (!play_stream_ring(ring, slot.buffering, slot.stream_counts, block, stream_scratch_.data(), n)) return false;
  } else {
    const std::size_t cap = kDeviceBlocks * n;
    if (std::size_t waiting = ring.occupied(); waiting > cap) ring.discard(even_samples(waiting - cap));
    const std::size_t got = ring.pop_slice(block, n);
    const std::size_t whole = got / 2;  // frames that arrived whole
    std::unique_lock hpf_lock(slot.hpf.mutex, std::try_to_lock);
    // A short ring decays from the last value instead of stopping dead.
    float prev_l = 0, prev_r = 0;
    for (std::size_t f = 0; f < frames; ++f) {
      float xl = 0.9f * prev_l, xr = 0.9f * prev_r;
      if (f < whole) xl = block[2 * f], xr = block[2 * f + 1];
      if (hpf_lock.owns_lock()) {
        xl = slot.hpf.value[0].run(xl);
        xr = slot.hpf.value[1].run(xr);
      }
      block[2 * f] = prev_l = xl;
      block[2 * f + 1] = prev_r = xr;
    }
  }
  links_.chains.slots[index]->process(std::span<float>(block, n));
  return true;
}

void ProgramRenderer::mix_inputs(std::size_t frames) noexcept {
  const std::size_t n = 2 * frames;
  std::fill_n(input_sum_.begin(), n, 0.0f);
  for (std::size_t i = 0; i < kInputSlots; ++i) {
    MicSlotControl* slot = links_.inputs.slots[i].get();
    const bool sound = slot && read_slot(*slot, i, frames);
    if (frames == 0) continue;
    ChannelMeter& left = slot_meters_[2 * i];
    ChannelMeter& right = slot_meters_[2 * i + 1];
    if (!sound) {
      // A slot that gave nothing adds zeros: nothing to sum, its meters see silence.
      left.feed_silence(frames);
      right.feed_silence(frames);
      left.close_block(frames);
      right.close_block(frames);
      continue;
    }
    for (std::size_t s = 0; s < n; s += 2) {
      input_sum_[s] += slot_block_[s];
      input_sum_[s + 1] += slot_block_[s + 1];
      left.feed(slot_block_[s]);
      right.feed(slot_block_[s + 1]);
    }
    left.close_block(frames);
    right.close_block(frames);
  }
}

void ProgramRenderer::publish_slot_meters(MeterSample& sample) const noexcept {
  std::size_t at = 18;
  for (std::size_t i = 0; i < kInputSlots; ++i) {
    const ChannelMeter& l = slot_meters_[2 * i];
    const ChannelMeter& r = slot_meters_[2 * i + 1];
    for (float v : {l.peak(), r.peak(), l.held_peak(), r.held_peak(), l.rms(), r.rms()}) sample.values[at++] = v;
  }
}

void ProgramRenderer::feed_pfl(const float* device, std::size_t frames) noexcept {
  PflControl* pfl = links_.inputs.pfl.get();
  if (!pfl || frames == 0 || !pfl->listening.load(std::memory_order_acquire)) return;
  std::unique_lock lock(pfl->writer.mutex, std::try_to_lock);
  constexpr std::size_t k = PflControl::kFrameSamples;
  // A piece that does not fit whole is left out, so the three sources stay in step.
  if (!lock.owns_lock() || pfl->writer.value.free_space() < k * frames) return;
  // The preview advances only with copies that are kept, so none of it is skipped.
  pfl->preview.render(preview_block_.data(), frames);
  float* out = pfl_block_.data();
  for (std::size_t f = 0; f < frames; ++f) {
    const float* in = device + f * channels_;
    out[k * f] = deck_a_block_[2 * f];
    out[k * f + 1] = deck_a_block_[2 * f + 1];
    out[k * f + 2] = deck_b_block_[2 * f];
    out[k * f + 3] = deck_b_block_[2 * f + 1];
    // The programme's frame, whatever its channel count: a mono programme feeds both sides.
    out[k * f + 4] = in[0];
    out[k * f + 5] = channels_ == 1 ? in[0] : in[1];
    out[k * f + 6] = preview_block_[2 * f];
    out[k * f + 7] = preview_block_[2 * f + 1];
  }
  pfl->writer.value.push_slice(out, k * frames);
}

}  // namespace app_lib::audio
