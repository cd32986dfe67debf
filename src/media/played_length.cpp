#include "media/played_length.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/intreadwrite.h>
}

namespace app_lib::media {

PlayedLength::PlayedLength(const MediaReader& reader, int track)
    : reader_(reader), track_(track), limit_(reader.gapless_frames(track)) {}

bool PlayedLength::add_packet(const AVPacket& packet) {
  auto stated = reader_.packet_frames(track_, packet);
  if (!stated) return false;
  std::uint64_t frames = *stated;
  std::uint64_t end_trim = 0;
  // FFmpeg's decoders apply the trims so: a start skip replaces the one still pending
  // and may reach over several packets; an end trim longer than its packet is ignored.
  std::size_t size = 0;
  if (const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
      side && size >= 10) {
    pending_skip_ = AV_RL32(side);
    end_trim = AV_RL32(side + 4);
  }
  if (packet.flags & AV_PKT_FLAG_DISCARD) {
    pending_skip_ -= std::min(pending_skip_, frames);
    return true;
  }
  const std::uint64_t skipped = std::min(pending_skip_, frames);
  pending_skip_ -= skipped;
  frames -= skipped;
  if (end_trim > 0 && end_trim <= frames) frames -= end_trim;
  frames_ += frames;
  return true;
}

std::uint64_t PlayedLength::frames() const {
  return limit_ ? std::min(frames_, *limit_) : frames_;
}

}  // namespace app_lib::media
