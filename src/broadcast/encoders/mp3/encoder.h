// MP3 through LAME: 16-bit input per channel, a standard layer III bit rate, the
// input's sample rate kept (LAME would otherwise resample low bit rates), and a
// no-gap flush so a later stream can continue. Every packet holds whole frames (LAME's
// output is held back to the last complete frame), so a packet dropped downstream
// costs whole frames and never leaves a listener's decoder mid-frame.
//
//   auto kbps = mp3_bitrate(128, 48000);   // refuses what MP3 cannot give at that rate
//   auto sent = mp3_stream_bitrate(1000, 48000);   // 320: a broadcast's request is clamped
//   Mp3Encoder enc(*kbps, 3, 48000);
//   enc.init(48000, 2);
//   Bytes frames = enc.encode(block);   // often empty: LAME waits for whole frames
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/encoder.h"

struct lame_global_struct;

namespace app_lib::broadcast::encoders::mp3 {

// The bit rate an MP3 stream at `sample_rate` is encoded with for a request of `kbps`:
// the first standard rate at or above it for that sample rate's MPEG version (MPEG-1 at
// 32, 44.1 and 48 kHz: 32 to 320 kb/s; MPEG-2 at 16 to 24 kHz: 8 to 160; MPEG-2.5 at
// 8 to 12 kHz: 8 to 64). A sample rate MP3 cannot carry, or a request below or above
// the version's range, is refused with the text the operator sees.
std::expected<std::uint32_t, std::string> mp3_bitrate(std::uint32_t kbps, std::uint32_t sample_rate);
// The bit rate a broadcast is encoded with for a configured `kbps`: clamped to 32..320
// kb/s, then the first rate at or above that which MP3 has at `sample_rate`, or its
// largest there (0 gives 32, 1000 gives 320 at 48 kHz, 160 at 22.05 kHz). Only a sample
// rate MP3 cannot carry is refused.
std::expected<std::uint32_t, std::string> mp3_stream_bitrate(std::uint32_t kbps, std::uint32_t sample_rate);

class Mp3Encoder final : public broadcast::Encoder {
 public:
  // `sample_rate` is the rate init() is expected to bring; it decides the bit rate
  // announced before then.
  Mp3Encoder(std::uint32_t bitrate_kbps, std::uint8_t quality, std::uint32_t sample_rate = 48000);
  ~Mp3Encoder() override;
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  std::string_view name() const override { return "mp3"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;

  // The bit rate the stream is encoded at, announced to servers.
  std::optional<std::uint32_t> stream_bitrate_kbps() const override;

  std::uint32_t bitrate() const { return bitrate_; }
  std::uint8_t quality() const { return quality_; }

 private:
  // A configured LAME handle, or why none could be built.
  std::expected<lame_global_struct*, std::string> build_inner() const;
  void replace(lame_global_struct* next);

  std::uint32_t bitrate_;
  std::uint8_t quality_;
  lame_global_struct* lame_ = nullptr;
  std::uint32_t sample_rate_ = 48000;
  std::uint8_t channels_ = 2;
  std::vector<short> left_, right_;
  broadcast::Bytes partial_;  // LAME's bytes after the last complete frame
};

}  // namespace app_lib::broadcast::encoders::mp3
