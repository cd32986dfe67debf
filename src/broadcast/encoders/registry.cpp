#include "broadcast/encoders/registry.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "broadcast/encoders/flac/encoder.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/encoders/passthrough.h"
#include "broadcast/encoders/wav/encoder.h"

namespace app_lib::broadcast::encoders {

std::expected<std::unique_ptr<broadcast::Encoder>, std::string> make_encoder(const broadcast::BroadcastEncoderCfg& cfg,
                                                                             std::uint32_t sample_rate) {
  const auto& type = cfg.encoder_type;
  if (type == "passthrough") return std::make_unique<PassthroughEncoder>();
  if (type == "mp3") {
    auto bitrate = mp3::mp3_bitrate(cfg.bitrate_kbps, sample_rate);
    if (!bitrate) return std::unexpected(bitrate.error());
    auto quality = std::min<std::uint8_t>(cfg.quality, 9);
    return std::make_unique<mp3::Mp3Encoder>(*bitrate, quality, sample_rate);
  }
  if (type == "wav") return std::make_unique<wav::WavEncoder>(cfg.bit_depth == 32 ? 32 : 16);
  if (type == "flac") return std::make_unique<flac::FlacEncoder>(cfg.bits_per_sample == 24 ? 24 : 16);
  if (type == "opus")
    return std::unexpected(std::string("Opus encoding is not available in this build yet. Please use MP3."));
  if (type == "aac")
    return std::unexpected(
        std::string("AAC encoding is unavailable due to licensing restrictions. Please use MP3 or Opus instead."));
  return std::unexpected(fmt::format("unknown encoder type: {}", type));
}

}  // namespace app_lib::broadcast::encoders
