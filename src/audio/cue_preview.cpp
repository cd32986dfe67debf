/*
 * Sums two tracks into a zeroed block, both placed by one frame counter, elapsed_. Installing or
 * clearing swaps the tracks and resets the counter under the lock; render advances it by each
 * piece it mixes and lowers playing_ once it reaches the segue's length.
 */
#include "audio/cue_preview.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace app_lib::audio {
namespace {

std::uint64_t frames_of(const CueSamples& s) {
  return s ? s->size() / 2 : 0;
}

// Adds up to `frames` frames of `track` from its frame `from` onto `out`.
void add_track(float* out, std::size_t frames, const CueSamples& track, std::uint64_t from) {
  const std::uint64_t total = frames_of(track);
  // Keeps the unsigned subtraction below from wrapping, and covers an absent track, whose total is
  // 0.
  if (from >= total) return;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, total - from));
  const float* s = track->data() + 2 * from;
  for (std::size_t i = 0; i < 2 * n; ++i) out[i] += s[i];
}

}  // namespace

std::uint64_t CueSegue::length() const {
  const std::uint64_t out_frames = frames_of(outgoing);
  const std::uint64_t outgoing_left = outgoing_start < out_frames ? out_frames - outgoing_start : 0;
  const std::uint64_t in_frames = frames_of(incoming);
  // 100 outgoing frames left against 500 incoming after a delay of 80 give 580; without an
  // incoming track its delay adds nothing.
  return std::max(outgoing_left, in_frames ? incoming_delay + in_frames : 0);
}

CueSegue CuePreview::install(CueSegue segue) {
  const bool sounds = segue.length() > 0;
  std::lock_guard lock(mutex_);
  elapsed_ = 0;
  playing_.store(sounds, std::memory_order_release);
  return std::exchange(segue_, std::move(segue));
}

CueSegue CuePreview::clear() {
  std::lock_guard lock(mutex_);
  elapsed_ = 0;
  playing_.store(false, std::memory_order_release);
  return std::exchange(segue_, CueSegue{});
}

void CuePreview::render(float* out, std::size_t frames) noexcept {
  std::fill_n(out, 2 * frames, 0.0f);
  if (!playing_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  // A clear may have finished between the first check and the lock, so the flag is read again.
  if (!lock.owns_lock() || !playing_.load(std::memory_order_relaxed)) return;
  const std::uint64_t at = elapsed_;
  add_track(out, frames, segue_.outgoing, segue_.outgoing_start + at);
  // The incoming track starts inside this piece, at the frame its delay names.
  const std::uint64_t delay = segue_.incoming_delay;
  if (at + frames > delay) {
    // At frame 1000 with 512 frames and a delay of 1200, skip is 200 and 312 frames play from
    // incoming frame 0; the next piece continues at 1512 - 1200 = 312.
    const std::size_t skip = delay > at ? static_cast<std::size_t>(delay - at) : 0;
    add_track(out + 2 * skip, frames - skip, segue_.incoming, at + skip - delay);
  }
  elapsed_ = at + frames;
  if (elapsed_ >= segue_.length()) playing_.store(false, std::memory_order_release);
}

}  // namespace app_lib::audio
