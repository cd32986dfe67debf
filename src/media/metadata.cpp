#include "media/metadata.h"

#include <memory>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "media/audio_decoder.h"
#include "media/decoder.h"
#include "media/media_reader.h"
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

std::expected<std::unique_ptr<media::MediaReader>, std::string> open_reader(const std::string& path) {
  auto opened = media::MediaReader::open(path, media::create_hint_for_path(path), {.gapless = false});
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
  if (auto frames = reader.stated_frames(track); frames && params.sample_rate > 0)
    info.duration_secs = static_cast<double>(*frames) / params.sample_rate;
  if (!(info.duration_secs > 0)) info.duration_secs = tag_reader_duration(path);
  if (!(info.duration_secs > 0)) info.duration_secs = reader.container_duration_secs().value_or(0);
  return info;
}

// Decodes from where the reader stands (a freshly opened reader: the start).
Estimate estimate_with(media::MediaReader& reader) {
  int track = reader.default_track();
  if (track < 0) return {};
  const AVCodecParameters& params = reader.codec_params(track);
  auto decoder = media::make_decoder(params);
  if (!decoder) return {};
  std::uint32_t rate = params.sample_rate > 0 ? static_cast<std::uint32_t>(params.sample_rate) : 44100;
  TempoLoudnessAnalyser analyser(rate);
  auto sink = [&](const AVFrame& block) { analyser.add_block(block); };
  while (!analyser.full()) {
    auto packet = reader.next_packet();
    if (!packet) break;  // end of stream or a read error
    if ((*packet)->stream_index != track) continue;
    (void)(*decoder)->decode(**packet, sink);  // a packet that does not decode is skipped
  }
  return analyser.finish();
}

}  // namespace

std::expected<AudioInfo, std::string> probe_audio_info(const std::string& path) {
  auto reader = open_reader(path);
  if (!reader) return std::unexpected(reader.error());
  return probe_with(**reader, path);
}

Estimate estimate_bpm_and_loudness(const std::string& path) {
  auto reader = open_reader(path);
  if (!reader) return {};
  return estimate_with(**reader);
}

std::expected<TrackMetadata, std::string> extract_metadata(const std::string& path) {
  if (media::is_windows_media_path(path)) return std::unexpected(std::string(media::kWindowsMediaRefusal));
  // One open serves the probe and the estimate: the probe reads headers only, so
  // the estimate still decodes from the start.
  auto reader = open_reader(path);
  if (!reader) return std::unexpected(reader.error());
  auto info = probe_with(**reader, path);
  if (!info) return std::unexpected(info.error());
  RawTags tags = read_tags(path);
  Estimate estimate = estimate_with(**reader);

  TrackMetadata m;
  m.title = tags.title;
  m.artist = tags.artist;
  m.album = tags.album;
  m.genre = tags.genre;
  m.year = tags.year;
  m.musical_key = tags.key;
  m.bpm = tags.tempo ? tags.tempo : estimate.bpm;
  m.loudness_lufs = estimate.loudness;
  m.sample_rate = info->sample_rate;
  m.channels = info->channels;
  m.duration_secs = info->duration_secs;
  return m;
}

}  // namespace metadata
}  // namespace app_lib::media
