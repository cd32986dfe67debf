// One recording file being written: the samples go to "{final name}.part" and the file
// takes its final name only at `finalize`, so an unfinished recording never carries a
// finished file's name. MP3 (LAME), 16-bit WAV or 16-bit FLAC, at the rate and channel
// count of the blocks it is given.
//
//   auto w = StreamFileWriter::create("/rec/show.mp3", RecordingFormat::Mp3, 48000, 2, 192);
//   (*w)->write_samples(block);            // interleaved floats; NaN is written as 0
//   auto final = StreamFileWriter::finalize(std::move(*w));   // "/rec/show.mp3" (or show_2.mp3)
//
// Every block reaches the file system before write_samples returns (a WAV header is
// brought up to it too), so a process killed mid-recording leaves a ".part" that decodes
// up to its last block; FLAC keeps whole frames and catches up every half second. A
// name that is taken (a ".part" or a finished file) is never replaced: the writer
// picks the next numbered name instead.
// Thread contract: one thread at a time (the recorder thread).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "broadcast/recorder/file_names.h"

namespace app_lib::broadcast::recorder {

class StreamFileWriter {
 public:
  // Creates the folder with its missing parents and the ".part" file; an MP3 bit rate
  // that MP3 cannot give at this rate is refused with the encoder's text.
  static std::expected<std::unique_ptr<StreamFileWriter>, std::string> create(const std::filesystem::path& final_path,
                                                                              RecordingFormat format,
                                                                              std::uint32_t sample_rate,
                                                                              std::uint16_t channels,
                                                                              std::uint32_t bitrate_kbps);
  virtual ~StreamFileWriter() = default;

  // An empty block changes nothing.
  std::expected<void, std::string> write_samples(std::span<const float> samples);
  // Ends the file and gives it its final name (a numbered one when that is taken). A
  // file the disk refused its last bytes still gets its name: what it holds plays (the
  // loss is logged). A file the disk refused every block of holds no audio: its
  // ".part" is removed, and the text says why. Only a refused rename
  // leaves the ".part" behind.
  static std::expected<std::filesystem::path, std::string> finalize(std::unique_ptr<StreamFileWriter> writer);

  const std::filesystem::path& final_path() const { return final_path_; }
  const std::filesystem::path& part_path() const { return part_path_; }
  std::uint64_t samples_written() const { return samples_; }
  // MP3: encoded bytes; WAV and FLAC: 2 per sample value (the 16-bit PCM size).
  std::uint64_t bytes_written() const { return bytes_; }
  std::uint32_t sample_rate() const { return rate_; }
  std::uint16_t channels() const { return channels_; }

 protected:
  StreamFileWriter(std::filesystem::path final_path, std::filesystem::path part_path, std::uint32_t rate,
                   std::uint16_t channels)
      : final_path_(std::move(final_path)), part_path_(std::move(part_path)), rate_(rate), channels_(channels) {}
  // Writes one non-empty block; answers the bytes it added.
  virtual std::expected<std::uint64_t, std::string> write_block(std::span<const float> samples) = 0;
  virtual std::expected<void, std::string> finish() = 0;
  // Whether any audio reached the file (after finish).
  virtual bool holds_audio() const = 0;

 private:
  std::filesystem::path final_path_;
  std::filesystem::path part_path_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  std::uint64_t samples_ = 0;
  std::uint64_t bytes_ = 0;
  bool refused_ = false;  // a block did not reach the file
};

}  // namespace app_lib::broadcast::recorder
