// The FLAC encoder streams: libFLAC encodes fixed 4096-sample frames as the blocks come
// and each result carries the frames finished since the last one (the first opens with
// the stream header: "fLaC", STREAMINFO, a Vorbis comment), so nothing is held and a
// long broadcast costs no memory. A stream cannot go back to its start, so STREAMINFO
// states the total and MD5 as not known, which every FLAC reader accepts; `flush` ends
// the stream with its last, shorter frame. Nothing encoded: `flush` gives nothing.
//
//   FlacEncoder enc(16);  enc.init(48000, 2);
//   Bytes first = enc.encode(block);   // stream header (and any finished frame)
//   Bytes tail = enc.flush();          // the last frame
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "broadcast/encoder.h"

#include <FLAC/stream_encoder.h>

namespace app_lib::broadcast::encoders::flac {

inline constexpr std::uint32_t kBlockSize = 4096;

class FlacEncoder final : public broadcast::Encoder {
 public:
  explicit FlacEncoder(std::uint32_t bits_per_sample);
  ~FlacEncoder() override;
  FlacEncoder(const FlacEncoder&) = delete;
  FlacEncoder& operator=(const FlacEncoder&) = delete;

  std::string_view name() const override { return "flac"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;
  // The header an output added while the stream runs begins with.
  broadcast::Bytes stream_headers() const override { return header_; }

  std::uint32_t bits_per_sample() const { return bits_per_sample_; }

  // libFLAC's byte sink (the encoder's own callback).
  void take_bytes(const std::uint8_t* bytes, std::size_t n);

 private:
  // A new libFLAC stream; its header waits in `out_` for the first result.
  bool open_stream();
  void close_stream();

  FLAC__StreamEncoder* stream_ = nullptr;
  broadcast::Bytes out_;     // bytes libFLAC wrote since the last result
  broadcast::Bytes header_;  // the current stream's header
  std::vector<std::int32_t> converted_;
  std::uint32_t bits_per_sample_;
  std::uint32_t sample_rate_ = 48000;
  std::uint8_t channels_ = 2;
  bool begun_ = false;   // the stream has had samples (its header went out)
  bool broken_ = false;  // libFLAC failed: nothing more until init
};

}  // namespace app_lib::broadcast::encoders::flac
