// Lossy tracks decode to exactly the audio that was encoded, from its first sample: the
// encoder's delay and padding that the container states (an MP3's LAME/Info header, an
// MP4's edit list or iTunSMPB note, Ogg's pre-skip and end trim) are left out, at the
// track's own rate and at the engine's, so one track can follow another with no hole.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../common/run_tool.h"
#include "media/decoder.h"
#include "media/engine_rate_decode.h"
#include "media_fixture.h"

using app_lib::media::decode_at_engine_rate;
using app_lib::media::decode_audio_file;
using decode_test::make_tone;
using decode_test::media_dir;

namespace {

constexpr double kSecs = 4.0;
constexpr std::uint32_t kEngineRate = 48000;

// How many frames late the 1 kHz tone of make_tone starts in the first channel (negative:
// early), from its phase over the first 100 cycles; within half a cycle.
double start_offset(const std::vector<float>& s, std::uint32_t channels, std::uint32_t rate) {
  const double w = 2 * M_PI * 1000.0 / rate;
  const std::size_t n = rate / 10;
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < n && i * channels < s.size(); ++i)
    sum += double(s[i * channels]) * std::polar(1.0, -w * double(i));
  // A sine that starts at frame 0 has the phase -pi/2 here.
  return -std::remainder(std::arg(sum) + M_PI / 2, 2 * M_PI) / w;
}

std::string lame_mp3(const std::string& name) {
  const std::string wav = make_tone("gapless-source.wav", {"-c:a", "pcm_s16le"}, kSecs);
  const std::string out = (media_dir() / name).string();
  EXPECT_EQ(velko_test::run_tool({"lame", "--quiet", "-b", "192", wav, out}, {.quiet = true}).status, 0);
  return out;
}

// AAC in an MP4 without an edit list whose gapless statement is an iTunSMPB note, as
// iTunes writes them: the sample table gives every packet its full 1024 frames.
std::string itunes_m4a(const std::string& name) {
  const std::string adts = make_tone("gapless-raw.aac", {"-c:a", "aac", "-b:a", "192k"}, kSecs);
  const std::string out = (media_dir() / name).string();
  EXPECT_EQ(velko_test::run_ffmpeg({"-i", adts, "-c:a", "copy", "-use_editlist", "0", out}), 0);
  // 1024 frames of priming, 176400 of audio, 752 of padding: 174 packets.
  const char* note =
      " 00000000 00000400 000002F0 000000000002B110 00000000 00000000 00000000 00000000 00000000 "
      "00000000 00000000 00000000";
  EXPECT_EQ(velko_test::run_tool({"/usr/bin/python3", "-c",
                                  "import sys\nfrom mutagen.mp4 import MP4, MP4FreeForm\nf = MP4(sys.argv[1])\n"
                                  "f['----:com.apple.iTunes:iTunSMPB'] = [MP4FreeForm(sys.argv[2].encode())]\nf.save()",
                                  out, note})
                .status,
            0);
  return out;
}

}  // namespace

TEST(GaplessDecode, LossyTracksKeepNeitherTheEncoderDelayNorItsPadding) {
  struct Case {
    const char* name;
    std::string path;
    std::uint32_t rate;
  } cases[] = {
      {"MP3 by FFmpeg", make_tone("gapless.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, kSecs), 44100},
      {"MP3 by lame", lame_mp3("gapless-lame.mp3"), 44100},
      {"AAC in M4A, edit list", make_tone("gapless.m4a", {"-c:a", "aac", "-b:a", "192k"}, kSecs), 44100},
      {"AAC in M4A, iTunSMPB", itunes_m4a("gapless-itunes.m4a"), 44100},
      {"Vorbis in Ogg", make_tone("gapless.ogg", {"-c:a", "libvorbis"}, kSecs), 44100},
      {"Opus in Ogg", make_tone("gapless.opus", {"-c:a", "libopus", "-b:a", "128k"}, kSecs, 48000), 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_audio_file(c.path);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->sample_rate, c.rate);
    const auto frames = decoded->samples.size() / decoded->channels;
    EXPECT_EQ(frames, std::size_t(kSecs * c.rate));
    EXPECT_DOUBLE_EQ(decoded->duration, kSecs);
    EXPECT_NEAR(start_offset(decoded->samples, decoded->channels, c.rate), 0.0, 0.5);

    // What a deck holds: the same audio at the engine's rate.
    auto at_engine = decode_at_engine_rate(c.path, kEngineRate);
    ASSERT_TRUE(at_engine) << at_engine.error();
    EXPECT_EQ(at_engine->size() / 2, std::size_t(kSecs * kEngineRate));
    EXPECT_NEAR(start_offset(*at_engine, 2, kEngineRate), 0.0, 0.5);
  }
}
