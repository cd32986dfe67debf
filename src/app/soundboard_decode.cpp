/*
 * Turns a sound file into a pad's samples, or into a fault that says whether the length or the
 * decoder was the cause.
 */
#include "app/soundboard_decode.h"

#include "audio/deck.h"
#include "media/metadata.h"

namespace app_lib::app {

std::expected<DecodedPad, PadDecodeFault> decode_pad(const std::string& path, std::uint32_t rate) {
  // A failed probe is passed over, so the decoder has the last word. A stated 400 s is refused
  // here; a stated 200 s is decoded and judged by its real length below.
  if (auto info = media::metadata::probe_audio_info(path); info && info->duration_secs > 2 * kMaxPadSeconds)
    return std::unexpected(PadDecodeFault{true, info->duration_secs, {}});
  auto decoded = audio::DeckBuffer::load(path, rate);
  if (!decoded) return std::unexpected(PadDecodeFault{false, 0, std::move(decoded.error())});
  // Exactly 180.0 s still passes.
  if (decoded->duration > kMaxPadSeconds) return std::unexpected(PadDecodeFault{true, decoded->duration, {}});
  return DecodedPad{audio::PadSound::of(std::move(decoded->samples)), decoded->duration};
}

std::expected<double, PadDecodeFault> probe_pad(const std::string& path) {
  auto info = media::metadata::probe_audio_info(path);
  if (!info) return std::unexpected(PadDecodeFault{false, 0, std::move(info.error())});
  if (info->duration_secs > kMaxPadSeconds) return std::unexpected(PadDecodeFault{true, info->duration_secs, {}});
  return info->duration_secs;
}

}  // namespace app_lib::app
