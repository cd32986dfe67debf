// Input slots, pre-fade listen and talkback over an in-test sound system: opening,
// replacing and closing a slot with its events, a re-open that fails keeping the input
// on air, the levels' clamps, and the PFL and talkback streams with their errors.
#include <gtest/gtest.h>

#include <cmath>

#include "../common/engine_probe.h"
#include "../common/fake_host.h"
#include "app/live_inputs.h"
#include "app/deck_mixer.h"
#include "app/engine.h"

using namespace app_lib::audio;
using namespace app_lib::app;
using velko_test::FakeHost;
using velko_test::probe;

namespace {

// Each test owns one rig: a fake host with scripted devices, an engine running over it and an app
// that records the engine's events. Nothing runs on its own clock here: input arrives when a test
// calls feed and output is rendered when it calls pump, so the order of those calls is the timing.
struct LiveRig {
  std::shared_ptr<FakeHost> host = FakeHost::studio();
  std::shared_ptr<AudioEngine> engine;
  std::shared_ptr<velko_test::RecordingApp> app = std::make_shared<velko_test::RecordingApp>();

  LiveRig() {
    // The added one-channel input lets tests see mono spread to both sides, and gives them a
    // second device to switch to.
    host->list.devices.push_back(FakeHost::input("Line", 1));
    auto e = AudioEngine::create(host);
    // A fatal assertion cannot return from a constructor, hence EXPECT here.
    EXPECT_TRUE(e);
    engine = *e;
    engine->attach_app_handle(app);
    engine->seams().mixer->set_mon_enabled(true);
  }
  // Other events are filtered out, so the size of the result counts slot changes alone. Payloads
  // are compared as dumped text, which makes key order part of the expectation.
  std::vector<std::string> mic_events() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app->events())
      if (name == "mic-state-changed") out.push_back(payload.dump());
    return out;
  }
  // The playing output stream of that device.
  FakeHost::Stream* output(const std::string& key) {
    // A stream that was built but never started is passed over. The result is null when nothing
    // plays on that device, and a test should look it up again after a device change.
    for (auto* s : host->streams)
      if (s->key == key && s->playing) return s;
    return nullptr;
  }
  FakeHost::Stream* programme() { return output("out:Out A"); }
  // One programme block, the stereo input first fed a 1 kHz sine of `amplitude`.
  std::vector<float> render_sine(FakeHost::InputStream* in, float amplitude, std::size_t frames = 480) {
    // The block is interleaved, two floats per frame with left equal to right. It is fed before
    // the pump so that the rendered block can already draw on it.
    std::vector<float> block(2 * frames);
    for (std::size_t f = 0; f < frames; ++f, ++phase)
      block[2 * f] = block[2 * f + 1] = amplitude * float(std::sin(2 * M_PI * 1000.0 * double(phase) / 48000.0));
    in->feed(block);
    return programme()->pump(frames);
  }
  // Frames generated so far. Kept across calls, it lets the sine run on without a jump where one
  // block meets the next.
  std::size_t phase = 0;
};

// Largest absolute sample over both channels, 0 for an empty block.
float peak_of(const std::vector<float>& v) {
  float p = 0;
  for (float x : v) p = std::max(p, std::abs(x));
  return p;
}

}  // namespace

// Slot indexes count from 0 while the names in events count from 1: index 1 is told as mic2.
TEST(LiveInputs, OpenAnnouncesTheSlotAndItsInputReachesTheProgrammeAtTheSlotGain) {
  LiveRig rig;
  ASSERT_TRUE(rig.engine->seams().inputs->open_mic(1, std::string("Mic")));
  auto* in = rig.host->input_of("in:Mic");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->config.sample_rate, 48000u);
  EXPECT_EQ(in->config.channels, 2);
  EXPECT_EQ(rig.mic_events(),
            std::vector<std::string>{
                R"({"slot":"mic2","state":"open","device_name":"Mic","sample_rate":48000,"channels":2})"});
  // The expected peak follows from this gain: 0.8 * 0.5 = 0.4.
  rig.engine->seams().inputs->set_mic_gain(1, 0.5f);
  // A 1 kHz sine at 0.8 passes the rumble filter almost whole.
  std::vector<float> out;
  // Each pass overwrites the block, so only the last of 40 (0.4 s in all) is measured and the
  // start-up does not count.
  for (int b = 0; b < 40; ++b) out = rig.render_sine(in, 0.8f);
  EXPECT_NEAR(peak_of(out), 0.4f, 0.01f);
  EXPECT_GT(rig.engine->seams().mixer->meter_snapshot().values[18 + 6], 0.3f);  // mic2_l
}

