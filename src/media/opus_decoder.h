// Opus decoding through libopus behind the AudioDecoder interface.
//
//   auto dec = OpusDecoder::try_new(params);   // mono or stereo at 48000 Hz
//   dec.value()->decode(packet, sink);         // planar float blocks
//
// The stream's pre-skip (from the OpusHead packet, else the codec delay) is
// dropped from the start of the decoded audio; trims that the container
// attaches to packets are applied too.
// Thread contract: one decoder per thread; allocates only when the packet length changes.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "media/audio_decoder.h"

struct OpusDecoder;

namespace app_lib::media {

class OpusDecoder final : public AudioDecoder {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kMaxPacketFrames = 5760;

  static std::expected<std::unique_ptr<OpusDecoder>, MediaError> try_new(const AVCodecParameters& params);
  ~OpusDecoder() override;

  void reset() override;
  const AVCodecParameters& codec_params() const override { return *params_; }
  std::expected<void, MediaError> decode(const AVPacket& packet, const BlockSink& sink) override;
  std::expected<void, MediaError> drain(const BlockSink&) override { return {}; }

  int channels() const { return channels_; }
  std::uint32_t remaining_pre_skip() const { return pre_skip_; }

 private:
  OpusDecoder() = default;
  bool ensure_block_capacity(int frames);

  AVCodecParameters* params_ = nullptr;
  ::OpusDecoder* opus_ = nullptr;
  AVFrame* block_ = nullptr;
  int capacity_ = 0;
  std::vector<float> pcm_;
  int channels_ = 0;
  std::uint32_t pre_skip_ = 0;
};

}  // namespace app_lib::media
