// The capture callback of a live input (a slot's device or the talkback device): each
// captured block becomes interleaved stereo (mono doubled, channels past the second
// ignored), resampled to the engine rate when the device runs at another, scaled by the
// gain and pushed into a sample ring. Pairs that find the ring full are dropped, never
// waited for, so left and right stay paired.
//
//   CaptureWriter w(std::move(producer), gain, gate, /*pass_when=*/false, channels, device_rate, engine_rate);
//   host->build_input_stream(dev, cfg, w.callback(), on_error);   // `gate` false: muted off
//
// Thread contract: the callback runs on the device's real-time thread only; it reads
// two atomics once per block, never allocates (its scratch is sized here for the
// longest host block) and never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_host.h"
#include "audio/stream_resampler.h"
#include "support/sample_ring.h"

namespace app_lib::audio {

class CaptureWriter {
 public:
  // Samples pass while `gate` equals `pass_when` (a slot's mute flag must be false, the
  // talkback's active flag true).
  CaptureWriter(support::SampleProducer ring, std::shared_ptr<const std::atomic<float>> gain,
                std::shared_ptr<const std::atomic<bool>> gate, bool pass_when, std::uint32_t channels,
                std::uint32_t device_rate, std::uint32_t engine_rate);

  void write(const float* data, std::size_t samples) noexcept;

  // The writer as a CaptureFn (shared, since a CaptureFn must be copyable).
  static CaptureFn callback(std::shared_ptr<CaptureWriter> writer);

 private:
  void push_pair(float left, float right) noexcept;

  support::SampleProducer ring_;
  std::shared_ptr<const std::atomic<float>> gain_;
  std::shared_ptr<const std::atomic<bool>> gate_;
  bool pass_when_;
  std::uint32_t channels_;
  std::optional<StreamResampler> resampler_;  // only when the rates differ
  std::vector<float> scratch_;
};

}  // namespace app_lib::audio
