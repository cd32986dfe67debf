/*
 * Encodes float blocks to MP3 with LAME and returns the bytes cut at frame boundaries. encode()
 * converts a block to 16-bit samples, one buffer per channel, and passes LAME's output through
 * whole_frames(), which keeps an unfinished frame in `partial_` for the next call; flush() drains
 * LAME and releases that remainder. The bit rate is settled from MP3's tables before a LAME handle
 * is built, and a handle that would encode at another rate is refused. A missing handle is not
 * final: encode() tries to build one again with each block that holds samples.
 */
#include "broadcast/encoders/mp3/encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "broadcast/encoders/mp3/frames.h"
#include "support/log.h"

namespace app_lib::broadcast::encoders::mp3 {

namespace {
constexpr support::ModulePath kLog{__FILE__};

short mp3_sample(float s) {
  // Infinities become silence here, whereas to_i16() alone would clamp them to full scale.
  return std::isfinite(s) ? broadcast::to_i16(s) : std::int16_t{0};
}

// Appends `got` to what was held back and hands out the complete frames; the rest
// waits for the next call. Bytes that open no frame are never held (nothing would
// ever complete them).
broadcast::Bytes whole_frames(broadcast::Bytes& partial, std::span<const std::uint8_t> got) {
  partial.insert(partial.end(), got.begin(), got.end());
  std::size_t whole = whole_frames_length(partial);
  // Four bytes make an MP3 frame header; fewer could still be the start of one, so they wait.
  if (whole == 0 && partial.size() >= 4 && !read_frame_header(partial)) whole = partial.size();
  broadcast::Bytes out(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(whole));
  partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(whole));
  return out;
}
}  // namespace

