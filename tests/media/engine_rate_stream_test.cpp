// The streaming conversion gives exactly the numbers of the whole-track one: pushed
// in blocks of any size, against a plain reference of the interpolation, and a
// track decoded straight to the engine rate against decode-then-convert.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "media/decoder.h"
#include "media/engine_rate_decode.h"
#include "media/resampler.h"
#include "media_fixture.h"

using app_lib::media::decode_at_engine_rate;
using app_lib::media::decode_audio_file;
using app_lib::media::EngineRateConverter;
using app_lib::media::to_engine_rate;

namespace {

// The interpolation written out plainly, one output frame at a time over the whole input.
std::vector<float> reference(const std::vector<float>& x, std::uint32_t ch, std::uint32_t src, std::uint32_t dst) {
  // A cubic that gives p1 at t = 0 and p2 at t = 1, with p0 and p3 shaping the slopes. Results are
  // compared bit for bit, so even regrouping these float operations could break the tests.
  auto hermite = [](float p0, float p1, float p2, float p3, float t) {
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
    return p1 + t * (c1 + t * (c2 + t * c3));
  };
  const std::size_t frames = x.size() / ch;
  // Rounds up, so a single frame from 44100 to 48000 Hz gives ceil(1.088) = 2 output frames.
  const auto out_frames =
      static_cast<std::size_t>(std::ceil((static_cast<double>(dst) / src) * static_cast<double>(frames)));
  // Mono is copied to both outputs, and of six channels only the first two are used. The input
  // needs at least one frame, or last would wrap around.
  const std::size_t right = ch == 1 ? 0 : 1, last = frames - 1;
  std::vector<float> out;
  double pos = 0.0;
  for (std::size_t n = 0; n < out_frames; ++n) {
    const auto i = static_cast<std::size_t>(pos);
    // A guard for rounding: pos is a running sum and could reach the end of the input before
    // out_frames is used up.
    if (i >= frames) break;
    // Neighbours beyond either end repeat the edge frame. With three input frames and i = 2, the
    // four points are frames 1, 2, 2 and 2.
    const std::size_t i0 = (i == 0 ? 0 : i - 1) * ch, i1 = i * ch, i2 = std::min(i + 1, last) * ch,
                      i3 = std::min(i + 2, last) * ch;
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    out.push_back(hermite(x[i0], x[i1], x[i2], x[i3], t));
    out.push_back(hermite(x[i0 + right], x[i1 + right], x[i2 + right], x[i3 + right], t));
    // The step is added up rather than computed as n * step, because the two round differently and
    // the comparison is exact.
    pos += static_cast<double>(src) / dst;
  }
  return out;
}

// The index runs over samples, not frames, so neighbouring channels hold different values and a
// mixed-up channel shows. The peak stays within 0.9.
std::vector<float> signal(std::size_t frames, std::uint32_t ch) {
  std::vector<float> x(frames * ch);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(0.6 * std::sin(0.0137 * static_cast<double>(i)) + 0.3 * std::sin(0.91 * i));
  return x;
}

}  // namespace

// The cases cover raising, lowering and keeping the rate, and inputs of one and three frames,
// which are shorter than the four points of the interpolation.
TEST(EngineRateConverter, AnyBlockSizeGivesTheReferenceExactly) {
  struct {
    std::uint32_t src, dst, ch;
    std::size_t frames;
  } cases[] = {
      {44100, 48000, 2, 30011}, {22050, 48000, 1, 9001}, {96000, 48000, 2, 20000}, {48000, 48000, 6, 777},
      {44100, 48000, 6, 5003},  {8000, 48000, 2, 3},     {44100, 48000, 2, 1},     {48000, 44100, 1, 12345},
  };
  for (const auto& c : cases) {
    const auto x = signal(c.frames, c.ch);
    const auto want = reference(x, c.ch, c.src, c.dst);
    // Blocks of one to three frames split the four-point window across several pushes; the last
    // size hands over everything at once.
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1152}, c.frames}) {
      SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst << " Hz, " << c.ch << " ch, blocks of " << block);
      // A converter carries state from push to push, so each block size starts with a new one.
      EngineRateConverter conv(c.src, c.dst, c.ch);
      std::vector<float> got;
      for (std::size_t f = 0; f < c.frames; f += block)
        conv.push(x.data() + f * c.ch, std::min(block, c.frames - f), got);
      // The last output frames need neighbours past the end of the input, and that the input has
      // ended is known only here.
      conv.finish(got);
      // Checked first, so that the loop below cannot index past the end of got.
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
    }
    // The duration is passed as 0.0 and the result must still match, so the output length has to
    // come from the samples.
    auto whole = to_engine_rate({x, c.src, c.ch, 0.0, "/m/x.wav"}, c.dst);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, want);
  }
}

TEST(DecodeAtEngineRate, MatchesDecodingWholeThenConverting) {
  const std::string files[] = {
      decode_test::make_tone("stream.flac", {"-c:a", "flac"}, 2.0),
      decode_test::make_tone("stream.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2.0),
      decode_test::make_tone("stream-mono.wav", {"-c:a", "pcm_s16le"}, 2.0, 22050, 1),
      decode_test::make_tone("stream48.wav", {"-c:a", "pcm_f32le"}, 2.0, 48000, 2),
      decode_test::make_tone("stream-six.flac", {"-c:a", "flac"}, 1.0, 44100, 6),
      // Already at the engine rate: blocks go straight to the output, into a buffer big
      // enough to be backed by huge pages.
      decode_test::make_tone("stream48-long.flac", {"-c:a", "flac"}, 40.0, 48000, 2),
      decode_test::make_tone("stream48-mono.flac", {"-c:a", "flac"}, 1.0, 48000, 1),
      // Long enough that the converter's two-frames-a-round body runs over many blocks.
      decode_test::make_tone("stream-long.m4a", {"-c:a", "aac", "-b:a", "128k"}, 40.0, 44100, 2),
  };
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    auto whole = decode_audio_file(path);
    ASSERT_TRUE(whole) << whole.error();
    auto want = to_engine_rate(*whole, 48000);
    ASSERT_TRUE(want) << want.error();
    auto got = decode_at_engine_rate(path, 48000);
    ASSERT_TRUE(got) << got.error();
    // Exact equality of every sample, for lossy sources as well: both routes decode the same file,
    // so no tolerance is needed.
    EXPECT_EQ(*got, *want);
  }
}

TEST(DecodeAtEngineRate, ErrorsAndStopAreThoseOfTheDecoder) {
  const auto missing = (decode_test::media_dir() / "nowhere" / "a.flac").string();
  auto r = decode_at_engine_rate(missing, 48000);
  ASSERT_FALSE(r);
  // Compared with the decoder's own message rather than a fixed text, so the two entry points
  // cannot drift apart.
  EXPECT_EQ(r.error(), decode_audio_file(missing).error());

  const auto path = decode_test::make_tone("stream-stop.flac", {"-c:a", "flac"});
  std::stop_source superseded;
  superseded.request_stop();
  r = decode_at_engine_rate(path, 48000, superseded.get_token());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Loading '" + path + "' was cancelled");
}
