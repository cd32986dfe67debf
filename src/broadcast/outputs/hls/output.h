// An encoded output that writes the stream into a folder as numbered segment files
// ("seg_000042.mp3") and an HLS media playlist ("playlist.m3u8", version 3) that a web
// server can publish. Segments are cut by size (segment_secs at the stream's bit
// rate), each holding whole encoder packets; the playlist is replaced in one rename.
// Numbering never goes back: a start continues after the highest segment of ours
// already in the folder, so a reconnect or a restart keeps the media sequence rising.
// An Ogg Opus stream's header pages open every segment, so any segment can be decoded
// on its own. Each segment is listed with its real playing time: MP3 frames counted,
// Ogg by its granule positions, any other stream at its bit rate.
//
//   HlsOutput out({.output_dir = "/srv/hls", .extension = "opus", .max_segments = 5, .segment_secs = 6,
//                  .bitrate = 128});
//   out.start();                 // creates the folder
//   out.send_encoded(packet);    // may write a segment and the playlist
//   out.stop();                  // last segment, "#EXT-X-ENDLIST"
//
// Only files named seg_<digits>.<extension> directly in the folder, and the playlist,
// are ever written or deleted. Thread contract: one worker thread, no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "broadcast/output.h"

namespace app_lib::broadcast::outputs::hls {

struct HlsConfig {
  std::filesystem::path output_dir = "hls_output";
  std::string base_url;
  std::string extension = "mp3";
  std::uint64_t max_segments = 5;
  std::uint32_t segment_secs = 6;
  std::uint32_t bitrate = 128;
};

// Why a segment extension cannot be used (1 to 8 letters or digits).
std::optional<std::string> extension_problem(const std::string& extension);

// Why segments named `extension` would not say what a `codec` stream holds (players
// and probes go by the name): MP3 wants mp3, Opus opus, ogg or oga, FLAC flac, WAV
// wav; passthrough bytes fit any name.
std::optional<std::string> codec_extension_problem(const std::string& extension, const EncoderType& codec);

// The playing time in seconds of a segment's bytes: its MP3 frames, or for Ogg the
// granule position of its last page less `granule_before` (the last one of the segment
// before, updated here; 48 kHz, as Opus counts), or else its size at `kbps` (`nominal`
// when that is 0 too).
double segment_seconds(std::span<const std::uint8_t> bytes, std::uint64_t& granule_before, std::uint32_t kbps,
                       double nominal);

// "seg_000042.mp3".
std::string segment_name(std::uint64_t number, const std::string& extension);

class HlsOutput final : public broadcast::EncodedSink {
 public:
  explicit HlsOutput(HlsConfig cfg);

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  broadcast::Status send_encoded(std::span<const std::uint8_t> bytes) override;
  void stop() override;

  std::uint64_t target_bytes() const { return target_; }
  std::uint64_t next_segment() const { return counter_; }

 private:
  broadcast::Status flush_segment();
  broadcast::Status write_playlist(bool final);
  // Our own segments already in the folder, oldest first.
  std::deque<std::uint64_t> existing_segments() const;

  HlsConfig cfg_;
  std::string id_;
  broadcast::Bytes buffer_;
  broadcast::Bytes headers_;  // Ogg Opus header pages, once seen
  std::uint64_t target_;
  std::uint64_t counter_ = 0;
  std::deque<std::uint64_t> list_;
  std::deque<double> seconds_;  // each listed segment's playing time
  std::uint64_t granule_ = 0;   // the Ogg granule position the last segment ended at
  bool started_ = false;
};

}  // namespace app_lib::broadcast::outputs::hls
