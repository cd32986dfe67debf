#include "app/broadcast_encoder.h"

#include <chrono>

namespace app_lib::app {

void run_broadcast_encoder(std::shared_ptr<support::FrameChannel> tap, std::shared_ptr<PipelineSlot> pipeline,
                           std::shared_ptr<std::atomic<bool>> closed) {
  support::Frame frame;
  broadcast::AudioFrame block;
  auto process = [&] {
    block.samples.swap(frame.samples);
    block.sample_rate = frame.sample_rate;
    block.channels = static_cast<std::uint8_t>(frame.channels);
    bool present;
    {
      std::lock_guard lock(pipeline->mutex);
      present = pipeline->value != nullptr;
      if (present) pipeline->value->process_frame(block);
    }
    frame.samples.swap(block.samples);
    return present;
  };
  while (!closed->load(std::memory_order_acquire))
    if (tap->pop_wait(frame, std::chrono::milliseconds(20))) process();
  while (tap->try_pop(frame))
    if (!process()) break;
}

}  // namespace app_lib::app
