// A deck's play position in frames, shared by the render callback (which advances
// it block by block) and the transport (seek, stop, load), in one atomic word.
//
//   auto seen = position.snapshot();                   // the render callback
//   ... copy the block from DeckPosition::frames_of(seen) ...
//   position.advance(seen, next);                      // false: an edit came meanwhile
//   position.store(0);                                 // any thread: seek, stop, load
//
// Every store also counts a change tag kept in the word's top bits, so an advance
// fails after any store since its snapshot, even one of the same frame: a load that
// rewinds to frame 0 while the callback reads the first block of the old track at
// frame 0 still wins, and nobody ever sees the old track's advance over it.
//
// Thread contract: any thread; lock-free, never waits, never allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace app_lib::audio {

class DeckPosition {
 public:
  using Word = std::uint64_t;
  // 48 bits of frames: more than a century at any rate the engine runs.
  static constexpr unsigned kFrameBits = 48;
  static constexpr Word kFrameMask = (Word{1} << kFrameBits) - 1;

  static std::uint64_t frames_of(Word word) noexcept { return word & kFrameMask; }

  std::uint64_t load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return frames_of(word_.load(order));
  }
  Word snapshot() const noexcept { return word_.load(std::memory_order_acquire); }

  void store(std::uint64_t frames, std::memory_order order = std::memory_order_seq_cst) noexcept {
    const Word frame_part = std::min<std::uint64_t>(frames, kFrameMask);
    Word seen = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(seen, next_tag(seen) | frame_part, order, std::memory_order_relaxed)) {
    }
  }
  DeckPosition& operator=(std::uint64_t frames) noexcept {
    store(frames);
    return *this;
  }

  // Moves from the snapshot to `frames` unless something was stored since.
  bool advance(Word seen, std::uint64_t frames) noexcept {
    const Word frame_part = std::min<std::uint64_t>(frames, kFrameMask);
    return word_.compare_exchange_strong(seen, (seen & ~kFrameMask) | frame_part, std::memory_order_acq_rel);
  }

 private:
  static Word next_tag(Word word) noexcept { return (word & ~kFrameMask) + (Word{1} << kFrameBits); }

  std::atomic<Word> word_{0};
};

}  // namespace app_lib::audio
