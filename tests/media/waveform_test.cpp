/*
 * Checks the peak display data: a file is decoded, its first channel is divided into buckets, each
 * bucket keeps its largest magnitude, and the result is scaled so that the loudest bucket is 1.
 * The file tests go through generate_waveform with signals whose shape is known in advance; the
 * WaveformPeaks tests call the bucketing and scaling steps directly on small arrays. Together they
 * also fix the bucket limit, the error texts and the treatment of silence, NaN and empty input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "media/waveform.h"
#include "media_fixture.h"

using app_lib::media::generate_waveform;
using app_lib::media::normalise_peaks;
using app_lib::media::peaks_of_samples;
using decode_test::make_from_expression;
using decode_test::make_tone;

namespace {

// Amplitude rising linearly over one second: bucket k of 10 peaks near (k + 1) / 10.
const char* kRamp = "t*sin(2*PI*1000*t)|t*sin(2*PI*1000*t)";

// The amplitude reaches 0.1 at the end of the first tenth, so bucket 0 should be near 0.1 and
// bucket 9 near 1. The size check comes first because the loop reads ten entries.
void expect_ramp(const std::vector<float>& peaks, double tolerance) {
  ASSERT_EQ(peaks.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(peaks[k], (k + 1) / 10.0, tolerance) << "bucket " << k;
}

}  // namespace

TEST(Waveform, StreamingAndWholeFilePassesGiveTheSameShape) {
  // FLAC states its length (streaming pass); an MP3 without its info header does not (whole-file decode).
  auto flac = generate_waveform(make_from_expression("ramp.flac", kRamp, {"-c:a", "flac"}), 10);
  ASSERT_TRUE(flac) << flac.error();
  expect_ramp(*flac, 0.01);
  EXPECT_FLOAT_EQ(flac->back(), 1.0f);

  auto mp3 = generate_waveform(
      make_from_expression("ramp.mp3", kRamp, {"-c:a", "libmp3lame", "-b:a", "192k", "-write_xing", "0"}), 10);
  ASSERT_TRUE(mp3) << mp3.error();
  expect_ramp(*mp3, 0.06);  // encoder delay shifts the mp3 slightly
  // Looks for the maximum anywhere, unlike the FLAC check, which expects it in the last bucket.
  EXPECT_FLOAT_EQ(*std::max_element(mp3->begin(), mp3->end()), 1.0f);

  for (const char* name : {"ramp.wav", "ramp.m4a", "ramp.ogg", "ramp.opus"}) {
    // Skips the five characters of "ramp." so that "ramp.wav" gives "wav", which selects the
    // encoder.
    std::string ext = std::string(name).substr(5);
    std::vector<std::string> codec = ext == "wav"   ? std::vector<std::string>{"-c:a", "pcm_s16le"}
                                     : ext == "m4a" ? std::vector<std::string>{"-c:a", "aac"}
                                     : ext == "ogg" ? std::vector<std::string>{"-c:a", "libvorbis"}
                                                    : std::vector<std::string>{"-c:a", "libopus"};
    auto r = generate_waveform(make_from_expression(name, kRamp, codec), 10);
    ASSERT_TRUE(r) << name << ": " << r.error();
    expect_ramp(*r, 0.06);
  }
}

TEST(Waveform, BucketCounts) {
  auto path = make_tone("tone.flac", {"-c:a", "flac"});
  // A request for 0 buckets is treated as one, whose peak of about 0.5 is scaled to 1.
  auto one = generate_waveform(path, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<float>{1.0f});

  // The limit itself is allowed, and it exceeds the 44100 frames in the file, so this also covers
  // buckets narrower than a frame.
  auto most = generate_waveform(path, 100000);
  ASSERT_TRUE(most) << most.error();
  EXPECT_EQ(most->size(), 100000u);

  auto too_many = generate_waveform(path, 100001);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "numBuckets must be at most 100000, got 100001");
}

TEST(Waveform, OnlyTheFirstChannelCounts) {
  auto right_only =
      generate_waveform(make_from_expression("right.flac", "0|0.5*sin(2*PI*1000*t)", {"-c:a", "flac"}), 50);
  ASSERT_TRUE(right_only);
  // The left channel is silent, so the zeros show both that the loud right channel is ignored and
  // that silence is not scaled.
  EXPECT_EQ(*right_only, std::vector<float>(50, 0.0f));

  auto left_only = generate_waveform(make_from_expression("left.flac", "0.5*sin(2*PI*1000*t)|0", {"-c:a", "flac"}), 50);
  ASSERT_TRUE(left_only);
  ASSERT_EQ(left_only->size(), 50u);
  // Each of the 50 buckets spans 882 frames, or 20 cycles of the tone, so each one contains a
  // crest and comes out near 1.
  for (float p : *left_only) EXPECT_NEAR(p, 1.0f, 0.01f);
}

// The buckets span the audio the decks play, not the length a header claims.
TEST(Waveform, AStatedLengthLongerThanTheAudioDoesNotStretchIt) {
  // A one-second FLAC whose stream header claims two seconds (88200 frames).
  std::ifstream in(make_tone("tone.flac", {"-c:a", "flac"}), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fixed offsets below count from the start of the file and hold only if the FLAC marker
  // comes first, with the stream information block right behind it.
  ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
  const std::uint64_t frames = 88200;
  // The frame count has 36 bits: the low half of byte 21 and then bytes 22 to 25, highest first.
  // The upper half of byte 21 belongs to another field and is kept. 88200 is 0x15888, so the four
  // bytes become 00 01 58 88.
  bytes[21] = char((bytes[21] & 0xf0) | ((frames >> 32) & 0x0f));
  for (int i = 0; i < 4; ++i) bytes[22 + i] = char((frames >> (8 * (3 - i))) & 0xff);
  // Saved under a new name because tone.flac is shared with another test. If the claimed two
  // seconds were used, the last two of the four buckets would be empty.
  auto r = generate_waveform(decode_test::write_file("claims-two-seconds.flac", bytes), 4);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(Waveform, Refusals) {
  // The path does not exist, yet the answer concerns the format: the extension is checked before
  // the file is opened, and in either letter case.
  auto wma = generate_waveform("/m/x.WMA", 800);
  ASSERT_FALSE(wma);
  EXPECT_EQ(wma.error(), "WMA format is unsupported. Please convert your files to MP3, FLAC, WAV, AAC, or OGG/Opus.");

  const std::string missing = (decode_test::media_dir() / "missing.mp3").string();
  auto gone = generate_waveform(missing, 800);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Cannot open '" + missing + "': No such file or directory");
}

TEST(WaveformPeaks, WholeFileBucketsCoverFractionalSpans) {
  // 44100 frames into 800 buckets of 55.125 frames: bucket 0 is frames 0..54, bucket 1 55..109.
  std::vector<float> stereo(2 * 44100, 0.0f);
  // Bucket k starts at k * 55.125 rounded down, so frames 54, 55 and 110 lie right at the borders
  // of buckets 0, 1 and 2. The value is negative to show that magnitude counts.
  stereo[2 * 54] = -0.9f;
  stereo[2 * 55] = 0.3f;
  stereo[2 * 110] = 0.7f;
  stereo[2 * 200 + 1] = 1.0f;  // right channel: ignored
  stereo[2 * 44099] = 0.2f;
  // A NaN must not become the peak; bucket 5 covers frames 275 to 329 and is otherwise silent.
  stereo[2 * 300] = std::numeric_limits<float>::quiet_NaN();
  auto peaks = peaks_of_samples(stereo, 2, 800);
  ASSERT_EQ(peaks.size(), 800u);
  EXPECT_FLOAT_EQ(peaks[0], 0.9f);
  EXPECT_FLOAT_EQ(peaks[1], 0.3f);
  EXPECT_FLOAT_EQ(peaks[2], 0.7f);
  EXPECT_FLOAT_EQ(peaks[3], 0.0f);
  EXPECT_FLOAT_EQ(peaks[5], 0.0f);  // frame 300 is NaN
  EXPECT_FLOAT_EQ(peaks[799], 0.2f);

  // More buckets than frames: the buckets past the end stay 0.
  EXPECT_EQ(peaks_of_samples({0.5f, 0.5f, -1.0f, 0.0f}, 2, 4), (std::vector<float>{0.0f, 0.5f, 0.0f, 1.0f}));
  // In the case above, two frames in four buckets give half a frame each. Rounded down, the ranges
  // are 0..0, 0..1, 1..1 and 1..2, so buckets 1 and 3 get a frame. Empty input still gives the
  // requested number of buckets.
  EXPECT_EQ(peaks_of_samples({}, 2, 3), std::vector<float>(3, 0.0f));
}

TEST(WaveformPeaks, Normalisation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values are divided by the largest one: with 0.5 as the maximum, 0.25 becomes 0.5. A NaN is
  // passed over when the maximum is sought and stays in its place.
  struct {
    std::vector<float> in, out;
  } cases[] = {
      {{0.0f, 0.25f, 0.5f}, {0.0f, 0.5f, 1.0f}},
      {{1e-7f, 5e-7f}, {1e-7f, 5e-7f}},  // near-silent: kept raw
      {{0.0f, 0.0f}, {0.0f, 0.0f}},
      {{0.5f, nan, 0.25f}, {1.0f, nan, 0.5f}},
  };
  for (auto& c : cases) {
    normalise_peaks(c.in);
    ASSERT_EQ(c.in.size(), c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      // NaN never compares equal, not even to itself, so it needs its own check.
      if (std::isnan(c.out[i]))
        EXPECT_TRUE(std::isnan(c.in[i]));
      else
        EXPECT_FLOAT_EQ(c.in[i], c.out[i]);
    }
  }
}
