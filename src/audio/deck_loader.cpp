// Turning a file into a DeckBuffer: whole-file decode, conversion to the engine
// rate, tags. Runs on loader threads only.
#include "audio/deck.h"
#include "media/decoder.h"
#include "media/resampler.h"
#include "media/tags.h"

namespace app_lib::audio {

std::expected<DeckBuffer, std::string> DeckBuffer::load(const std::string& path, std::uint32_t engine_rate,
                                                        std::stop_token stop) {
  auto decoded = media::decode_audio_file(path, stop);
  if (!decoded) return std::unexpected(decoded.error());
  auto converted = media::to_engine_rate(*decoded, engine_rate, stop);
  if (!converted) return std::unexpected(converted.error());
  decoded->samples = {};  // only the converted samples are kept
  if (stop.stop_requested()) return std::unexpected(media::cancelled_text(path));
  media::RawTags tags = media::read_tags(path);
  return DeckBuffer::from_samples(path, std::move(*converted), engine_rate, tags.title.value_or(""),
                                  tags.artist.value_or(""), tags.album.value_or(""));
}

}  // namespace app_lib::audio
