#include "broadcast/outputs/flac_recorder/output.h"

#include <FLAC/stream_encoder.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "broadcast/outputs/file_recorder/output.h"
#include "support/log.h"
#include "support/regular_file.h"

namespace app_lib::broadcast::outputs::flac_recorder {

namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kSmallestBlock = 16;
}  // namespace

broadcast::Status FlacRecorder::start() {
  if (auto r = file_recorder::create_parent_folders(path_); !r) return r;
  stop();
  if (channels_ == 0 || channels_ > 8)
    return std::unexpected(fmt::format("invalid flac stream info: {} channels", channels_));
  if (bits_ < 4 || bits_ > 32)
    return std::unexpected(fmt::format("invalid flac stream info: {} bits per sample", bits_));
  FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
  if (!enc) return std::unexpected(std::string("invalid flac encoder config: out of memory"));
  bool ok = FLAC__stream_encoder_set_channels(enc, channels_) && FLAC__stream_encoder_set_bits_per_sample(enc, bits_) &&
            FLAC__stream_encoder_set_sample_rate(enc, sample_rate_) && FLAC__stream_encoder_set_blocksize(enc, kBlock);
  if (!ok) {
    FLAC__stream_encoder_delete(enc);
    return std::unexpected(std::string("invalid flac encoder config: settings refused"));
  }
  auto opened = support::open_regular_stream(path_.string(), support::FileMode::CreateUpdate);
  if (!opened) {
    FLAC__stream_encoder_delete(enc);
    return std::unexpected(opened.error());
  }
  std::FILE* f = *opened;
  std::setvbuf(f, buffer_, _IOFBF, sizeof buffer_);
  // libFLAC owns the file from here and closes it when the stream is finished.
  auto st = FLAC__stream_encoder_init_FILE(enc, f, nullptr, nullptr);
  if (st != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::string why = st == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                          ? FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(enc)]
                          : FLAC__StreamEncoderInitStatusString[st];
    FLAC__stream_encoder_delete(enc);  // the encoder owns the file even when its start fails
    return std::unexpected(fmt::format("invalid flac stream info: {}", why));
  }
  encoder_ = enc;
  samples_fed_ = 0;
  converted_.reserve(32768);
  support::log_info(kLog, "[flac_recorder] started continuous recording '{}' ({}-bit, {}Hz, {}ch, block_size={})", id_,
                    bits_, sample_rate_, channels_, kBlock);
  return {};
}

broadcast::Status FlacRecorder::send_pcm(const broadcast::AudioFrame& frame) {
  if (!encoder_) return {};
  const std::size_t frames = frame.samples.size() / channels_;
  if (frames == 0) return {};
  converted_.resize(frames * channels_);
  for (std::size_t i = 0; i < converted_.size(); ++i) converted_[i] = broadcast::to_int_bits(frame.samples[i], bits_);
  if (!FLAC__stream_encoder_process_interleaved(encoder_, converted_.data(), static_cast<std::uint32_t>(frames))) {
    auto state = FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)];
    support::log_error(kLog, "[flac_recorder] encode error for '{}': {}", id_, state);
    return std::unexpected(fmt::format("FLAC recording of '{}' failed: {}", id_, state));
  }
  samples_fed_ += frames;
  return {};
}

void FlacRecorder::stop() {
  if (!encoder_) return;
  // FLAC's smallest block is 16 samples; a shorter tail is padded with silence.
  const auto tail = static_cast<std::uint32_t>(samples_fed_ % kBlock);
  if (tail > 0 && tail < kSmallestBlock) {
    std::vector<std::int32_t> silence(static_cast<std::size_t>(kSmallestBlock - tail) * channels_, 0);
    if (FLAC__stream_encoder_process_interleaved(encoder_, silence.data(), kSmallestBlock - tail))
      samples_fed_ += kSmallestBlock - tail;
  }
  const std::uint64_t frames_total = (samples_fed_ + kBlock - 1) / kBlock;
  if (!FLAC__stream_encoder_finish(encoder_))
    support::log_error(kLog, "[flac_recorder] finishing '{}' failed: {}", id_,
                       FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)]);
  FLAC__stream_encoder_delete(encoder_);
  encoder_ = nullptr;
  support::log_info(kLog, "[flac_recorder] closed '{}' (wrote {} total samples across {} frames)", id_, samples_fed_,
                    frames_total);
}

}  // namespace app_lib::broadcast::outputs::flac_recorder
