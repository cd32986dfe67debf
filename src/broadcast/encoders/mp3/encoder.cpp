#include "broadcast/encoders/mp3/encoder.h"

#include <lame/lame.h>

#include <array>
#include <climits>
#include <cmath>

#include "support/log.h"

namespace app_lib::broadcast::encoders::mp3 {

namespace {
constexpr support::ModulePath kLog{__FILE__};

short mp3_sample(float s) {
  return std::isfinite(s) ? broadcast::to_i16(s) : 0;
}
}  // namespace

std::uint32_t standard_bitrate(std::uint32_t kbps) {
  static constexpr std::array<std::uint32_t, 13> rates{32, 40, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  for (auto r : rates)
    if (r >= kbps) return r;
  return 320;
}

Mp3Encoder::Mp3Encoder(std::uint32_t bitrate_kbps, std::uint8_t quality) : bitrate_(bitrate_kbps), quality_(quality) {}

Mp3Encoder::~Mp3Encoder() {
  replace(nullptr);
}

lame_global_struct* Mp3Encoder::build_inner() const {
  lame_t l = lame_init();
  if (!l) return nullptr;
  lame_set_num_channels(l, channels_);
  lame_set_in_samplerate(l, static_cast<int>(std::min<std::uint32_t>(sample_rate_, INT_MAX)));
  lame_set_brate(l, static_cast<int>(standard_bitrate(bitrate_)));
  lame_set_quality(l, std::min<int>(quality_, 9));
  if (lame_init_params(l) < 0) {
    lame_close(l);
    return nullptr;
  }
  return l;
}

void Mp3Encoder::replace(lame_global_struct* next) {
  if (lame_) lame_close(lame_);
  lame_ = next;
}

void Mp3Encoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels < 2 ? 1 : 2;
  if (channels > 2) support::log_warn(kLog, "[mp3] requested {} channels; clamping encoder input to stereo", channels);
  replace(build_inner());
  if (!lame_) report_failure(support::Level::Error, kLog, "[mp3] failed to build LAME encoder");
}

broadcast::Bytes Mp3Encoder::encode(std::span<const float> samples) {
  if (samples.empty() || channels_ == 0) return {};
  if (!lame_) {
    lame_ = build_inner();
    if (!lame_) {
      report_failure(support::Level::Error, kLog, "[mp3] encoder is None; cannot encode frame");
      return {};
    }
  }
  std::size_t n = 0;
  if (channels_ == 1) {
    n = samples.size();
    left_.resize(n);
    for (std::size_t i = 0; i < n; ++i) left_[i] = mp3_sample(samples[i]);
  } else {
    if (samples.size() < 2) {
      support::log_warn(kLog, "[mp3] input too small: {} samples, stride {}", samples.size(), 2);
      return {};
    }
    n = samples.size() / 2;
    left_.resize(n);
    right_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      left_[i] = mp3_sample(samples[2 * i]);
      right_[i] = mp3_sample(samples[2 * i + 1]);
    }
  }
  broadcast::Bytes out(n + (n + 3) / 4 + 7200);
  int got = lame_encode_buffer(lame_, left_.data(), channels_ == 1 ? nullptr : right_.data(), static_cast<int>(n),
                               out.data(), static_cast<int>(out.size()));
  if (got < 0) {
    report_failure(support::Level::Error, kLog,
                   fmt::format("[mp3] encode_to_vec{} failed: {}", channels_ == 1 ? " (mono)" : "", got));
    replace(build_inner());
    return {};
  }
  out.resize(static_cast<std::size_t>(got));
  return out;
}

broadcast::Bytes Mp3Encoder::flush() {
  if (!lame_) return {};
  broadcast::Bytes out(7200);
  int got = lame_encode_flush_nogap(lame_, out.data(), static_cast<int>(out.size()));
  if (got < 0) return {};
  out.resize(static_cast<std::size_t>(got));
  return out;
}

}  // namespace app_lib::broadcast::encoders::mp3
