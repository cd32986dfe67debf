// The WAV encoder holds the whole broadcast and answers one complete WAV file
// when flushed (at the pipeline's stop); `encode` never returns bytes.
// It holds at most kMaxHeldSamples samples so that a long broadcast cannot exhaust
// memory; later audio is counted as lost and logged once.
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders::wav {

// About 46 minutes of 48 kHz stereo (1 GiB of floats).
inline constexpr std::size_t kMaxHeldSamples = std::size_t{1} << 28;

class WavEncoder final : public broadcast::Encoder {
 public:
  explicit WavEncoder(std::uint16_t bits_per_sample, std::size_t max_held = kMaxHeldSamples)
      : bits_per_sample_(bits_per_sample), max_held_(max_held) {}

  std::string_view name() const override { return "wav"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;

  std::uint16_t bits_per_sample() const { return bits_per_sample_; }

 private:
  std::vector<float> samples_;
  std::uint32_t sample_rate_ = 48000;
  std::uint16_t bits_per_sample_;
  std::uint16_t channels_ = 2;
  std::size_t max_held_;
  bool warned_full_ = false;
};

}  // namespace app_lib::broadcast::encoders::wav
