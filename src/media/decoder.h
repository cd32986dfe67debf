// Whole-file decoding: every track the decks and pads play is decoded into
// memory before it plays.
//
//   auto decoded = decode_audio_file("/music/a.flac");
//   if (!decoded) return fail(decoded.error());     // user-facing text
//   auto stereo = to_engine_rate(*decoded, 48000);   // resampler.h
//
// Local files of the studio's formats only (see media_reader.h). Tracks longer
// than kMaxTrackSeconds are refused while decoding, before they fill memory.
// A stop request on `stop` ends the decode at the next packet (a superseded deck
// load); the answer is then cancelled_text(path) and the samples are released.
// Thread contract: blocking; any thread except a real-time callback.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "media/audio_decoder.h"
#include "media/media_reader.h"

namespace app_lib::media {

struct DecodedAudio {
  std::vector<float> samples;  // interleaved in the track's channel order, full scale ±1.0
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  double duration = 0.0;  // (samples / channels) / sample_rate
  std::string path;
};

inline constexpr std::string_view kWindowsMediaRefusal =
    "WMA format is unsupported. Please convert your files to MP3, FLAC, WAV, AAC, or OGG/Opus.";

// The longest track a deck or pad holds: four hours.
inline constexpr std::uint64_t kMaxTrackSeconds = std::uint64_t{4} * 3600;

// True when frames at rate last longer than kMaxTrackSeconds.
bool exceeds_track_limit(std::uint64_t frames, std::uint32_t rate);
std::string track_too_long_text(const std::string& path);
// What a load answers when memory runs out part-way.
std::string out_of_memory_text(const std::string& path);
// What a decode or conversion answers when its stop was requested.
std::string cancelled_text(const std::string& path);

// Extension wma or asf in any letter case (exactly three letters).
bool is_windows_media_path(const std::string& path);

std::expected<DecodedAudio, std::string> decode_audio_file(const std::string& path, std::stop_token stop = {});

// What the decode of a track knows once it is open: the rate and channels of its
// blocks, and the samples to make room for (the stated length and some margin).
struct TrackFormat {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::size_t reserve_samples = 0;
  std::uint64_t stated_frames = 0;  // the length the container states; 0 when it states none
};
using FormatSink = std::function<void(const TrackFormat&)>;

// The decode under decode_audio_file for callers that convert as blocks come:
// `on_format` once when the track is open, `on_block` for every decoded block in
// order. The same checks, errors and stop as decode_audio_file.
std::expected<void, std::string> decode_audio_blocks(const std::string& path, const std::stop_token& stop,
                                                     const FormatSink& on_format, const BlockSink& on_block);

}  // namespace app_lib::media
