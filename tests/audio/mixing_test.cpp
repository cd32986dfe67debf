#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/graph.h"
#include "audio/meter.h"

using namespace app_lib::audio;

TEST(SoftClip, PassesUnitRangeAndBendsBeyond) {
  struct Case {
    float in, out;
  } cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {2.0f, 1.5f}, {3.0f, 1.4f}, {-2.0f, -1.5f}};
  for (auto c : cases) EXPECT_FLOAT_EQ(soft_clip(c.in), c.out) << c.in;
  // Larger inputs come closer to 1 again.
  EXPECT_LT(soft_clip(10.0f), soft_clip(3.0f));
  EXPECT_GT(soft_clip(10.0f), 1.0f);
}

TEST(Crossfade, EqualPowerAndLinearGains) {
  struct Case {
    float pos;
    bool equal_power;
    float a, b;
  } cases[] = {
      {0.0f, true, 1.0f, 0.0f},  {0.5f, true, 0.70710677f, 0.70710677f},
      {1.0f, true, 0.0f, 1.0f},  {0.25f, true, 0.9238795f, 0.38268343f},
      {0.0f, false, 1.0f, 0.0f}, {0.5f, false, 0.5f, 0.5f},
      {0.3f, false, 0.7f, 0.3f}, {1.0f, false, 0.0f, 1.0f},
  };
  for (auto c : cases) {
    auto g = crossfade_gains(c.pos, c.equal_power);
    EXPECT_NEAR(g.a, c.a, 1e-6) << c.pos << " " << c.equal_power;
    EXPECT_NEAR(g.b, c.b, 1e-6) << c.pos << " " << c.equal_power;
  }
}

TEST(ChannelMeter, DerivesWindowHoldAndReleaseFromTheRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t window;
    std::int32_t hold;
    float release;
  } cases[] = {{48000, 14400, 96000, 0.99980813f}, {44100, 13230, 88200, 0.99979115f}, {100, 64, 200, 0.91201085f}};
  for (auto c : cases) {
    ChannelMeter m(c.rate);
    EXPECT_EQ(m.window_length(), c.window);
    EXPECT_EQ(m.hold_length(), c.hold);
    EXPECT_NEAR(m.release(), c.release, 1e-7);
  }
}

TEST(ChannelMeter, PeakIsImmediateWhileRmsFillsOverThreeHundredMs) {
  ChannelMeter m(48000);
  for (int i = 0; i < 480; ++i) m.feed(1.0f);
  m.close_block(480);
  EXPECT_FLOAT_EQ(m.peak(), 1.0f);
  EXPECT_NEAR(m.rms(), std::sqrt(480.0 / 14400.0), 1e-6);
  for (int b = 1; b < 30; ++b) {
    for (int i = 0; i < 480; ++i) m.feed(-1.0f);
    m.close_block(480);
  }
  EXPECT_NEAR(m.rms(), 1.0f, 1e-6);
}

TEST(ChannelMeter, HoldsThePeakTwoSecondsThenReleasesToZero) {
  const std::size_t block = 480;  // 10 ms at 48 kHz
  ChannelMeter m(48000);
  auto run_silence = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      for (std::size_t i = 0; i < block; ++i) m.feed(0.0f);
      m.close_block(block);
    }
  };
  m.feed(1.0f);
  for (std::size_t i = 1; i < block; ++i) m.feed(0.0f);
  m.close_block(block);
  EXPECT_FLOAT_EQ(m.held_peak(), 1.0f);
  run_silence(199);  // 1.99 s later: still held
  EXPECT_FLOAT_EQ(m.held_peak(), 1.0f);
  EXPECT_FLOAT_EQ(m.peak(), 0.0f);
  run_silence(1);  // the hold ran out exactly; release starts with this block
  EXPECT_LT(m.held_peak(), 1.0f);
  run_silence(49);  // half a second of release in all: 1 %
  EXPECT_NEAR(m.held_peak(), 0.01f, 0.0005f);
  run_silence(200);
  EXPECT_EQ(m.held_peak(), 0.0f);
}

