// The render callback of the program output: one pass per device block that reads
// the mixer controls, both decks and the buses, mixes them through the stream's
// MixGraph into the device buffer, silences the studio monitor when it is off,
// runs the master processing chain over the mix, hands it to the broadcast tap and
// the recorder, publishes the meters and measures its own duration. Denormals are
// flushed to zero while it runs.
//
//   ProgramRenderer r(48000, 2, links);      // built off the real-time thread
//   r.render(device_buffer, samples);        // on the device's real-time thread
//
// Only the renderer whose seat the links name renders (one per engine while the output
// device changes: the old stream stops before the new one takes the seat); any other
// fills its device block with silence and touches nothing shared.
//
// Thread contract: render() runs on one real-time thread at a time. It never
// allocates (scratch space is sized at construction for kMaxBlockFrames; a longer
// device block is rendered in pieces of that size and counted), never logs, never
// does I/O, never waits and never enters the kernel: every shared part it touches
// is an atomic or behind an RtLock, which it only try-locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_host.h"
#include "audio/deck.h"
#include "audio/dsp/chain_set.h"
#include "audio/graph.h"
#include "audio/guarded.h"
#include "audio/input_links.h"
#include "audio/meter.h"
#include "audio/pad_voices.h"
#include "audio/rt_lock.h"
#include "support/frame_channel.h"

namespace app_lib::audio {

// Mixer controls, shared with the commands and the reporter.
struct GraphControl {
  float master_gain = 1.0f;
  float deck_a_gain = 1.0f;
  float deck_b_gain = 1.0f;
  float crossfader = 0.5f;
  std::uint8_t crossfader_curve = 1;  // 0 linear, anything else equal-power
};

using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

// The mixer controls as the render callback reads them: every edit is one atomic
// store (the crossfader and its curve share one word), so a block sees each edit
// whole and no edit keeps a control from the callback.
//
//   graph->set_crossfader(0.3f, 1);                 // any thread
//   GraphControl now = graph->load();               // any thread, the callback too
//
// Thread contract: every method is lock-free and real-time safe, from any thread.
// Values are stored as given (the mixer clamps them before, the callback after).
class GraphSlot {
 public:
  GraphControl load() const noexcept;
  void store(const GraphControl& controls) noexcept;
  void set_master_gain(float gain) noexcept { master_gain_.store(gain, std::memory_order_relaxed); }
  void set_deck_gain(support::Deck deck, float gain) noexcept {
    (deck == support::Deck::B ? deck_b_gain_ : deck_a_gain_).store(gain, std::memory_order_relaxed);
  }
  void set_crossfader(float position, std::uint8_t curve) noexcept;

 private:
  std::atomic<float> master_gain_{1.0f};
  std::atomic<float> deck_a_gain_{1.0f};
  std::atomic<float> deck_b_gain_{1.0f};
  // The position's f32 bits, then the curve byte above them; 0.5 and equal-power at first.
  std::atomic<std::uint64_t> crossfader_{std::uint64_t{1} << 32 | 0x3F00'0000u};
};
// The latest meter values; a block whose publication finds a reader copying them
// leaves them to the next block.
using MeterSlot = Guarded<MeterSample, RtLock>;

// Where the broadcast pipeline takes the mix: a pre-allocated channel, present
// while a broadcast runs. The render callback only try-locks the slot.
using TapSlot = Guarded<std::shared_ptr<support::FrameChannel>, RtLock>;

// The master recorder's side of the mix: its active flag and its frame channel.
struct RecorderInput {
  std::atomic<bool> active{false};
  RtLock mutex;                                   // the render callback only try-locks it
  std::shared_ptr<support::FrameChannel> frames;  // behind mutex
};

// The engine's shared parts that the render callback reads or writes.
struct RenderLinks {
  std::shared_ptr<GraphSlot> graph;
  std::shared_ptr<DeckControl> deck_a;
  std::shared_ptr<DeckControl> deck_b;
  std::shared_ptr<MeterSlot> meters;
  std::shared_ptr<std::atomic<bool>> monitor_muted;
  std::shared_ptr<std::atomic<bool>> broadcast_running;
  std::shared_ptr<TapSlot> broadcast_tap;
  std::shared_ptr<RecorderInput> recorder_input;
  // The latest tap-drop count worth a warning (the 1st, 500th, ...); a non-real-time
  // thread logs it, since the callback itself never logs.
  Counter tap_warning;
  Counter dropped_broadcast_frames;
  Counter last_callback_time_us;
  Counter overrun_count;
  Counter max_callback_time_us;
  // Device blocks longer than ProgramRenderer::kMaxBlockFrames (rendered in pieces).
  Counter oversized_blocks;
  // The seat of the one renderer that renders; null: every renderer renders (a renderer
  // outside the engine).
  std::shared_ptr<std::atomic<std::uint64_t>> on_air;
  // The master chain and the input-slot chains (render_chains.cpp).
  dsp::ChainSet chains;

  // The cart wall's voices, mixed into the pad bus (none: a silent bus).
  std::shared_ptr<PadVoices> pads;

  // The eight live-input slots and the pre-fade-listen copies (render_inputs.cpp).
  InputLinks inputs;

  // Fresh parts of its own, for a renderer outside the engine (benchmarks, tests).
  static RenderLinks fresh();
};

class ProgramRenderer {
 public:
  // The longest piece rendered at once: every scratch buffer holds this many frames.
  static constexpr std::size_t kMaxBlockFrames = 4096;
  static_assert(kMaxHostBlockFrames <= kMaxBlockFrames, "a host block must fit the scratch buffers in one piece");

  // `seat`: the value of links.on_air while this renderer is the one that renders.
  ProgramRenderer(std::uint32_t sample_rate, std::uint16_t channels, RenderLinks links, std::uint64_t seat = 0);

  void render(float* device, std::size_t samples);

  const MixGraph& graph() const { return graph_; }

 private:
  void read_controls();
  // One piece of at most kMaxBlockFrames frames.
  void render_piece(float* device, std::size_t frames);
  void feed_taps(const float* device, std::size_t frames);
  // The master chain over the mixed piece, in the device's layout (render_chains.cpp).
  void run_master_chain(float* device, std::size_t frames) noexcept;
  // The live-input slots into the input sum, with their meters (render_inputs.cpp).
  void mix_inputs(std::size_t frames) noexcept;
  // True when the slot gave this block's samples (into slot_block_); else it adds silence.
  bool read_slot(MicSlotControl& slot, std::size_t index, std::size_t frames) noexcept;
  // Both decks before their faders, the finished programme and the segue preview, for
  // pre-fade listen (the preview is mixed nowhere else).
  void feed_pfl(const float* device, std::size_t frames) noexcept;
  void publish_slot_meters(MeterSample& sample) const noexcept;

  MixGraph graph_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  RenderLinks links_;
  std::uint64_t seat_;
  std::vector<float> deck_a_block_, deck_b_block_, input_sum_, pad_block_, tap_block_, slot_block_, pfl_block_,
      preview_block_, stream_scratch_;
  std::vector<ChannelMeter> slot_meters_;  // left, right of slot 1, then slot 2, ...
  std::uint64_t tap_drops_ = 0;            // this stream's own count
};

}  // namespace app_lib::audio
