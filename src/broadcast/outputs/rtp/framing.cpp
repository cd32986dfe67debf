#include "broadcast/outputs/rtp/framing.h"

#include <cstring>

#include "broadcast/encoders/opus/ogg.h"

namespace app_lib::broadcast::outputs::rtp {

std::optional<Mp3FrameInfo> mp3_frame_at(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (b[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (b[1] >> 1) & 3;    // 1: layer III
  const int bitrate_index = b[2] >> 4;
  const int rate_index = (b[2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
  static constexpr int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr std::uint32_t kRates[] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const std::uint32_t rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t kbps = static_cast<std::uint32_t>(mpeg1 ? kMpeg1[bitrate_index] : kMpeg2[bitrate_index]);
  const std::uint32_t samples = mpeg1 ? 1152 : 576;
  const std::size_t padding = (b[2] >> 1) & 1;
  const std::size_t length = static_cast<std::size_t>(samples / 8 * kbps * 1000 / rate) + padding;
  return Mp3FrameInfo{length, samples, rate};
}

bool Mp3Framer::push(std::span<const std::uint8_t> bytes, const Sink& sink) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  bool ok = true;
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
    std::size_t body = 27 + segments;
    if (!(rest[5] & 1)) packet_.clear();  // a page that continues nothing
    for (std::size_t i = 0; i < segments && ok; ++i) {
      const std::size_t lace = rest[27 + i];
      packet_.insert(packet_.end(), rest.begin() + static_cast<std::ptrdiff_t>(body),
                     rest.begin() + static_cast<std::ptrdiff_t>(body + lace));
      body += lace;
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