TEST(LiveInputs, DefaultDeviceMonoDeviceAndTheMuteFlag) {
  LiveRig rig;
  // No name means the default input, which on this host is Mic.
  ASSERT_TRUE(rig.engine->seams().inputs->open_mic(0, std::nullopt));
  EXPECT_NE(rig.host->input_of("in:Mic"), nullptr);
  ASSERT_TRUE(rig.engine->seams().inputs->open_mic(2, std::string("Line")));
  auto* line = rig.host->input_of("in:Line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->config.channels, 1);
  // The test reads the slot's ring itself. No programme block is pumped here, so nothing else
  // drains it between feed and pop.
  auto slot = probe(rig.engine).inputs.slots[2];
  line->feed({0.5f, 0.25f});
  // Two mono frames become four floats: 0.5 * 0.8 = 0.4 twice, then 0.25 * 0.8 = 0.2 twice. Taking
  // all that is occupied leaves the ring empty for the mute check.
  std::vector<float> ring(slot->consumer.value.occupied());
  slot->consumer.value.pop_slice(ring.data(), ring.size());
  EXPECT_EQ(ring, (std::vector<float>{0.4f, 0.4f, 0.2f, 0.2f}));  // gain 0.8, left = right
  // A muted slot puts nothing in the ring, not even silence, so the count stays at 0.
  rig.engine->seams().inputs->set_mic_mute(2, true);
  line->feed({0.5f});
  EXPECT_EQ(slot->consumer.value.occupied(), 0u);
  rig.engine->seams().inputs->set_mic_monitor(2, true);
  EXPECT_TRUE(slot->monitor.load());
}

TEST(LiveInputs, AFailedReopenKeepsTheRunningInputAndSendsNoEvent) {
  LiveRig rig;
  ASSERT_TRUE(rig.engine->seams().inputs->open_mic(1, std::string("Mic")));
  auto* in = rig.host->input_of("in:Mic");
  // Errors are scripted by stream key. The text given here comes back at the end of the engine's
  // own message.
  rig.host->build_errors["in:Line"] = "busy";
  // Three ways to fail: no such device, an upper-case scheme that is looked up as a device name,
  // and a device that exists but whose stream cannot be built.
  struct Case {
    std::optional<std::string> name;
    const char* error;
  } cases[] = {
      {"Nowhere", "Device not found: Nowhere"},
      {"HTTP://upper.example/live", "Device not found: HTTP://upper.example/live"},
      {"Line", "Failed to build input stream: busy"},
  };
  for (const auto& c : cases) {
    auto opened = rig.engine->seams().inputs->open_mic(1, c.name);
    ASSERT_FALSE(opened) << *c.name;
    EXPECT_EQ(opened.error(), c.error);
  }
  // With the build error gone the open gets one step further and fails at starting the stream.
  rig.host->build_errors.clear();
  rig.host->play_errors["in:Line"] = "refused";
  EXPECT_EQ(rig.engine->seams().inputs->open_mic(1, std::string("Line")).error(),
            "Failed to start input stream: refused");
  // The one event is from the first open. The pointer check after it shows that the running stream
  // was kept, not closed and opened again.
  EXPECT_EQ(rig.mic_events().size(), 1u);
  EXPECT_EQ(rig.host->input_of("in:Mic"), in);
  // At unity gain the 0.5 sine must come out at 0.5.
  rig.engine->seams().inputs->set_mic_gain(1, 1.0f);
  std::vector<float> out;
  for (int b = 0; b < 20; ++b) out = rig.render_sine(in, 0.5f);
  EXPECT_NEAR(peak_of(out), 0.5f, 0.01f);  // still on air
}

TEST(LiveInputs, ReopenReplacesTheInputAndCloseAnnouncesClosedAlways) {
  LiveRig rig;
  ASSERT_TRUE(rig.engine->seams().inputs->open_mic(4, std::string("Mic")));
  ASSERT_TRUE(rig.engine->seams().inputs->open_mic(4, std::string("Line")));
  EXPECT_EQ(rig.host->input_of("in:Mic"), nullptr);  // the old stream is gone
  EXPECT_NE(rig.host->input_of("in:Line"), nullptr);
  // Four events in all: two opens and two closes. Replacing Mic by Line sends no "closed" between
  // the opens, while closing a slot that was never opened is still announced.
  rig.engine->seams().inputs->close_mic(4);
  rig.engine->seams().inputs->close_mic(7);  // never opened
  EXPECT_TRUE(rig.host->inputs.empty());
  EXPECT_FALSE(probe(rig.engine).inputs.slots[4]->active.load());
  auto events = rig.mic_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1], R"({"slot":"mic5","state":"open","device_name":"Line","sample_rate":48000,"channels":1})");
  EXPECT_EQ(events[2], R"({"slot":"mic5","state":"closed","device_name":"","sample_rate":0,"channels":0})");
  EXPECT_EQ(events[3], R"({"slot":"mic8","state":"closed","device_name":"","sample_rate":0,"channels":0})");
}

