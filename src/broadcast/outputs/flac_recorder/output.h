// A PCM output that encodes the mix into a FLAC file continuously, one frame of 4096
// samples per channel at a time, and rewrites STREAMINFO (total samples, MD5) at `stop`.
// A tail shorter than 16 samples per channel is padded with silence to 16.
// Thread contract: the pipeline's caller thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "broadcast/output.h"

#include <FLAC/stream_encoder.h>

namespace app_lib::broadcast::outputs::flac_recorder {

class FlacRecorder final : public broadcast::Output {
 public:
  FlacRecorder(std::filesystem::path path, std::uint32_t sample_rate, std::uint32_t bits_per_sample,
               std::uint8_t channels)
      : path_(std::move(path)),
        sample_rate_(sample_rate),
        bits_(bits_per_sample),
        channels_(channels),
        id_(path_.string()) {}
  ~FlacRecorder() override { stop(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  // Unlike the stream encoders, a recorder that cannot write says so.
  broadcast::Status send_pcm(const broadcast::AudioFrame& frame) override;
  broadcast::Status send_encoded(std::span<const std::uint8_t>) override {
    return broadcast::encoded_not_supported(id_);
  }
  void stop() override;

  std::uint64_t samples_written() const { return samples_fed_; }

 private:
  std::filesystem::path path_;
  std::uint32_t sample_rate_;
  std::uint32_t bits_;
  std::uint8_t channels_;
  std::string id_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  std::vector<std::int32_t> converted_;
  std::uint64_t samples_fed_ = 0;  // per channel
  char buffer_[8192];
};

}  // namespace app_lib::broadcast::outputs::flac_recorder
