/*
 * Maps a configuration to a new encoder, or to an error text, and brings the settings into range
 * on the way. The result is not yet initialised: only the MP3 case uses the sample rate here, and
 * the caller still has to pass it to init().
 */
#include "broadcast/encoders/registry.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "broadcast/encoders/flac/encoder.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/encoders/opus/encoder.h"
#include "broadcast/encoders/passthrough.h"
#include "broadcast/encoders/wav/encoder.h"
#include "support/log.h"

namespace app_lib::broadcast::encoders {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

std::expected<std::unique_ptr<broadcast::Encoder>, std::string> make_encoder(const broadcast::BroadcastEncoderCfg& cfg,
                                                                             std::uint32_t sample_rate) {
  const auto kind = cfg.encoder_type.kind();
  if (!kind) return std::unexpected(fmt::format("unknown encoder type: {}", cfg.encoder_type.text()));
  switch (*kind) {
    case EncoderKind::Passthrough:
      return std::make_unique<PassthroughEncoder>();
    case EncoderKind::Mp3: {
      // The rate is settled before construction, so a sample rate MP3 cannot carry fails here and
      // not in the running stream. A request for 100 kb/s at 48 kHz becomes 112.
      auto bitrate = mp3::mp3_stream_bitrate(cfg.bitrate_kbps, sample_rate);
      if (!bitrate) return std::unexpected(bitrate.error());
      if (*bitrate != cfg.bitrate_kbps)
        support::log_info(kLog, "[mp3] {} kb/s asked; sending {} kb/s at {} Hz", cfg.bitrate_kbps, *bitrate,
                          sample_rate);
      auto quality = std::min<std::uint8_t>(cfg.quality, 9);
      return std::make_unique<mp3::Mp3Encoder>(*bitrate, quality, sample_rate);
    }
    case EncoderKind::Wav:
      // Values other than 32 fall back to 16 bits instead of being refused; FLAC treats values
      // other than 24 the same way.
      return std::make_unique<wav::WavEncoder>(cfg.bit_depth == 32 ? 32 : 16);
    case EncoderKind::Flac:
      return std::make_unique<flac::FlacEncoder>(cfg.bits_per_sample == 24 ? 24 : 16);
    case EncoderKind::Opus: {
      // Read as a signed 32-bit number, as the front end's field is: huge values wrap
      // below the floor.
      const auto kbps = static_cast<std::int32_t>(cfg.bitrate_kbps);
      // 1000 becomes 510, while 3000000000 reads as a negative number and becomes 8.
      return std::make_unique<opus::OpusEncoder>(static_cast<std::uint32_t>(std::clamp<std::int32_t>(kbps, 8, 510)));
    }
    case EncoderKind::Aac:
      return std::unexpected(
          std::string("AAC encoding is unavailable due to licensing restrictions. Please use MP3 or Opus instead."));
  }
  // Reached when the kind matches none of the cases, since each of them returns.
  return std::unexpected(fmt::format("unknown encoder type: {}", cfg.encoder_type.text()));
}

}  // namespace app_lib::broadcast::encoders
