/*
 * Turns each captured block into stereo pairs in the ring. A block that passes the gate takes one
 * of two paths: through the resampler into the scratch buffer when device and engine rates differ,
 * or straight from the device's samples. Both apply a gain read once for the block and end in
 * push_pair.
 */
#include "audio/capture_writer.h"

#include <algorithm>

namespace app_lib::audio {

CaptureWriter::CaptureWriter(support::SampleProducer ring, std::shared_ptr<const std::atomic<float>> gain,
                             std::shared_ptr<const std::atomic<bool>> gate, bool pass_when, std::uint32_t channels,
                             std::uint32_t device_rate, std::uint32_t engine_rate)
    : ring_(std::move(ring)),
      gain_(std::move(gain)),
      gate_(std::move(gate)),
      pass_when_(pass_when),
      channels_(std::max<std::uint32_t>(channels, 1)) {
  // A rate of 0 on either side leaves the resampler out, so samples pass unconverted as they do
  // with equal rates.
  if (device_rate != engine_rate && device_rate > 0 && engine_rate > 0) {
    resampler_.emplace(device_rate, engine_rate);
    scratch_.assign(resampler_->max_output(kMaxHostBlockFrames), 0.0f);
  }
}

CaptureFn CaptureWriter::callback(std::shared_ptr<CaptureWriter> writer) {
  return [writer = std::move(writer)](const float* data, std::size_t samples) { writer->write(data, samples); };
}

void CaptureWriter::push_pair(float left, float right) noexcept {
  if (ring_.free_space() < 2) return;
  ring_.push(left);
  ring_.push(right);
}

void CaptureWriter::write(const float* data, std::size_t samples) noexcept {
  if (gate_->load(std::memory_order_relaxed) != pass_when_) return;
  const std::size_t c = channels_;
  // Less than one frame, an empty block included, pushes nothing; past here at least one whole
  // frame exists.
  if (c > samples) return;
  const float gain = gain_->load(std::memory_order_relaxed);
  if (resampler_) {
    // Longer blocks than the host promises are cut to what the scratch holds.
    const std::size_t whole = std::min(samples - samples % c, kMaxHostBlockFrames * c);
    std::size_t n = resampler_->resample(data, whole, channels_, scratch_.data(), scratch_.size());
    for (std::size_t i = 0; i + 1 < n; i += 2) push_pair(scratch_[i] * gain, scratch_[i + 1] * gain);
    return;
  }
  const std::size_t frames = std::max<std::size_t>(samples / c, 1);
  for (std::size_t f = 0; f < frames; ++f) {
    // With 6 channels, frame 1 starts at sample 6 and takes samples 6 and 7.
    const std::size_t at = f * c;
    float left = at < samples ? data[at] : 0.0f;
    float right = c >= 2 ? (at + 1 < samples ? data[at + 1] : 0.0f) : left;
    push_pair(left * gain, right * gain);
  }
}

}  // namespace app_lib::audio
