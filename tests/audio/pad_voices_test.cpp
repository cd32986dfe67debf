// The cart wall's voices and the pad bus: one-shot and looping playback across block
// edges, gains, and what a trigger or a new sound does to a sounding voice; and the
// renderer mixing the bus on top of a deck from the first block after a trigger.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/pad_voices.h"
#include "audio/render.h"

using namespace app_lib::audio;

namespace {

// A sound whose left sample of frame k is k + 1 and right sample -(k + 1).
PadSound ramp(std::size_t frames) {
  auto s = std::make_shared<std::vector<float>>(2 * frames);
  for (std::size_t k = 0; k < frames; ++k) (*s)[2 * k] = float(k + 1), (*s)[2 * k + 1] = -float(k + 1);
  return PadSound::of(std::move(s));
}

std::vector<float> block(PadVoices& v, std::size_t frames) {
  std::vector<float> bus(2 * frames, 7.0f);  // the bus is zeroed first
  mix_pad_bus(&v, bus.data(), frames);
  return bus;
}

}  // namespace

TEST(PadVoices, OneShotPlaysToItsEndAndStopsMidBlock) {
  PadVoices v;
  v.master_volume = 1.0f;
  v.players[0].install(ramp(100), false, 1.0f);
  v.players[0].trigger();
  auto first = block(v, 64);
  EXPECT_EQ(first[0], 1.0f);
  EXPECT_EQ(first[127], -64.0f);
  auto second = block(v, 64);
  EXPECT_EQ(second[2 * 35], 100.0f);  // the last frame
  EXPECT_EQ(second[2 * 36], 0.0f);    // then silence
  EXPECT_FALSE(v.players[0].playing());
  EXPECT_EQ(v.players[0].position(), 100u);
  // Triggered again, it starts from the beginning.
  v.players[0].trigger();
  EXPECT_EQ(block(v, 4)[0], 1.0f);
}

TEST(PadVoices, OneShotEndingOnABlockEdgeStopsAtTheNextBlock) {
  PadVoices v;
  v.master_volume = 1.0f;
  v.players[0].install(ramp(128), false, 1.0f);
  v.players[0].trigger();
  block(v, 64);
  block(v, 64);
  EXPECT_TRUE(v.players[0].playing());
  EXPECT_EQ(v.players[0].position(), 128u);
  auto third = block(v, 64);
  EXPECT_FALSE(v.players[0].playing());
  EXPECT_EQ(third[0], 0.0f);
  EXPECT_EQ(v.players[0].position(), 128u);
}

TEST(PadVoices, LoopShorterThanABlockWrapsWithoutAGap) {
  PadVoices v;
  v.master_volume = 1.0f;
  v.players[5].install(ramp(10), true, 1.0f);
  v.players[5].trigger();
  for (int b = 0; b < 3; ++b) {
    auto bus = block(v, 64);
    for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(bus[2 * k], float((b * 64 + k) % 10 + 1)) << b << " " << k;
  }
  EXPECT_TRUE(v.players[5].playing());
}

TEST(PadVoices, GainsMultiplyAndClampToZeroToTwo) {
  struct Case {
    float master, gain, effective_master, effective_gain;
  } cases[] = {
      {0.5f, 0.5f, 0.5f, 0.5f}, {5.0f, 1.0f, 2.0f, 1.0f}, {1.0f, -1.0f, 1.0f, 0.0f}, {-3.0f, 5.0f, 0.0f, 2.0f}};
  for (auto c : cases) {
    PadVoices v;
    v.set_master_volume(c.master);
    v.players[0].install(ramp(8), false, 1.0f);
    v.players[0].set_gain(c.gain);
    EXPECT_EQ(v.master_volume.load(), c.effective_master);
    EXPECT_EQ(v.players[0].gain(), c.effective_gain);
    v.players[0].trigger();
    EXPECT_FLOAT_EQ(block(v, 8)[2], 2.0f * c.effective_master * c.effective_gain) << c.master << " " << c.gain;
  }
  // A new sound brings its own gain, also clamped.
  PadVoices v;
  v.players[1].install(ramp(8), false, 9.0f);
  EXPECT_EQ(v.players[1].gain(), 2.0f);
}

