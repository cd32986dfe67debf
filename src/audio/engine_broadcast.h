// The engine's broadcast plumbing: the tap slot the render callback offers each mixed
// block to, the encoder thread that feeds the pipeline from it, and the sleep guard.
//
//   // render callback (real-time): try-lock the slot, try_push, never wait
//   // encoder thread: pop frames, lock the pipeline slot, process_frame
//
// Thread contract: the slot and the pipeline are behind their own mutexes; the render
// callback only try-locks the slot. EncoderThread and SleepGuard are owned by the
// engine and released by their destructors (joining / releasing).
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "broadcast/pipeline.h"
#include "audio/guarded.h"
#include "support/frame_channel.h"

namespace app_lib::audio {

// Room of the broadcast tap, and the largest block it takes (interleaved samples).
inline constexpr std::size_t kBroadcastTapFrames = 16;
inline constexpr std::size_t kBroadcastTapMaxSamples = 16384;

using BroadcastTapSlot = Guarded<std::shared_ptr<support::FrameChannel>>;
using PipelineSlot = Guarded<std::unique_ptr<broadcast::BroadcastPipeline>>;

// The thread that takes blocks off the tap and hands them to the pipeline. `closed`
// tells it that no block will be offered any more: it then drains the tap and ends.
class EncoderThread {
 public:
  EncoderThread() = default;
  EncoderThread(std::thread t, std::shared_ptr<std::atomic<bool>> closed,
                std::shared_ptr<std::string> failure)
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
    if (closed_) closed_->store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    if (failure_ && !failure_->empty()) return *std::exchange(failure_, nullptr);
    return std::nullopt;
  }

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> closed_;
  std::shared_ptr<std::string> failure_;
};

// Keeps the system awake while held (a logind inhibitor lock); released on destruction.
class SleepGuard {
 public:
  static std::expected<std::unique_ptr<SleepGuard>, std::string> acquire(const std::string& reason);
  ~SleepGuard();
  SleepGuard(const SleepGuard&) = delete;
  SleepGuard& operator=(const SleepGuard&) = delete;

 private:
  explicit SleepGuard(int fd) : fd_(fd) {}
  int fd_;
};

// Runs the encoder loop until `closed`, then drains the tap; used by the encoder thread.
void run_broadcast_encoder(std::shared_ptr<support::FrameChannel> tap, std::shared_ptr<PipelineSlot> pipeline,
                           std::shared_ptr<std::atomic<bool>> closed);

}  // namespace app_lib::audio
