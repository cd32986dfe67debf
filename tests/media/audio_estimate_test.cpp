// The tempo and loudness estimate on signals built in memory.
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "../common/run_tool.h"
#include "media/audio_estimate.h"
#include "media/metadata.h"
#include "media_fixture.h"

using namespace app_lib::media;

namespace {

constexpr std::uint32_t kRate = 44100;

template <class F>
Estimate analyse(double seconds, F signal, std::uint32_t rate = kRate) {
  TempoLoudnessAnalyser a(rate);
  auto frames = static_cast<std::uint64_t>(seconds * rate);
  for (std::uint64_t i = 0; i < frames; ++i) a.add_mono(signal(i));
  a.add_frames(frames);
  return a.finish();
}

// A 5 ms full-scale click at every beat.
auto clicks(double bpm) {
  return [bpm](std::uint64_t i) {
    double t = static_cast<double>(i) / kRate;
    double beat = 60.0 / bpm;
    return std::fmod(t, beat) < 0.005 ? 1.0f : 0.0f;
  };
}

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr make_frame(AVSampleFormat format, int channels, int frames) {
  FramePtr f(av_frame_alloc());
  f->format = format;
  f->nb_samples = frames;
  av_channel_layout_default(&f->ch_layout, channels);
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  return f;
}

}  // namespace

TEST(TempoEstimate, ClickTracksGiveTheirTempo) {
  // Tempos whose beat lag falls on whole envelope steps (for 120 BPM, whose beat and
  // double beat tie, see the sox click tracks below).
  for (double bpm : {100.0, 75.0, 150.0}) {
    auto e = analyse(30, clicks(bpm));
    ASSERT_TRUE(e.bpm) << bpm;
    EXPECT_FLOAT_EQ(*e.bpm, static_cast<float>(bpm));
  }
}

// Click tracks as sox makes them (a 1 kHz tone at every beat, a minute long, every period
// the same number of samples, no dither), decoded from the file. An exactly periodic
// click scores the same at its beat and at twice its beat, and the tie goes to the beat:
// 120 BPM reads 120, never 60 (the float sums read 60 at 44.1 kHz, and sums in double
// alone still do at 48 kHz with 10 ms clicks). Beats that fall between the 10 ms envelope
// steps (90, 128, 140) read within the estimate's half-BPM grid.
TEST(TempoEstimate, SoxClickTracksReadAsTheirTempo) {
  struct Case {
    int bpm;
    int rate;
    int click_samples;
  } cases[] = {{60, 44100, 220},  {90, 44100, 220},  {120, 44100, 220},
               {128, 44100, 220}, {140, 44100, 220}, {120, 48000, 480}};
  for (const auto& c : cases) {
    const int period = static_cast<int>(std::lround(c.rate * 60.0 / c.bpm));
    const std::string file =
        (decode_test::media_dir() / ("click-" + std::to_string(c.bpm) + "-" + std::to_string(c.rate) + ".wav"))
            .string();
    ASSERT_EQ(
        velko_test::run_tool({"sox", "-D", "-r", std::to_string(c.rate), "-c", "1", "-n", "-b", "16", file, "synth",
                              std::to_string(c.click_samples) + "s", "sine", "1000", "pad", "0",
                              std::to_string(period - c.click_samples) + "s", "repeat", std::to_string(c.bpm - 1)},
                             {.quiet = true})
            .status,
        0)
        << c.bpm;
    auto e = metadata::estimate_bpm_and_loudness(file);
    ASSERT_TRUE(e.bpm) << c.bpm;
    EXPECT_NEAR(*e.bpm, c.bpm, 0.5) << c.bpm << " BPM at " << c.rate << " Hz";
  }
}

TEST(TempoEstimate, FlatSilentAndShortSignalsHaveNoTempo) {
  struct Case {
    const char* name;
    double seconds;
    float value;
    std::optional<double> loudness;
  } cases[] = {
      {"flat", 5, 0.5f, 20 * std::log10(0.5) - 0.691},
      {"silence", 5, 0.0f, -70.0},
      {"short", 0.6, 0.5f, 20 * std::log10(0.5) - 0.691},  // 60 envelope values
      {"empty", 0, 0.0f, std::nullopt},
  };
  for (auto& c : cases) {
    auto e = analyse(c.seconds, [&](std::uint64_t) { return c.value; });
    EXPECT_FALSE(e.bpm) << c.name;
    ASSERT_EQ(e.loudness.has_value(), c.loudness.has_value()) << c.name;
    if (c.loudness) {
      EXPECT_NEAR(*e.loudness, *c.loudness, 1e-4) << c.name;
    }
  }
}

