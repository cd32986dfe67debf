/*
 * Cuts a byte stream that arrives in arbitrary pieces into whole MP3 frames or Opus packets and
 * hands them to a sink. Both readers append to pending_, walk it with an offset and erase what was
 * consumed at the end, so an unfinished tail waits for the next push. A sink that answers false
 * ends the walk, and the unit it refused is not offered again.
 */
#include "broadcast/outputs/rtp/framing.h"

#include <cstring>

#include "broadcast/encoders/mp3/frames.h"
#include "broadcast/encoders/opus/ogg.h"

namespace app_lib::broadcast::outputs::rtp {

std::optional<Mp3FrameInfo> mp3_frame_at(std::span<const std::uint8_t> b) {
  auto h = encoders::mp3::read_frame_header(b);
  if (!h) return std::nullopt;
  return Mp3FrameInfo{h->bytes, h->samples, h->sample_rate};
}

bool Mp3Framer::push(std::span<const std::uint8_t> bytes, const Sink& sink) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  bool ok = true;
  // A header takes four bytes; a shorter tail stays pending.
  while (ok && at + 4 <= pending_.size()) {
    auto info = mp3_frame_at(std::span(pending_).subspan(at));
    if (!info) {
      ++at;  // not a frame start: look for the next sync
      continue;
    }
    if (at + info->length > pending_.size()) break;
    ok = sink(std::span(pending_).subspan(at, info->length), *info);
    at += info->length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return ok;
}

bool OggPacketReader::push(std::span<const std::uint8_t> bytes, const Sink& sink) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  bool ok = true;
  while (ok) {
    auto rest = std::span(pending_).subspan(at);
    if (rest.size() >= 4 && std::memcmp(rest.data(), "OggS", 4) != 0) {
      ++at;  // resynchronise on the next capture pattern
      continue;
    }
    const std::size_t len = encoders::opus::ogg_page_length(rest);
    if (len == 0) break;
    const std::size_t segments = rest[26];
    // The body follows the 27 header bytes and one length byte per segment: 2 segments put it at
    // offset 29.
    std::size_t body = 27 + segments;
    if (!(rest[5] & 1)) packet_.clear();  // a page that continues nothing
    for (std::size_t i = 0; i < segments && ok; ++i) {
      const std::size_t lace = rest[27 + i];
      packet_.insert(packet_.end(), rest.begin() + static_cast<std::ptrdiff_t>(body),
                     rest.begin() + static_cast<std::ptrdiff_t>(body + lace));
      body += lace;
      // A lace of 255 means the packet goes on, even into the next page; a lower one ends it. A
      // packet of 300 bytes is laced 255, 45, and one of 255 bytes is laced 255, 0.
      if (lace < 255) {
        const bool header = packet_.size() >= 8 && (std::memcmp(packet_.data(), "OpusHead", 8) == 0 ||
                                                    std::memcmp(packet_.data(), "OpusTags", 8) == 0);
        if (!header && !packet_.empty()) ok = sink(packet_);
        packet_.clear();
      }
    }
    at += len;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(std::min(at, pending_.size())));
  return ok;
}

}  // namespace app_lib::broadcast::outputs::rtp
