// Turning a file into a DeckBuffer: whole-file decode, conversion to the engine
// rate, tags. Runs on loader threads only.
#include "audio/deck.h"
#include "audio/decoder.h"
#include "audio/resampler.h"

namespace app_lib::audio {

std::expected<DeckBuffer, std::string> DeckBuffer::load(const std::string& path, std::uint32_t engine_rate) {
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::unexpected(decoded.error());
  auto converted = to_engine_rate(*decoded, engine_rate);
  if (!converted) return std::unexpected(converted.error());
  decoded->samples = {};  // only the converted samples are kept
  return DeckBuffer::from_samples(path, std::move(*converted), engine_rate);
}

}  // namespace app_lib::audio
