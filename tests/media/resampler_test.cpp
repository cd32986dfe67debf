/*
 * Checks the conversion of decoded audio to interleaved stereo at a target rate. Small inputs with
 * hand-computed results fix the channel mapping and the cubic interpolation, and one second of
 * sine checks length and accuracy at real rates. Input without a complete frame gives an empty
 * success, whereas a zero rate on either side is an error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "media/resampler.h"

using app_lib::media::DecodedAudio;
using app_lib::media::to_engine_rate;

namespace {

DecodedAudio audio(std::vector<float> samples, std::uint32_t rate, std::uint32_t channels) {
  return DecodedAudio{std::move(samples), rate, channels, 0.0, "/m/x.wav"};
}

}  // namespace

TEST(ToEngineRate, ChannelMappingAndInterpolatedSamples) {
  // In the ramp, the output halfway between frames 0 and 1 uses the neighbours 0, 0, 1, 2, where
  // the first is the repeated edge: (-0 + 9*0 + 9*1 - 2) / 16 = 0.4375. Past the last frame they
  // are 2, 3, 3, 3, giving 49 / 16 = 3.0625. From 3 to 4 Hz, five frames become 5 * 4 / 3 = 6.67,
  // rounded up to seven.
  struct {
    const char* name;
    DecodedAudio in;
    std::uint32_t target;
    std::vector<float> out;
  } cases[] = {
      {"mono equal rate doubles", audio({0.25f, -0.5f}, 48000, 1), 48000, {0.25f, 0.25f, -0.5f, -0.5f}},
      {"stereo equal rate copies", audio({0.1f, 0.2f, 0.3f, 0.4f}, 48000, 2), 48000, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"six channels keep 0 and 1", audio({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 48000, 6), 48000, {1, 2, 7, 8}},
      // A ramp upsampled 2x: Catmull-Rom is exact inside, and the repeated edge frames bend it.
      {"ramp up 2x",
       audio({0, 1, 2, 3}, 2, 1),
       4,
       {0, 0, 0.4375f, 0.4375f, 1, 1, 1.5f, 1.5f, 2, 2, 2.5625f, 2.5625f, 3, 3, 3.0625f, 3.0625f}},
      {"down 2x takes every other frame", audio({0, 1, 0, -1}, 4, 1), 2, {0, 0, 0, 0}},
      {"3 to 4 Hz",
       audio({0, 1, 0, -1, 0}, 3, 1),
       4,
       {0, 0, 0.8671875f, 0.8671875f, 0.625f, 0.625f, -0.296875f, -0.296875f, -1, -1, -0.2265625f, -0.2265625f, 0.0625f,
        0.0625f}},
      {"stereo left and right stay apart", audio({1, -1, 1, -1}, 1, 2), 2, {1, -1, 1, -1, 1, -1, 1, -1}},
      {"odd stereo sample ignored when rates differ", audio({0.5f, -0.5f, 0.9f}, 1, 2), 2, {0.5f, -0.5f, 0.5f, -0.5f}},
      {"empty input", audio({}, 44100, 2), 48000, {}},
      {"fewer samples than channels", audio({0.5f}, 44100, 2), 48000, {}},
      {"no channels", audio({0.5f, 0.5f}, 44100, 0), 48000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = to_engine_rate(c.in, c.target);
    ASSERT_TRUE(r) << r.error();
    // The lengths must match before the loop indexes the result.
    ASSERT_EQ(r->size(), c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_FLOAT_EQ((*r)[i], c.out[i]) << "sample " << i;
  }
}

TEST(ToEngineRate, CdRateToEngineRateLengthAndFirstFrame) {
  std::vector<float> samples(2 * 44100);
  for (std::size_t f = 0; f < 44100; ++f) {
    samples[2 * f] = std::sin(2 * M_PI * 1000 * f / 44100.0) * 0.5f;
    // The right channel is the left one negated, so swapped or mixed channels would show up in the
    // comparison below.
    samples[2 * f + 1] = -samples[2 * f];
  }
  auto r = to_engine_rate(audio(samples, 44100, 2), 48000);
  ASSERT_TRUE(r);
  // One frame more than the exact 48000; the loop below leaves that last frame out.
  EXPECT_EQ(r->size(), 2u * 48001u);
  EXPECT_EQ((*r)[0], samples[0]);
  EXPECT_EQ((*r)[1], samples[1]);
  // The interpolated curve follows the sine closely at 48 kHz.
  double worst = 0;
  for (std::size_t k = 0; k < 48000; ++k) {
    const double expected = std::sin(2 * M_PI * 1000 * k / 48000.0) * 0.5;
    worst = std::max(worst, std::abs((*r)[2 * k] - expected));
    ASSERT_FLOAT_EQ((*r)[2 * k + 1], -(*r)[2 * k]);
  }
  // The allowed error is one percent of the 0.5 amplitude.
  EXPECT_LT(worst, 5e-3);
}

TEST(ToEngineRate, ZeroRateIsAnError) {
  struct {
    std::uint32_t src, dst;
    const char* text;
  } cases[] = {
      {0, 48000, "Invalid audio stream for resampling: sample_rate=0, target_rate=48000, channels=2"},
      {44100, 0, "Invalid audio stream for resampling: sample_rate=44100, target_rate=0, channels=2"},
  };
  for (const auto& c : cases) {
    auto r = to_engine_rate(audio({0.1f, 0.2f}, c.src, 2), c.dst);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
  }
}
