// Pre-fade listen: the operator hears deck A and/or deck B before their faders on a
// second output device, optionally with the programme in the right ear (split cue).
// The render callback of the programme copies each piece of both decks and of the
// finished programme into one ring, frame by frame (deck A l/r, deck B l/r, programme
// l/r, segue preview l/r); the PFL stream's callback takes them out, so a copied block
// is heard once and never twice, and drops what lags behind so the cue stays close to
// the mix. The segue preview (cue_preview.h) sounds here only, whatever the cue flags,
// at the PFL volume and on the cue side of split cue, like a cued deck.
//
//   auto pfl = std::make_shared<PflControl>();
//   pfl->cue_a.store(true);                                   // set_pfl("A", true)
//   host->build_output_stream(dev, cfg, pfl_callback(pfl, channels), on_error);
//   // A device that refuses the engine rate plays the copies resampled to its own:
//   host->build_output_stream(dev, cfg44k, pfl_callback(pfl, channels, 48000, 44100), on_error);
//
// Thread contract: the flags and the volume are atomics. The ring's writing end is
// used by one render callback at a time and its reading end by one PFL callback at a
// time: each end sits behind an RtLock that both real-time sides only try-lock (two
// streams overlap for a moment while one replaces the other).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/audio_host.h"
#include "audio/cue_preview.h"
#include "audio/guarded.h"
#include "audio/rt_lock.h"
#include "support/sample_ring.h"

namespace app_lib::audio {

struct PflControl {
  static constexpr std::size_t kFrameSamples = 8;  // deck A, deck B, programme, preview: l/r each
  static constexpr std::size_t kRingFrames = 16384;

  PflControl();

  std::atomic<float> volume{0.8f};
  std::atomic<bool> cue_a{false};
  std::atomic<bool> cue_b{false};
  std::atomic<bool> split_cue{false};
  // Set once a PFL stream runs: until then the render callback copies nothing.
  std::atomic<bool> listening{false};
  Guarded<support::SampleProducer, RtLock> writer;
  Guarded<support::SampleConsumer, RtLock> reader;
  // Rendered by the programme's callback into the copies, and heard nowhere else.
  CuePreview preview;
};

// Real-time: one device block of `samples` interleaved floats in `channels` channels.
void render_pfl(PflControl& pfl, float* out, std::size_t samples, std::uint16_t channels) noexcept;

// The same for a device at another rate than the engine's: the copies are read by linear
// interpolation, so the cue keeps its speed and pitch. One object per PFL stream (it
// keeps the read position and the two frames around it across blocks).
class PflResampler {
 public:
  PflResampler(std::uint32_t engine_rate, std::uint32_t device_rate)
      : step_(double(engine_rate) / double(device_rate)) {}

  // Real-time, as render_pfl.
  void render(PflControl& pfl, float* out, std::size_t samples, std::uint16_t channels) noexcept;

 private:
  double step_;    // engine frames per device frame
  double at_ = 1;  // where the next device frame lies between older_ (0) and newer_ (1)
  float older_[PflControl::kFrameSamples] = {};
  float newer_[PflControl::kFrameSamples] = {};
};

inline RenderFn pfl_callback(std::shared_ptr<PflControl> pfl, std::uint16_t channels) {
  return
      [pfl = std::move(pfl), channels](float* out, std::size_t samples) { render_pfl(*pfl, out, samples, channels); };
}

inline RenderFn pfl_callback(std::shared_ptr<PflControl> pfl, std::uint16_t channels, std::uint32_t engine_rate,
                             std::uint32_t device_rate) {
  if (engine_rate == device_rate) return pfl_callback(std::move(pfl), channels);
  auto resampler = std::make_shared<PflResampler>(engine_rate, device_rate);
  return [pfl = std::move(pfl), resampler = std::move(resampler), channels](float* out, std::size_t samples) {
    resampler->render(*pfl, out, samples, channels);
  };
}

}  // namespace app_lib::audio