TEST(LiveInputs, LevelsAreClampedToZeroToTwo) {
  LiveRig rig;
  auto p = probe(rig.engine);
  // NaN needs its own case: std::clamp would hand it back unchanged, and here it must end as 0.
  // One table serves the slot gain, the PFL volume and the talkback gain.
  struct Case {
    float in, out;
  } cases[] = {{2.5f, 2.0f}, {-1.0f, 0.0f}, {1.25f, 1.25f}, {std::nanf(""), 0.0f}};
  for (auto c : cases) {
    rig.engine->seams().inputs->set_mic_gain(0, c.in);
    rig.engine->seams().inputs->set_pfl_volume(c.in);
    rig.engine->seams().inputs->set_talkback_gain(c.in);
    EXPECT_EQ(p.inputs.slots[0]->gain.load(), c.out) << c.in;
    EXPECT_EQ(p.inputs.pfl->volume.load(), c.out) << c.in;
    EXPECT_EQ(p.talkback()->gain->load(), c.out) << c.in;
  }
}

TEST(LiveInputs, PflOpensOnItsOwnDeviceAndAFailedSelectionKeepsIt) {
  LiveRig rig;
  ASSERT_TRUE(rig.engine->seams().inputs->select_pfl_device("Out B"));
  // Looked up at each use, so the checks after a failed selection see what plays then and not an
  // old pointer.
  auto pfl_stream = [&] { return rig.output("out:Out B"); };
  ASSERT_NE(pfl_stream(), nullptr);
  EXPECT_EQ(pfl_stream()->config.sample_rate, 48000u);
  EXPECT_EQ(rig.engine->seams().inputs->select_pfl_device("Nowhere").error(), "PFL device not found: Nowhere");
  // Out A exists, so this selection passes the lookup and fails only when its stream is built. Out
  // B must still be playing afterwards.
  rig.host->build_errors["out:Out A"] = "busy";
  EXPECT_EQ(rig.engine->seams().inputs->select_pfl_device("Out A").error(), "Failed to build PFL output stream: busy");
  ASSERT_NE(pfl_stream(), nullptr);

  // Deck A cued: the programme's render copies it, the PFL stream plays it.
  std::vector<float> s(2 * 48000, 0.5f);
  auto p = probe(rig.engine);
  p.deck_a->load_buffer(DeckBuffer::from_samples("/tone", s, 48000));
  p.deck_a->play();
  rig.engine->seams().inputs->set_pfl(app_lib::support::Deck::A, true);
  rig.engine->seams().inputs->set_pfl(app_lib::support::Deck::B, false);
  EXPECT_TRUE(p.inputs.pfl->cue_a.load());
  // The programme is pumped before the PFL stream because its render supplies the cue. The deck's
  // 0.5 is then heard at 0.4, a factor of 0.8 that this test does not set.
  for (int b = 0; b < 3; ++b) rig.programme()->pump(480);
  auto cue = pfl_stream()->pump(480);
  EXPECT_NEAR(cue[0], 0.4f, 1e-5);
  rig.engine->seams().inputs->set_pfl(app_lib::support::Deck::A, false);
  rig.programme()->pump(480);
  cue = pfl_stream()->pump(480);
  // Compared exactly: with neither deck cued the output is true silence.
  EXPECT_EQ(cue[0], 0.0f);
}