TEST(PadVoices, VoicesSumAndSilentOnesAddNothing) {
  PadVoices v;
  v.master_volume = 1.0f;
  v.players[0].install(ramp(16), false, 1.0f);
  v.players[31].install(ramp(16), true, 0.5f);
  v.players[2].install(ramp(16), false, 1.0f);  // loaded, never triggered
  v.players[7].trigger();                       // triggered, holds no sound
  v.players[0].trigger();
  v.players[31].trigger();
  auto bus = block(v, 4);
  EXPECT_FLOAT_EQ(bus[0], 1.5f);
  EXPECT_FLOAT_EQ(bus[7], -6.0f);
  EXPECT_EQ(block(v, 0).size(), 0u);
  std::vector<float> nothing(8, 3.0f);
  mix_pad_bus(nullptr, nothing.data(), 4);
  EXPECT_EQ(nothing, std::vector<float>(8, 0.0f));
}

TEST(PadVoices, StopAndANewSoundBothRewindAndSilence) {
  PadVoices v;
  v.master_volume = 1.0f;
  v.players[0].install(ramp(100), true, 1.0f);
  v.players[0].trigger();
  block(v, 30);
  v.players[0].stop();
  EXPECT_FALSE(v.players[0].playing());
  EXPECT_EQ(v.players[0].position(), 0u);
  EXPECT_EQ(block(v, 4)[0], 0.0f);

  v.players[0].trigger();
  block(v, 30);
  PadSound old = v.players[0].install(ramp(5), false, 1.0f);
  EXPECT_EQ(old.frames, 100u);
  EXPECT_FALSE(v.players[0].playing());
  EXPECT_EQ(v.players[0].position(), 0u);
  EXPECT_EQ(v.players[0].frames(), 5u);
  EXPECT_FALSE(v.players[0].looping());

  PadSound cleared = v.players[0].clear();
  EXPECT_EQ(cleared.frames, 5u);
  EXPECT_EQ(v.players[0].frames(), 0u);
  EXPECT_EQ(v.players[0].sample_count(), 0u);
  v.players[0].trigger();
  EXPECT_EQ(block(v, 4)[0], 0.0f);
}

TEST(PadVoices, FrameCountComesFromTheSamplesItself) {
  auto odd = std::make_shared<std::vector<float>>(7);  // three whole frames and a stray sample
  EXPECT_EQ(PadSound::of(odd).frames, 3u);
  EXPECT_EQ(PadSound::of(nullptr).frames, 0u);
}

TEST(PadBusInRenderer, ATriggeredPadIsInTheNextBlockOnTopOfTheDeck) {
  RenderLinks links = RenderLinks::fresh();
  links.graph->set_crossfader(0.0f, 1);  // deck A at full level
  links.deck_a->load_buffer(DeckBuffer::from_samples("/music/a.wav", std::vector<float>(2 * 48000, 0.25f), 48000));
  links.deck_a->play();
  auto sound = std::make_shared<std::vector<float>>(2 * 48000, 0.5f);
  links.pads->players[4].install(PadSound::of(sound), false, 0.5f);
  links.pads->set_master_volume(0.8f);

  ProgramRenderer renderer(48000, 2, links);
  std::vector<float> device(2 * 512);
  renderer.render(device.data(), device.size());
  EXPECT_FLOAT_EQ(device[0], 0.25f);
  links.pads->players[4].trigger();
  renderer.render(device.data(), device.size());
  // From the block's first frame: the deck plus the pad at pad gain × soundboard volume.
  EXPECT_FLOAT_EQ(device[0], 0.25f + 0.5f * 0.5f * 0.8f);
  EXPECT_FLOAT_EQ(device[1023], 0.25f + 0.5f * 0.5f * 0.8f);
  links.pads->players[4].stop();
  renderer.render(device.data(), device.size());
  EXPECT_FLOAT_EQ(device[0], 0.25f);
}

TEST(PadVoices, AVoiceNeverFallsSilentWhileOtherThreadsReadOrReplaceTheWall) {
  PadVoices v;
  v.master_volume = 1.0f;
  v.players[0].install(PadSound::of(std::make_shared<std::vector<float>>(2 * 4800, 0.5f)), true, 1.0f);
  v.players[0].trigger();
  // What the soundboard does meanwhile: its budget reads every voice's size, and loads
  // replace other voices' sounds.
  std::atomic<bool> stop{false};
  std::thread board([&] {
    auto other = PadSound::of(std::make_shared<std::vector<float>>(2 * 64, 0.0f));
    for (std::size_t n = 0; !stop.load(); ++n) {
      std::size_t samples = 0;
      for (auto& p : v.players) samples += p.sample_count() + p.frames();
      EXPECT_GE(samples, 2u * 4800u);
      (void)v.players[1 + n % 31].install(other, false, 1.0f);
    }
  });
  std::size_t silent = 0;
  for (int b = 0; b < 20000; ++b) silent += block(v, 64)[0] != 0.5f;
  stop = true;
  board.join();
  EXPECT_EQ(silent, 0u) << "blocks without the playing voice";
}
