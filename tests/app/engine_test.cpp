/*
 * Runs a whole engine on a fake audio host, so the tests decide when the device asks for sound.
 * AudioEngine::create opens a stream on the host at once; pump(frames) on that running stream then
 * renders one block and returns the interleaved samples the device would get. Tests steer the
 * engine through the mixer seam, as a caller would, or reach into decks, graph and tap through
 * probe to set up states directly. Since pump does its work before it returns, counters, positions
 * and queues can be checked right after it, except where a second thread does the pumping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/deck_mixer.h"
#include "app/engine.h"
#include "../common/engine_probe.h"
#include "support/frame_channel.h"
#include "../common/fake_host.h"
#include "support/log.h"

using velko_test::probe;

using namespace app_lib::audio;
using namespace app_lib::app;
using velko_test::FakeHost;

namespace {

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and so only
// compiles in a void function. A failed create is therefore recorded with its error text and the
// caller gets a null pointer.
std::shared_ptr<AudioEngine> make_engine(std::shared_ptr<FakeHost> host) {
  auto e = AudioEngine::create(host);
  EXPECT_TRUE(e) << (e ? "" : e.error().text());
  return e ? *e : nullptr;
}

// A stereo track of `frames` frames, left = l, right = r.
DeckBuffer tone(std::size_t frames, float l, float r, std::uint32_t rate = 48000) {
  std::vector<float> s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) s[2 * i] = l, s[2 * i + 1] = r;
  return DeckBuffer::from_samples("/music/tone.wav", std::move(s), rate);
}

// Steps by two samples, so it fits interleaved stereo blocks only. A from_frame at or past the end
// leaves n at 0 and gives 0 instead of dividing by zero.
double rms_left(const std::vector<float>& block, std::size_t from_frame = 0) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 2 * from_frame; i < block.size(); i += 2, ++n) sum += double(block[i]) * block[i];
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

TEST(EngineCreate, OpensTheDefaultDeviceAsStereoFloatAt48k) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  ASSERT_TRUE(engine);
  auto* s = host->running();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->key, "out:Out A");
  EXPECT_EQ(s->config.channels, 2);
  EXPECT_EQ(s->config.sample_rate, 48000u);
  EXPECT_EQ(s->config.format, SampleFormat::F32);
  auto g = probe(engine).graph->load();
  EXPECT_EQ(g.crossfader, 0.5f);
  EXPECT_EQ(g.master_gain, 1.0f);
  EXPECT_EQ(g.deck_a_gain, 1.0f);
  EXPECT_EQ(g.crossfader_curve, 1);
  EXPECT_TRUE(probe(engine).monitor_muted->load());
  auto m = engine->seams().mixer->performance_metrics().to_json();
  // Compared as text, so the order and spelling of the keys are pinned along with the values.
  EXPECT_EQ(m.dump(), R"({"underrunCount":0,"overrunCount":0,"droppedBroadcastFrames":0,"maxCallbackTimeUs":0,)"
                      R"("lastCallbackTimeUs":0,"activeSampleRate":48000,"programUnderflows":0,"pflUnderflows":0,)"
                      R"("secondDeviceUnderflows":0,"streamDroppedFrames":0,"streamUnderflows":0,)"
                      R"("streamSilentFrames":0})");
  // Monitoring is off at start: the device plays silence.
  auto block = s->pump(256);
  for (float x : block) ASSERT_EQ(x, 0.0f);
}

TEST(EngineCreate, FailsWithoutADefaultOutputDevice) {
  auto host = FakeHost::studio();
  host->list.default_output_key.reset();
  auto e = AudioEngine::create(host);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "No output device available");
  EXPECT_EQ(e.error().debug(), "NoOutputDevice");
  // A fresh host brings the default device back, so this second failure comes from building the
  // stream and not from looking up the device.
  host = FakeHost::studio();
  host->build_errors["out:Out A"] = "device busy";
  e = AudioEngine::create(host);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "Failed to build output stream: device busy");
  EXPECT_EQ(e.error().debug(), "StreamBuild(\"device busy\")");
}

// Two devices report 44100 Hz, but only "Old" refuses 48000. "Out B" must therefore end up at
// 48000 despite what it reports, and "Old" at its own rate.
TEST(OutputDevice, ProbesFor48kAndKeepsTheDeviceRateWhenRefused) {
  auto host = FakeHost::studio();
  host->list.devices[1] = FakeHost::output("Out B", 44100);
  host->list.devices.push_back(FakeHost::output("Old", 44100));
  host->refused_rates.insert({"out:Old", 48000});
  auto engine = make_engine(host);
  app_lib::support::CaptureSink logs;

  ASSERT_TRUE(engine->seams().mixer->select_output_device("Out B"));
  EXPECT_EQ(host->running()->config.sample_rate, 48000u);
  EXPECT_EQ(probe(engine).sample_rate(), 48000u);
  EXPECT_TRUE(logs.contains("[audio] Device reported 44100 Hz;"));

  ASSERT_TRUE(engine->seams().mixer->select_output_device("Old"));
  // The rate has to agree in three places: the opened stream, the metrics and the stored output
  // config.
  EXPECT_EQ(host->running()->config.sample_rate, 44100u);
  EXPECT_EQ(engine->seams().mixer->performance_metrics().active_sample_rate, 44100u);
  EXPECT_EQ(probe(engine).output_config()->sample_rate, 44100u);
  EXPECT_TRUE(logs.contains("48 000 Hz probe failed — keeping 44100 Hz"));
  EXPECT_EQ(host->streams.size(), 1u);  // the previous stream was dropped
}

// Each case fails at a later stage: finding the device, building its stream, starting it. In all
// three the old stream must still be the running one.
TEST(OutputDevice, AFailedOpenLeavesTheRunningStreamAndRate) {
  auto host = FakeHost::studio();
  host->list.devices.push_back(FakeHost::output("Broken", 44100));
  host->list.devices.push_back(FakeHost::output("Mute", 44100));
  // Refusing 48000 as well makes "Broken" settle on 44100 before its build fails, so a rate
  // published too early would show up as 44100 in the checks below.
  host->refused_rates.insert({"out:Broken", 48000});
  host->build_errors["out:Broken"] = "no such hardware";
  host->play_errors["out:Mute"] = "cannot start";
  auto engine = make_engine(host);
  auto* before = host->running();

  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"Nobody", "Device not found: Nobody"},
               {"Broken", "Failed to build output stream: no such hardware"},
               {"Mute", "Failed to start output stream: cannot start"}};
  for (auto c : cases) {
    auto r = engine->seams().mixer->select_output_device(c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text);
    // Compares pointers: the old stream must have been left alone, not closed and opened again.
    EXPECT_EQ(host->running(), before) << c.name;
    EXPECT_EQ(probe(engine).sample_rate(), 48000u) << c.name;
    EXPECT_EQ(probe(engine).output_config()->sample_rate, 48000u) << c.name;
  }
  // The stream for "Mute" was built before its start failed, so this also checks that it was not
  // left behind in the host.
  EXPECT_EQ(host->streams.size(), 1u);
}

TEST(OutputDevice, AStreamErrorCountsOnceAndCountersSurviveAReopen) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  app_lib::support::CaptureSink logs;
  engine->seams().mixer->set_mon_enabled(true);
  host->running()->pump(480);
  host->running()->fail("device disconnected");
  EXPECT_EQ(engine->seams().mixer->performance_metrics().underrun_count, 1u);
  EXPECT_TRUE(logs.contains("[audio] Output stream error: device disconnected"));
  // A lost device stays lost until the operator selects one.
  EXPECT_EQ(host->running(), nullptr);
  ASSERT_TRUE(engine->seams().mixer->select_output_device("Out B"));
  host->running()->pump(480);
  auto m = engine->seams().mixer->performance_metrics();
  // The one underrun was counted on the stream that died; opening "Out B" neither clears it nor
  // adds another.
  EXPECT_EQ(m.underrun_count, 1u);
  // Real timings differ from run to run, so only their relation is checked.
  EXPECT_GE(m.max_callback_time_us, m.last_callback_time_us);
}

TEST(RenderCallback, PlaysADeckThroughCrossfaderAndMasterWithMonitorOn) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  engine->seams().mixer->set_mon_enabled(true);
  probe(engine).deck_a->load_buffer(tone(48000, 0.5f, 0.5f));
  probe(engine).deck_a->play();
  // Only deck A plays, so the level is 0.5 times its side of the crossfader. In the middle, curve
  // 1 keeps 0.7071 (equal power) and curve 0 keeps half, giving 0.25. Position 3.0 must act like
  // 1.0, which silences deck A. The five cases use 5 * 1536 = 7680 frames, well inside the
  // 48000-frame track.
  struct Case {
    float crossfader;
    std::uint8_t curve;
    double rms;
  } cases[] = {{0.0f, 1, 0.5}, {0.5f, 1, 0.5 * 0.70710677}, {0.5f, 0, 0.25}, {1.0f, 1, 0.0}, {3.0f, 0, 0.0}};
  for (auto c : cases) {
    probe(engine).graph->set_crossfader(c.crossfader, c.curve);  // unclamped, as a command could not store it
    host->running()->pump(1024);                                 // the ramps settle
    auto block = host->running()->pump(512);
    EXPECT_NEAR(rms_left(block), c.rms, 1e-4) << c.crossfader << "/" << int(c.curve);
  }
}

TEST(RenderCallback, GainsAboveTheLimitActAsOneAndAHalf) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  engine->seams().mixer->set_mon_enabled(true);
  probe(engine).deck_a->load_buffer(tone(48000, 0.4f, 0.4f));
  probe(engine).deck_a->play();
  // The gain of 9 is held to 1.5, so 0.4 comes out as 0.6. Crossfader 0 leaves deck A at full
  // level, and the 2048 frames pumped first let the gain ramp finish.
  probe(engine).graph->store(GraphControl{9.0f, 1.0f, 1.0f, 0.0f, 0});
  host->running()->pump(2048);
  auto block = host->running()->pump(256);
  EXPECT_NEAR(block[0], 0.6f, 1e-6);
}

TEST(RenderCallback, MonitorOffSilencesTheDeviceButMetersMove) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  probe(engine).deck_a->load_buffer(tone(48000, 0.5f, 0.5f));
  probe(engine).deck_a->play();
  auto block = host->running()->pump(480);
  for (float x : block) ASSERT_EQ(x, 0.0f);
  auto meters = engine->seams().mixer->meter_snapshot().to_json();
  // The crossfader still stands at its starting 0.5 on curve 1, hence the factor 0.7071. The deck
  // meter carries the same factor as the master meter.
  EXPECT_NEAR(meters["master_l"].get<double>(), 0.5 * 0.70710677, 1e-6);
  EXPECT_NEAR(meters["deck_a_r"].get<double>(), 0.5 * 0.70710677, 1e-6);
  EXPECT_EQ(meters["deck_b_l"].get<double>(), 0.0);
}

TEST(RenderCallback, ADeckEndingMidBlockStopsRewindsAndIsSilentAfter) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  engine->seams().mixer->set_mon_enabled(true);
  engine->seams().mixer->set_crossfader(0.0f, 0);
  probe(engine).deck_a->load_buffer(tone(300, 0.5f, 0.5f));
  probe(engine).deck_a->play();
  auto block = host->running()->pump(512);
  // Frames 0 to 299 hold the track, so index 2 * 299 is its last left sample and 2 * 300 the first
  // one after the end.
  EXPECT_NEAR(block[2 * 299], 0.5f, 1e-6);
  EXPECT_EQ(block[2 * 300], 0.0f);
  EXPECT_FALSE(probe(engine).deck_a->playing.load());
  // A freshly loaded deck is also stopped at position 0; the finished flag and the "ended" state
  // tell this case apart.
  EXPECT_TRUE(probe(engine).deck_a->finished.load());
  EXPECT_EQ(probe(engine).deck_a->position.load(), 0u);
  EXPECT_EQ(probe(engine).deck_a->state_event(app_lib::support::Deck::A).state, "ended");
}

TEST(RenderCallback, SerialisesBlocksOfEverySizeOnMonoAndWideDevices) {
  for (std::uint16_t channels : {1, 2, 6}) {
    auto host = FakeHost::studio();
    // The device has to be replaced before make_engine, because the engine opens the default
    // output while it is being created.
    host->list.devices[0] = FakeHost::output("Out A", 48000, channels);
    host->list.devices[0].output_ranges = std::vector<ConfigRange>{{channels, 8000, 96000, {}, SampleFormat::F32}};
    auto engine = make_engine(host);
    engine->seams().mixer->set_mon_enabled(true);
    engine->seams().mixer->set_crossfader(0.0f, 0);
    probe(engine).deck_a->load_buffer(tone(48000, 0.5f, 0.1f));
    probe(engine).deck_a->play();
    std::uint64_t played = 0;
    for (std::size_t frames : {64u, 1u, 256u, 1024u, 5000u}) {
      auto block = host->running()->pump(frames);
      ASSERT_EQ(block.size(), frames * channels);
      played += frames;
      // Position counts frames, not samples, so it must grow by the same amount on any channel
      // count. The sizes add up to 6345 frames, so the track never ends here.
      EXPECT_EQ(probe(engine).deck_a->position.load(), played) << channels << " ch, " << frames;
      if (channels == 1) {
        // Mono gets the average of both sides: (0.5 + 0.1) / 2 = 0.3.
        EXPECT_NEAR(block.back(), 0.3f, 1e-6);
      }
      if (channels == 6) {
        // Stereo fills the front of a wide frame; the last of six channels stays silent.
        EXPECT_EQ(block.back(), 0.0f);
      }
    }
  }
}

TEST(RenderCallback, TapAndRecorderGetTheMixWhileTheMonitorIsOff) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  engine->seams().mixer->set_crossfader(0.0f, 0);
  probe(engine).deck_a->load_buffer(tone(48000, 0.5f, -0.25f));
  probe(engine).deck_a->play();
  auto tap = std::make_shared<app_lib::support::FrameChannel>(16, 8192);
  auto rec = std::make_shared<app_lib::support::FrameChannel>(4, 8192);
  host->running()->pump(256);
  EXPECT_EQ(tap->size(), 0u);  // nothing is handed over while neither runs
  // The queue is put in place before the flag that makes the callback use it; the recorder below
  // follows the same order.
  probe(engine).broadcast_tap->value = tap;
  probe(engine).broadcast_running->store(true);
  probe(engine).recorder_input->frames = rec;
  probe(engine).recorder_input->active.store(true);

  auto device = host->running()->pump(256);
  for (float x : device) ASSERT_EQ(x, 0.0f);
  app_lib::support::Frame f, r;
  ASSERT_TRUE(tap->try_pop(f));
  ASSERT_TRUE(rec->try_pop(r));
  EXPECT_EQ(f.samples.size(), 512u);
  EXPECT_EQ(f.sample_rate, 48000u);
  EXPECT_EQ(f.channels, 2);
  EXPECT_FLOAT_EQ(f.samples[0], 0.5f);
  EXPECT_FLOAT_EQ(f.samples[1], -0.25f);
  EXPECT_EQ(r.samples, f.samples);
}

TEST(RenderCallback, AFullTapDropsCountsAndLeavesAWarningForTheFirstAndEvery500th) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  probe(engine).broadcast_tap->value = std::make_shared<app_lib::support::FrameChannel>(16, 8192);
  probe(engine).broadcast_running->store(true);
  app_lib::support::CaptureSink logs;
  // The tap holds 16 blocks and nobody empties it, so the 17th is the first one dropped. No deck
  // is playing: silent blocks are handed over too.
  for (int i = 0; i < 17; ++i) host->running()->pump(64);
  EXPECT_EQ(engine->seams().mixer->performance_metrics().dropped_broadcast_frames, 1u);
  engine->seams().mixer->log_tap_warning();
  EXPECT_TRUE(logs.contains("[broadcast] tap queue full; dropped 1 frame(s)"));
  // log_tap_warning has cleared the pending value. 1 + 498 = 499 drops leave it at 0, the next
  // drop sets it to 500, and with no logging in between, the 1000th overwrites that.
  for (int i = 0; i < 498; ++i) host->running()->pump(64);
  EXPECT_EQ(probe(engine).tap_warning->load(), 0u);
  host->running()->pump(64);
  EXPECT_EQ(probe(engine).tap_warning->load(), 500u);
  for (int i = 0; i < 500; ++i) host->running()->pump(64);
  EXPECT_EQ(engine->seams().mixer->performance_metrics().dropped_broadcast_frames, 1000u);
  EXPECT_EQ(probe(engine).tap_warning->load(), 1000u);
}

// Guards against a callback that began on the old track writing its advanced position, or its
// playing state, back over what the load has just reset.
TEST(RenderCallback, ALoadRacingTheCallbackAlwaysLandsAtFrameZero) {
  auto host = FakeHost::studio();
  auto engine = make_engine(host);
  auto* stream = host->running();
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop.load()) stream->pump(64);
  });
  for (int i = 0; i < 2000; ++i) {
    probe(engine).deck_a->play();  // the old track runs while the new one arrives
    probe(engine).deck_a->load_buffer(tone(4096, 0.1f, 0.1f));
    ASSERT_EQ(probe(engine).deck_a->position.load(), 0u) << i;
    ASSERT_FALSE(probe(engine).deck_a->playing.load()) << i;
  }
  // The device thread uses the stream, so it must end before the host and engine go out of scope.
  stop = true;
  device.join();
}
