// A PCM output that writes the float mix into a WAV file as it arrives: 32-bit float
// when asked for 32 bits, 16- or 24-bit integers otherwise (supports_bit_depth). The header's sizes
// follow every half second of audio and are final at `stop`, so a recording cut off
// by a crash or a kill still plays up to its last half second.
// Thread contract: the pipeline's caller thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "broadcast/output.h"
#include "broadcast/encoders/wav/wav_writer.h"

namespace app_lib::broadcast::outputs::wav_recorder {

// 16, 24 and 32 (float) bits; the builder refuses every other width.
inline bool supports_bit_depth(std::uint16_t bits) {
  return bits == 16 || bits == 24 || bits == 32;
}

class WavRecorder final : public broadcast::PcmSink {
 public:
  WavRecorder(std::filesystem::path path, std::uint32_t sample_rate, std::uint16_t bits_per_sample,
              std::uint8_t channels)
      : path_(std::move(path)),
        sample_rate_(sample_rate),
        bits_(bits_per_sample),
        channels_(channels),
        id_(path_.string()) {}
  ~WavRecorder() override { stop(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  broadcast::Status send_pcm(const broadcast::AudioFrame& frame) override;
  void stop() override;

 private:
  std::filesystem::path path_;
  std::uint32_t sample_rate_;
  std::uint16_t bits_;
  std::uint8_t channels_;
  std::string id_;
  std::uint64_t sync_frames() const { return std::max<std::uint32_t>(sample_rate_ / 2, 1); }

  std::unique_ptr<encoders::wav::WavWriter> writer_;
  std::vector<std::int32_t> converted_;
  std::uint64_t frames_since_sync_ = 0;
};

}  // namespace app_lib::broadcast::outputs::wav_recorder