namespace {

// The bit rates MP3 has at `sample_rate` (its MPEG version's), or why none.
std::expected<std::span<const std::uint32_t>, std::string> rates_at(std::uint32_t sample_rate) {
  // Static because the returned spans point into these tables and outlive the call.
  static constexpr std::array<std::uint32_t, 13> kMpeg1{32, 40, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<std::uint32_t, 14> kMpeg2{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  switch (sample_rate) {
    case 32000:
    case 44100:
    case 48000:
      return std::span<const std::uint32_t>(kMpeg1);
    case 16000:
    case 22050:
    case 24000:
      return std::span<const std::uint32_t>(kMpeg2);
    case 8000:
    case 11025:
    case 12000:
      return std::span<const std::uint32_t>(kMpeg2).first(8);  // MPEG-2.5 stops at 64 kb/s
    default:
      return std::unexpected(fmt::format(
          "MP3 cannot carry the studio's rate of {} Hz (it takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
          "44100 or 48000 Hz)",
          sample_rate));
  }
}

}  // namespace

std::expected<std::uint32_t, std::string> mp3_bitrate(std::uint32_t kbps, std::uint32_t sample_rate) {
  auto rates = rates_at(sample_rate);
  if (!rates) return std::unexpected(rates.error());
  // Rounds up to the next rate in the table: 100 kb/s at 48000 Hz gives 112. A request below the
  // lowest rate is refused rather than raised, so 24 kb/s at 48000 Hz is an error, as is 400.
  for (auto r : *rates)
    if (r >= kbps && kbps >= rates->front()) return r;
  return std::unexpected(fmt::format("MP3 at {} Hz takes {} to {} kb/s; {} kb/s cannot be encoded", sample_rate,
                                     rates->front(), rates->back(), kbps));
}

std::expected<std::uint32_t, std::string> mp3_stream_bitrate(std::uint32_t kbps, std::uint32_t sample_rate) {
  auto rates = rates_at(sample_rate);
  if (!rates) return std::unexpected(rates.error());
  // Unlike mp3_bitrate(), this fails only for an unsupported sample rate. The request is first
  // brought into 32 to 320, then rounded up, or down to the table's top when nothing is high
  // enough: 320 kb/s at 22050 Hz gives 160.
  const std::uint32_t wanted = std::clamp<std::uint32_t>(kbps, 32, 320);
  for (auto r : *rates)
    if (r >= wanted) return r;
  return rates->back();
}

Mp3Encoder::Mp3Encoder(std::uint32_t bitrate_kbps, std::uint8_t quality, std::uint32_t sample_rate)
    : bitrate_(bitrate_kbps), quality_(quality), sample_rate_(sample_rate) {}

Mp3Encoder::~Mp3Encoder() {
  replace(nullptr);
}

std::optional<std::uint32_t> Mp3Encoder::stream_bitrate_kbps() const {
  // Worked out from the settings alone, so the answer needs no LAME handle; init() can change it
  // by changing the sample rate.
  auto kbps = mp3_bitrate(bitrate_, sample_rate_);
  if (!kbps) return std::nullopt;
  return *kbps;
}

// The caller owns the returned handle and must store it in `lame_` or close it. `lame_` itself is
// not touched here, and each failure after lame_init() closes the new handle first.
std::expected<lame_global_struct*, std::string> Mp3Encoder::build_inner() const {
  auto kbps = mp3_bitrate(bitrate_, sample_rate_);
  if (!kbps) return std::unexpected(kbps.error());
  lame_t l = lame_init();
  if (!l) return std::unexpected(std::string("out of memory"));
  const int rate = static_cast<int>(std::min<std::uint32_t>(sample_rate_, INT_MAX));
  lame_set_num_channels(l, channels_);
  lame_set_in_samplerate(l, rate);
  // Left alone, LAME picks a lower output rate for low bit rates.
  lame_set_out_samplerate(l, rate);
  lame_set_brate(l, static_cast<int>(*kbps));
  // LAME's scale runs from 0 (best, slowest) to 9, so larger values are capped.
  lame_set_quality(l, std::min<int>(quality_, 9));
  if (lame_init_params(l) < 0) {
    lame_close(l);
    return std::unexpected(fmt::format("LAME refused {} kb/s at {} Hz", *kbps, rate));
  }
  // What is announced must be what is sent: LAME may change neither.
  if (lame_get_out_samplerate(l) != rate || lame_get_brate(l) != static_cast<int>(*kbps)) {
    // The text is made before lame_close(), because it reads the rates from the handle.
    auto text = fmt::format("LAME would encode {} kb/s at {} Hz instead of {} kb/s at {} Hz", lame_get_brate(l),
                            lame_get_out_samplerate(l), *kbps, rate);
    lame_close(l);
    return std::unexpected(text);
  }
  return l;
}

// Takes ownership of `next`, which must not be the current handle, since that one is closed first;
// null leaves the encoder without one.
void Mp3Encoder::replace(lame_global_struct* next) {
  if (lame_) lame_close(lame_);
  lame_ = next;
}

void Mp3Encoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  // A count of 0 is treated as mono.
  channels_ = channels < 2 ? 1 : 2;
  if (channels > 2) support::log_warn(kLog, "[mp3] requested {} channels; clamping encoder input to stereo", channels);
  auto built = build_inner();
  // The old handle goes even when the build failed, so no block is encoded with the previous
  // settings.
  replace(built.value_or(nullptr));
  // A held-back piece belongs to the old stream and would corrupt the start of the new one.
  partial_.clear();
  if (!built)
    report_failure(support::Level::Error, kLog, fmt::format("[mp3] failed to build LAME encoder: {}", built.error()));
}

broadcast::Bytes Mp3Encoder::encode(std::span<const float> samples) {
  if (samples.empty() || channels_ == 0) return {};
  if (!lame_) {
    // Assigned directly, as there is no old handle to close.
    lame_ = build_inner().value_or(nullptr);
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
    // An odd last sample is dropped: 5 samples make 2 stereo frames.
    n = samples.size() / 2;
    left_.resize(n);
    right_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      left_[i] = mp3_sample(samples[2 * i]);
      right_[i] = mp3_sample(samples[2 * i + 1]);
    }
  }
  // LAME's stated worst case, 1.25 times the samples per channel plus 7200 bytes, with the quarter
  // rounded up: 1152 samples give 1152 + 288 + 7200 = 8640.
  broadcast::Bytes out(n + (n + 3) / 4 + 7200);
  int got = lame_encode_buffer(lame_, left_.data(), channels_ == 1 ? nullptr : right_.data(), static_cast<int>(n),
                               out.data(), static_cast<int>(out.size()));
  // Zero is no failure: LAME gathers samples until it can complete a frame. After a negative
  // result this block is lost and a fresh handle takes the next one; the held-back bytes are
  // cleared because their remainder will never come.
  if (got < 0) {
    report_failure(support::Level::Error, kLog,
                   fmt::format("[mp3] encode_to_vec{} failed: {}", channels_ == 1 ? " (mono)" : "", got));
    replace(build_inner().value_or(nullptr));
    partial_.clear();
    return {};
  }
  return whole_frames(partial_, std::span(out).first(static_cast<std::size_t>(got)));
}

broadcast::Bytes Mp3Encoder::flush() {
  if (!lame_) return {};
  broadcast::Bytes out(7200);
  // This variant leaves the handle open, so a later encode() continues with it without a rebuild.
  int got = lame_encode_flush_nogap(lame_, out.data(), static_cast<int>(out.size()));
  // An error code counts as no bytes, so the held-back part still goes out. It is put in front
  // because LAME produced it earlier.
  out.resize(static_cast<std::size_t>(std::max(got, 0)));
  // The end of the stream: what was held back goes too.
  out.insert(out.begin(), partial_.begin(), partial_.end());
  partial_.clear();
  return out;
}

}  // namespace app_lib::broadcast::encoders::mp3
