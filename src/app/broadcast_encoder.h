// The thread that takes mixed blocks off the broadcast tap and hands them to the
// pipeline, and the slot the pipeline sits in while a broadcast runs.
//
//   auto tap = std::make_shared<support::FrameChannel>(kBroadcastTapFrames, kBroadcastTapMaxSamples);
//   // render callback (real-time): try-lock the tap slot, try_push, never wait
//   // encoder thread: pop frames, lock the pipeline slot, process_frame
//
// Thread contract: the pipeline slot has its own mutex, held for each block the encoder
// thread hands over and for each operation on the running pipeline. EncoderThread is
// owned by the broadcast subsystem and joined by its destructor or finish().
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "audio/guarded.h"
#include "audio/render.h"
#include "broadcast/pipeline.h"
#include "support/frame_channel.h"

namespace app_lib::app {

// Room of the broadcast tap, and the largest block it takes (interleaved samples).
inline constexpr std::size_t kBroadcastTapFrames = 64;
inline constexpr std::size_t kBroadcastTapMaxSamples = 16384;

using PipelineSlot = audio::Guarded<std::unique_ptr<broadcast::BroadcastPipeline>>;

// A stop request on `closed` tells the thread that no block will be offered any more:
// it wakes at once, drains the tap and ends.
class EncoderThread {
 public:
  EncoderThread() = default;
  EncoderThread(std::thread t, std::stop_source closed, std::shared_ptr<std::string> failure)
      : thread_(std::move(t)), closed_(std::move(closed)), failure_(std::move(failure)) {}
  EncoderThread(EncoderThread&&) = default;
  EncoderThread& operator=(EncoderThread&& o) noexcept {
    finish();
    thread_ = std::move(o.thread_);
    closed_ = std::move(o.closed_);
    failure_ = std::move(o.failure_);
    return *this;
  }
  ~EncoderThread() { finish(); }

  bool active() const { return thread_.joinable(); }
  // Closes, waits for the thread, and answers the text of an unhandled failure, if any.
  std::optional<std::string> finish() {
    closed_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (failure_ && !failure_->empty()) return *std::exchange(failure_, nullptr);
    return std::nullopt;
  }

 private:
  std::thread thread_;
  std::stop_source closed_{std::nostopstate};
  std::shared_ptr<std::string> failure_;
};

// Runs the encoder loop until `closed` is stopped, then drains the tap; the encoder
// thread's body. It polls the tap (the render callback never wakes it; the stop does).
// An exception ends it: it is logged at once, every output's health shows it, and it
// is rethrown for finish().
void run_broadcast_encoder(const std::shared_ptr<support::FrameChannel>& tap, std::shared_ptr<PipelineSlot> pipeline,
                           std::stop_token closed);

}  // namespace app_lib::app