TEST(LoudnessEstimate, IsTheRmsLevelLessTheOffset) {
  // A sine of amplitude 0.5 has an RMS of -9.031 dBFS.
  auto e = analyse(10, [](std::uint64_t i) {
    return static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
  });
  ASSERT_TRUE(e.loudness);
  EXPECT_NEAR(*e.loudness, -9.722, 0.001);
}

TEST(Analyser, StopsAfterNinetySeconds) {
  TempoLoudnessAnalyser a(48000);
  a.add_frames(48000 * 90 - 1);
  EXPECT_FALSE(a.full());
  a.add_frames(1);
  EXPECT_TRUE(a.full());
}

TEST(Analyser, MixesDecodedBlocksToMonoByTheirSampleFormat) {
  // Interleaved 16-bit stereo: (16384 + 0) / 2 = 8192 -> 0.25 full scale.
  auto s16 = make_frame(AV_SAMPLE_FMT_S16, 2, 4410);
  auto* p16 = reinterpret_cast<std::int16_t*>(s16->data[0]);
  for (int i = 0; i < 4410; ++i) p16[2 * i] = 16384, p16[2 * i + 1] = 0;
  // Planar float stereo: (0.5 + 0.5) / 2.
  auto fltp = make_frame(AV_SAMPLE_FMT_FLTP, 2, 4410);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4410; ++i) reinterpret_cast<float*>(fltp->data[c])[i] = 0.5f;
  // Planar 32-bit mono at a quarter of full scale.
  auto s32p = make_frame(AV_SAMPLE_FMT_S32P, 1, 4410);
  for (int i = 0; i < 4410; ++i) reinterpret_cast<std::int32_t*>(s32p->data[0])[i] = 1 << 29;
  auto dbl = make_frame(AV_SAMPLE_FMT_DBL, 1, 4410);  // not analysed

  struct Case {
    const char* name;
    AVFrame* frame;
    std::optional<double> rms;
  } cases[] = {{"s16", s16.get(), 0.25}, {"fltp", fltp.get(), 0.5}, {"s32p", s32p.get(), 0.25}, {"dbl", dbl.get(), {}}};
  for (auto& c : cases) {
    TempoLoudnessAnalyser a(kRate);
    a.add_block(*c.frame);
    auto e = a.finish();
    ASSERT_EQ(e.loudness.has_value(), c.rms.has_value()) << c.name;
    if (c.rms) {
      EXPECT_NEAR(*e.loudness, 20 * std::log10(*c.rms) - 0.691, 1e-4) << c.name;
    }
  }
}

TEST(Analyser, PlanarFloatStereoMatchesItsMixValueForValue) {
  // Uneven blocks of a clicky, channel-different signal: the one-pass planar stereo road
  // must give exactly the estimate of the mix fed one value at a time and of the same
  // samples interleaved (the generic road).
  const auto left = [](std::uint64_t i) {
    return static_cast<float>(0.7 * std::sin(0.013 * static_cast<double>(i))) + (i % 22050 < 200 ? 0.25f : 0.0f);
  };
  const auto right = [](std::uint64_t i) {
    return static_cast<float>(0.3 * std::cos(0.0071 * static_cast<double>(i)));
  };
  TempoLoudnessAnalyser planar(kRate), packed(kRate), values(kRate);
  std::uint64_t at = 0;
  for (int size : {1152, 1, 441, 4410, 1152, 1000, 77}) {
    for (int round = 0; round < 40; ++round) {
      auto p = make_frame(AV_SAMPLE_FMT_FLTP, 2, size);
      auto q = make_frame(AV_SAMPLE_FMT_FLT, 2, size);
      auto* l = reinterpret_cast<float*>(p->data[0]);
      auto* r = reinterpret_cast<float*>(p->data[1]);
      auto* lr = reinterpret_cast<float*>(q->data[0]);
      for (int i = 0; i < size; ++i, ++at) {
        l[i] = lr[2 * i] = left(at);
        r[i] = lr[2 * i + 1] = right(at);
        float sum = 0;
        sum += l[i];
        sum += r[i];
        values.add_mono(sum / 2.0f);
      }
      planar.add_block(*p);
      packed.add_block(*q);
      values.add_frames(static_cast<std::uint64_t>(size));
    }
  }
  const Estimate want = values.finish();
  ASSERT_TRUE(want.loudness);
  for (const auto& [name, got] : {std::pair{"planar", planar.finish()}, std::pair{"packed", packed.finish()}}) {
    EXPECT_EQ(got.loudness, want.loudness) << name;
    EXPECT_EQ(got.bpm, want.bpm) << name;
  }
}
