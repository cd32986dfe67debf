/*
 * Decodes an audio file packet by packet and hands the blocks to callbacks, or collects them as
 * interleaved floats in one list. One shared loop opens the container, settles rate, channels and
 * length, reports them once, then feeds the default track's packets to the gapless decoder and
 * drains it at the end. The format report comes before the first block, so receivers can size
 * their storage there. The length limit is tested against the stated length first and then against
 * the frames counted while decoding. Both public entry points turn a failed allocation into an
 * error text.
 */
#include "media/decoder.h"

#include <algorithm>
#include <cctype>
#include <new>

#include <fmt/format.h>

#include "media/gapless_decoder.h"
#include "support/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace app_lib::media {

namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::size_t kMinReserve = 8192;
constexpr std::size_t kMaxReserveFromSize = 80'000'000;

// Room for the stated length, plus a second for the encoder's delay and padding
// so that an exact statement does not double the list at the very end. A length
// the container only estimates from the bit rate (MP3 without an info header)
// gets a further 1/32 of room; three samples per byte would be too few for MP3.
std::size_t initial_reservation(std::uint64_t stated_frames, std::uint64_t estimated_frames, std::uint64_t file_size,
                                std::uint32_t rate, std::uint32_t channels) {
  // Ten seconds of stereo at 44100 Hz: (441000 + 44100) * 2 = 970200 samples.
  if (stated_frames > 0) return static_cast<std::size_t>((stated_frames + rate) * channels);
  // An estimate beyond the track limit is not used for sizing; the file size decides instead.
  const std::uint64_t limit = kMaxTrackSeconds * rate;
  if (estimated_frames > 0 && estimated_frames <= limit) {
    return static_cast<std::size_t>((estimated_frames + estimated_frames / 32 + rate) * channels);
  }
  // The clamp bounds the guess at both ends: a 1000-byte file gets 8192 samples rather than 3000,
  // and from about 26.7 million bytes on the ceiling holds.
  if (file_size > 0)
    return std::clamp<std::size_t>(static_cast<std::size_t>(3 * file_size), kMinReserve, kMaxReserveFromSize);
  return kMinReserve;
}

}  // namespace

bool exceeds_track_limit(std::uint64_t frames, std::uint32_t rate) {
  // A track of exactly the limit passes: at 48000 Hz that is 691200000 frames, and one more is
  // refused.
  return frames > kMaxTrackSeconds * static_cast<std::uint64_t>(rate);
}

std::string track_too_long_text(const std::string& path) {
  return fmt::format("'{}' is longer than 4 hours, the longest track the studio can load", path);
}

bool is_windows_media_path(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  auto dot = name.find_last_of('.');
  // A name that starts with its only dot is a hidden file without an extension. Dots in directory
  // names were cut off with the path above.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  std::string lower;
  // tolower is undefined for negative values, which a plain char can hold, hence the unsigned loop
  // variable.
  for (unsigned char c : ext) lower += static_cast<char>(std::tolower(c));
  return lower == "wma" || lower == "asf";
}

