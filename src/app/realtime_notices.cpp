/*
 * Turns counters raised on the audio side into log lines on a normal thread. The tap count is
 * taken and cleared on each pass, while the block and underflow counters are only read, so what
 * was already logged is remembered here.
 */
#include "app/realtime_notices.h"

#include <string_view>
#include <utility>

#include "audio/underflow_counts.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr std::uint64_t kEvery = 500;
}  // namespace

void log_tap_warning(const audio::Counter& tap_warning) {
  // The exchange reads and clears in one step, so a count stored between a separate load and store
  // cannot be lost.
  if (std::uint64_t n = tap_warning->exchange(0, std::memory_order_relaxed))
    support::log_warn(kLog, "[broadcast] tap queue full; dropped {} frame(s)", n);
}

void RealtimeNotices::log_pending() {
  log_tap_warning(tap_warning_);
  const std::uint64_t split = oversized_blocks_->load(std::memory_order_relaxed);
  // Integer division finds a crossed multiple of 500: after logging at 1, a count of 499 stays
  // quiet and 500 logs. A jump from 499 to 1200 gives one line.
  if (split > oversized_logged_ && (oversized_logged_ == 0 || split / kEvery > oversized_logged_ / kEvery)) {
    support::log_warn(kLog, "[audio] The device asked for blocks above {} frames; rendered in pieces ({} so far)",
                      audio::ProgramRenderer::kMaxBlockFrames, split);
    oversized_logged_ = split;
  }
  log_first_underflows();
}

void RealtimeNotices::log_first_underflows() {
  const auto& counts = audio::OutputUnderflows::process();
  const std::array<std::pair<std::string_view, const audio::OutputUnderflows::Count*>, 3> kinds{
      {{"programme", &counts.programme}, {"PFL", &counts.pfl}, {"second device", &counts.second_device}}};
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // The flags are matched to the kinds by position, so both must keep the same order.
    if (underflow_logged_[k]) continue;
    const std::uint64_t n = (*kinds[k].second)->load(std::memory_order_relaxed);
    if (n == 0) continue;
    underflow_logged_[k] = true;
    support::log_warn(kLog, "[audio] The sound server ran out of the {} stream's audio and played silence ({} so far)",
                      kinds[k].first, n);
  }
}

}  // namespace app_lib::app
