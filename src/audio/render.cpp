/*
 * Turns one device block into the finished programme, piece by piece. The mixer controls are read
 * once per block, then each piece takes in the decks, live inputs and pads, goes through the graph
 * and the master chain in the device buffer, and is copied out to pre-fade listen and the taps.
 * The studio mute comes after those copies, so a silent monitor leaves the broadcast and the
 * recording untouched. State shared with other threads is reached through atomics or try-locks, so
 * a busy lock costs a block its copy, not its deadline.
 */
#include "audio/render.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <span>

#include "audio/denormals.h"

namespace app_lib::audio {
namespace {
float clamp(float v, float lo, float hi) {
  return v < lo ? lo : v > hi ? hi : v;
}
}  // namespace

// The channel count is raised to at least 1 because render() divides by it. Each input slot gets
// two meters, left and right.
ProgramRenderer::ProgramRenderer(std::uint32_t rate, std::uint16_t channels, RenderLinks links, std::uint64_t seat)
    : graph_(rate, channels),
      rate_(rate),
      channels_(std::max<std::uint16_t>(channels, 1)),
      links_(std::move(links)),
      seat_(seat),
      slot_meters_(2 * kInputSlots, ChannelMeter(rate)) {
  // Sized once here and never again: render() only takes spans of these.
  for (auto* v : {&deck_a_block_, &deck_b_block_, &input_sum_, &pad_block_, &tap_block_, &slot_block_, &preview_block_,
                  &stream_scratch_})
    v->assign(2 * kMaxBlockFrames, 0.0f);
  // Pre-fade listen carries kFrameSamples values per frame, not two, so it is sized apart from the
  // stereo buffers.
  pfl_block_.assign(PflControl::kFrameSamples * kMaxBlockFrames, 0.0f);
}

// Each field is loaded on its own, so a block may pair a new master gain with an old deck gain;
// only the crossfader and its curve are sure to belong together.
GraphControl GraphSlot::load() const noexcept {
  GraphControl c;
  c.master_gain = master_gain_.load(std::memory_order_relaxed);
  c.deck_a_gain = deck_a_gain_.load(std::memory_order_relaxed);
  c.deck_b_gain = deck_b_gain_.load(std::memory_order_relaxed);
  const std::uint64_t fader = crossfader_.load(std::memory_order_relaxed);
  c.crossfader = std::bit_cast<float>(static_cast<std::uint32_t>(fader));
  c.crossfader_curve = static_cast<std::uint8_t>(fader >> 32);
  return c;
}

void GraphSlot::store(const GraphControl& c) noexcept {
  set_master_gain(c.master_gain);
  set_deck_gain(support::Deck::A, c.deck_a_gain);
  set_deck_gain(support::Deck::B, c.deck_b_gain);
  set_crossfader(c.crossfader, c.crossfader_curve);
}

// The position goes through uint32 so that widening leaves the upper half clear for the curve:
// position 1.0 with curve 1 is stored as 0x1'3F80'0000, and load() shifts by 32 to get the 1 back.
void GraphSlot::set_crossfader(float position, std::uint8_t curve) noexcept {
  crossfader_.store(std::uint64_t{std::bit_cast<std::uint32_t>(position)} | std::uint64_t{curve} << 32,
                    std::memory_order_relaxed);
}

void ProgramRenderer::read_controls() {
  const GraphControl c = links_.graph->load();
  graph_.set_targets(clamp(c.master_gain, 0.0f, 1.5f), clamp(c.deck_a_gain, 0.0f, 1.5f),
                     clamp(c.deck_b_gain, 0.0f, 1.5f));
  graph_.set_crossfader(clamp(c.crossfader, 0.0f, 1.0f), c.crossfader_curve != 0);
}

// The tap block is always interleaved stereo: a mono device feeds both sides,
// a wider one gives its first two channels.
void ProgramRenderer::feed_taps(const float* device, std::size_t frames) {
  const bool broadcasting = links_.broadcast_running->load(std::memory_order_acquire);
  const bool recording = links_.recorder_input->active.load(std::memory_order_acquire);
  if (!broadcasting && !recording) return;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* in = device + f * channels_;
    tap_block_[2 * f] = in[0];
    tap_block_[2 * f + 1] = channels_ == 1 ? in[0] : in[1];
  }
  if (broadcasting) {
    // If another thread holds the slot, this piece skips the broadcast uncounted; only a push the
    // channel refuses counts as a drop.
    std::unique_lock lock(links_.broadcast_tap->mutex, std::try_to_lock);
    if (lock.owns_lock() && links_.broadcast_tap->value &&
        !links_.broadcast_tap->value->try_push(tap_block_.data(), 2 * frames, rate_, 2)) {
      ++tap_drops_;
      links_.dropped_broadcast_frames->fetch_add(1, std::memory_order_relaxed);
      // Refused pushes 1, 500 and 1000 store their count here; those between leave the last stored
      // value in place.
      if (tap_drops_ == 1 || tap_drops_ % 500 == 0) links_.tap_warning->store(tap_drops_, std::memory_order_relaxed);
    }
  }
  if (recording) {
    // A full recorder channel drops the block silently.
    std::unique_lock lock(links_.recorder_input->mutex, std::try_to_lock);
    if (lock.owns_lock() && links_.recorder_input->frames)
      links_.recorder_input->frames->try_push(tap_block_.data(), 2 * frames, rate_, 2);
  }
}

