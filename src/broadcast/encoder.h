// The seam between the programme mix and a byte stream: one block of the master
// mix (`AudioFrame`) and the `Encoder` interface that turns float blocks into bytes.
//
//   auto enc = encoders::make_encoder(cfg.encoder);   // one per pipeline
//   (*enc)->init(48000, 2);
//   Bytes packet = (*enc)->encode(frame.samples);     // may be empty
//   Bytes tail = (*enc)->flush();                     // once, at the end
//
// Encoders never fail towards their caller: failures are logged and give empty output.
// Thread contract: an encoder is used by one thread at a time (the pipeline's caller).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace app_lib::broadcast {

using Bytes = std::vector<std::uint8_t>;

struct AudioFrame {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 48000;
  std::uint8_t channels = 2;
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual std::string_view name() const = 0;
  virtual void init(std::uint32_t sample_rate, std::uint8_t channels) = 0;
  virtual Bytes encode(std::span<const float> samples) = 0;
  virtual Bytes flush() = 0;
  // Bytes a receiver needs before any other byte of the stream; empty when none.
  virtual Bytes stream_headers() const { return {}; }
};

// Float sample to 16-bit: NaN gives 0, otherwise clamped to -1..1 (infinities
// included), scaled by 32767 and truncated toward zero.
inline std::int16_t to_i16(float s) {
  if (s != s) return 0;
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  return static_cast<std::int16_t>(s * 32767.0f);
}

// Float sample to a signed integer of `bits` width (clamped, truncated, NaN gives 0).
inline std::int32_t to_int_bits(float s, unsigned bits) {
  if (s != s) return 0;
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  const double scale = static_cast<double>((1ull << (bits - 1)) - 1);
  return static_cast<std::int32_t>(static_cast<double>(s) * scale);
}

}  // namespace app_lib::broadcast
