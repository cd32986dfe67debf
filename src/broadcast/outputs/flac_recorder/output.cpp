#include "broadcast/outputs/flac_recorder/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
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
// "fLaC", then STREAMINFO's block header; the total sample count sits in STREAMINFO's
// bytes 13 (low four bits) to 17.
constexpr std::size_t kStreamInfoAt = 8;
constexpr std::size_t kTotalAt = kStreamInfoAt + 13;
constexpr std::uint64_t kLargestTotal = (1ull << 36) - 1;

std::string errno_text() {
  return std::strerror(errno);
}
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
  auto opened = support::open_regular_file(path_.string(), support::FileMode::CreateUpdate);
  if (!opened) {
    FLAC__stream_encoder_delete(enc);
    return std::unexpected(opened.error());
  }
  fd_ = opened->release();
  pending_.clear();
  pending_samples_ = file_bytes_ = position_ = synced_samples_ = samples_since_sync_ = 0;
  write_error_.clear();
  auto st = FLAC__stream_encoder_init_stream(enc, on_write, on_seek, on_tell, nullptr, this);
  // The stream header is written now; STREAMINFO leads it, where sync() updates its total.
  total_patchable_ =
      pending_.size() >= kTotalAt + 5 && std::memcmp(pending_.data(), "fLaC", 4) == 0 && (pending_[4] & 0x7F) == 0;
  if (st == FLAC__STREAM_ENCODER_INIT_STATUS_OK && !flush_pending())
    st = FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
  if (st != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::string why = st == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR ? failure_text(enc)
                                                                           : FLAC__StreamEncoderInitStatusString[st];
    FLAC__stream_encoder_delete(enc);
    close_file();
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
    const std::string why = failure_text(encoder_);
    support::log_error(kLog, "[flac_recorder] encode error for '{}': {}", id_, why);
    return std::unexpected(fmt::format("FLAC recording of '{}' failed: {}", id_, why));
  }
  samples_fed_ += frames;
  samples_since_sync_ += frames;
  if (samples_since_sync_ >= std::max<std::uint32_t>(sample_rate_ / 2, 1)) {
    samples_since_sync_ = 0;
    if (auto r = sync(); !r) return std::unexpected(fmt::format("FLAC recording of '{}' failed: {}", id_, r.error()));
  }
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
  // Finishing writes the last frame and then the final STREAMINFO (MD5 included) over the first.
  if (!FLAC__stream_encoder_finish(encoder_) || !flush_pending()) {
    const std::string why = failure_text(encoder_);
    support::log_error(kLog, "[flac_recorder] finishing '{}' failed: {}", id_, why);
  }
  FLAC__stream_encoder_delete(encoder_);
  encoder_ = nullptr;
  close_file();
  support::log_info(kLog, "[flac_recorder] closed '{}' (wrote {} total samples across {} frames)", id_, samples_fed_,
                    frames_total);
}

FLAC__StreamEncoderWriteStatus FlacRecorder::on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, std::uint32_t samples, std::uint32_t, void* self) {
  auto& r = *static_cast<FlacRecorder*>(self);
  if (!r.write_at(r.position_, buffer, bytes)) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  r.pending_samples_ += samples;  // 0 for metadata
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus FlacRecorder::on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
  static_cast<FlacRecorder*>(self)->position_ = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus FlacRecorder::on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
  *offset = static_cast<FlacRecorder*>(self)->position_;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool FlacRecorder::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  if (offset == file_bytes_ + pending_.size()) {
    pending_.insert(pending_.end(), bytes, bytes + n);
  } else {
    if (!flush_pending()) return false;
    for (std::size_t done = 0; done < n;) {
      ssize_t w = ::pwrite(fd_, bytes + done, n - done, static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        write_error_ = errno_text();
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    file_bytes_ = std::max(file_bytes_, offset + n);
  }
  position_ = offset + n;
  return true;
}

bool FlacRecorder::flush_pending() {
  if (fd_ < 0) return false;
  // One write per sync: the file ends on a whole frame.
  for (std::size_t done = 0; done < pending_.size();) {
    ssize_t w = ::pwrite(fd_, pending_.data() + done, pending_.size() - done, static_cast<off_t>(file_bytes_ + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      write_error_ = errno_text();
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  file_bytes_ += pending_.size();
  synced_samples_ += pending_samples_;
  pending_.clear();
  pending_samples_ = 0;
  return true;
}

std::expected<void, std::string> FlacRecorder::sync() {
  if (!flush_pending()) return std::unexpected(write_error_);
  if (!total_patchable_) return {};
  // A total below what the frames hold is fine for every reader; one above is an error,
  // so the total follows the frames, never the other way round.
  const std::uint64_t total = std::min(synced_samples_, kLargestTotal);
  const std::uint8_t field[5] = {static_cast<std::uint8_t>((((bits_ - 1) & 0x0F) << 4) | ((total >> 32) & 0x0F)),
                                 static_cast<std::uint8_t>(total >> 24), static_cast<std::uint8_t>(total >> 16),
                                 static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
  if (::pwrite(fd_, field, sizeof field, kTotalAt) != static_cast<ssize_t>(sizeof field))
    return std::unexpected(write_error_ = errno_text());
  return {};
}

std::string FlacRecorder::failure_text(const FLAC__StreamEncoder* enc) const {
  if (!write_error_.empty()) return write_error_;
  return FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(enc)];
}

void FlacRecorder::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace app_lib::broadcast::outputs::flac_recorder
