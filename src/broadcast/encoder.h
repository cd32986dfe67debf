// The seam between the programme mix and a byte stream: one block of the master
// mix (`AudioFrame`) and the `Encoder` interface that turns float blocks into bytes.
//
//   auto enc = encoders::make_encoder(cfg.encoder);   // one per pipeline
//   (*enc)->init(48000, 2);
//   Bytes packet = (*enc)->encode(frame.samples);     // may be empty
//   Bytes tail = (*enc)->flush();                     // once, at the end
//
// Encoders never fail towards their caller: a failure is logged, gives empty output
// and is kept for take_failure(), so that the pipeline can show it in the health of
// every output the encoder feeds.
// Thread contract: an encoder is used by one thread at a time (the pipeline's caller).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log.h"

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
  // The bit rate (kb/s) the stream is encoded at, when the encoder fixes one; servers
  // are told this one.
  virtual std::optional<std::uint32_t> stream_bitrate_kbps() const { return std::nullopt; }

  // The latest failure since the last call, if any.
  std::optional<std::string> take_failure() { return std::exchange(failure_, std::nullopt); }

 protected:
  // Logs a failure that costs audio and keeps its text for take_failure().
  void report_failure(support::Level level, std::string_view target, std::string text) {
    support::log(level, target, text);
    failure_ = std::move(text);
  }

 private:
  std::optional<std::string> failure_;
};

// The one float-to-integer conversion of every integer encoder and recorder, so that
// the same programme gives the same samples in every format: NaN gives 0, otherwise
// clamped to -1..1 (infinities included), scaled by 2^(bits-1) - 1 in double precision
// (exact) and truncated toward zero.
inline std::int32_t to_int_bits(float s, unsigned bits) {
  if (s != s) return 0;
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  const double scale = static_cast<double>((1ull << (bits - 1)) - 1);
  return static_cast<std::int32_t>(static_cast<double>(s) * scale);
}

inline std::int16_t to_i16(float s) {
  return static_cast<std::int16_t>(to_int_bits(s, 16));
}

}  // namespace app_lib::broadcast
