// The live-input pieces of the real-time core: the render callback's slot steps (rumble
// filter, latency caps, stream prefill, mute drain, meters, the slot chain), pre-fade
// listen, the capture writer, the stream resampler and the input configuration choice.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/capture_writer.h"
#include "audio/dsp/registry.h"
#include "audio/input_config.h"
#include "audio/pfl.h"
#include "audio/render.h"
#include "audio/stream_resampler.h"

using namespace app_lib::audio;
using app_lib::support::make_sample_ring;
using app_lib::support::SampleProducer;

namespace {

constexpr std::size_t kBlock = 480;

// A renderer over fresh parts with slot `index` fed by the returned producer.
struct SlotRig {
  RenderLinks links = RenderLinks::fresh();
  ProgramRenderer renderer{48000, 2, links};
  SampleProducer feed;

  explicit SlotRig(std::size_t index = 0, bool stream = false, std::size_t capacity = 400000) {
    auto [p, c] = make_sample_ring(capacity);
    feed = std::move(p);
    MicSlotControl& slot = *links.inputs.slots[index];
    slot.consumer.value = std::move(c);
    slot.is_stream.store(stream);
    slot.buffering.store(stream);
    slot.active.store(true);
  }
  MicSlotControl& slot(std::size_t i = 0) { return *links.inputs.slots[i]; }
  void push_sine(std::size_t frames, float amplitude, double hz = 1000.0) {
    for (std::size_t f = 0; f < frames; ++f) {
      float v = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(phase_++) / 48000.0));
      feed.push(v);
      feed.push(v);
    }
  }
  std::vector<float> render(std::size_t frames = kBlock) {
    std::vector<float> out(2 * frames, 0.0f);
    renderer.render(out.data(), out.size());
    return out;
  }
  float meter(std::size_t at) { return links.meters->copy().values[at]; }

 private:
  std::size_t phase_ = 0;
};

float peak(const std::vector<float>& v) {
  float p = 0;
  for (float x : v) p = std::max(p, std::abs(x));
  return p;
}

}  // namespace

TEST(HpfCoefficient, MatchesTheRumbleFilterAtUsualRates) {
  EXPECT_FLOAT_EQ(hpf_coefficient(48000), 0.9896366f);
  EXPECT_FLOAT_EQ(HpfState{}.a, 0.9896366f);
  EXPECT_LT(hpf_coefficient(44100), hpf_coefficient(48000));
  EXPECT_GT(hpf_coefficient(0), 0.0f);  // a rate of 0 counts as 1 Hz
}

TEST(InputRender, DeviceSlotReachesTheMixAndItsMetersThroughTheRumbleFilter) {
  SlotRig rig(1);  // "mic2"
  std::vector<float> out;
  for (int b = 0; b < 20; ++b) {
    rig.push_sine(kBlock, 0.5f);
    out = rig.render();
  }
  EXPECT_NEAR(peak(out), 0.5f, 0.02f);  // 1 kHz passes the 80 Hz filter
  const std::size_t mic2 = 18 + 6;
  EXPECT_NEAR(rig.meter(mic2), 0.5f, 0.02f);      // mic2_l
  EXPECT_NEAR(rig.meter(mic2 + 1), 0.5f, 0.02f);  // mic2_r
  EXPECT_GT(rig.meter(mic2 + 4), 0.2f);           // rms_mic2_l
  EXPECT_EQ(rig.meter(18), 0.0f);                 // mic1 stays silent

  // Direct current is what the filter takes away.
  SlotRig dc;
  for (int b = 0; b < 200; ++b) {
    for (std::size_t i = 0; i < 2 * kBlock; ++i) dc.feed.push(0.5f);
    out = dc.render();
  }
  EXPECT_LT(peak(out), 0.01f);
}

TEST(InputRender, DeviceSlotKeepsEightBlocksAtMostAndDecaysWhenTheRingRunsDry) {
  SlotRig rig(0, false, 48000);
  rig.push_sine(20000, 0.5f);
  rig.render();
  // Eight blocks of stereo wait at most; one was taken by this block.
  EXPECT_EQ(rig.slot().consumer.value.occupied(), 7 * 2 * kBlock);
  for (int b = 0; b < 7; ++b) rig.render();
  auto dry = rig.render();
  EXPECT_LT(peak(dry), 0.5f);  // a decaying substitute, never the old samples again
}

