// Linear-interpolation resampler from any channel layout to interleaved stereo at the
// engine rate, block by block, keeping its read position and the last frame across
// blocks. The capture of a device whose rate differs from the engine's and the network
// ingest both use it, so a slot never plays at the wrong speed and pitch.
//
//   StreamResampler r(44100, 48000);
//   std::size_t n = r.resample(block, samples, channels, out, out_capacity);   // stereo samples written
//
// Equal rates with a stereo input pass the block through unchanged; a mono input gives
// left = right; channels beyond the first two are ignored.
// Thread contract: one thread at a time; resample() never allocates (real-time safe).
#pragma once

#include <cstddef>
#include <cstdint>

namespace app_lib::audio {

class StreamResampler {
 public:
  StreamResampler(std::uint32_t src_rate, std::uint32_t dst_rate) : src_rate_(src_rate), dst_rate_(dst_rate) {}

  // Appends interleaved stereo to `out` (at most `capacity` samples; the rest of the
  // block is dropped, which a caller that sizes `out` by max_output never sees).
  std::size_t resample(const float* in, std::size_t samples, std::uint32_t channels, float* out, std::size_t capacity);

  // The most stereo samples one input block of `frames` frames can give.
  std::size_t max_output(std::size_t frames) const;

  std::uint32_t src_rate() const { return src_rate_; }
  std::uint32_t dst_rate() const { return dst_rate_; }
  double position() const { return pos_; }

 private:
  double pos_ = 0;
  float prev_left_ = 0, prev_right_ = 0;
  std::uint32_t src_rate_, dst_rate_;
  bool has_prev_ = false;
};

}  // namespace app_lib::audio
