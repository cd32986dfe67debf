// A RIFF WAVE writer over a file (buffered, 8192 bytes), and the header for streams and
// in-memory files. Integer PCM of 16, 24 or 32 bits (the canonical 44-byte header), or
// 32-bit IEEE float (the extensible format and a fact chunk, 80 bytes). The RIFF and
// data sizes are written by `sync_header` (the file stays open) and by `finalize`.
// The buffer goes to the file whole or not at all: a write the disk refuses costs the
// samples it carried, the file keeps ending on its last whole write, and the sizes the
// header states never exceed what the file holds. After a refusal each call writes at
// once, answering the cause, until the file takes samples again.
//
//   auto w = WavWriter::create_file(path, {2, 48000, 16, false});
//   (*w)->write_i16(samples);  (*w)->sync_header();  (*w)->finalize();
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/regular_file.h"

namespace app_lib::broadcast::encoders::wav {

struct WavSpec {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  std::uint16_t bits_per_sample = 16;
  bool is_float = false;
};

// The header for `data_bytes` bytes of samples, wav_header_size(layout) bytes long.
std::vector<std::uint8_t> wav_header(const WavSpec& layout, std::uint64_t data_bytes);
// The header of a stream whose length is not known yet (every size at its largest).
std::vector<std::uint8_t> wav_stream_header(const WavSpec& layout);
std::size_t wav_header_size(const WavSpec& layout);

class WavWriter {
 public:
  static std::expected<std::unique_ptr<WavWriter>, std::string> create_file(const std::filesystem::path& path,
                                                                            const WavSpec& layout);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // 16-bit-scaled values, written into the file's sample width.
  std::expected<void, std::string> write_i16(std::span<const std::int16_t> samples);
  // Integers already at the file's sample width (to_int_bits), written as they are.
  std::expected<void, std::string> write_int(std::span<const std::int32_t> samples);
  std::expected<void, std::string> write_f32(std::span<const float> samples);
  // Hands what was written to the system and writes its sizes into the header, so
  // that the file plays up to here even if the process dies before finalize.
  std::expected<void, std::string> sync_header();
  // Writes the final sizes into the header, flushes and closes the file.
  std::expected<void, std::string> finalize();

  const WavSpec& layout() const { return spec_; }
  // Sample bytes in the file, and those lost to refused writes.
  std::uint64_t data_bytes() const { return data_bytes_; }
  std::uint64_t lost_bytes() const { return lost_bytes_; }

 private:
  WavWriter(support::FileDescriptor file, WavSpec layout);
  // After samples went into the buffer: writes it once full, or at once after a refusal.
  std::expected<void, std::string> buffered();
  std::expected<void, std::string> flush_pending();
  std::expected<void, std::string> write_header();

  support::FileDescriptor file_;
  WavSpec spec_;
  std::uint64_t header_bytes_;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t lost_bytes_ = 0;
  std::vector<std::uint8_t> pending_;
  std::string error_;  // why the last write failed; empty once one succeeds
};

}  // namespace app_lib::broadcast::encoders::wav
