#include "broadcast/outputs/flac_recorder/output.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "broadcast/encoders/flac/frames.h"
#include "broadcast/file_append.h"
#include "broadcast/outputs/file_recorder/output.h"
#include "support/log.h"
#include "support/regular_file.h"

namespace app_lib::broadcast::outputs::flac_recorder {

namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kSmallestBlock = 16;
// "fLaC", then STREAMINFO's block header; in STREAMINFO the frame sizes sit in bytes 4
// to 9, the total sample count in bytes 13 (low four bits) to 17, the MD5 in 18 to 33.
constexpr std::size_t kStreamInfoAt = 8;
constexpr std::size_t kFrameSizesAt = kStreamInfoAt + 4;
constexpr std::size_t kTotalAt = kStreamInfoAt + 13;
constexpr std::size_t kMd5At = kStreamInfoAt + 18;
constexpr std::uint64_t kLargestTotal = (1ull << 36) - 1;

// The bytes that hold the total, with the bit depth that shares the first of them.
std::array<std::uint8_t, 5> total_field(std::uint32_t bits, std::uint64_t samples) {
  const std::uint64_t total = std::min(samples, kLargestTotal);
  return {static_cast<std::uint8_t>((((bits - 1) & 0x0F) << 4) | ((total >> 32) & 0x0F)),
          static_cast<std::uint8_t>(total >> 24), static_cast<std::uint8_t>(total >> 16),
          static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
}

void put_be24(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 16);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v);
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
  // Only a regular file is opened (a FIFO or a device named as the recording would
  // block or never fill); it is emptied after the check.
  auto opened = support::open_regular_file(path_.string(), support::FileMode::CreateUpdate);
  if (!opened) {
    FLAC__stream_encoder_delete(enc);
    return std::unexpected(opened.error());
  }
  file_ = std::move(*opened);
  pending_.clear();
  pending_frames_.clear();
  pending_samples_ = frames_made_ = frames_kept_ = file_bytes_ = header_bytes_ = 0;
  position_ = stream_end_ = synced_samples_ = samples_since_sync_ = lost_samples_ = 0;
  min_frame_ = max_frame_ = 0;
  write_error_.clear();
  auto st = FLAC__stream_encoder_init_stream(enc, on_write, on_seek, on_tell, nullptr, this);
  // The stream header is written now; STREAMINFO leads it, where sync() updates its total.
  total_patchable_ =
      pending_.size() >= kMd5At + 16 && std::memcmp(pending_.data(), "fLaC", 4) == 0 && (pending_[4] & 0x7F) == 0;
  header_bytes_ = pending_.size();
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
  // Every half second; after a refused write with every block, so that each block says
  // whether the file takes audio again.
  if (samples_since_sync_ >= std::max<std::uint32_t>(sample_rate_ / 2, 1) || !write_error_.empty()) {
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
  // Finishing hands over the last frame, then writes the final STREAMINFO (MD5 included)
  // over the first; the last frame goes to the file after it.
  const bool finished = FLAC__stream_encoder_finish(encoder_);
  const bool flushed = flush_pending();
  if (!finished || !flushed)
    support::log_error(kLog, "[flac_recorder] finishing '{}' failed: {}", id_, failure_text(encoder_));
  if (lost_samples_ > 0) {
    correct_stream_info();
    support::log_warn(kLog, "[flac_recorder] '{}' lost {} samples to write errors", id_, lost_samples_);
  }
  FLAC__stream_encoder_delete(encoder_);
  encoder_ = nullptr;
  close_file();
  support::log_info(kLog, "[flac_recorder] closed '{}' (wrote {} total samples across {} frames)", id_, synced_samples_,
                    frames_kept_);
}

FLAC__StreamEncoderWriteStatus FlacRecorder::on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, std::uint32_t samples, std::uint32_t, void* self) {
  auto& r = *static_cast<FlacRecorder*>(self);
  if (r.position_ == r.stream_end_) {
    r.collect(buffer, bytes, samples);
    r.stream_end_ += bytes;
  } else if (r.position_ + bytes <= r.header_bytes_ && r.file_bytes_ >= r.header_bytes_) {
    // The final STREAMINFO, over the header that is already in the file.
    (void)write_over(r.file_.get(), r.position_, std::span(buffer, bytes));
  }
  r.position_ += bytes;
  // Never an error: libFLAC would end the stream, while a refused write costs only the
  // frames it carried (flush_pending).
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

void FlacRecorder::collect(const std::uint8_t* bytes, std::size_t n, std::uint32_t samples) {
  if (samples > 0) {
    pending_frames_.push_back({pending_.size(), n, samples, frames_made_++});
    pending_samples_ += samples;
  }
  pending_.insert(pending_.end(), bytes, bytes + n);
}

bool FlacRecorder::flush_pending() {
  if (file_.get() < 0) return false;
  // Nothing to write: the last write's outcome stands.
  if (pending_.empty()) return write_error_.empty();
  // After a loss libFLAC's numbers run ahead of the file's: each frame takes the number
  // that follows the file's last one, so the stream has no hole a decoder would trip on.
  std::vector<std::uint8_t> renumbered;
  std::vector<std::size_t> sizes;
  sizes.reserve(pending_frames_.size());
  const bool renumber = !pending_frames_.empty() && pending_frames_.front().number != frames_kept_;
  if (renumber) {
    renumbered.reserve(pending_.size() + pending_frames_.size() * 6);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pending_frames_.size(); ++i) {
      const auto& f = pending_frames_[i];
      renumbered.insert(renumbered.end(), pending_.begin() + static_cast<std::ptrdiff_t>(at),
                        pending_.begin() + static_cast<std::ptrdiff_t>(f.offset));
      auto frame = std::span(pending_).subspan(f.offset, f.size);
      auto moved = encoders::flac::renumber_frame(frame, frames_kept_ + i);
      if (moved.empty()) moved.assign(frame.begin(), frame.end());
      renumbered.insert(renumbered.end(), moved.begin(), moved.end());
      sizes.push_back(moved.size());
      at = f.offset + f.size;
    }
    renumbered.insert(renumbered.end(), pending_.begin() + static_cast<std::ptrdiff_t>(at), pending_.end());
  } else {
    for (const auto& f : pending_frames_) sizes.push_back(f.size);
  }
  const std::span<const std::uint8_t> out = renumber ? std::span<const std::uint8_t>(renumbered) : pending_;
  auto written = append_whole(file_.get(), file_bytes_, out);
  const bool was_failing = !write_error_.empty();
  if (written) {
    file_bytes_ += out.size();
    frames_kept_ += pending_frames_.size();
    synced_samples_ += pending_samples_;
    for (auto s : sizes) {
      const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(s, 0xFFFFFF));
      min_frame_ = min_frame_ == 0 ? size : std::min(min_frame_, size);
      max_frame_ = std::max(max_frame_, size);
    }
    if (was_failing)
      support::log_info(kLog, "[flac_recorder] writing '{}' again ({} samples lost so far)", id_, lost_samples_);
    write_error_.clear();
  } else {
    lost_samples_ += pending_samples_;
    if (!was_failing) support::log_error(kLog, "[flac_recorder] disk write error for '{}': {}", id_, written.error());
    write_error_ = written.error();
  }
  pending_.clear();
  pending_frames_.clear();
  pending_samples_ = 0;
  return static_cast<bool>(written);
}

