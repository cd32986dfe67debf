// The FLAC encoder holds the whole broadcast as integers and answers one complete
// FLAC stream (STREAMINFO with total samples and MD5, fixed 4096-sample frames)
// when flushed; `encode` never returns bytes. Like the WAV encoder it holds at most
// a bounded number of samples.
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders::flac {

inline constexpr std::uint32_t kBlockSize = 4096;
inline constexpr std::size_t kMaxHeldSamples = std::size_t{1} << 28;

// Encodes interleaved integers into one FLAC stream in memory, or an error text.
std::expected<broadcast::Bytes, std::string> encode_flac_stream(const std::vector<std::int32_t>& samples,
                                                                std::uint32_t sample_rate, std::uint8_t channels,
                                                                std::uint32_t bits_per_sample);

class FlacEncoder final : public broadcast::Encoder {
 public:
  explicit FlacEncoder(std::uint32_t bits_per_sample, std::size_t max_held = kMaxHeldSamples)
      : bits_per_sample_(bits_per_sample), max_held_(max_held) {}

  std::string_view name() const override { return "flac"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;

  std::uint32_t bits_per_sample() const { return bits_per_sample_; }

 private:
  std::vector<std::int32_t> samples_;
  std::uint32_t bits_per_sample_;
  std::uint32_t sample_rate_ = 48000;
  std::uint8_t channels_ = 2;
  std::size_t max_held_;
  bool warned_full_ = false;
};

}  // namespace app_lib::broadcast::encoders::flac
