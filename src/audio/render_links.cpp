/*
 * Allocates the shared objects a renderer starts from, with counters at zero and both flags false.
 * Members that get no value here keep what RenderLinks itself gives them.
 */
#include "audio/render.h"

namespace app_lib::audio {

RenderLinks RenderLinks::fresh() {
  // Each call makes a separate atomic, so no two counters share storage.
  auto counter = [] { return std::make_shared<std::atomic<std::uint64_t>>(0); };
  RenderLinks l;
  l.graph = std::make_shared<GraphSlot>();
  l.deck_a = DeckControl::create();
  l.deck_b = DeckControl::create();
  l.meters = std::make_shared<MeterSlot>();
  l.monitor_muted = std::make_shared<std::atomic<bool>>(false);
  l.broadcast_running = std::make_shared<std::atomic<bool>>(false);
  l.broadcast_tap = std::make_shared<TapSlot>();
  l.recorder_input = std::make_shared<RecorderInput>();
  l.tap_warning = counter();
  l.dropped_broadcast_frames = counter();
  l.last_callback_time_us = counter();
  l.overrun_count = counter();
  l.max_callback_time_us = counter();
  l.oversized_blocks = counter();
  l.pads = std::make_shared<PadVoices>();
  return l;
}

}  // namespace app_lib::audio