void ProgramRenderer::render_piece(float* device, std::size_t frames) {
  const std::size_t n = 2 * frames;  // stereo scratch samples of this piece
  links_.deck_a->read_block(deck_a_block_.data(), frames);
  links_.deck_b->read_block(deck_b_block_.data(), frames);
  mix_inputs(frames);
  mix_pad_bus(links_.pads.get(), pad_block_.data(), frames);

  graph_.process(std::span<const float>(deck_a_block_.data(), n), std::span<const float>(deck_b_block_.data(), n),
                 std::span<const float>(input_sum_.data(), n), std::span<const float>(pad_block_.data(), n),
                 std::span<float>(device, frames * channels_));
  run_master_chain(device, frames);

  feed_pfl(device, frames);
  feed_taps(device, frames);

  // The mute wipes only the device buffer; the meters below come from the graph and keep moving.
  if (links_.monitor_muted->load(std::memory_order_relaxed)) std::fill_n(device, frames * channels_, 0.0f);

  // Programme and slot levels are written under one lock, so a reader holding it gets both from
  // the same piece.
  std::unique_lock lock(links_.meters->mutex, std::try_to_lock);
  if (lock.owns_lock()) {
    std::copy(graph_.levels().begin(), graph_.levels().end(), links_.meters->value.values.begin());
    publish_slot_meters(links_.meters->value);
  }
}

void ProgramRenderer::render(float* device, std::size_t samples) {
  // A stream that is not (or no longer) the engine's plays silence: no deck, chain, tap
  // or meter sees it.
  if (links_.on_air && links_.on_air->load(std::memory_order_acquire) != seat_) {
    std::fill_n(device, samples, 0.0f);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  ScopedFlushDenormals flush_denormals;
  read_controls();

  const std::size_t frames = samples / channels_;
  // A host block longer than the scratch buffers is rendered in pieces, never past them.
  if (frames > kMaxBlockFrames) links_.oversized_blocks->fetch_add(1, std::memory_order_relaxed);
  // 10,000 frames run as pieces of 4096, 4096 and 1808, all with the same control targets, and
  // count as one oversized block.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t piece = std::min(frames - done, kMaxBlockFrames);
    render_piece(device + done * channels_, piece);
    done += piece;
  }
  // Samples past the last whole frame carry no audio.
  if (links_.monitor_muted->load(std::memory_order_relaxed))
    std::fill(device + frames * channels_, device + samples, 0.0f);

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0));
  // The block's own playing time: 480 frames at 48,000 Hz allow 10,000 µs, and only a longer
  // render is an overrun.
  const std::uint64_t budget = static_cast<std::uint64_t>(frames) * 1'000'000 / rate_;
  links_.last_callback_time_us->store(us, std::memory_order_relaxed);
  if (us > budget) links_.overrun_count->fetch_add(1, std::memory_order_relaxed);
  std::uint64_t prev = links_.max_callback_time_us->load(std::memory_order_relaxed);
  // A failed exchange reloads prev, so the loop ends once this time is stored or the stored
  // maximum is at least as large.
  while (us > prev && !links_.max_callback_time_us->compare_exchange_weak(prev, us, std::memory_order_relaxed)) {
  }
}

}  // namespace app_lib::audio
