#include "media/audio_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace app_lib::media {

namespace {

constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

template <class Sample, class Sum>
void mix_block(float* mono, const AVFrame& block, bool planar, int channels, float scale) {
  const int frames = block.nb_samples;
  for (int i = 0; i < frames; ++i) {
    Sum sum = 0;
    for (int c = 0; c < channels; ++c) {
      const auto* data = reinterpret_cast<const Sample*>(planar ? block.extended_data[c] : block.extended_data[0]);
      sum += static_cast<Sum>(planar ? data[i] : data[i * channels + c]);
    }
    float x = static_cast<float>(sum) / static_cast<float>(channels);
    mono[i] = scale == 1.0f ? x : x * scale;
  }
}

}  // namespace

TempoLoudnessAnalyser::TempoLoudnessAnalyser(std::uint32_t sample_rate)
    : sample_rate_(sample_rate),
      window_length_(static_cast<std::uint64_t>(std::floor(sample_rate * 0.01))),
      sample_limit_(static_cast<std::uint64_t>(std::floor(sample_rate * 90.0))) {
  envelope_.reserve(9000);
}

// The window's sum of squares grows value by value from zero, in float, exactly as a
// sum over the window's stored values would. `value(i)` is the i-th mono value.
template <class Value>
void TempoLoudnessAnalyser::add_values(std::size_t n, Value value) {
  float window = window_squares_;
  std::uint64_t in_window = window_count_;
  double total = total_squares_;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = value(i);
    window += x * x;
    if (++in_window >= window_length_) {
      envelope_.push_back(std::sqrt(window / static_cast<float>(in_window)));
      window = 0;
      in_window = 0;
    }
    total += static_cast<double>(x) * static_cast<double>(x);
  }
  window_squares_ = window;
  window_count_ = in_window;
  total_squares_ = total;
  count_ += n;
}

void TempoLoudnessAnalyser::add_run(const float* mono, std::size_t n) {
  add_values(n, [mono](std::size_t i) { return mono[i]; });
}

// mix_block's values for planar float stereo, value for value the same: (0 + l + r) / 2
// in float.
void TempoLoudnessAnalyser::add_stereo_run(const float* left, const float* right, std::size_t n) {
  add_values(n, [left, right](std::size_t i) {
    float sum = 0;
    sum += left[i];
    sum += right[i];
    return sum / 2.0f;
  });
}

void TempoLoudnessAnalyser::add_block(const AVFrame& block) {
  const int channels = block.ch_layout.nb_channels;
  if (channels <= 0 || block.nb_samples <= 0) return;
  auto format = static_cast<AVSampleFormat>(block.format);
  const bool planar = av_sample_fmt_is_planar(format);
  if (format == AV_SAMPLE_FMT_FLTP && channels == 2) {
    // What MP3 and AAC decode to: mixed and analysed in one pass, no mono copy.
    add_stereo_run(reinterpret_cast<const float*>(block.extended_data[0]),
                   reinterpret_cast<const float*>(block.extended_data[1]), static_cast<std::size_t>(block.nb_samples));
    add_frames(static_cast<std::uint64_t>(block.nb_samples));
    return;
  }
  if (mono_.size() < static_cast<std::size_t>(block.nb_samples))
    mono_.resize(static_cast<std::size_t>(block.nb_samples));
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      mix_block<std::int16_t, std::int32_t>(mono_.data(), block, planar, channels, kScale16);
      break;
    case AV_SAMPLE_FMT_S32:
      mix_block<std::int32_t, std::int64_t>(mono_.data(), block, planar, channels, kScale32);
      break;
    case AV_SAMPLE_FMT_FLT:
      mix_block<float, float>(mono_.data(), block, planar, channels, 1.0f);
      break;
    default:
      return;  // not analysed, not counted
  }
  add_run(mono_.data(), static_cast<std::size_t>(block.nb_samples));
  add_frames(static_cast<std::uint64_t>(block.nb_samples));
}

Estimate TempoLoudnessAnalyser::finish() const {
  Estimate e;
  if (count_ > 0) {
    double rms = std::sqrt(total_squares_ / static_cast<double>(count_));
    e.loudness = rms <= 1e-9 ? -70.0 : 20.0 * std::log10(rms) - 0.691;
  }
  e.bpm = tempo_from_envelope(envelope_, sample_rate_, window_length_);
  return e;
}

std::optional<float> tempo_from_envelope(std::vector<float> env, std::uint32_t sample_rate,
                                         std::uint64_t window_length) {
  const std::size_t n = env.size();
  if (n <= 64 || window_length == 0) return std::nullopt;
  const float rate = static_cast<float>(static_cast<double>(sample_rate) / static_cast<double>(window_length)) * 60.0f;
  // Lag 0 would be the envelope's own energy, not a beat.
  const std::size_t lowest = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(rate / 200.0f)));
  const std::size_t highest = static_cast<std::size_t>(std::ceil(rate / 60.0f));
  const std::size_t upper = std::min(n / 2, highest);
  if (lowest >= upper) return std::nullopt;

  float mean = 0;
  for (float v : env) mean += v;
  mean /= static_cast<float>(n);
  for (float& v : env) v -= mean;

  // Two lags can tie exactly: an exactly periodic click scores the same at its beat and at
  // twice its beat, and the tie must go to the smaller lag (120 BPM, not 60). Summed in
  // float, thousands of products rank such a tie by their rounding; in double (where
  // each product of two floats is exact) the rounding is far smaller but still decides
  // some ties. So a lag takes the lead only when it scores higher by more than any
  // rounding of its sum could make it: a billionth of the products' mean magnitude, far
  // below what tells two lags of real music apart.
  constexpr double kTie = 1e-9;
  double best_score = -std::numeric_limits<double>::infinity();
  double best_scale = 0;
  std::size_t best_lag = lowest;
  for (std::size_t lag = lowest; lag <= upper; ++lag) {
    double sum = 0, magnitude = 0;
    for (std::size_t i = 0; i + lag < n; ++i) {
      const double product = static_cast<double>(env[i]) * static_cast<double>(env[i + lag]);
      sum += product;
      magnitude += std::abs(product);
    }
    const double score = sum / static_cast<double>(n - lag);
    const double scale = magnitude / static_cast<double>(n - lag);
    if (score > best_score + kTie * std::max(scale, best_scale)) {
      best_score = score;
      best_scale = scale;
      best_lag = lag;
    }
  }
  // A silent or flat envelope scores nothing above zero: it has no beat.
  if (!(best_score > 0.0)) return std::nullopt;
  float steps = std::round(2.0f * rate / static_cast<float>(best_lag));
  return steps / 2.0f;
}

}  // namespace app_lib::media
