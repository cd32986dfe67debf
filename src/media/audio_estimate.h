// The library's own tempo and loudness estimate, from at most the first 90
// seconds of a track, in one pass and without an FFT:
// - loudness: 20 * log10(RMS of the mono mix) - 0.691. It is an RMS-based
//   estimate on the LUFS scale, not a gated, K-weighted loudness measurement;
//   digital silence reads -70.0.
// - tempo: the 10 ms RMS envelope, mean removed, autocorrelated over the lags
//   of 60 to 200 BPM; the best lag gives the tempo in steps of 0.5 BPM. A flat
//   or silent envelope (no lag scoring above zero) has no tempo.
//
//   TempoLoudnessAnalyser a(44100);
//   while (decoding && !a.full()) a.add_block(*frame);   // decoded AVFrames, any layout
//   Estimate e = a.finish();
//
// Thread contract: one analyser per thread; no locks, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
struct AVFrame;
}

namespace app_lib::media {

struct Estimate {
  std::optional<float> bpm;
  std::optional<double> loudness;
};

class TempoLoudnessAnalyser {
 public:
  explicit TempoLoudnessAnalyser(std::uint32_t sample_rate);

  // Mixes a decoded block to mono and analyses it in full. Blocks in signed
  // 16-bit, signed 32-bit or 32-bit float samples (packed or planar) count;
  // other sample formats are not analysed.
  void add_block(const AVFrame& block);
  // One mono value; add_frames() then tells how many frames the block had.
  void add_mono(float x) { add_run(&x, 1); }
  void add_frames(std::uint64_t frames) { frames_read_ += frames; }
  // The 90-second limit is reached: further blocks are not needed.
  bool full() const { return frames_read_ >= sample_limit_; }

  Estimate finish() const;

 private:
  // Mono values in order: the per-sample sums run in locals, so a block costs little
  // more than the decode that made it.
  void add_run(const float* mono, std::size_t n);
  void add_stereo_run(const float* left, const float* right, std::size_t n);
  template <class Value>
  void add_values(std::size_t n, Value value);

  std::uint32_t sample_rate_;
  std::uint64_t window_length_;
  std::uint64_t sample_limit_;
  float window_squares_ = 0;  // of the values in the open 10 ms window
  std::uint64_t window_count_ = 0;
  std::vector<float> mono_;  // one block mixed down, reused
  std::vector<float> envelope_;
  double total_squares_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t frames_read_ = 0;
};

// Tempo from a 10 ms envelope; nothing for 64 values or fewer, or a flat one.
std::optional<float> tempo_from_envelope(std::vector<float> envelope, std::uint32_t sample_rate,
                                         std::uint64_t window_length);

}  // namespace app_lib::media
