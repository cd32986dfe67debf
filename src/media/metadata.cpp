#include "media/metadata.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "media/audio_decoder.h"
#include "media/decoder.h"
#include "media/gapless_decoder.h"
#include "media/media_reader.h"
#include "media/played_length.h"
#include "media/tag_file.h"
#include "media/tags.h"
#include "support/json_record.h"
#include "support/quoted_text.h"

namespace app_lib::media {

namespace {

using support::Json;

double tag_reader_duration(const std::string& path) {
  auto file = TagFile::open(path, TagFile::Access::Read, {.read = true, .style = TagLib::AudioProperties::Average});
  if (!file || (*file)->ref().isNull() || !(*file)->ref().audioProperties()) return 0;
  double secs = (*file)->ref().audioProperties()->lengthInMilliseconds() / 1000.0;
  return secs > 0 ? secs : 0;
}

}  // namespace

Json to_json(const TrackMetadata& m) {
  return support::RecordWriter()
      .field("title", m.title)
      .field("artist", m.artist)
      .field("album", m.album)
      .field("genre", m.genre)
      .field("year", m.year)
      .field("durationSecs", m.duration_secs)
      .field("sampleRate", m.sample_rate)
      .field("channels", m.channels)
      .field("bpm", m.bpm)
      .field("musicalKey", m.musical_key)
      .field("loudnessLufs", m.loudness_lufs)
      .done();
}

namespace metadata {

namespace {

// Read as the decks play it: without the encoder's delay and padding.
std::expected<std::unique_ptr<media::MediaReader>, std::string> open_reader(const std::string& path) {
  auto opened = media::MediaReader::open(path, media::create_hint_for_path(path), {.gapless = true});
  if (!opened) return std::unexpected(opened.error().text);
  return std::move(*opened);
}

std::expected<AudioInfo, std::string> probe_with(media::MediaReader& reader, const std::string& path) {
  int track = reader.default_track();
  if (track < 0) return std::unexpected(fmt::format("No audio track found in {}", support::quoted_text(path)));
  const AVCodecParameters& params = reader.codec_params(track);
  AudioInfo info;
  // FFmpeg states an unknown rate or channel count as 0.
  if (params.sample_rate > 0) info.sample_rate = static_cast<std::uint32_t>(params.sample_rate);
  if (params.ch_layout.nb_channels > 0) info.channels = static_cast<std::uint32_t>(params.ch_layout.nb_channels);
  return info;
}

double secs_of(std::uint64_t frames, const AVCodecParameters& params) {
  return params.sample_rate > 0 ? static_cast<double>(frames) / params.sample_rate : 0;
}

// A length the file states (a frame count, never a guess from the bit rate), else the
// tag reader's, else the container's.
double stated_secs(media::MediaReader& reader, const std::string& path) {
  const int track = reader.default_track();
  double secs = secs_of(reader.stated_frames(track).value_or(0), reader.codec_params(track));
  if (!(secs > 0)) secs = tag_reader_duration(path);
  if (!(secs > 0)) secs = reader.container_duration_secs().value_or(0);
  return secs;
}

struct Measured {
  Estimate estimate;
  std::uint64_t frames = 0;  // as the gapless decode plays them
};

// One pass from where the reader stands (a freshly opened reader: the start). With an
// analyser the first 90 seconds are decoded for it; every other packet is counted from
// its duration and trims, and decoded only when it states no duration.
Measured measure(media::MediaReader& reader, TempoLoudnessAnalyser* analyser) {
  Measured out;
  const int track = reader.default_track();
  if (track < 0) return out;
  auto decoder = media::make_gapless_decoder(reader, track);
  if (!decoder) return out;
  PlayedLength length(reader, track);
  bool decoded_any = false;
  auto sink = [&](const AVFrame& block) {
    length.add_decoded(static_cast<std::uint64_t>(std::max(block.nb_samples, 0)));
    if (analyser && !analyser->full()) analyser->add_block(block);
  };
  for (;;) {
    auto packet = reader.next_packet();
    if (!packet) break;  // end of stream or a read error
    if ((*packet)->stream_index != track) continue;
    if ((!analyser || analyser->full()) && length.add_packet(**packet)) continue;
    decoded_any = true;
    (void)(*decoder)->decode(**packet, sink);  // a packet that does not decode is skipped
  }
  if (decoded_any) (void)(*decoder)->drain(sink);
  if (analyser) out.estimate = analyser->finish();
  out.frames = length.frames();
  return out;
}

std::uint32_t analysis_rate(const AVCodecParameters& params) {
  return params.sample_rate > 0 ? static_cast<std::uint32_t>(params.sample_rate) : 44100;
}

}  // namespace

std::expected<AudioInfo, std::string> probe_audio_info(const std::string& path) {
  auto reader = open_reader(path);
  if (!reader) return std::unexpected(reader.error());
  auto info = probe_with(**reader, path);
  if (!info) return info;
  const int track = (*reader)->default_track();
  // Only a stated frame count is taken as it is; without one the packets are counted.
  if (auto frames = (*reader)->stated_frames(track))
    info->duration_secs = secs_of(*frames, (*reader)->codec_params(track));
  else
    info->duration_secs = secs_of(measure(**reader, nullptr).frames, (*reader)->codec_params(track));
  if (!(info->duration_secs > 0)) info->duration_secs = stated_secs(**reader, path);
  return info;
}

Estimate estimate_bpm_and_loudness(const std::string& path) {
  auto reader = open_reader(path);
  if (!reader || (*reader)->default_track() < 0) return {};
  TempoLoudnessAnalyser analyser(analysis_rate((*reader)->codec_params((*reader)->default_track())));
  return measure(**reader, &analyser).estimate;
}

std::expected<TrackMetadata, std::string> extract_metadata(const std::string& path) {
  if (media::is_windows_media_path(path)) return std::unexpected(std::string(media::kWindowsMediaRefusal));
  // One open serves the probe, the length and the estimate: the probe reads headers only,
  // so the pass over the packets still starts at the first.
  auto reader = open_reader(path);
  if (!reader) return std::unexpected(reader.error());
  auto info = probe_with(**reader, path);
  if (!info) return std::unexpected(info.error());
  RawTags tags = read_tags(path);
  const AVCodecParameters& params = (*reader)->codec_params((*reader)->default_track());
  TempoLoudnessAnalyser analyser(analysis_rate(params));
  const Measured measured = measure(**reader, &analyser);
  // The length the decks play; a file with no packet to count keeps what it states.
  info->duration_secs = secs_of(measured.frames, params);
  if (!(info->duration_secs > 0)) info->duration_secs = stated_secs(**reader, path);

  TrackMetadata m;
  m.title = tags.title;
  m.artist = tags.artist;
  m.album = tags.album;
  m.genre = tags.genre;
  m.genres = tags.genres;
  m.year = tags.year;
  m.musical_key = tags.key;
  m.bpm = tags.tempo ? tags.tempo : measured.estimate.bpm;
  m.loudness_lufs = measured.estimate.loudness;
  m.sample_rate = info->sample_rate;
  m.channels = info->channels;
  m.duration_secs = info->duration_secs;
  return m;
}

}  // namespace metadata
}  // namespace app_lib::media
