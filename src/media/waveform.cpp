/*
 * Reduces an audio file to a fixed number of loudness peaks for drawing. generate_waveform first
 * tries stream_peaks, which needs the track's length up front to place each frame in a bucket and
 * so reads the file twice: played_frames counts, then a fresh reader decodes. If that pass cannot
 * start, the whole file is decoded and peaks_of_samples does the bucketing. Both ways end in
 * normalise_peaks.
 */
#include "media/waveform.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "media/decoder.h"
#include "media/gapless_decoder.h"
#include "media/played_length.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace app_lib::media {

namespace {

// The frames the track plays, counted from its packets; nothing when one states no duration.
std::optional<std::uint64_t> played_frames(const std::string& path) {
  auto opened = MediaReader::open(path, create_hint_for_path(path), ProbeOptions{.gapless = true});
  if (!opened) return std::nullopt;
  MediaReader& reader = **opened;
  const int track = reader.default_track();
  if (track < 0) return std::nullopt;
  PlayedLength length(reader, track);
  for (;;) {
    auto packet = reader.next_packet();
    if (!packet) break;  // end of stream or a reading fault: count what was read
    // Packets of other streams are skipped. One packet without a duration makes the total unknown,
    // so the count is abandoned.
    if ((*packet)->stream_index == track && !length.add_packet(**packet)) return std::nullopt;
  }
  return length.frames();
}

// The streaming pass over the frames the decks play, which a first pass over the packets
// counts; nothing when it cannot start (the caller then decodes the whole file).
std::optional<std::vector<float>> stream_peaks(const std::string& path, std::size_t buckets) {
  const auto stated = played_frames(path);
  // A total of zero is turned away too, as the bucket formula below divides by it.
  if (!stated || *stated == 0) return std::nullopt;
  auto opened = MediaReader::open(path, create_hint_for_path(path), ProbeOptions{.gapless = true});
  if (!opened) return std::nullopt;
  MediaReader& reader = **opened;
  const int track = reader.default_track();
  if (track < 0) return std::nullopt;
  auto decoder = make_gapless_decoder(reader, track);
  if (!decoder) return std::nullopt;

  const std::uint64_t total = *stated;
  std::vector<float> peaks(buckets, 0.0f);
  std::vector<float> block_samples;
  std::uint64_t offset = 0;
  // Called for each decoded block. `offset` is the track position of the block's first frame and
  // carries over between calls; frames at or past `total` are ignored.
  const BlockSink sink = [&](const AVFrame& block) {
    if (offset >= total) return;
    block_samples.clear();
    append_interleaved_f32(block, block_samples);
    const auto ch = static_cast<std::uint64_t>(std::max(block.ch_layout.nb_channels, 1));
    const std::uint64_t frames = block_samples.size() / ch;
    const std::uint64_t end = std::min(total, offset + frames);
    for (std::uint64_t f = offset; f < end; ++f) {
      const float a = std::fabs(block_samples[(f - offset) * ch]);
      // Scales the frame position to a bucket: with 1000 frames and 4 buckets, frame 249 falls in
      // bucket 0, frame 250 in 1 and frame 999 in 3.
      const auto k = std::min<std::uint64_t>(f * buckets / total, buckets - 1);
      // The comparison is false for not-a-number, so such a sample cannot enter the peaks.
      if (a > peaks[k]) peaks[k] = a;
    }
    offset += frames;
  };

  bool drain = true;
  while (offset < total) {
    auto packet = reader.next_packet();
    if (!packet) break;  // end of stream or a reading fault: keep what was gathered
    if ((*packet)->stream_index != track) continue;
    auto decoded = (*decoder)->decode(**packet, sink);
    if (!decoded) {
      // A malformed packet costs only itself: decoding goes on with the next one.
      if (decoded.error().kind == MediaErrorKind::Malformed) continue;
      if (decoded.error().kind == MediaErrorKind::ResetRequired) {
        (*decoder)->reset();
        continue;
      }
      // Any other error ends the pass. The peaks gathered so far are still returned, but the
      // failed decoder is not asked for its remaining frames.
      drain = false;
      break;
    }
  }
  // A decoder may hold back frames until it is told the input has ended; without this the last
  // buckets could miss them.
  if (drain && offset < total) (void)(*decoder)->drain(sink);
  normalise_peaks(peaks);
  return peaks;
}

}  // namespace

void normalise_peaks(std::vector<float>& peaks) {
  float m = 0.0f;
  for (float p : peaks) {
    if (p > m) m = p;  // false for not-a-number
  }
  // Silence stays as it is: dividing by a peak near zero would blow noise up to full height.
  if (m > 0.000001f) {
    for (float& p : peaks) p /= m;
  }
}

std::vector<float> peaks_of_samples(const std::vector<float>& samples, std::size_t channels, std::size_t buckets) {
  std::vector<float> peaks(buckets, 0.0f);
  if (channels == 0 || samples.size() < channels) return peaks;
  // Whole division drops an incomplete last frame.
  const std::size_t frames = samples.size() / channels;
  // Kept fractional so the buckets cover the whole track: 10 frames in 4 buckets give 2.5, hence
  // the ranges 0-2, 2-5, 5-7 and 7-10, end excluded. With more buckets than frames, some ranges
  // are empty and stay 0.
  const double size = static_cast<double>(frames) / static_cast<double>(buckets);
  for (std::size_t k = 0; k < buckets; ++k) {
    const auto start = static_cast<std::size_t>(std::floor(static_cast<double>(k) * size));
    if (start >= frames) continue;
    const auto end =
        static_cast<std::size_t>(std::floor(std::min(static_cast<double>(k + 1) * size, static_cast<double>(frames))));
    float peak = 0.0f;
    for (std::size_t f = start; f < end; ++f) {
      const float a = std::fabs(samples[f * channels]);
      if (a > peak) peak = a;
    }
    peaks[k] = peak;
  }
  return peaks;
}

std::expected<std::vector<float>, std::string> generate_waveform(const std::string& path, std::size_t num_buckets) {
  if (is_windows_media_path(path)) return std::unexpected(std::string(kWindowsMediaRefusal));
  if (num_buckets > kMaxWaveformBuckets) {
    return std::unexpected(fmt::format("numBuckets must be at most {}, got {}", kMaxWaveformBuckets, num_buckets));
  }
  // Zero buckets becomes one, since stream_peaks computes buckets - 1, which would wrap around.
  const std::size_t buckets = std::max<std::size_t>(num_buckets, 1);
  if (auto streamed = stream_peaks(path, buckets)) return std::move(*streamed);

  auto decoded = decode_audio_file(path);
  if (!decoded) return std::unexpected(decoded.error());
  auto peaks = peaks_of_samples(decoded->samples, decoded->channels, buckets);
  normalise_peaks(peaks);
  return peaks;
}

}  // namespace app_lib::media
