// An encoded output that writes the shared encoder's bytes to a file unchanged (MP3
// frames, Ogg pages, or a WAV or FLAC stream) as they come: each packet goes to the file
// with one write, whole or not at all, so the file always ends on a packet the encoder
// finished and what was sent is on disk. A WAV or FLAC stream's header is kept true to
// the file, and its frames unbroken (recorded_stream.h). A write the disk refuses is cut
// off again and answered
// as an error; the worker then starts the recorder again, which continues the same file
// (the first packet, which the worker sends again after a restart, is in it already).
// Thread contract: its worker thread only.
#pragma once

#include <filesystem>
#include <string>

#include "broadcast/output.h"
#include "broadcast/outputs/file_recorder/recorded_stream.h"
#include "support/regular_file.h"

namespace app_lib::broadcast::outputs::file_recorder {

// Creates the path's parent folders; the I/O error text on failure.
broadcast::Status create_parent_folders(const std::filesystem::path& path);

class FileRecorder final : public broadcast::EncodedSink {
 public:
  explicit FileRecorder(std::filesystem::path path) : path_(std::move(path)), id_(path_.string()) {}
  ~FileRecorder() override { close_file(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  broadcast::Status send_encoded(std::span<const std::uint8_t> bytes) override;
  void stop() override;

 private:
  void close_file();

  std::filesystem::path path_;
  std::string id_;
  support::FileDescriptor file_;
  std::uint64_t size_ = 0;  // bytes in the file
  bool opened_before_ = false;
  bool first_again_ = false;       // started again: the next packet may be the first one resent
  broadcast::Bytes first_packet_;  // the packet the file begins with
  RecordedStream stream_;
};

}  // namespace app_lib::broadcast::outputs::file_recorder
