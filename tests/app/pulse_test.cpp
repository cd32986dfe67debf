/*
 * Lists devices, plays and captures against a real sound server, then starts the harness with no
 * server to reach. The two stream tests each make a sink of their own and point the engine's
 * output at it before they load and play deck A. They judge the outcome from the server's stream
 * list, the deck position, the metrics or the sink's monitor. Those values change while the test
 * runs, so the tests poll with a wait before they check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/deck_mixer.h"
#include "app/engine.h"
#include "../common/engine_probe.h"
#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"

using velko_test::probe;

using namespace app_lib::audio;
using namespace app_lib::app;
using namespace std::chrono_literals;

TEST(PulseDevices, SinksAreOutputsAndSourcesInputs) {
  VELKO_REQUIRE_PULSE();
  auto host = default_host();
  auto outputs = list_output_devices(*host);
  auto a = std::find_if(outputs.begin(), outputs.end(), [](auto& d) { return d.name == "VelkoSinkA"; });
  ASSERT_NE(a, outputs.end());
  EXPECT_TRUE(a->is_default);
  EXPECT_EQ(a->max_channels, 2);
  EXPECT_EQ(a->supported_sample_rates, (std::vector<std::uint32_t>{44100, 48000, 88200, 96000, 192000}));
  auto inputs = list_input_devices(*host);
  auto mon = std::find_if(inputs.begin(), inputs.end(), [](auto& d) { return d.name == "Monitor of VelkoSinkA"; });
  ASSERT_NE(mon, inputs.end());
  EXPECT_TRUE(mon->is_virtual);
  EXPECT_EQ(mon->kind, DeviceKind::Input);
  auto cfg = best_output_config(*find_output_device_by_name(*host, "VelkoSinkB"));
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->sample_rate, 48000u);
}

TEST(PulseStream, RunsAsStereoFloatAt48kAndCountsALostDeviceOnce) {
  VELKO_REQUIRE_PULSE();
  // The test removes this sink halfway, so it must be one that no other test plays into.
  velko_test::OwnSink sink("Lost");
  ASSERT_TRUE(sink.ok());
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine) << engine.error().text();
  ASSERT_TRUE((*engine)->seams().mixer->select_output_device(sink.description()));
  probe((*engine)).deck_a->load_buffer(DeckBuffer::from_samples("/m/t.wav", std::vector<float>(960000, 0.1f), 48000));
  probe((*engine)).deck_a->play();
  // An idle null sink may have rendered up to two seconds ahead before it asks the new stream for data.
  velko_test::wait_until([&] { return probe((*engine)).deck_a->position.load() > 4800; });
  // The server's own list shows the format the stream really runs with, not the one the engine
  // asked for.
  std::string inputs = velko_test::run_tool({"pactl", "list", "sink-inputs"}).out;
  EXPECT_NE(inputs.find("float32le 2ch 48000Hz"), std::string::npos) << inputs;
  // The wait above drops its result, so a timeout shows up here.
  EXPECT_GT(probe((*engine)).deck_a->position.load(), 4800u);  // the render callback runs

  velko_test::OwnSink next("Next");
  ASSERT_TRUE(next.ok());
  sink.remove();
  // Any count ends this wait, so a loss reported twice passes here and fails the exact check for 1
  // after the move.
  ASSERT_TRUE(
      velko_test::wait_until([&] { return (*engine)->seams().mixer->performance_metrics().underrun_count != 0; }));
  // Moving to another device closes the lost stream and joins its relay: whatever that
  // stream was going to report has been counted once the move returns.
  ASSERT_TRUE((*engine)->seams().mixer->select_output_device(next.description()));
  EXPECT_EQ((*engine)->seams().mixer->performance_metrics().underrun_count, 1u);
}

TEST(PulseStream, CapturesWhatTheProgramPlaysFromTheSinkMonitor) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink sink("Loop");
  ASSERT_TRUE(sink.ok());
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine);
  ASSERT_TRUE((*engine)->seams().mixer->select_output_device(sink.description()));
  (*engine)->seams().mixer->set_mon_enabled(true);
  (*engine)->seams().mixer->set_crossfader(0.0f, 0);
  // A constant 0.25 can be recognised sample by sample, whatever moment the capture starts at.
  probe((*engine)).deck_a->load_buffer(
      DeckBuffer::from_samples("/m/dc.wav", std::vector<float>(2 * 48000 * 20, 0.25f), 48000));
  probe((*engine)).deck_a->play();

  auto host = default_host();
  auto monitor = find_input_device_by_name(*host, "Monitor of " + sink.description());
  ASSERT_TRUE(monitor);
  // Declared before the stream and so destroyed after it, because the capture callback holds a
  // reference to it.
  std::atomic<std::size_t> loud{0};
  auto stream = host->build_input_stream(
      *monitor, StreamConfig{2, 48000, {}, SampleFormat::F32, {}},
      [&loud](const float* data, std::size_t samples) {
        // Values between 0.24 and 0.26 count, so silence before the tone adds nothing. With two
        // channels at 48000 Hz, the 48000 hits waited for are at least half a second of sound.
        for (std::size_t i = 0; i < samples; ++i) loud += std::abs(data[i] - 0.25f) < 0.01f;
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  velko_test::wait_until([&] { return loud.load() >= 48000; });
  EXPECT_GE(loud.load(), 48000u);
  // An output device is no input, and the reverse.
  EXPECT_FALSE(host->build_input_stream(*find_output_device_by_name(*host, sink.description()),
                                        StreamConfig{2, 48000, {}, SampleFormat::F32, {}}, {}, {}));
}

// Needs no sound server and does not ask for one: PULSE_SERVER names a socket path that does not
// exist.
TEST(HarnessStart, WithoutASoundServerTheHarnessStopsWithTheEngineError) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep);
  const auto log = home / "stderr.txt";
  int status = -1;
  {
    // The inner block ends the command object before its log is read.
    velko_test::VelkoCmd cmd(home, {.stderr_log = log, .env = {{"PULSE_SERVER", "unix:/nonexistent/velko"}}});
    status = cmd.quit_status(std::chrono::seconds(20));
  }
  std::ifstream in(log);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(err.find("Failed to initialize audio engine: NoOutputDevice"), std::string::npos) << err;
  EXPECT_EQ(status, 101) << err;
}
