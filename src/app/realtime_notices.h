// What the render callback leaves for a normal thread to log: it never logs itself,
// it only counts. The reporter turns the counts into log lines on each tick.
//
//   RealtimeNotices notices(taps.tap_warning, oversized_blocks);
//   notices.log_pending();          // on a normal thread, as often as it likes
//
// Thread contract: log_pending from one normal thread at a time; the counters are
// atomics the callback writes.
#pragma once

#include <array>
#include <cstdint>

#include "audio/render.h"

namespace app_lib::app {

// Logs "[broadcast] tap queue full; dropped {} frame(s)" when the callback left a
// drop count worth a warning (the 1st, 500th, ... drop of a stream), and clears it.
void log_tap_warning(const audio::Counter& tap_warning);

class RealtimeNotices {
 public:
  RealtimeNotices(audio::Counter tap_warning, audio::Counter oversized_blocks)
      : tap_warning_(std::move(tap_warning)), oversized_blocks_(std::move(oversized_blocks)) {}

  // The tap warning, the count of split device blocks at the 1st and every 500th, and
  // the first underflow of each kind of output stream in this run.
  void log_pending();

 private:
  void log_first_underflows();

  audio::Counter tap_warning_;
  audio::Counter oversized_blocks_;
  std::uint64_t oversized_logged_ = 0;
  std::array<bool, 3> underflow_logged_{};  // programme, PFL, second device
};

}  // namespace app_lib::app
