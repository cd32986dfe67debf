// The WAV encoder streams: the first result opens with a WAV header whose sizes are not
// known yet (all at their largest, as a stream of unknown length states them), and every
// block's samples follow as they come, so nothing is held and a long broadcast costs no
// memory. A file recorder brings the sizes up to what its file holds. A stream given no
// samples at all flushes into one whole, empty file.
//
//   WavEncoder enc(16);  enc.init(48000, 2);
//   Bytes first = enc.encode(block);   // header, then the block's samples
//   Bytes next = enc.encode(block);    // samples only
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>

#include "broadcast/encoder.h"
#include "broadcast/encoders/wav/wav_writer.h"

namespace app_lib::broadcast::encoders::wav {

class WavEncoder final : public broadcast::Encoder {
 public:
  explicit WavEncoder(std::uint16_t bits_per_sample) : bits_per_sample_(bits_per_sample) {}

  std::string_view name() const override { return "wav"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;
  // The header an output added while the stream runs begins with.
  broadcast::Bytes stream_headers() const override;

  std::uint16_t bits_per_sample() const { return bits_per_sample_; }

 private:
  WavSpec layout() const;

  std::uint32_t sample_rate_ = 48000;
  std::uint16_t bits_per_sample_;
  std::uint16_t channels_ = 2;
  bool header_sent_ = false;
};

}  // namespace app_lib::broadcast::encoders::wav