// Idle decks and slots reach their meters as feed_silence: it must give exactly what
// feeding the zeros one by one gives, while the window empties, once it is empty, and
// when sound comes back (the ring's position must not show).
TEST(ChannelMeter, SilenceGivesExactlyWhatFeedingZerosGives) {
  const std::size_t block = 800;
  const std::size_t window = ChannelMeter(48000).window_length();
  for (std::size_t silence : {std::size_t{800}, window - 800, window, window + 800, 3 * window + 400}) {
    ChannelMeter fed(48000), skipped(48000);
    std::uint32_t noise = 12345;
    auto sound = [&](std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        float x = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
        fed.feed(x);
        skipped.feed(x);
      }
      fed.close_block(n);
      skipped.close_block(n);
    };
    auto expect_same = [&](const char* when) {
      EXPECT_EQ(fed.peak(), skipped.peak()) << when << " after " << silence;
      EXPECT_EQ(fed.held_peak(), skipped.held_peak()) << when << " after " << silence;
      EXPECT_EQ(fed.rms(), skipped.rms()) << when << " after " << silence;
    };
    auto quiet = [&](std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) fed.feed(0.0f);
      skipped.feed_silence(n);
      fed.close_block(n);
      skipped.close_block(n);
    };
    for (int b = 0; b < 5; ++b) quiet(block);  // a meter that starts silent
    expect_same("at the start");
    for (int b = 0; b < 30; ++b) sound(block);
    for (std::size_t done = 0; done < silence; done += block) {
      quiet(std::min(block, silence - done));
      expect_same("in the silence");
    }
    for (int b = 0; b < 30; ++b) {
      sound(block);
      expect_same("with sound again");
    }
  }
}

// The mix meters its channels a run at a time, two meters side by side: that must
// give exactly what feeding each sample gives, whatever the runs' lengths and wherever
// each meter's ring stands.
TEST(ChannelMeter, APairOfRunsGivesExactlyWhatFeedingEachSampleGives) {
  ChannelMeter each_l(48000), each_r(48000), pair_l(48000), pair_r(48000);
  std::uint32_t noise = 777;
  auto next = [&] {
    noise = noise * 1664525u + 1013904223u;
    return (noise & 7u) == 0 ? 0.0f : static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
  };
  for (int i = 0; i < 100; ++i) {  // the right rings a little ahead of the left
    float x = next();
    each_r.feed(x);
    pair_r.feed(x);
  }
  std::vector<float> l, r;
  for (std::size_t n : {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{257}, std::size_t{14400},
                        std::size_t{30000}, std::size_t{3}}) {
    l.resize(n);
    r.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = next();
      r[i] = i + 5 >= n ? 0.0f : -next();  // the right run ends in zeros
    }
    for (std::size_t i = 0; i < n; ++i) {
      each_l.feed(l[i]);
      each_r.feed(r[i]);
    }
    ChannelMeter::feed_pair(pair_l, pair_r, l, r);
    for (auto [each, pair] : {std::pair{&each_l, &pair_l}, std::pair{&each_r, &pair_r}}) {
      each->close_block(n);
      pair->close_block(n);
      EXPECT_EQ(each->peak(), pair->peak()) << n;
      EXPECT_EQ(each->held_peak(), pair->held_peak()) << n;
      EXPECT_EQ(each->rms(), pair->rms()) << n;
    }
  }
  // Their runs of zeros carry on alike: silence after them reads the same.
  for (std::size_t silence : {std::size_t{1000}, std::size_t{20000}})
    for (auto [each, pair] : {std::pair{&each_l, &pair_l}, std::pair{&each_r, &pair_r}}) {
      each->feed_silence(silence);
      pair->feed_silence(silence);
      each->close_block(silence);
      pair->close_block(silence);
      EXPECT_EQ(each->rms(), pair->rms()) << silence;
    }
}

TEST(MeterSample, SixtySixKeysInOrder) {
  const auto& keys = MeterSample::keys();
  EXPECT_STREQ(keys[0], "deck_a_l");
  EXPECT_STREQ(keys[11], "peak_master_r");
  EXPECT_STREQ(keys[17], "rms_master_r");
  EXPECT_STREQ(keys[18], "mic1_l");
  EXPECT_STREQ(keys[21], "peak_mic1_r");
  EXPECT_STREQ(keys[65], "rms_mic8_r");
  MeterSample s;
  s.values[4] = 0.8f;
  auto j = s.to_json();
  ASSERT_EQ(j.size(), 66u);
  EXPECT_EQ(j.begin().key(), "deck_a_l");
  EXPECT_EQ(j["master_l"].dump(), "0.8");
}

namespace {
std::vector<float> constant(std::size_t frames, float l, float r) {
  std::vector<float> v(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) v[2 * i] = l, v[2 * i + 1] = r;
  return v;
}
}  // namespace

TEST(MixGraph, RampsAGainChangeOverTenMilliseconds) {
  MixGraph g(48000, 2);
  EXPECT_FLOAT_EQ(g.ramp_step(), 1.0f / 480.0f);
  auto deck = constant(240, 1.0f, 1.0f);
  std::vector<float> out(480);
  g.set_crossfader(0.0f, true);
  g.set_targets(1.0f, 0.0f, 1.0f);
  g.process(deck, {}, {}, {}, out);
  EXPECT_NEAR(g.deck_a_ramp().current, 0.5f, 1e-4);  // halfway after 5 ms
  g.process(deck, {}, {}, {}, out);
  EXPECT_FLOAT_EQ(g.deck_a_ramp().current, 0.0f);  // there after 10 ms
  EXPECT_FLOAT_EQ(out[478], 0.0f);
  g.set_targets(1.0f, 0.001f, 1.0f);  // smaller than a step: lands at once
  g.process(deck, {}, {}, {}, std::span<float>(out.data(), 2));
  EXPECT_FLOAT_EQ(g.deck_a_ramp().current, 0.001f);
}

