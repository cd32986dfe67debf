/*
 * Folds repeated underflow notices into one hole by comparing each with the notice before it.
 */
#include "audio/underflow_holes.h"

namespace app_lib::audio {

void UnderflowHoles::notice(std::int64_t index, std::uint64_t now_us) noexcept {
  const bool same_place = index >= 0 && index == last_index_;
  const bool soon = now_us - last_us_ < kSameHoleUs;
  const bool same_hole = seen_ && (same_place || soon);
  // Repeats are remembered too, so notices 40 ms apart chain into one hole.
  seen_ = true;
  last_index_ = index;
  last_us_ = now_us;
  if (!same_hole) count_->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace app_lib::audio
