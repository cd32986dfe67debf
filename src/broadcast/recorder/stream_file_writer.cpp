/*
 * Writes one recording as MP3, WAV or FLAC behind a common interface. `create` checks the layout,
 * reserves a free name by creating its ".part" file, and builds the subclass for the format.
 * Blocks then pass through `write_samples` to that subclass's `write_block`. A refused block is
 * remembered but does not end the recording; `finalize` closes the file and decides, from what it
 * holds, between renaming and removing it. A writer destroyed without `finalize` never gets its
 * final name.
 */
#include "broadcast/recorder/stream_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "broadcast/encoder.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/encoders/wav/wav_writer.h"
#include "broadcast/outputs/flac_recorder/output.h"
#include "support/log.h"
#include "support/system_error_text.h"
#include "support/utf8.h"

namespace app_lib::broadcast::recorder {
namespace {

namespace fs = std::filesystem;
constexpr support::ModulePath kLog{__FILE__};

std::string errno_text() {
  // Reads `errno`, so it has to be called before anything else can overwrite the failed call's
  // value.
  return support::system_error_text(errno);
}

fs::path part_of(const fs::path& final_path) {
  auto p = final_path;
  // Appended after the extension, so show.mp3 becomes show.mp3.part. Staying in the same folder
  // lets the later rename avoid copying between file systems.
  p.replace_filename(fmt::format("{}.part", final_path.filename().string()));
  return p;
}

// A claimed name with its open descriptor. Whoever receives it must close `fd` or hand it on, as
// nothing here does so on destruction.
struct Reserved {
  fs::path final_path;
  fs::path part_path;
  int fd = -1;
};

// The first of `path`, path_2, path_3, ... whose finished name and ".part" are both
// free; the ".part" is created exclusively, so no other writer can have it.
std::expected<Reserved, std::string> reserve(const fs::path& path) {
  // If show.mp3 exists and show_2.mp3.part is in use, the result is show_3.mp3. The search gives
  // up after number 9999.
  for (unsigned n = 1; n < 10000; ++n) {
    Reserved r;
    r.final_path = n == 1 ? path : numbered_path(path, n);
    r.part_path = part_of(r.final_path);
    std::error_code ec;
    // A lookup that fails is returned as an error; it must not pass for a free name.
    if (fs::exists(r.final_path, ec) || ec) {
      if (ec) return std::unexpected(ec.message());
      continue;
    }
    r.fd = ::open(r.part_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (r.fd >= 0) return r;
    // EEXIST means that another recording holds this ".part", so the next number is tried. Other
    // errors, such as a missing permission, end the search.
    if (errno != EEXIST) return std::unexpected(errno_text());
  }
  return std::unexpected(fmt::format("No free name for {}", path.string()));
}

// A file that will never hold audio leaves nothing behind: its ".part" goes.
std::string given_up(const fs::path& part, std::string why) {
  std::error_code ec;
  // The removal's own error is ignored, so the caller gets the reason that came first.
  fs::remove(part, ec);
  return why;
}

class WavFile final : public StreamFileWriter {
 public:
  WavFile(fs::path final_path, fs::path part_path, std::uint32_t rate, std::uint16_t channels,
          std::unique_ptr<encoders::wav::WavWriter> wav)
      : StreamFileWriter(std::move(final_path), std::move(part_path), rate, channels), wav_(std::move(wav)) {}

 private:
  std::expected<std::uint64_t, std::string> write_block(std::span<const float> samples) override {
    converted_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) converted_[i] = to_i16(samples[i]);
    if (auto r = wav_->write_i16(converted_); !r) return std::unexpected(r.error());
    // The header follows every block: a killed process leaves a file that plays to here.
    if (auto r = wav_->sync_header(); !r) return std::unexpected(r.error());
    // Size of the 16-bit values without the header: 1024 stereo frames are 2048 values, so 4096
    // bytes.
    return 2 * samples.size();
  }
  std::expected<void, std::string> finish() override { return wav_->finalize(); }
  bool holds_audio() const override { return wav_->data_bytes() > 0; }

  std::unique_ptr<encoders::wav::WavWriter> wav_;
  std::vector<std::int16_t> converted_;
};

class Mp3File final : public StreamFileWriter {
 public:
  Mp3File(fs::path final_path, fs::path part_path, std::uint32_t rate, std::uint16_t channels, std::FILE* file,
          std::uint32_t kbps)
      : StreamFileWriter(std::move(final_path), std::move(part_path), rate, channels),
        file_(file),
        encoder_(kbps, 3, rate) {
    // Must precede any other operation on the stream. The buffer is a member, so the stream has to
    // be closed before this object is gone, which `finish` or the destructor does.
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    encoder_.init(rate, static_cast<std::uint8_t>(channels));
  }
  ~Mp3File() override {
    // Closes the file only when `finish` did not run, since that leaves `file_` null.
    if (file_) std::fclose(file_);
  }

