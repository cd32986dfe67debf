#include "broadcast/encoders/flac/encoder.h"

#include <FLAC/stream_encoder.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "support/log.h"

namespace app_lib::broadcast::encoders::flac {

namespace {

constexpr support::ModulePath kLog{__FILE__};

// A growable in-memory file for libFLAC, seekable so that it rewrites STREAMINFO at the end.
struct MemoryFile {
  broadcast::Bytes bytes;
  std::size_t pos = 0;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n, uint32_t,
                                        uint32_t, void* data) {
  auto* f = static_cast<MemoryFile*>(data);
  if (f->pos + n > f->bytes.size()) f->bytes.resize(f->pos + n);
  std::memcpy(f->bytes.data() + f->pos, buffer, n);
  f->pos += n;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  auto* f = static_cast<MemoryFile*>(data);
  f->pos = static_cast<std::size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<const MemoryFile*>(data)->pos;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

}  // namespace

std::expected<broadcast::Bytes, std::string> encode_flac_stream(const std::vector<std::int32_t>& samples,
                                                                std::uint32_t sample_rate, std::uint8_t channels,
                                                                std::uint32_t bits_per_sample) {
  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
  if (!enc) return std::unexpected(std::string("[flac] invalid encoder config: out of memory"));
  const std::uint64_t frames = channels ? samples.size() / channels : 0;
  bool ok = FLAC__stream_encoder_set_channels(enc.get(), channels) &&
            FLAC__stream_encoder_set_bits_per_sample(enc.get(), bits_per_sample) &&
            FLAC__stream_encoder_set_sample_rate(enc.get(), sample_rate) &&
            FLAC__stream_encoder_set_blocksize(enc.get(), kBlockSize) &&
            FLAC__stream_encoder_set_total_samples_estimate(enc.get(), frames);
  MemoryFile file;
  if (ok) {
    auto st = FLAC__stream_encoder_init_stream(enc.get(), on_write, on_seek, on_tell, nullptr, &file);
    if (st != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
      return std::unexpected(fmt::format("[flac] invalid encoder config: {}", FLAC__StreamEncoderInitStatusString[st]));
  } else {
    return std::unexpected(std::string("[flac] invalid encoder config: settings refused"));
  }
  // Feed in slices so libFLAC's own buffers stay small.
  constexpr std::size_t kSliceFrames = 65536;
  for (std::uint64_t done = 0; done < frames;) {
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kSliceFrames, frames - done));
    if (!FLAC__stream_encoder_process_interleaved(enc.get(), samples.data() + done * channels, n)) {
      auto state = FLAC__stream_encoder_get_state(enc.get());
      FLAC__stream_encoder_finish(enc.get());
      return std::unexpected(fmt::format("[flac] encode error: {}", FLAC__StreamEncoderStateString[state]));
    }
    done += n;
  }
  if (!FLAC__stream_encoder_finish(enc.get()))
    return std::unexpected(std::string("[flac] bitstream write error: finishing the stream failed"));
  return std::move(file.bytes);
}

void FlacEncoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  samples_.clear();
  warned_full_ = false;
}

broadcast::Bytes FlacEncoder::encode(std::span<const float> samples) {
  std::size_t room = max_held_ > samples_.size() ? max_held_ - samples_.size() : 0;
  std::size_t take = std::min(room, samples.size());
  take -= channels_ ? take % channels_ : 0;  // whole frames only
  for (std::size_t i = 0; i < take; ++i) samples_.push_back(broadcast::to_int_bits(samples[i], bits_per_sample_));
  if (take < samples.size() && !warned_full_) {
    warned_full_ = true;
    report_failure(support::Level::Warn, kLog,
                   fmt::format("[flac] holding limit of {} samples reached; later audio is not kept", max_held_));
  }
  return {};
}

broadcast::Bytes FlacEncoder::flush() {
  if (samples_.empty()) return {};
  auto bytes = encode_flac_stream(samples_, sample_rate_, channels_, bits_per_sample_);
  if (!bytes) {
    report_failure(support::Level::Error, kLog, bytes.error());
    return {};
  }
  samples_.clear();
  samples_.shrink_to_fit();
  warned_full_ = false;
  return std::move(*bytes);
}

}  // namespace app_lib::broadcast::encoders::flac