namespace {

// The decode loop: `on_format` once when the track is open, then every block in order.
std::expected<void, std::string> decode_blocks(const std::string& path, const std::stop_token& stop,
                                               const FormatSink& on_format, const BlockSink& on_block) {
  if (is_windows_media_path(path)) return std::unexpected(std::string(kWindowsMediaRefusal));

  // A track plays without the encoder's delay and padding, so one track follows another
  // with no hole (gapless_decoder.h).
  auto opened = MediaReader::open(path, create_hint_for_path(path), ProbeOptions{.gapless = true});
  if (!opened) {
    if (opened.error().stage == OpenFailure::Stage::Open) {
      return std::unexpected(fmt::format("Cannot open '{}': {}", path, opened.error().text));
    }
    return std::unexpected(fmt::format("Unsupported format '{}': {}", path, opened.error().text));
  }
  MediaReader& reader = **opened;
  const int track = reader.default_track();
  if (track < 0) return std::unexpected(fmt::format("No audio track found in '{}'", path));

  const AVCodecParameters& params = reader.codec_params(track);
  TrackFormat format;
  // Opus decodes at 48000 Hz whatever rate the container notes. The fallbacks here and for the
  // channels keep both values above zero, and later code divides by them.
  format.sample_rate = params.codec_id == AV_CODEC_ID_OPUS ? 48000u
                       : params.sample_rate > 0            ? static_cast<std::uint32_t>(params.sample_rate)
                                                           : 44100u;
  format.channels = params.ch_layout.nb_channels > 0 ? static_cast<std::uint32_t>(params.ch_layout.nb_channels) : 2u;
  // The gapless length comes first because the decoder cuts its output there. With neither length
  // known the value is 0, which passes the check below, so only the count in the sink can catch
  // such a track.
  const std::uint64_t stated =
      reader.gapless_frames(track).or_else([&] { return reader.stated_frames(track); }).value_or(0);
  if (exceeds_track_limit(stated, format.sample_rate)) return std::unexpected(track_too_long_text(path));
  format.reserve_samples = initial_reservation(stated, reader.estimated_frames(track).value_or(0), reader.file_size(),
                                               format.sample_rate, format.channels);
  format.stated_frames = stated;
  // This runs before the decoder exists, so a receiver can get a format and then a codec error
  // without any block.
  on_format(format);

  auto decoder = make_gapless_decoder(reader, track);
  if (!decoder) return std::unexpected(fmt::format("Codec error in '{}': {}", path, decoder.error()));

  std::uint64_t frames = 0;
  bool too_long = false;
  // A sink cannot stop the decoder, so it sets a flag that the loop reads after each call. The
  // block that crosses the limit is not delivered, nor is any later one.
  const BlockSink sink = [&](const AVFrame& block) {
    if (too_long) return;
    // A negative count would turn into a huge unsigned number, so it is raised to 0 first.
    frames += static_cast<std::uint64_t>(std::max(block.nb_samples, 0));
    if (exceeds_track_limit(frames, format.sample_rate)) {
      too_long = true;
      return;
    }
    on_block(block);
  };

  for (;;) {
    if (stop.stop_requested()) return std::unexpected(cancelled_text(path));
    auto packet = reader.next_packet();
    if (!packet) {
      const MediaError& e = packet.error();
      if (e.kind == MediaErrorKind::EndOfStream) break;
      // The decoder drops its state and reading goes on. The frame count is kept, since the limit
      // applies to the whole track.
      if (e.kind == MediaErrorKind::ResetRequired) {
        (*decoder)->reset();
        continue;
      }
      return std::unexpected(fmt::format("Packet read error: {}", e.text));
    }
    // A container may interleave other streams with the audio, and their packets mean nothing to
    // this decoder.
    if ((*packet)->stream_index != track) continue;
    auto decoded = (*decoder)->decode(**packet, sink);
    // Tested before the decode result, so an overlong track is reported as such even if the same
    // packet also failed.
    if (too_long) return std::unexpected(track_too_long_text(path));
    if (!decoded) {
      // One damaged packet costs only its own audio; other kinds of error end the load.
      if (decoded.error().kind == MediaErrorKind::Malformed) {
        support::log_warn(kLog, "[decoder] Decode error skipped: {}", decoded.error().text);
        continue;
      }
      return std::unexpected(fmt::format("Decode error: {}", decoded.error().text));
    }
  }
  // A decoder may still hold its last frames when the packets run out. The same sink takes them,
  // so the limit applies here too, and malformed data at this point does not discard what was
  // already delivered.
  auto drained = (*decoder)->drain(sink);
  if (too_long) return std::unexpected(track_too_long_text(path));
  if (!drained && drained.error().kind != MediaErrorKind::Malformed) {
    return std::unexpected(fmt::format("Decode error: {}", drained.error().text));
  }
  return {};
}

std::expected<DecodedAudio, std::string> decode_whole_file(const std::string& path, const std::stop_token& stop) {
  DecodedAudio out;
  out.path = path;
  auto done = decode_blocks(
      path, stop,
      [&](const TrackFormat& format) {
        out.sample_rate = format.sample_rate;
        out.channels = format.channels;
        out.samples.reserve(format.reserve_samples);
      },
      [&](const AVFrame& block) { append_interleaved_f32(block, out.samples); });
  if (!done) return std::unexpected(done.error());

  // 882000 samples in 2 channels are 441000 frames, which at 44100 Hz last 10 seconds.
  const std::uint64_t frames = out.samples.size() / out.channels;
  out.duration = static_cast<double>(frames) / out.sample_rate;
  support::log_info(kLog, "[decoder] '{}' — {}ch, {} Hz, {:.2f}s ({} samples)", path, out.channels, out.sample_rate,
                    out.duration, out.samples.size());
  return out;
}

}  // namespace

std::expected<DecodedAudio, std::string> decode_audio_file(const std::string& path, std::stop_token stop) {
  try {
    return decode_whole_file(path, stop);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_text(path));
  }
}

std::expected<void, std::string> decode_audio_blocks(const std::string& path, const std::stop_token& stop,
                                                     const FormatSink& on_format, const BlockSink& on_block) {
  // The callbacks run inside this try as well, so an allocation that fails in the caller's own
  // sink gives the same text.
  try {
    return decode_blocks(path, stop, on_format, on_block);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_text(path));
  }
}

std::string out_of_memory_text(const std::string& path) {
  return fmt::format("Not enough memory to load '{}'", path);
}

std::string cancelled_text(const std::string& path) {
  return fmt::format("Loading '{}' was cancelled", path);
}

}  // namespace app_lib::media
