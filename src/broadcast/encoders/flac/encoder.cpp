/*
 * Passes float blocks to a libFLAC stream and returns the compressed bytes the library has
 * finished by the end of each call. libFLAC writes through a callback into `out_`, which encode()
 * and flush() empty, so the header written on opening leaves with the first block that holds
 * samples. flush() ends and deletes the stream, and the next encode() opens another with the same
 * settings. A failure to open or encode sets `broken_`, after which encode() returns nothing until
 * an init() succeeds.
 */
#include "broadcast/encoders/flac/encoder.h"

#include <FLAC/stream_encoder.h>

#include <fmt/format.h>

#include "support/log.h"

namespace app_lib::broadcast::encoders::flac {

namespace {

constexpr support::ModulePath kLog{__FILE__};

// libFLAC is a C library and needs a plain function; `self` is the pointer handed over when the
// stream was initialised.
FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n, uint32_t,
                                        uint32_t, void* self) {
  static_cast<FlacEncoder*>(self)->take_bytes(buffer, n);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

FlacEncoder::FlacEncoder(std::uint32_t bits_per_sample) : bits_per_sample_(bits_per_sample) {}

FlacEncoder::~FlacEncoder() {
  close_stream();
}

void FlacEncoder::take_bytes(const std::uint8_t* bytes, std::size_t n) {
  out_.insert(out_.end(), bytes, bytes + n);
}

void FlacEncoder::close_stream() {
  if (!stream_) return;
  FLAC__stream_encoder_delete(stream_);
  stream_ = nullptr;
}

bool FlacEncoder::open_stream() {
  close_stream();
  out_.clear();
  header_.clear();
  begun_ = false;
  stream_ = FLAC__stream_encoder_new();
  if (!stream_) {
    report_failure(support::Level::Error, kLog, "[flac] invalid encoder config: out of memory");
    return false;
  }
  // libFLAC accepts settings only before the stream is initialised, and && stops at the first one
  // refused.
  const bool ok = FLAC__stream_encoder_set_channels(stream_, channels_) &&
                  FLAC__stream_encoder_set_bits_per_sample(stream_, bits_per_sample_) &&
                  FLAC__stream_encoder_set_sample_rate(stream_, sample_rate_) &&
                  FLAC__stream_encoder_set_blocksize(stream_, kBlockSize);
  // No seek: libFLAC writes the header once, at the start, and never comes back to it.
  auto st = ok ? FLAC__stream_encoder_init_stream(stream_, on_write, nullptr, nullptr, nullptr, this)
               : FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS;
  if (!ok || st != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    report_failure(support::Level::Error, kLog,
                   fmt::format("[flac] invalid encoder config: {}",
                               ok ? FLAC__StreamEncoderInitStatusString[st] : "settings refused"));
    close_stream();
    return false;
  }
  // Copied, not moved: `out_` must still hold the header for the first result.
  header_ = out_;
  return true;
}

// A stream still open is dropped with its unfinished frame, so flush() comes first when that audio
// matters.
void FlacEncoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  broken_ = !open_stream();
}

broadcast::Bytes FlacEncoder::encode(std::span<const float> samples) {
  if (broken_ || channels_ == 0) return {};
  if (!stream_ && !open_stream()) {
    broken_ = true;
    return {};
  }
  // Only whole frames are encoded: 5 samples in stereo make 2 frames, and the fifth is dropped.
  const std::size_t frames = samples.size() / channels_;
  if (frames == 0) return {};
  converted_.resize(frames * channels_);
  for (std::size_t i = 0; i < converted_.size(); ++i)
    converted_[i] = broadcast::to_int_bits(samples[i], bits_per_sample_);
  begun_ = true;
  if (!FLAC__stream_encoder_process_interleaved(stream_, converted_.data(), static_cast<std::uint32_t>(frames))) {
    report_failure(support::Level::Error, kLog,
                   fmt::format("[flac] encode error: {}",
                               FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(stream_)]));
    close_stream();
    broken_ = true;
  }
  // Also reached after a failure, so bytes finished before it still go out.
  return std::exchange(out_, {});
}

broadcast::Bytes FlacEncoder::flush() {
  if (!stream_) return {};
  const bool begun = begun_;
  // Finishing writes the last frame through the callback, so `out_` is taken only afterwards.
  if (!FLAC__stream_encoder_finish(stream_) && begun)
    report_failure(support::Level::Error, kLog, "[flac] bitstream write error: finishing the stream failed");
  close_stream();
  auto tail = std::exchange(out_, {});
  // A stream that never had samples produced no file; the next block begins a new one.
  if (!begun) tail.clear();
  return tail;
}

}  // namespace app_lib::broadcast::encoders::flac
