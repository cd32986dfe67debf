// MP3 through LAME: 16-bit input per channel, a standard MPEG-1 layer III bit rate,
// and a no-gap flush so a later stream can continue.
//
//   Mp3Encoder enc(128, 3);
//   enc.init(48000, 2);
//   Bytes frames = enc.encode(block);   // often empty: LAME waits for whole frames
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "broadcast/encoder.h"

struct lame_global_struct;

namespace app_lib::broadcast::encoders::mp3 {

// The first standard rate at or above the request (anything above 256 gives 320).
std::uint32_t standard_bitrate(std::uint32_t kbps);

class Mp3Encoder final : public broadcast::Encoder {
 public:
  Mp3Encoder(std::uint32_t bitrate_kbps, std::uint8_t quality);
  ~Mp3Encoder() override;
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  std::string_view name() const override { return "mp3"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;

  std::uint32_t bitrate() const { return bitrate_; }
  std::uint8_t quality() const { return quality_; }

 private:
  lame_global_struct* build_inner() const;
  void replace(lame_global_struct* next);

  std::uint32_t bitrate_;
  std::uint8_t quality_;
  lame_global_struct* lame_ = nullptr;
  std::uint32_t sample_rate_ = 48000;
  std::uint8_t channels_ = 2;
  std::vector<short> left_, right_;
};

}  // namespace app_lib::broadcast::encoders::mp3
