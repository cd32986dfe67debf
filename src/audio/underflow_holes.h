// The holes of one output stream, from the sound server's underflow notices. The server
// may tell of one dry spell more than once: the stalled client's catch-up reaches it in
// pieces, and it runs dry between the first pieces (the rest is written over the gap by
// a rewind, so nothing more is heard), or a rewind of the device replays the stream's
// last audio and it runs dry at the same place again. A notice at the place of the last
// one, or within one buffer of it, belongs to the last one's hole; any other starts a
// new hole and adds one to the stream's kind's counter (underflow_counts.h).
//
//   UnderflowHoles holes(OutputUnderflows::process().pfl);
//   holes.notice(pa_stream_get_underflow_index(s), now_us);   // in the underflow callback
//
// Thread contract: notice() is real-time safe and runs on the stream's thread alone;
// the counter is an atomic that any thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace app_lib::audio {

class UnderflowHoles {
 public:
  // Notices within this time of the last one belong to its hole: the stream has not
  // been refilled in between (the host's buffer target).
  static constexpr std::uint64_t kSameHoleUs = 50'000;

  explicit UnderflowHoles(std::shared_ptr<std::atomic<std::uint64_t>> count) : count_(std::move(count)) {}

  // `index`: the stream position (bytes) where the server ran dry, negative when the
  // server does not say; `now_us`: a monotonic clock.
  void notice(std::int64_t index, std::uint64_t now_us) noexcept;

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> count_;
  bool seen_ = false;
  std::int64_t last_index_ = -1;
  std::uint64_t last_us_ = 0;
};

}  // namespace app_lib::audio
