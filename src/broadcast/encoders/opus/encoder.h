// Opus in Ogg: libopus at 48 kHz in constant bit rate, 20 ms packets, each in its own
// Ogg page; input at another rate is resampled (Catmull-Rom) to 48 kHz first. The
// first encode() result begins with the OpusHead and OpusTags pages, which
// stream_headers() also answers for an output that joins later.
//
//   OpusEncoder enc(128);              // kb/s, clamped to 8..510 by the builder
//   enc.init(48000, 2);                // new serial; header pages ready
//   Bytes pages = enc.encode(block);   // whole pages only
//   Bytes tail = enc.flush();          // padded last frame, marked end of stream
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "broadcast/encoder.h"

struct OpusEncoder;

namespace app_lib::broadcast::encoders::opus {

inline constexpr std::uint32_t kOutputRate = 48000;
inline constexpr std::size_t kFrameSize = 960;
inline constexpr std::uint16_t kPreSkip = 3840;
inline constexpr std::size_t kMaxPacket = 4000;
inline constexpr int kApplicationAudio = 2049;
inline constexpr const char* kVendor = "velko-desktop";

// The bit rate (bit/s) libopus is set to for a configured rate in kb/s: 5 % and a
// further 11.2 kb/s below it, never under 24 kb/s.
std::int32_t opus_bitrate_bps(std::uint32_t kbps);

// The two header packets of RFC 7845.
broadcast::Bytes opus_head_packet(std::uint8_t channels, std::uint32_t input_rate);
broadcast::Bytes opus_tags_packet();

class OpusEncoder final : public broadcast::Encoder {
 public:
  explicit OpusEncoder(std::uint32_t bitrate_kbps, int application = kApplicationAudio)
      : bitrate_kbps_(bitrate_kbps), application_(application) {}
  ~OpusEncoder() override;
  OpusEncoder(const OpusEncoder&) = delete;
  OpusEncoder& operator=(const OpusEncoder&) = delete;

  std::string_view name() const override { return "opus"; }
  void init(std::uint32_t sample_rate, std::uint8_t channels) override;
  broadcast::Bytes encode(std::span<const float> samples) override;
  broadcast::Bytes flush() override;
  broadcast::Bytes stream_headers() const override { return headers_; }

  // Encodes every whole frame waiting into pages.
  broadcast::Bytes drain_frames(bool end_of_stream);

  std::uint32_t serial() const { return serial_; }
  std::uint32_t bitrate_kbps() const { return bitrate_kbps_; }

 private:
  void resample_into_pcm(std::span<const float> samples);
  void release();

  std::vector<float> pcm_;
  std::size_t pcm_read_ = 0;  // samples of pcm_ already encoded
  std::vector<float> carry_;
  std::vector<float> joined_;
  broadcast::Bytes headers_;
  std::uint32_t bitrate_kbps_;
  int application_;
  ::OpusEncoder* encoder_ = nullptr;
  double resample_pos_ = 0.0;
  std::uint64_t granule_ = kPreSkip;
  std::uint32_t sample_rate_ = kOutputRate;
  std::uint32_t serial_ = 0;
  std::uint32_t page_sequence_ = 0;
  bool headers_sent_ = false;
  std::uint8_t channels_ = 2;
  std::vector<std::uint8_t> packet_;
};

}  // namespace app_lib::broadcast::encoders::opus
