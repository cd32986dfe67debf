// Turning a file into a DeckBuffer: the track decoded straight to the engine rate,
// then its tags. Runs on loader threads only.
#include "audio/deck.h"
#include "media/decoder.h"
#include "media/engine_rate_decode.h"
#include "media/tags.h"

namespace app_lib::audio {

std::expected<DeckBuffer, std::string> DeckBuffer::load(const std::string& path, std::uint32_t engine_rate,
                                                        std::stop_token stop) {
  auto converted = media::decode_at_engine_rate(path, engine_rate, stop);
  if (!converted) return std::unexpected(converted.error());
  if (stop.stop_requested()) return std::unexpected(media::cancelled_text(path));
  media::RawTags tags = media::read_tags(path);
  return DeckBuffer::from_samples(path, std::move(*converted), engine_rate, tags.title.value_or(""),
                                  tags.artist.value_or(""), tags.album.value_or(""));
}

}  // namespace app_lib::audio
