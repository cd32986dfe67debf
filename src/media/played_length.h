// Counting the frames a track plays from its packets: each packet's duration less the
// trims it carries (the decoder's skip at the start, the padding at the end, a packet
// marked for discarding), as the gapless decode drops them, without decoding it.
//
//   PlayedLength length(reader, track);            // a reader opened with gapless trims
//   if (!length.add_packet(*packet)) decode_it();  // no duration stated: the decode counts it
//   length.add_decoded(block.nb_samples);
//   std::uint64_t frames = length.frames();
//
// Thread contract: one object per reader; no I/O, no locks.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_reader.h"

namespace app_lib::media {

class PlayedLength {
 public:
  PlayedLength(const MediaReader& reader, int track);

  // Counts a packet of the track; false (nothing counted) when it states no duration.
  bool add_packet(const AVPacket& packet);
  // Frames a decoder handed out for packets that were decoded instead.
  void add_decoded(std::uint64_t frames) { frames_ += frames; }
  // Never more than an MP4 track's stated length, where the decode cuts its blocks.
  std::uint64_t frames() const;

 private:
  const MediaReader& reader_;
  int track_;
  std::optional<std::uint64_t> limit_;
  std::uint64_t frames_ = 0;
  std::uint64_t pending_skip_ = 0;
};

}  // namespace app_lib::media