std::expected<void, std::string> FlacRecorder::sync() {
  if (!flush_pending()) return std::unexpected(write_error_);
  if (!total_patchable_) return {};
  // A total below what the frames hold is fine for every reader; one above is an error,
  // so the total follows the frames, never the other way round.
  const auto field = total_field(bits_, synced_samples_);
  if (auto r = write_over(file_.get(), kTotalAt, field); !r) return std::unexpected(r.error());
  return {};
}

void FlacRecorder::correct_stream_info() {
  if (!total_patchable_ || file_bytes_ < header_bytes_) return;
  std::array<std::uint8_t, 6> sizes{};
  put_be24(sizes.data(), min_frame_);
  put_be24(sizes.data() + 3, max_frame_);
  const auto field = total_field(bits_, synced_samples_);
  // An MD5 of zeros says "not known": the one libFLAC made covers frames that are missing.
  const std::array<std::uint8_t, 16> no_md5{};
  (void)write_over(file_.get(), kFrameSizesAt, sizes);
  (void)write_over(file_.get(), kTotalAt, field);
  (void)write_over(file_.get(), kMd5At, no_md5);
}

std::string FlacRecorder::failure_text(const FLAC__StreamEncoder* enc) const {
  if (!write_error_.empty()) return write_error_;
  return FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(enc)];
}

void FlacRecorder::close_file() {
  file_ = support::FileDescriptor();
}

}  // namespace app_lib::broadcast::outputs::flac_recorder