TEST(LiveInputs, PflOnADeviceThatRefusesTheEngineRatePlaysAtItsOwnRate) {
  LiveRig rig;
  AudioDevice cd = FakeHost::output("Phones", 44100);
  // The only range offered is 44100 to 44100, so the engine's 48000 cannot be had and the stream
  // has to open at the device's rate.
  cd.output_ranges = std::vector<ConfigRange>{{2, 44100, 44100, {}, SampleFormat::F32}};
  rig.host->list.devices.push_back(cd);
  ASSERT_TRUE(rig.engine->seams().inputs->select_pfl_device("Phones"));
  auto* phones = rig.output("out:Phones");
  ASSERT_NE(phones, nullptr);
  EXPECT_EQ(phones->config.sample_rate, 44100u);
  // A steady deck A is heard at its level: 441 device frames per 480 programme frames.
  std::vector<float> s(2 * 48000, 0.5f);
  auto p = probe(rig.engine);
  p.deck_a->load_buffer(DeckBuffer::from_samples("/tone", s, 48000));
  p.deck_a->play();
  rig.engine->seams().inputs->set_pfl(app_lib::support::Deck::A, true);
  std::vector<float> cue;
  // Both pumps cover 10 ms (480 / 48000 and 441 / 44100), so neither side runs ahead. The deck's
  // level is constant, which lets the value be checked after the rate change without regard to
  // phase.
  for (int b = 0; b < 10; ++b) {
    rig.programme()->pump(480);
    cue = phones->pump(441);
  }
  // Frame 440 is the last of the 441, so the block was filled to its end on both channels.
  EXPECT_NEAR(cue[2 * 440], 0.4f, 1e-5);
  EXPECT_NEAR(cue[2 * 440 + 1], 0.4f, 1e-5);
}

TEST(LiveInputs, TalkbackCapturesOnlyWhileActiveAndKeepsItsInputOnAFailedOpen) {
  LiveRig rig;
  // Taken before any open: the same talkback state serves the failed open, the good one and the
  // capture checks.
  auto tb = probe(rig.engine).talkback();
  EXPECT_EQ(rig.engine->seams().inputs->open_talkback("Nowhere").error(), "Device not found: Nowhere");
  ASSERT_TRUE(rig.engine->seams().inputs->open_talkback("Line"));
  auto* in = rig.host->input_of("in:Line");
  ASSERT_NE(in, nullptr);
  in->feed({0.5f, 0.5f});
  EXPECT_EQ(tb->consumer.value.occupied(), 0u);  // not active
  rig.engine->seams().inputs->set_talkback_active(true);
  rig.engine->seams().inputs->set_talkback_gain(1.0f);
  in->feed({0.5f});
  // The ring holds just the one frame fed while active, as two floats. The two samples fed earlier
  // were dropped, not kept for later.
  std::vector<float> ring(tb->consumer.value.occupied());
  tb->consumer.value.pop_slice(ring.data(), ring.size());
  EXPECT_EQ(ring, (std::vector<float>{0.5f, 0.5f}));  // mono fills both sides
  rig.host->build_errors["in:Mic"] = "busy";
  EXPECT_EQ(rig.engine->seams().inputs->open_talkback("Mic").error(), "Failed to build input stream: busy");
  // The same stream pointer as before: the failed open of Mic left Line running.
  EXPECT_EQ(rig.host->input_of("in:Line"), in);
  rig.engine->seams().inputs->close_talkback();
  EXPECT_EQ(rig.host->input_of("in:Line"), nullptr);
}
