// A network stream on an input slot: one ingest thread per open stream connects,
// identifies the format, decodes packet by packet, converts to stereo at the engine
// rate and writes it, with the slot's gain (silence while muted), into a ring of 3.5 s.
// The slot switches to that ring only once the stream decodes (`on_ready`), so a failed
// open keeps the input the slot had; a failure before that reaches `on_failed` with its
// text. Streams are not reconnected: an ended stream leaves its slot silent.
//
//   auto ingest = StreamIngest::start(url, slot_control, 48000,
//       [&](support::SampleConsumer ring) { return switch_slot(std::move(ring)); },
//       [&](std::string error) { announce(error); });
//   ingest.reset();           // stops the thread (within 100 ms of a stalled read) and joins it
//
// Thread contract: start() and the destructor from any non-real-time thread; the
// callbacks run on the ingest thread, which holds no lock while it calls them. The
// ring's producer is the ingest thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "audio/input_slot.h"
#include "support/sample_ring.h"

namespace app_lib::audio {

inline constexpr std::size_t kStreamRingSamples = 336000;  // 3.5 s of stereo at 48 kHz

class StreamIngest {
 public:
  // True when the slot took the ring; false ends the ingest (a newer open won).
  using ReadyFn = std::function<bool(support::SampleConsumer ring)>;
  using FailedFn = std::function<void(const std::string& error)>;

  // "Invalid stream URL: {}" when `url` is not http:// or https://; else the thread runs.
  static std::expected<std::unique_ptr<StreamIngest>, std::string> start(std::string url,
                                                                         std::shared_ptr<MicSlotControl> slot,
                                                                         std::uint32_t engine_rate, ReadyFn on_ready,
                                                                         FailedFn on_failed);
  ~StreamIngest();
  StreamIngest(const StreamIngest&) = delete;
  StreamIngest& operator=(const StreamIngest&) = delete;

  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_; }

 private:
  StreamIngest() = default;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

// The address as logs and the page see it: user and password, and the value of every
// query parameter (a token often rides there), replaced by "[REDACTED]"; a parameter
// without a value is replaced whole ("?abc" -> "?[REDACTED]").
std::string shown_stream_url(std::string_view url);

// "stream-" and the first 12 bytes of the (redacted) address, never splitting a character.
std::string stream_thread_name(const std::string& shown_url);

}  // namespace app_lib::audio