TEST(InputRender, StreamSlotWaitsForItsPrefillAndRefillsAfterAnUnderrun) {
  SlotRig rig(2, true);
  rig.push_sine(23000, 0.5f);  // 46000 samples: short of the prefill
  EXPECT_EQ(peak(rig.render()), 0.0f);
  EXPECT_TRUE(rig.slot(2).buffering.load());
  rig.push_sine(2000, 0.5f);
  EXPECT_GT(peak(rig.render()), 0.3f);
  EXPECT_FALSE(rig.slot(2).buffering.load());
  // Played down to less than a block: buffering again, silent.
  while (rig.slot(2).consumer.value.occupied() >= 2 * kBlock) rig.render();
  EXPECT_EQ(peak(rig.render()), 0.0f);
  EXPECT_TRUE(rig.slot(2).buffering.load());
}

TEST(InputRender, StreamSlotIsCutToTheLatencyCap) {
  SlotRig rig(0, true);
  rig.push_sine(100000, 0.5f);
  rig.render();
  // A backlog at the start is cut to the target, below the cap.
  EXPECT_EQ(rig.slot().consumer.value.occupied(), 144000 - 2 * kBlock);
  EXPECT_EQ(rig.slot().stream_counts.dropped_frames.load(), (200000 - 144000) / 2);
}

TEST(InputRender, MutedSlotDrainsItsRingAndShowsSilence) {
  SlotRig rig;
  rig.slot().muted.store(true);
  rig.push_sine(2000, 0.5f);
  EXPECT_EQ(peak(rig.render()), 0.0f);
  EXPECT_EQ(rig.slot().consumer.value.occupied(), 0u);
  EXPECT_EQ(rig.meter(18), 0.0f);
}

TEST(InputRender, InactiveOrBusySlotIsSilentAndKeepsItsRing) {
  SlotRig rig;
  rig.push_sine(2000, 0.5f);
  rig.slot().active.store(false);
  EXPECT_EQ(peak(rig.render()), 0.0f);
  rig.slot().active.store(true);
  rig.slot().consumer.mutex.lock();
  EXPECT_EQ(peak(rig.render()), 0.0f);
  rig.slot().consumer.mutex.unlock();
  EXPECT_EQ(rig.slot().consumer.value.occupied(), 4000u);
}

TEST(InputRender, SlotAudioPassesItsChain) {
  SlotRig rig(3);
  // A low-pass far below the tone takes it nearly away.
  auto effect = app_lib::audio::dsp::DSPRegistry::with_builtin_effects().create("lowpass");
  ASSERT_TRUE(effect);
  const bool set = rig.links.chains.slots[3]->edit([&](app_lib::audio::dsp::DSPChain& chain) {
    chain.init(48000, 2);
    chain.add(std::move(effect));
    return chain.set_param(0, "freq", 100.0f).has_value();
  });
  ASSERT_TRUE(set);
  std::vector<float> out;
  for (int b = 0; b < 20; ++b) {
    rig.push_sine(kBlock, 0.5f, 8000.0);
    out = rig.render();
  }
  EXPECT_LT(peak(out), 0.05f);
}

