// The encoder that sends the mix unencoded: every float sample as 4 little-endian bytes.
// Thread contract: one thread at a time (the pipeline's caller).
#pragma once

#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders {

class PassthroughEncoder final : public broadcast::Encoder {
 public:
  std::string_view name() const override { return "passthrough"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override {
    sample_rate_ = sample_rate;
    channels_ = channels;
  }
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override { return {}; }
  broadcast::Bytes stream_headers() const override { return {}; }

 private:
  std::uint32_t sample_rate_ = 48000;
  std::uint8_t channels_ = 2;
};

}  // namespace app_lib::broadcast::encoders
