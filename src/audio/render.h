// The render callback of the program output: one pass per device block that reads
// the mixer controls, both decks and the buses, mixes them through the stream's
// MixGraph into the device buffer, silences the studio monitor when it is off,
// publishes the meters and measures its own duration.
//
//   ProgramRenderer r(48000, 2, links);      // built off the real-time thread
//   r.render(device_buffer, samples);        // on the device's real-time thread
//
// Thread contract: render() runs on one real-time thread at a time. It never
// allocates (scratch space is sized at construction for the host's largest block
// and only grows past it), never logs, never does I/O and never waits for a lock
// except the meter record's, whose other holders only copy it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/deck.h"
#include "audio/graph.h"
#include "audio/guarded.h"
#include "audio/meter.h"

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

// The engine's shared parts that the render callback reads or writes.
struct RenderLinks {
  std::shared_ptr<Guarded<GraphControl>> graph;
  std::shared_ptr<DeckControl> deck_a;
  std::shared_ptr<DeckControl> deck_b;
  std::shared_ptr<Guarded<MeterSample>> meters;
  std::shared_ptr<std::atomic<bool>> monitor_muted;
  Counter dropped_broadcast_frames;
  Counter last_callback_time_us;
  Counter overrun_count;
  Counter max_callback_time_us;
};

class ProgramRenderer {
 public:
  static constexpr std::size_t kReservedFrames = 4096;

  ProgramRenderer(std::uint32_t sample_rate, std::uint16_t channels, RenderLinks links);

  void render(float* device, std::size_t samples);

  const MixGraph& graph() const { return graph_; }

 private:
  void resize_scratch(std::size_t stereo_samples);

  MixGraph graph_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  RenderLinks links_;
  std::vector<float> deck_a_block_, deck_b_block_, input_sum_, pad_block_;
};

}  // namespace app_lib::audio