TEST(Pfl, CopiesEachBlockOnceAndPlaysCueAndSplitAsAsked) {
  RenderLinks links = RenderLinks::fresh();
  ProgramRenderer renderer(48000, 2, links);
  PflControl& pfl = *links.inputs.pfl;
  pfl.listening.store(true);
  // Deck A plays a steady 0.5 left, 0.25 right (before its fader, which is at 0).
  std::vector<float> tone(2 * 480000);  // ten seconds: longer than every case together
  for (std::size_t f = 0; f < 480000; ++f) tone[2 * f] = 0.5f, tone[2 * f + 1] = 0.25f;
  links.deck_a->load_buffer(DeckBuffer::from_samples("/tone", tone, 48000));
  links.deck_a->play();
  links.graph->set_deck_gain(app_lib::support::Deck::A, 0.0f);
  std::vector<float> device(2 * kBlock), cue(2 * kBlock);
  struct Case {
    const char* name;
    bool a, b, split;
    float volume;
    float left, right;
  } cases[] = {
      {"no cue flag: silence, even with split cue", false, false, true, 0.8f, 0.0f, 0.0f},
      {"deck A at the volume", true, false, false, 0.8f, 0.4f, 0.2f},
      {"deck B is silent", false, true, false, 0.8f, 0.0f, 0.0f},
      {"split cue: programme right (silent, fader down)", true, false, true, 0.8f, 0.4f, 0.0f},
      {"volume 2 clamps to full scale", true, false, false, 2.0f, 1.0f, 0.5f},
  };
  for (const auto& c : cases) {
    pfl.cue_a.store(c.a), pfl.cue_b.store(c.b), pfl.split_cue.store(c.split), pfl.volume.store(c.volume);
    for (int b = 0; b < 30; ++b) renderer.render(device.data(), device.size());  // past the fader ramp
    render_pfl(pfl, cue.data(), cue.size(), 2);
    EXPECT_NEAR(cue[2 * (kBlock - 1)], c.left, 1e-5) << c.name;
    EXPECT_NEAR(cue[2 * (kBlock - 1) + 1], c.right, 1e-5) << c.name;
    // What was heard is gone: once the copies are played out, nothing comes again.
    std::size_t played = kBlock;
    while (pfl.reader.value.occupied() > 0) {
      render_pfl(pfl, cue.data(), cue.size(), 2);
      played += kBlock;
    }
    EXPECT_LE(played, 30 * kBlock) << c.name;
    render_pfl(pfl, cue.data(), cue.size(), 2);
    EXPECT_EQ(peak(cue), 0.0f) << c.name;
  }
  // A one-channel PFL device hears the average of both ears.
  pfl.cue_a.store(true), pfl.split_cue.store(false), pfl.volume.store(1.0f);
  renderer.render(device.data(), device.size());
  std::vector<float> mono(kBlock);
  render_pfl(pfl, mono.data(), mono.size(), 1);
  EXPECT_NEAR(mono[kBlock - 1], 0.375f, 1e-5);
}

TEST(Pfl, SplitCueCarriesTheProgrammeWhateverItsChannelCount) {
  for (std::uint16_t channels : {1, 2, 6}) {
    RenderLinks links = RenderLinks::fresh();
    ProgramRenderer renderer(48000, channels, links);
    PflControl& pfl = *links.inputs.pfl;
    pfl.listening.store(true), pfl.cue_b.store(true), pfl.split_cue.store(true);
    std::vector<float> tone(2 * 48000, 0.3f);
    links.deck_b->load_buffer(DeckBuffer::from_samples("/tone", tone, 48000));
    links.deck_b->play();
    std::vector<float> device(channels * kBlock), cue(2 * kBlock);
    for (int b = 0; b < 30; ++b) renderer.render(device.data(), device.size());
    render_pfl(pfl, cue.data(), cue.size(), 2);
    EXPECT_NEAR(cue[2 * (kBlock - 1)], 0.24f, 1e-5) << channels;  // deck B × 0.8
    EXPECT_NEAR(cue[2 * (kBlock - 1) + 1], device[channels * (kBlock - 1)], 1e-5) << channels;
    EXPECT_GT(cue[2 * (kBlock - 1) + 1], 0.1f) << channels;
  }
}

TEST(Pfl, DropsWhatLagsBehindAndCopiesNothingWithoutAListener) {
  RenderLinks links = RenderLinks::fresh();
  ProgramRenderer renderer(48000, 2, links);
  PflControl& pfl = *links.inputs.pfl;
  std::vector<float> device(2 * kBlock), cue(2 * kBlock);
  renderer.render(device.data(), device.size());
  EXPECT_EQ(pfl.reader.value.occupied(), 0u);
  pfl.listening.store(true);
  for (int b = 0; b < 30; ++b) renderer.render(device.data(), device.size());
  render_pfl(pfl, cue.data(), cue.size(), 2);
  EXPECT_LE(pfl.reader.value.occupied(), 2048u * PflControl::kFrameSamples);
}

