#include "app/broadcast_encoder.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "support/log.h"
#include "support/stop_wait.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::chrono::microseconds kShortestPoll{1000};
constexpr std::chrono::microseconds kLongestPoll{200000};

// The render callback never wakes this thread, so it looks at the tap on its own:
// every quarter of the time the tap's slots hold at the latest block length (at
// least 1 ms, at most 200 ms), so the tap never fills while the encoder keeps up.
// Each wake-up (this thread's and the stream workers' it wakes) costs more than
// encoding a block, so it takes every block waiting at once and wakes each worker
// once for the lot (an MP3 frame is 24 ms at 48 kHz; listeners buffer seconds).
std::chrono::microseconds poll_period(std::size_t block_frames, std::uint32_t rate, std::size_t slots) {
  if (block_frames == 0 || rate == 0) return kShortestPoll;
  const auto room = std::chrono::microseconds(block_frames * slots * 1'000'000 / rate);
  return std::clamp(room / 4, kShortestPoll, kLongestPoll);
}

}  // namespace

static_assert(kBroadcastTapMaxSamples >= 2 * audio::ProgramRenderer::kMaxBlockFrames,
              "the tap must take the longest stereo piece the render callback hands over");

void run_broadcast_encoder(const std::shared_ptr<support::FrameChannel>& tap, std::shared_ptr<PipelineSlot> pipeline,
                           std::stop_token closed) {
  support::Frame frame;
  broadcast::AudioFrame block;
  std::size_t block_frames = 0;
  std::uint32_t block_rate = 0;
  std::uint64_t lost_seen = 0;  // the tap is new with each broadcast
  auto process = [&](broadcast::Handover handover) {
    block_frames = frame.samples.size() / std::max<std::uint16_t>(frame.channels, 1);
    block_rate = frame.sample_rate;
    block.samples.swap(frame.samples);
    block.sample_rate = frame.sample_rate;
    block.channels = static_cast<std::uint8_t>(frame.channels);
    bool present;
    {
      std::lock_guard lock(pipeline->mutex);
      present = pipeline->value != nullptr;
      if (present) {
        // Blocks the tap had no room for are gone for every output before this one.
        const std::uint64_t lost = tap->dropped();
        pipeline->value->note_lost_upstream(lost - std::exchange(lost_seen, lost));
        pipeline->value->process_frame(block, handover);
      }
    }
    frame.samples.swap(block.samples);
    return present;
  };
  try {
    auto wake_outputs = [&] {
      std::lock_guard lock(pipeline->mutex);
      if (pipeline->value) pipeline->value->wake_outputs();
    };
    support::StopPause pause(closed);
    for (bool stopped = false; !stopped;) {
      bool took = false;
      while (tap->try_pop(frame)) took = process(broadcast::Handover::Deferred) || took;
      if (took) wake_outputs();
      stopped = pause.sleep(poll_period(block_frames, block_rate, tap->slots()));
    }
    while (tap->try_pop(frame))
      if (!process(broadcast::Handover::Pairs)) break;
  } catch (const std::exception& e) {
    // The broadcast goes silent from here: say so now, not only at the stop.
    const std::string text = fmt::format("Broadcast encoder stopped: {}", e.what());
    support::log_error(kLog, "[broadcast] worker thread panicked: {}", e.what());
    std::lock_guard lock(pipeline->mutex);
    if (pipeline->value) pipeline->value->fail_all_outputs(text);
    throw;
  }
}

}  // namespace app_lib::app
