// The segue preview of pre-fade listen: the incoming track starts at its delay to the
// frame whatever the block size, the outgoing one plays from its start frame, a new
// preview replaces the old, and the preview sounds on the PFL output only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/cue_preview.h"
#include "audio/pfl.h"
#include "audio/render.h"

using namespace app_lib::audio;

namespace {

// `frames` stereo frames with frame f = f + 1 in one channel and 0 in the other, so each
// heard sample names the frame it came from and the channel names the track.
CueSamples numbered(std::size_t frames, std::size_t channel) {
  auto s = std::make_shared<std::vector<float>>(2 * frames, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) (*s)[2 * f + channel] = float(f + 1);
  return s;
}

// Renders the whole preview in blocks of `block` frames, plus one block past its end.
std::vector<float> play_out(CuePreview& preview, std::size_t block, std::size_t total) {
  std::vector<float> heard, piece(2 * block);
  while (heard.size() < 2 * (total + block)) {
    preview.render(piece.data(), block);
    heard.insert(heard.end(), piece.begin(), piece.end());
  }
  return heard;
}

float peak(const float* v, std::size_t n) {
  float p = 0;
  for (std::size_t i = 0; i < n; ++i) p = std::max(p, std::abs(v[i]));
  return p;
}

}  // namespace

TEST(CuePreview, StartsTheIncomingTrackAtItsDelayToTheFrameWhateverTheBlockSize) {
  constexpr std::size_t kOut = 1000, kIn = 300, kStart = 250;
  struct Case {
    std::size_t block, delay;
  } cases[] = {{1, 37}, {7, 37}, {64, 0}, {64, 128}, {480, 479}, {480, 480}, {512, 1000}, {4096, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << ", delay " << c.delay);
    CuePreview preview;
    (void)preview.install(CueSegue{numbered(kOut, 0), kStart, numbered(kIn, 1), c.delay});
    EXPECT_TRUE(preview.playing());
    const std::size_t length = std::max(kOut - kStart, c.delay + kIn);
    std::vector<float> heard = play_out(preview, c.block, length);
    std::size_t wrong = 0;
    for (std::size_t t = 0; t < heard.size() / 2; ++t) {
      const float outgoing = kStart + t < kOut ? float(kStart + t + 1) : 0.0f;
      const float incoming = t >= c.delay && t - c.delay < kIn ? float(t - c.delay + 1) : 0.0f;
      if (heard[2 * t] != outgoing || heard[2 * t + 1] != incoming) {
        if (++wrong <= 3) ADD_FAILURE() << "frame " << t << ": " << heard[2 * t] << " / " << heard[2 * t + 1];
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(preview.playing()) << "both tracks have ended";
  }
}

TEST(CuePreview, ANewPreviewStartsOverAndClearSilencesIt) {
  CuePreview preview;
  std::vector<float> block(2 * 64);
  (void)preview.install(CueSegue{numbered(10000, 0), 0, numbered(10000, 1), 5000});
  for (int i = 0; i < 10; ++i) preview.render(block.data(), 64);
  EXPECT_EQ(block[0], 577.0f);  // frame 576 of the outgoing track

  // The replacement plays from its own start, and the old tracks come back to the caller.
  CueSegue old = preview.install(CueSegue{numbered(100, 0), 40, numbered(100, 1), 2});
  ASSERT_TRUE(old.outgoing);
  EXPECT_EQ(old.outgoing->size(), 20000u);
  preview.render(block.data(), 64);
  EXPECT_EQ(block[0], 41.0f);
  EXPECT_EQ(block[1], 0.0f);
  EXPECT_EQ(block[2 * 2 + 1], 1.0f);

  CueSegue gone = preview.clear();
  EXPECT_TRUE(gone.incoming);
  EXPECT_FALSE(preview.playing());
  preview.render(block.data(), 64);
  EXPECT_EQ(peak(block.data(), block.size()), 0.0f);

  // A start past the outgoing track's end and no incoming track: nothing to play.
  (void)preview.install(CueSegue{numbered(100, 0), 100, nullptr, 0});
  EXPECT_FALSE(preview.playing());
}

TEST(CuePreview, SoundsOnThePflOutputAtItsVolumeAndNeverInTheProgramme) {
  constexpr std::size_t kBlock = 480;
  RenderLinks links = RenderLinks::fresh();
  ProgramRenderer renderer(48000, 2, links);
  PflControl& pfl = *links.inputs.pfl;
  pfl.listening.store(true);
  auto steady = [](float left, float right) {
    auto s = std::make_shared<std::vector<float>>(2 * 480000);
    for (std::size_t f = 0; f < 480000; ++f) (*s)[2 * f] = left, (*s)[2 * f + 1] = right;
    return CueSamples(s);
  };
  // Outgoing 0.5 / 0.25, incoming 0.25 / 0.125 from its first frame on.
  (void)pfl.preview.install(CueSegue{steady(0.5f, 0.25f), 0, steady(0.25f, 0.125f), 0});
  std::vector<float> device(2 * kBlock), cue(2 * kBlock);
  struct Case {
    const char* name;
    bool cue_a, split;
    float volume, left, right;
  } cases[] = {
      {"nothing cued: the preview alone, at the volume", false, false, 0.8f, 0.6f, 0.3f},
      {"split cue without a cued deck: still both ears", false, true, 1.0f, 0.75f, 0.375f},
      {"split cue beside a cued deck: the programme right (silent)", true, true, 1.0f, 0.75f, 0.0f},
      {"volume 2 clamps to full scale", false, false, 2.0f, 1.0f, 0.75f},
  };
  for (const auto& c : cases) {
    pfl.cue_a.store(c.cue_a), pfl.split_cue.store(c.split), pfl.volume.store(c.volume);
    renderer.render(device.data(), device.size());
    // Nothing on the decks or inputs: the programme stays silent under the preview.
    EXPECT_EQ(peak(device.data(), device.size()), 0.0f) << c.name;
    render_pfl(pfl, cue.data(), cue.size(), 2);
    EXPECT_NEAR(cue[2 * (kBlock - 1)], c.left, 1e-5) << c.name;
    EXPECT_NEAR(cue[2 * (kBlock - 1) + 1], c.right, 1e-5) << c.name;
  }
  const MeterSample meters = [&] {
    std::lock_guard lock(links.meters->mutex);
    return links.meters->value;
  }();
  EXPECT_EQ(*std::max_element(meters.values.begin(), meters.values.end()), 0.0f) << "no meter moves";

  // Without a PFL stream nothing is copied, so the preview waits where it is.
  pfl.listening.store(false);
  (void)pfl.preview.install(CueSegue{numbered(100, 0), 0, nullptr, 0});
  renderer.render(device.data(), device.size());
  pfl.listening.store(true);
  renderer.render(device.data(), device.size());
  std::vector<float> first(2 * 4);
  render_pfl(pfl, first.data(), first.size(), 2);
  EXPECT_GT(first[0], 0.0f);
}