TEST(MixGraph, SumsTheBusesClipsAndMetersPostFader) {
  MixGraph g(48000, 2);
  g.set_crossfader(0.0f, false);  // deck B faded out by the crossfader
  auto a = constant(64, 0.5f, -0.25f);
  auto b = constant(64, 1.0f, 1.0f);
  auto mics = constant(64, 0.25f, 0.0f);
  auto pads = constant(32, 2.0f, 0.0f);  // shorter than the block: the rest counts as 0
  std::vector<float> out(128);
  g.process(a, b, mics, pads, out);
  EXPECT_FLOAT_EQ(out[0], soft_clip(0.5f + 0.25f + 2.0f));
  EXPECT_FLOAT_EQ(out[1], -0.25f);
  EXPECT_FLOAT_EQ(out[2 * 40], 0.75f);
  const auto& lv = g.levels();
  EXPECT_FLOAT_EQ(lv[0], 0.5f);   // deck A left
  EXPECT_FLOAT_EQ(lv[1], 0.25f);  // deck A right
  EXPECT_FLOAT_EQ(lv[2], 0.0f);   // deck B faded out reads 0
  EXPECT_FLOAT_EQ(lv[4], soft_clip(2.75f));
}

// A device block longer than the mix's internal runs is mixed and metered to its end.
TEST(MixGraph, MixesAndMetersABlockToItsLastFrame) {
  for (std::size_t frames : {std::size_t{255}, std::size_t{256}, std::size_t{1000}, std::size_t{4096}}) {
    MixGraph g(48000, 2);
    g.set_crossfader(0.0f, false);
    auto a = constant(frames, 0.25f, 0.25f);
    auto b = constant(frames, 0.5f, 0.5f);
    a[2 * (frames - 1)] = 0.75f;  // the loudest sample is the last frame's
    std::vector<float> out(2 * frames);
    g.process(a, b, {}, {}, out);
    EXPECT_FLOAT_EQ(out[2 * (frames - 1)], 0.75f) << frames;
    EXPECT_FLOAT_EQ(g.levels()[0], 0.75f) << frames;                                           // deck A left
    EXPECT_FLOAT_EQ(g.levels()[4], 0.75f) << frames;                                           // master left
    EXPECT_FLOAT_EQ(g.levels()[2], 0.0f) << frames;                                            // deck B faded out
    EXPECT_NEAR(g.levels()[13], 0.25f * std::sqrt(float(frames) / 14400.0f), 1e-3) << frames;  // deck A right RMS
  }
}

TEST(MixGraph, FoldsToMonoAndSilencesExtraChannels) {
  auto a = constant(4, 0.5f, 0.1f);
  MixGraph mono(48000, 1);
  mono.set_crossfader(0.0f, false);
  std::vector<float> m(4);
  mono.process(a, {}, {}, {}, m);
  EXPECT_FLOAT_EQ(m[3], 0.3f);
  MixGraph quad(48000, 4);
  quad.set_crossfader(0.0f, false);
  std::vector<float> q(16, 7.0f);
  quad.process(a, {}, {}, {}, q);
  EXPECT_FLOAT_EQ(q[4], 0.5f);
  EXPECT_FLOAT_EQ(q[5], 0.1f);
  EXPECT_FLOAT_EQ(q[6], 0.0f);
  EXPECT_FLOAT_EQ(q[7], 0.0f);
}

TEST(MixGraph, AFullGainChangeTakesTenMillisecondsAtEveryRate) {
  for (std::uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
    const std::size_t ramp_frames = rate / 100;
    MixGraph g(rate, 2);
    g.set_crossfader(0.0f, false);
    g.set_targets(1.0f, 0.0f, 1.0f);
    auto deck = constant(ramp_frames, 1.0f, 1.0f);
    std::vector<float> out(2 * ramp_frames);
    g.process(deck, {}, {}, {}, std::span<float>(out.data(), out.size() - 2));
    EXPECT_GT(g.deck_a_ramp().current, 0.0f) << rate;  // one frame short
    // Float steps may leave a residue below one step for one more frame.
    g.process(deck, {}, {}, {}, std::span<float>(out.data(), 4));
    EXPECT_EQ(g.deck_a_ramp().current, 0.0f) << rate;
  }
}