TEST(Pfl, ADeviceAtAnotherRateHearsTheCueAtItsOwnPitch) {
  // Deck A plays a 1 kHz sine at the engine's 48 kHz; the PFL devices run at 44.1 and
  // 96 kHz, each pulling blocks of the same duration as the programme's.
  for (std::uint32_t device_rate : {44100u, 96000u}) {
    SCOPED_TRACE(device_rate);
    RenderLinks links = RenderLinks::fresh();
    ProgramRenderer renderer(48000, 2, links);
    PflControl& pfl = *links.inputs.pfl;
    pfl.listening.store(true), pfl.cue_a.store(true), pfl.volume.store(1.0f);
    std::vector<float> tone(2 * 480000);
    for (std::size_t f = 0; f < 480000; ++f)
      tone[2 * f] = tone[2 * f + 1] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(f) / 48000.0));
    links.deck_a->load_buffer(DeckBuffer::from_samples("/tone", tone, 48000));
    links.deck_a->play();
    PflResampler resampler(48000, device_rate);
    const std::size_t device_block = kBlock * device_rate / 48000;
    std::vector<float> device(2 * kBlock), cue(2 * device_block), heard;
    for (int b = 0; b < 200; ++b) {  // two seconds
      renderer.render(device.data(), device.size());
      resampler.render(pfl, cue.data(), cue.size(), 2);
      if (b >= 20) heard.insert(heard.end(), cue.begin(), cue.end());  // past the start
    }
    // Upward zero crossings of the left channel over what was heard, and no jump larger
    // than a 1 kHz sine at 0.5 makes between two frames (no dropped or doubled pieces).
    std::size_t crossings = 0;
    float jump = 0;
    const std::size_t frames = heard.size() / 2;
    for (std::size_t f = 1; f < frames; ++f) {
      crossings += heard[2 * (f - 1)] < 0 && heard[2 * f] >= 0;
      jump = std::max(jump, std::abs(heard[2 * f] - heard[2 * (f - 1)]));
    }
    EXPECT_NEAR(double(crossings) * device_rate / double(frames), 1000.0, 1.0);
    EXPECT_LT(jump, 0.5f * 2 * std::numbers::pi * 1000.0 / device_rate * 1.05);
    EXPECT_GT(jump, 0.0f);
  }
}

TEST(CaptureWriter, MakesStereoWithTheGainAndHonoursTheGate) {
  struct Case {
    const char* name;
    std::uint32_t channels;
    std::vector<float> block;
    std::vector<float> ring;
  } cases[] = {
      {"mono doubled", 1, {0.5f, -0.25f}, {0.25f, 0.25f, -0.125f, -0.125f}},
      {"stereo", 2, {0.5f, -0.25f, 0.1f, 0.2f}, {0.25f, -0.125f, 0.05f, 0.1f}},
      {"four channels keep the first two", 4, {0.5f, -0.25f, 9.0f, 9.0f}, {0.25f, -0.125f}},
      {"a block shorter than a frame gives nothing", 4, {0.5f, 0.5f}, {}},
  };
  for (const auto& c : cases) {
    auto gain = std::make_shared<std::atomic<float>>(0.5f);
    auto muted = std::make_shared<std::atomic<bool>>(false);
    auto [p, r] = make_sample_ring(64);
    CaptureWriter w(std::move(p), gain, muted, false, c.channels, 48000, 48000);
    w.write(c.block.data(), c.block.size());
    std::vector<float> got(r.occupied());
    r.pop_slice(got.data(), got.size());
    EXPECT_EQ(got, c.ring) << c.name;
    muted->store(true);
    w.write(c.block.data(), c.block.size());
    EXPECT_EQ(r.occupied(), 0u) << c.name << ": muted writes nothing";
  }
}

