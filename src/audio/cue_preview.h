// The segue preview of pre-fade listen: two whole decoded tracks played on the cue
// output only, the outgoing one from a start frame and the incoming one from its own
// first frame once `incoming_delay` frames of the preview have played, to the frame.
// The programme's render callback renders it into the PFL copies (render_inputs.cpp)
// and nowhere else, so it never reaches the programme, the monitor, the broadcast tap,
// the recorder or the meters.
//
//   auto old = pfl->preview.install(CueSegue{outgoing, start, incoming, delay});   // then release `old`
//   pfl->preview.render(block, frames);            // render callback, once a piece
//   auto gone = pfl->preview.clear();              // stopped; release `gone` here
//
// Thread contract: install and clear from any non-real-time thread: they take the
// preview's RtLock for a swap and hand the previous tracks back, so they are released
// by the caller and never on the real-time thread. render is the render callback's and
// only try-locks: a busy preview is silent for that piece and does not advance.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/rt_lock.h"

namespace app_lib::audio {

using CueSamples = std::shared_ptr<const std::vector<float>>;

// What one preview plays; both tracks interleaved stereo at the engine rate.
struct CueSegue {
  CueSamples outgoing;
  std::uint64_t outgoing_start = 0;  // the outgoing track's first frame heard
  CueSamples incoming;
  std::uint64_t incoming_delay = 0;  // preview frames before the incoming track's frame 0

  // Preview frames until the later of the two tracks has ended.
  std::uint64_t length() const;
};

class CuePreview {
 public:
  // Starts `segue` at its first frame, replacing what played; answers the previous one.
  CueSegue install(CueSegue segue);
  // Silent from the next piece on; answers what was held.
  CueSegue clear();
  // False once both tracks have ended, or after clear.
  bool playing() const { return playing_.load(std::memory_order_acquire); }

  // Real-time: writes the preview's next `frames` stereo frames into `out` (2 × frames
  // samples; zeros where nothing plays).
  void render(float* out, std::size_t frames) noexcept;

 private:
  RtLock mutex_;
  CueSegue segue_;             // behind mutex_
  std::uint64_t elapsed_ = 0;  // behind mutex_: preview frames rendered
  std::atomic<bool> playing_{false};
};

}  // namespace app_lib::audio
