// Turning a file into a DeckBuffer: whole-file decode, conversion to the engine
// rate, tags. Runs on loader threads only.
#include "audio/deck.h"
#include "audio/decoder.h"
#include "audio/resampler.h"
#include "library/tags.h"

namespace app_lib::audio {

std::expected<DeckBuffer, std::string> DeckBuffer::load(const std::string& path, std::uint32_t engine_rate) {
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::unexpected(decoded.error());
  auto converted = to_engine_rate(*decoded, engine_rate);
  if (!converted) return std::unexpected(converted.error());
  decoded->samples = {};  // only the converted samples are kept
  library::RawTags tags = library::read_tags(path);
  return DeckBuffer::from_samples(path, std::move(*converted), engine_rate, tags.title.value_or(""),
                                  tags.artist.value_or(""), tags.album.value_or(""));
}

}  // namespace app_lib::audio