 private:
  std::expected<std::uint64_t, std::string> write_block(std::span<const float> samples) override {
    const Bytes encoded = encoder_.encode(samples);
    if (auto r = put(encoded); !r) return std::unexpected(r.error());
    // May be 0 for a block that was accepted, because LAME holds samples back until it can
    // complete a frame.
    return encoded.size();
  }
  std::expected<void, std::string> finish() override {
    // LAME refuses (and prints to stderr) a flush of an encoder that was given nothing.
    std::expected<void, std::string> r = samples_written() > 0 ? put(encoder_.flush()) : put({});
    // Closes even after a failed flush, and keeps the earlier error if there was one. A failed
    // `fclose` still ends the stream, so the pointer is cleared either way and the destructor does
    // not close it twice.
    if (std::fclose(file_) != 0 && r) r = std::unexpected(errno_text());
    file_ = nullptr;
    return r;
  }
  bool holds_audio() const override { return stored_ > 0; }
  // The frames reach the file system at once: a killed process loses no finished frame.
  std::expected<void, std::string> put(const Bytes& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      return std::unexpected(errno_text());
    if (std::fflush(file_) != 0) return std::unexpected(errno_text());
    // Reached only after the flush succeeded, so `holds_audio` does not count bytes that got no
    // further than the buffer.
    stored_ += bytes.size();
    return {};
  }

  std::FILE* file_;
  std::uint64_t stored_ = 0;  // bytes the file system took
  encoders::mp3::Mp3Encoder encoder_;
  char buffer_[8192];
};

class FlacFile final : public StreamFileWriter {
 public:
  FlacFile(fs::path final_path, fs::path part_path, std::uint32_t rate, std::uint16_t channels,
           std::unique_ptr<outputs::flac_recorder::FlacRecorder> flac)
      : StreamFileWriter(std::move(final_path), std::move(part_path), rate, channels), flac_(std::move(flac)) {
    frame_.sample_rate = rate;
    frame_.channels = static_cast<std::uint8_t>(channels);
  }

 private:
  std::expected<std::uint64_t, std::string> write_block(std::span<const float> samples) override {
    // Only the samples change from block to block; rate and channel count were set in the
    // constructor.
    frame_.samples.assign(samples.begin(), samples.end());
    if (auto r = flac_->send_pcm(frame_); !r) return std::unexpected(r.error());
    return 2 * samples.size();
  }
  std::expected<void, std::string> finish() override {
    flac_->stop();
    return {};
  }
  bool holds_audio() const override { return flac_->frames_in_file() > 0; }

