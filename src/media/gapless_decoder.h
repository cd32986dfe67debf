// Decoding a track as it plays: without the encoder's delay at the start and its
// padding at the end.
//
//   auto reader = MediaReader::open(path, create_hint_for_path(path), {.gapless = true});
//   auto decoder = make_gapless_decoder(**reader, track);   // make_decoder's errors
//
// Read with gapless trims, the packets carry what the container states: an MP3's
// LAME/Info header, the priming of an MP4's edit list or iTunSMPB note, the pre-skip and
// end trim of Ogg and Matroska. FFmpeg's decoders and our Opus adapter drop those frames.
// An MP4 states its padding only as the track's length, so the decoder made here also
// cuts the blocks at that length (MediaReader::gapless_frames). Decks, pads and
// waveforms all decode through it, so a track has the same frames in each.
// Thread contract: as AudioDecoder.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "media/audio_decoder.h"
#include "media/media_reader.h"

namespace app_lib::media {

std::expected<std::unique_ptr<AudioDecoder>, std::string> make_gapless_decoder(const MediaReader& reader, int track);

}  // namespace app_lib::media
