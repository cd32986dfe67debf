// An encoded output that writes the shared encoder's bytes to a file unchanged
// (MP3 frames as they come, or the whole WAV/FLAC file at the broadcast's end).
// A restart after a write failure appends, so the recording made so far is kept.
// Thread contract: its worker thread only.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "broadcast/output.h"

namespace app_lib::broadcast::outputs::file_recorder {

// Creates the path's parent folders; the I/O error text on failure.
broadcast::Status create_parent_folders(const std::filesystem::path& path);

class FileRecorder final : public broadcast::Output {
 public:
  explicit FileRecorder(std::filesystem::path path) : path_(std::move(path)), id_(path_.string()) {}
  ~FileRecorder() override { close_file(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  broadcast::Status send_pcm(const broadcast::AudioFrame&) override { return broadcast::pcm_not_supported(id_); }
  broadcast::Status send_encoded(std::span<const std::uint8_t> bytes) override;
  void stop() override;

 private:
  void close_file();

  std::filesystem::path path_;
  std::string id_;
  std::FILE* file_ = nullptr;
  bool opened_before_ = false;
  char buffer_[8192];
};

}  // namespace app_lib::broadcast::outputs::file_recorder