TEST(CaptureWriter, ResamplesAnotherDeviceRateToTheEngineRateAndDropsPairsThatDoNotFit) {
  auto gain = std::make_shared<std::atomic<float>>(1.0f);
  auto gate = std::make_shared<std::atomic<bool>>(true);
  auto [p, r] = make_sample_ring(1000000);
  CaptureWriter w(std::move(p), gain, gate, true, 2, 44100, 48000);
  std::vector<float> block(2 * 441, 0.1f);
  for (int i = 0; i < 100; ++i) w.write(block.data(), block.size());
  EXPECT_NEAR(double(r.occupied()) / 2, 48000.0, 2.0);  // one second at the engine rate

  auto [small, out] = make_sample_ring(5);
  CaptureWriter tight(std::move(small), gain, gate, true, 2, 48000, 48000);
  tight.write(block.data(), block.size());
  EXPECT_EQ(out.occupied(), 4u);  // two whole pairs, never a lone left
}

TEST(StreamResampler, PassesEqualRatesAndInterpolatesOthers) {
  std::vector<float> in = {0.1f, 0.2f, 0.3f, 0.4f};
  std::vector<float> out(64);
  StreamResampler same(48000, 48000);
  ASSERT_EQ(same.resample(in.data(), in.size(), 2, out.data(), out.size()), 4u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), in);

  // Mono doubles each frame.
  StreamResampler mono(48000, 48000);
  ASSERT_EQ(mono.resample(in.data(), 2, 1, out.data(), out.size()), 4u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));

  // 44.1 kHz into 48 kHz: 0.91875 frames per output frame, the position kept across blocks.
  StreamResampler up(44100, 48000);
  std::size_t total = 0;
  std::vector<float> ramp(2 * 441);
  for (std::size_t f = 0; f < 441; ++f) ramp[2 * f] = ramp[2 * f + 1] = float(f) / 441.0f;
  for (int b = 0; b < 100; ++b) {
    std::vector<float> o(up.max_output(441));
    total += up.resample(ramp.data(), ramp.size(), 2, o.data(), o.size());
  }
  EXPECT_NEAR(double(total) / 2, 48000.0, 1.0);
  StreamResampler step(44100, 48000);
  std::vector<float> o(step.max_output(441));
  std::size_t n = step.resample(ramp.data(), ramp.size(), 2, o.data(), o.size());
  EXPECT_NEAR(o[2], 0.91875f / 441.0f, 1e-6);  // the second frame, between input frames 0 and 1
  EXPECT_LT(n, o.size() + 1);
}

TEST(InputConfig, PrefersMonoFloatAtTheEngineRateOrTheNearestUsualRate) {
  auto device = [](std::vector<ConfigRange> ranges) {
    AudioDevice d;
    d.can_input = true;
    d.input_ranges = std::move(ranges);
    return d;
  };
  auto a = choose_input_config(
      device({{2, 8000, 96000, {}, SampleFormat::F32}, {1, 8000, 96000, {}, SampleFormat::I16}}), 48000);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->channels, 2);  // keys 1 and 2: stereo float wins
  auto b = choose_input_config(
      device({{2, 8000, 96000, {}, SampleFormat::F32}, {1, 8000, 96000, {}, SampleFormat::F32}}), 48000);
  EXPECT_EQ(b->channels, 1);
  EXPECT_EQ(b->rate, 48000u);
  EXPECT_FALSE(b->engine_rate_refused);
  auto c = choose_input_config(
      device({{2, 44100, 44100, {}, SampleFormat::F32}, {2, 96000, 96000, {}, SampleFormat::F32}}), 48000);
  EXPECT_EQ(c->rate, 44100u);
  EXPECT_TRUE(c->engine_rate_refused);
  AudioDevice unreadable;
  unreadable.input_ranges = std::unexpected(std::string("gone"));
  EXPECT_FALSE(choose_input_config(unreadable, 48000));
  AudioDevice bare = device({});
  EXPECT_FALSE(choose_input_config(bare, 48000));
  bare.default_input = StreamConfig{1, 32000, {}, SampleFormat::I16, {}};
  EXPECT_EQ(choose_input_config(bare, 48000)->rate, 32000u);
}