  std::unique_ptr<outputs::flac_recorder::FlacRecorder> flac_;
  AudioFrame frame_;
};

}  // namespace

std::expected<std::unique_ptr<StreamFileWriter>, std::string> StreamFileWriter::create(const fs::path& final_path,
                                                                                       RecordingFormat format,
                                                                                       std::uint32_t sample_rate,
                                                                                       std::uint16_t channels,
                                                                                       std::uint32_t bitrate_kbps) {
  // Checked before the disk is touched. The limit of 8 also ensures that the later casts of the
  // channel count to 8 bits lose nothing.
  if (sample_rate == 0 || channels == 0 || channels > 8)
    return std::unexpected(fmt::format("Unsupported stream layout: {} Hz, {} channel(s)", sample_rate, channels));
  std::uint32_t kbps = bitrate_kbps;
  // Only MP3 uses the bit rate; the other two formats ignore it. The encoder's checked value
  // replaces the requested one.
  if (format == RecordingFormat::Mp3) {
    auto checked = encoders::mp3::mp3_bitrate(bitrate_kbps, sample_rate);
    if (!checked) return std::unexpected(checked.error());
    if (channels > 2) return std::unexpected(fmt::format("MP3 carries at most 2 channels, not {}", channels));
    kbps = *checked;
  }
  // A bare file name has no folder to create.
  if (final_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(final_path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // Comes after the layout and bit rate checks, so a refusal there leaves no ".part" behind. From
  // here on, each failure has to remove it.
  auto reserved = reserve(final_path);
  if (!reserved) return std::unexpected(reserved.error());
  auto& r = *reserved;

  switch (format) {
    case RecordingFormat::Wav: {
      ::close(r.fd);
      // This writer opens the path itself, so the descriptor is closed first. The empty ".part"
      // stays in place and keeps the name reserved.
      auto wav = encoders::wav::WavWriter::create_file(r.part_path, {channels, sample_rate, 16, false});
      if (!wav) return std::unexpected(given_up(r.part_path, wav.error()));
      return std::make_unique<WavFile>(r.final_path, r.part_path, sample_rate, channels, std::move(*wav));
    }
    case RecordingFormat::Flac: {
      ::close(r.fd);
      auto flac = std::make_unique<outputs::flac_recorder::FlacRecorder>(r.part_path, sample_rate, 16,
                                                                         static_cast<std::uint8_t>(channels));
      if (auto started = flac->start(); !started) return std::unexpected(given_up(r.part_path, started.error()));
      return std::make_unique<FlacFile>(r.final_path, r.part_path, sample_rate, channels, std::move(flac));
    }
    case RecordingFormat::Mp3:
      break;
  }
  // MP3 keeps the reserved descriptor. On success the stream owns it and `fclose` closes it; on
  // failure it still has to be closed here.
  std::FILE* file = ::fdopen(r.fd, "wb");
  if (!file) {
    // Saved before `close`, which may change `errno`.
    const auto error = errno_text();
    ::close(r.fd);
    return std::unexpected(given_up(r.part_path, error));
  }
  return std::make_unique<Mp3File>(r.final_path, r.part_path, sample_rate, channels, file, kbps);
}

std::expected<void, std::string> StreamFileWriter::write_samples(std::span<const float> samples) {
  if (samples.empty()) return {};
  // Counted before the write, so refused blocks are included. `Mp3File::finish` relies on this:
  // the encoder has been given those samples even if their bytes were not stored, and can be
  // flushed.
  samples_ += samples.size();
  auto added = write_block(samples);
  if (!added) {
    // Stays set for the rest of the recording, although later blocks may still be written.
    refused_ = true;
    return std::unexpected(added.error());
  }
  bytes_ += *added;
  return {};
}

std::expected<fs::path, std::string> StreamFileWriter::finalize(std::unique_ptr<StreamFileWriter> writer) {
  auto finished = writer->finish();
  // Both conditions are needed: a recording that lost some blocks but holds audio is kept, and one
  // stopped before its first block, with nothing refused, still gets its name.
  if ((writer->refused_ || !finished) && !writer->holds_audio()) {
    const auto part = writer->part_path_;
    // Destroys the writer, and with it any file it still has open, before the ".part" is removed.
    // The path was copied because it is gone with the writer.
    writer.reset();
    return std::unexpected(
        given_up(part, fmt::format("nothing was recorded{}", finished ? "" : ": " + finished.error())));
  }
  if (!finished)
    support::log_warn(kLog, "[recorder] The end of {} was lost: {}", support::utf8_lossy(writer->final_path_.native()),
                      finished.error());
  std::error_code ec;
  if (!fs::exists(writer->part_path_, ec)) return writer->final_path_;
  // The name was free when reserved but may have been taken since. The returned path can therefore
  // differ from `final_path()`, and callers should use the returned one.
  return rename_no_replace(writer->part_path_, writer->final_path_);
}

}  // namespace app_lib::broadcast::recorder
