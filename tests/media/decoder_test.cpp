/*
 * Encodes a short sine into many containers and codecs, decodes the results, and checks rate,
 * channels, duration, level and error texts. The usual path is that make_tone writes a file into
 * media_dir(), decode_audio_file reads it back, and the result holds either the audio or an error
 * string, so an ASSERT settles which before either is used. Samples are interleaved, so a frame
 * count is samples.size() divided by channels. The tests share one folder: a reused name such as
 * tone.wav goes with the same options in each place, and new cases need to keep to that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "media/decoder.h"
#include "media/resampler.h"
#include "../common/run_tool.h"
#include "media_fixture.h"
#include "support/log.h"

using app_lib::media::create_hint_for_path;
using app_lib::media::decode_audio_file;
using app_lib::media::is_windows_media_path;
using decode_test::make_tone;
using decode_test::media_dir;

namespace {

// The RMS of a sine is its peak divided by the square root of 2, so a peak of 0.5 gives about
// 0.3536.
constexpr double kToneRms = 0.5 / 1.4142135623730951;
constexpr const char* kWma =
    "WMA format is unsupported. Please convert your files to MP3, FLAC, WAV, AAC, or OGG/Opus.";

// The tone on every channel of the middle half: lossy codecs add silent delay and padding at the ends.
void expect_tone_in_the_middle(const app_lib::media::DecodedAudio& a, double rms_tolerance) {
  // Dividing before multiplying by the channel count keeps both cut points on a frame boundary.
  // For 44100 stereo frames the slice runs from sample 22050 to sample 66150, and its first sample
  // belongs to channel 0, which the per-channel RMS below depends on.
  const auto frames = a.samples.size() / a.channels;
  std::vector<float> middle(a.samples.begin() + frames / 4 * a.channels,
                            a.samples.begin() + frames * 3 / 4 * a.channels);
  // Each channel is measured alone, because an average over all of them could hide one that is
  // silent or too loud.
  for (std::uint32_t ch = 0; ch < a.channels; ++ch)
    EXPECT_NEAR(decode_test::rms(middle, a.channels, ch), kToneRms, rms_tolerance) << "channel " << ch;
}

}  // namespace

// The hint keeps the letter case of the extension, except that opus in any case becomes "ogg", the
// container it is stored in. Only a dot inside the last path component counts, so "/m.d/noext" has
// no extension, and neither has ".hidden", whose only dot leads the name.
TEST(ProbeHint, ExtensionBecomesHint) {
  struct {
    const char* path;
    const char* hint;
  } cases[] = {
      {"/m/a.mp3", "mp3"},   {"/m/a.FLAC", "FLAC"}, {"/m/a.opus", "ogg"}, {"/m/a.OpUs", "ogg"},
      {"/m/a.b.ogg", "ogg"}, {"/m/noext", ""},      {"/m.d/noext", ""},   {"/m/.hidden", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(create_hint_for_path(c.path).extension, c.hint) << c.path;
}

// The match is on the whole last extension, in any letter case: "x.wmav" and "x.asfx" merely begin
// with a refused one, "x.wma.mp3" ends in another, and "/m/wma" has no dot at all.
TEST(WindowsMedia, RefusedByExtensionBeforeOpening) {
  struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"/m/Song.WMA", true},   {"/m/x.AsF", true}, {"/m/x.wma", true},   {"/m/x.wmav", false},
      {"/m/x.wma.mp3", false}, {"/m/wma", false},  {"/m/x.asfx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_windows_media_path(c.path), c.refused) << c.path;
    if (c.refused) {
      auto r = decode_audio_file(c.path);  // the folder does not exist: never opened
      ASSERT_FALSE(r);
      // The text shows the order of the checks: an attempt to open this path would have given a
      // "Cannot open" error instead.
      EXPECT_EQ(r.error(), kWma);
    }
  }
}

TEST(WindowsMedia, RealWmaFileIsRefusedUnderAnyName) {
  auto wma = make_tone("tone.wma", {"-c:a", "wmav2"});
  auto r = decode_audio_file(wma);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kWma);

  // Renamed, its ASF container is still not one the studio reads.
  auto disguised = (media_dir() / "disguised.mp3").string();
  // Without overwrite_existing, copy_file throws when disguised.mp3 is already in the folder.
  std::filesystem::copy_file(wma, disguised, std::filesystem::copy_options::overwrite_existing);
  r = decode_audio_file(disguised);
  ASSERT_FALSE(r);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. What
  // follows the colon is left open, and is printed if the check fails.
  EXPECT_EQ(r.error().rfind("Unsupported format '" + disguised + "': ", 0), 0u) << r.error();
}

TEST(DecodeAudioFile, EveryStudioFormatDecodesTheTone) {
  struct {
    const char* name;
    std::vector<std::string> options;
    // The rate expected from the decoder, not the one the tone is made at: Opus decodes at 48000
    // Hz although its source here is 44100 Hz.
    std::uint32_t rate;
    std::uint32_t channels;
    // Zero demands the exact frame count from the lossless formats, while 0.08 s allows 3528
    // frames at 44.1 kHz.
    double duration_tolerance;  // seconds; lossy codecs add encoder delay and padding
  } cases[] = {
      {"tone.wav", {"-c:a", "pcm_s16le"}, 44100, 2, 0.0},
      {"tone24.wav", {"-c:a", "pcm_s24le"}, 44100, 2, 0.0},
      {"tonef32.wav", {"-c:a", "pcm_f32le"}, 44100, 2, 0.0},
      {"tone.aiff", {"-c:a", "pcm_s16be"}, 44100, 2, 0.0},
      {"tone.flac", {"-c:a", "flac"}, 44100, 2, 0.0},
      {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 2, 0.08},
      {"tone.m4a", {"-c:a", "aac", "-b:a", "160k"}, 44100, 2, 0.08},
      {"tone.aac", {"-c:a", "aac", "-b:a", "160k"}, 44100, 2, 0.08},
      {"tone.ogg", {"-c:a", "libvorbis"}, 44100, 2, 0.08},
      {"tone.opus", {"-c:a", "libopus", "-b:a", "128k"}, 48000, 2, 0.08},
      {"mono.flac", {"-c:a", "flac"}, 44100, 1, 0.0},
      {"alac.m4a", {"-c:a", "alac"}, 44100, 2, 0.0},
      {"noxing.mp3", {"-c:a", "libmp3lame", "-write_xing", "0"}, 44100, 2, 0.08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = make_tone(c.name, c.options, 1.0, 44100, static_cast<int>(c.channels));
    auto r = decode_audio_file(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path, path);
    EXPECT_EQ(r->sample_rate, c.rate);
    EXPECT_EQ(r->channels, c.channels);
    const auto frames = r->samples.size() / r->channels;
    // The duration must follow from the frames really decoded, not from a length stated in the
    // header.
    EXPECT_DOUBLE_EQ(r->duration, double(frames) / r->sample_rate);
    // The extra 1e-9 only absorbs floating-point rounding. One frame at 44.1 kHz lasts about
    // 2.3e-5 s, so with a tolerance of zero a single missing frame still fails.
    EXPECT_NEAR(r->duration, 1.0, c.duration_tolerance + 1e-9);
    expect_tone_in_the_middle(*r, 0.02);
  }
}

// The containers and codecs that go beyond the library's nine extensions: a deck plays
// what the decoder reads.
TEST(DecodeAudioFile, MatroskaWebmCafAndAdpcmDecodeTheTone) {
  struct {
    const char* name;
    std::vector<std::string> options;
    std::uint32_t rate;
    double duration_tolerance;  // seconds; lossy codecs and ADPCM blocks pad the end
    // The looser 0.04 is still only about a ninth of the expected RMS of 0.3536, so silence or a
    // halved level fails for ADPCM too.
    double rms_tolerance;       // ADPCM keeps about four bits of each sample
  } cases[] = {
      {"tone.mka", {"-c:a", "flac"}, 44100, 0.0, 0.02},
      {"pcm.mka", {"-c:a", "pcm_s16le"}, 44100, 0.0, 0.02},
      {"tone.webm", {"-c:a", "libopus"}, 48000, 0.08, 0.02},
      {"vorbis.webm", {"-c:a", "libvorbis"}, 44100, 0.08, 0.02},
      {"tone.caf", {"-c:a", "pcm_s16le"}, 44100, 0.0, 0.02},
      {"alac.caf", {"-c:a", "alac"}, 44100, 0.03, 0.02},
      {"ima4.caf", {"-c:a", "adpcm_ima_qt"}, 44100, 0.03, 0.04},
      {"ima4.aiff", {"-c:a", "adpcm_ima_qt"}, 44100, 0.03, 0.04},
      {"ima.wav", {"-c:a", "adpcm_ima_wav"}, 44100, 0.03, 0.04},
      {"ms.wav", {"-c:a", "adpcm_ms"}, 44100, 0.03, 0.04},
      {"yamaha.wav", {"-c:a", "adpcm_yamaha"}, 44100, 0.03, 0.04},
      {"ima.mka", {"-c:a", "adpcm_ima_wav"}, 44100, 0.03, 0.04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = make_tone(c.name, c.options);
    auto r = decode_audio_file(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sample_rate, c.rate);
    EXPECT_EQ(r->channels, 2u);
    EXPECT_NEAR(r->duration, 1.0, c.duration_tolerance + 1e-9);
    expect_tone_in_the_middle(*r, c.rms_tolerance);
  }
}

// A cover is stored as a second, video-type stream beside the audio. The decoder has to pick the
// audio stream and pass over the picture, in each of the three containers.
TEST(DecodeAudioFile, CoverPicturesDoNotStopTheAudio) {
  const auto cover = (media_dir() / "cover.png").string();
  ASSERT_EQ(velko_test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=1", "-frames:v", "1", cover},
                                   {.quiet = true}),
            0);
  const auto tone = make_tone("tone.wav", {"-c:a", "pcm_s16le"});
  for (const char* codec : {"libmp3lame", "aac", "flac"}) {
    // The extension decides which container FFmpeg writes, so each codec is paired with one that
    // can hold both it and a picture.
    const std::string ext = std::string(codec) == "libmp3lame" ? "mp3" : std::string(codec) == "aac" ? "m4a" : "flac";
    const auto path = (media_dir() / ("art." + ext)).string();
    // The two -map options take both inputs into the output, and attached_pic marks the picture as
    // a cover rather than as a video track.
    ASSERT_EQ(velko_test::run_ffmpeg({"-i", tone, "-i", cover, "-map", "0", "-map", "1", "-c:a", codec, "-c:v", "png",
                                      "-disposition:v", "attached_pic", path},
                                     {.quiet = true}),
              0)
        << path;
    auto r = decode_audio_file(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->channels, 2u);
    EXPECT_NEAR(r->duration, 1.0, 0.08) << path;
  }
}

TEST(DecodeAudioFile, LosslessSamplesMatchTheSource) {
  auto wav = decode_audio_file(make_tone("tone.wav", {"-c:a", "pcm_s16le"}));
  // The s16 sample format keeps the FLAC at the bit depth of the WAV, which the exact comparison
  // below needs.
  auto flac = decode_audio_file(make_tone("tone16.flac", {"-c:a", "flac", "-sample_fmt", "s16"}));
  ASSERT_TRUE(wav && flac);
  // One second at 44100 Hz in two channels is 88200 samples.
  ASSERT_EQ(wav->samples.size(), 88200u);
  EXPECT_EQ(wav->samples, flac->samples);
  // A 1 kHz sine at 44.1 kHz starts at 0 and reaches sin(2π/44.1)/2 one frame later.
  EXPECT_FLOAT_EQ(wav->samples[0], 0.0f);
  // Index 2 is the first channel of frame 1, since frame 0 takes indexes 0 and 1. The expected
  // value is about 0.0710, and the tolerance is one step of a 16-bit sample.
  EXPECT_NEAR(wav->samples[2], std::sin(2 * M_PI * 1000 / 44100) / 2, 1.0 / 32768);
}

TEST(DecodeAudioFile, OpusFileDropsItsPreSkipAndAnyCaseExtensionIsOgg) {
  auto path = make_tone("TONE.OPUS", {"-c:a", "libopus", "-b:a", "96k"}, 1.0, 48000);
  auto r = decode_audio_file(path);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->sample_rate, 48000u);
  // libopus hands out 20 ms packets; the first 312 frames are the encoder's look-ahead,
  // and the last page's granule position cuts the last packet where the audio ended.
  const auto frames = r->samples.size() / 2;
  // Both trims are needed to get exactly one second: 312 + 48000 frames take at least 51 packets
  // of 960, which is 48960 frames before anything is cut.
  EXPECT_EQ(frames, 48000u);
}

TEST(DecodeAudioFile, SixChannelFlacKeepsItsChannelsButSixChannelOpusIsRefused) {
  auto flac = decode_audio_file(make_tone("six.flac", {"-c:a", "flac"}, 0.5, 44100, 6));
  ASSERT_TRUE(flac) << flac.error();
  EXPECT_EQ(flac->channels, 6u);
  // Half a second at 44100 Hz is 22050 frames of six samples each, so nothing is mixed down to
  // stereo.
  EXPECT_EQ(flac->samples.size(), 6u * 22050u);

  // Mapping family 1 is the Ogg Opus layout for surround sound, which lets the encoder write six
  // channels.
  auto opus_path = make_tone("six.opus", {"-c:a", "libopus", "-mapping_family", "1"}, 0.5, 48000, 6);
  auto opus = decode_audio_file(opus_path);
  ASSERT_FALSE(opus);
  // The container is recognised and the failure comes later, when the codec is set up, hence
  // "Codec error" and not "Unsupported format".
  EXPECT_EQ(opus.error(),
            "Codec error in '" + opus_path + "': Failed to initialize Opus decoder: opus: unsupported channel count");
}

TEST(DecodeAudioFile, TruncatedFilesKeepWhatWasThere) {
  // The M4A needs +faststart: it moves the index to the front, where it survives the cut. With the
  // index at the end, the remaining half would have nothing to say where its packets lie.
  struct {
    const char* name;
    std::vector<std::string> options;
  } sources[] = {
      {"tone.wav", {"-c:a", "pcm_s16le"}}, {"tone.aiff", {"-c:a", "pcm_s16be"}},
      {"tone.flac", {"-c:a", "flac"}},     {"tone.mp3", {"-c:a", "libmp3lame"}},
      {"tone.ogg", {"-c:a", "libvorbis"}}, {"tone.opus", {"-c:a", "libopus"}},
      {"tone.aac", {"-c:a", "aac"}},       {"tone.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.name);
    // Four seconds leave plenty of audio after the cut, and the prefix keeps these files apart
    // from the one-second tones while leaving the extension unchanged.
    auto full = make_tone(std::string("four-") + s.name, s.options, 4.0);
    auto cut = decode_test::truncated_copy(full, std::string("half-") + s.name, 0.5);
    auto r = decode_audio_file(cut);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(r->duration, 0.5);  // headers take a large share of a small compressed file
    // Half of four seconds is about 2 s. The upper bound shows that the cut really removed audio
    // and that the duration does not repeat the full length from the header.
    EXPECT_LT(r->duration, 3.5);
  }
}

TEST(DecodeAudioFile, FilesThatCannotBeReadGiveTheirTexts) {
  const std::string dir = media_dir().string();
  auto wav = make_tone("tone.wav", {"-c:a", "pcm_s16le"});
  // The extension claims MP3 but the content is plain text, so the contents have to decide.
  auto text = decode_test::write_file("notes.mp3", "this is not audio at all, just some words\n");
  // Playlist-like containers pointing at a file the studio could read.
  auto hls = decode_test::write_file("list.m3u8",
                                     "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + wav + "\n#EXT-X-ENDLIST\n");
  auto concat = decode_test::write_file("list.ffconcat", "ffconcat version 1.0\nfile '" + wav + "'\n");
  auto empty = decode_test::write_file("empty.flac", "");

  // For the missing file and the folder the prefix includes the system's own reason; for the
  // others it stops before the detail after the colon.
  struct {
    std::string path;
    std::string prefix;
  } cases[] = {
      {dir + "/missing.flac", "Cannot open '" + dir + "/missing.flac': No such file or directory"},
      {dir, "Cannot open '" + dir + "': Is a directory"},
      {text, "Unsupported format '" + text + "': "},
      {hls, "Unsupported format '" + hls + "': "},
      {concat, "Unsupported format '" + concat + "': "},
  };
  for (const auto& c : cases) {
    auto r = decode_audio_file(c.path);
    // For the two playlists, a success here would mean that the decoder had followed the reference
    // and played the WAV.
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  // An empty file may be taken for its extension's container, without a track.
  auto r = decode_audio_file(empty);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().rfind("Unsupported format '" + empty + "': ", 0) == 0 ||
              r.error() == "No audio track found in '" + empty + "'")
      << r.error();
}

TEST(DecodeAudioFile, VideoOnlyFileHasNoAudioTrack) {
  auto path = (media_dir() / "picture.m4a").string();
  ASSERT_EQ(
      velko_test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.2", "-c:v", "mjpeg", "-f", "mp4", path},
                             {.quiet = true}),
      0);
  auto r = decode_audio_file(path);
  ASSERT_FALSE(r);
  // The codec is outside the studio's list, so the probe may already refuse it.
  EXPECT_TRUE(r.error() == "No audio track found in '" + path + "'" ||
              r.error().rfind("Unsupported format '" + path + "'", 0) == 0)
      << r.error();
}

namespace {

// Offsets of the MPEG-1 layer III frames of a file (after its ID3v2 tag).
std::vector<std::size_t> mp3_frames(const std::string& bytes) {
  // Indexed by the top four bits of the third header byte, in kbit/s. A zero marks an index this
  // walk cannot turn into a frame length.
  static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int rates[] = {44100, 48000, 32000, 0};
  std::size_t pos = 0;
  if (bytes.compare(0, 3, "ID3") == 0) {
    // An ID3v2 tag states its size in four bytes of seven bits each, not counting its own ten-byte
    // header. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is at 267.
    pos = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
  }
  std::vector<std::size_t> frames;
  // The mask drops the lowest bit, which only says whether a checksum follows, so both 0xfa and
  // 0xfb pass. The walk ends at the first position without such a header, for example at a
  // trailing tag.
  while (pos + 4 <= bytes.size() && std::uint8_t(bytes[pos]) == 0xff && (std::uint8_t(bytes[pos + 1]) & 0xfe) == 0xfa) {
    const auto h = std::uint8_t(bytes[pos + 2]);
    const int bitrate = kbps[h >> 4] * 1000, rate = rates[(h >> 2) & 3];
    // Stopping here also keeps a zero rate out of the division below.
    if (!bitrate || !rate) break;
    frames.push_back(pos);
    // At 128 kbit/s and 44100 Hz this is 417 bytes after integer division, or 418 when the padding
    // bit is set.
    pos += 144 * bitrate / rate + ((h >> 1) & 1);
  }
  return frames;
}

}  // namespace

TEST(DecodeAudioFile, OneCorruptPacketIsSkippedWithOneWarning) {
  const auto path = make_tone("corrupt-source.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2.0);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto frames = mp3_frames(bytes);
  ASSERT_GT(frames.size(), 40u);
  // Starting at byte 4 spares the frame header, so the frame is still found and the next one stays
  // in step. Bytes 4 to 39 cover the 32 bytes of stereo side information and end well inside a
  // frame of about 417 bytes.
  for (std::size_t k = 4; k < 40; ++k) bytes[frames[20] + k] = char(0xff);  // side information made impossible
  const auto corrupt = decode_test::write_file("corrupt.mp3", bytes);

  // Decoded before the sink exists, so that only the damaged file's decode can add to the warnings
  // counted below.
  auto whole = decode_audio_file(path);
  app_lib::support::CaptureSink sink;
  auto damaged = decode_audio_file(corrupt);
  ASSERT_TRUE(whole && damaged) << damaged.error();
  // One frame of this format carries 1152 samples per channel, so exactly one packet is lost: 2304
  // samples, with no silence put in its place.
  EXPECT_EQ(whole->samples.size() - damaged->samples.size(), 2u * 1152u);
  int warnings = 0;
  for (const auto& rec : sink.records()) {
    if (rec.text.rfind("[decoder] Decode error skipped: ", 0) == 0) {
      ++warnings;
      EXPECT_EQ(rec.level, app_lib::support::Level::Warn);
    }
  }
  EXPECT_EQ(warnings, 1);
}

TEST(DecodeAudioFile, LogsWhatItDecoded) {
  app_lib::support::CaptureSink sink;
  auto path = make_tone("tone.flac", {"-c:a", "flac"});
  ASSERT_TRUE(decode_audio_file(path));
  // The sample count covers both channels, 44100 * 2, while the duration counts frames.
  EXPECT_TRUE(sink.contains("[decoder] '" + path + "' — 2ch, 44100 Hz, 1.00s (88200 samples)"));
}

TEST(DecodeAudioFile, AStopRequestEndsTheDecodeAndTheConversion) {
  const auto path = make_tone("cancel.flac", {"-c:a", "flac"}, 2.0);
  std::stop_source superseded;
  // The stop is requested before either call, so both see it from the start and the outcome does
  // not depend on timing.
  superseded.request_stop();
  auto decoded = decode_audio_file(path, superseded.get_token());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "Loading '" + path + "' was cancelled");

  // The temporary source lives until the end of this full expression, so a stop stays possible
  // throughout the decode although none is requested.
  auto whole = decode_audio_file(path, std::stop_source().get_token());  // a live token changes nothing
  ASSERT_TRUE(whole) << whole.error();
  // The conversion takes the name in its message from the path carried in the decoded audio.
  auto converted = app_lib::media::to_engine_rate(*whole, 48000, superseded.get_token());
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), "Loading '" + path + "' was cancelled");
}
