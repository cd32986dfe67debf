// Live inputs through velko-cmd on the test sound server: a sine played into a null sink
// of the test's own, opened through that sink's monitor as an input slot, reaches the
// slot's meters and the programme at the slot gain; a failed re-open keeps it sounding;
// pre-fade listen plays the cued deck and the programme on a sink of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace harness_live_inputs_test {

namespace {

using velko_test::tail_rms;

// A 1 kHz sine of PulseAudio's own (module-sine) playing into a sink.
class SinePlayer {
 public:
  explicit SinePlayer(const std::string& sink) {
    auto out = velko_test::run_tool({"pactl", "load-module", "module-sine", "sink=" + sink, "frequency=1000"}).out;
    module_ = std::atoi(out.c_str());
  }
  ~SinePlayer() {
    if (module_ > 0) velko_test::run_tool({"pactl", "unload-module", std::to_string(module_)});
  }
  bool ok() const { return module_ > 0; }

 private:
  int module_ = 0;
};

// Whether the last `frames` frames of both channels carry sound.
bool tail_sounds(const std::vector<float>& s, std::size_t frames, double level = 0.05) {
  return tail_rms(s, 0, frames) > level && tail_rms(s, 1, frames) > level;
}

// Polls get_meter until `key` exceeds `level`; the last value seen.
double wait_meter(velko_test::VelkoCmd& cmd, const std::string& key, double level) {
  double v = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    Json a = cmd.call("get_meter");
    if (a.contains("ok") && a["ok"].contains(key)) v = a["ok"][key].get<double>();
    if (v > level) break;
  }
  return v;
}

std::string output_of(const velko_test::VelkoCmd& cmd) {
  std::string all;
  for (const auto& t : cmd.texts()) all += t + "\n";
  return all;
}

}  // namespace

TEST(LiveInputsThroughHarness, MonitorSourceReachesMetersAndProgrammeAndSurvivesAFailedReopen) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink source("MicIn"), programme("MicProg");
  ASSERT_TRUE(source.ok() && programme.ok());
  SinePlayer sine(source.name());
  ASSERT_TRUE(sine.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-mic");
  velko_test::VelkoCmd cmd(home);
  ASSERT_EQ(cmd.call("select_output_device", {{"deviceId", programme.description()}})["ok"], nullptr);
  cmd.call("set_mon_enabled", {{"enabled", true}});

  Json devices = cmd.call("list_input_devices")["ok"];
  const std::string monitor = "Monitor of " + source.description();
  bool listed = false;
  for (const auto& d : devices) listed = listed || d["name"] == monitor;
  EXPECT_TRUE(listed) << devices.dump();

  Json opened = cmd.call("open_mic", {{"slotId", "mic2"}, {"deviceName", monitor}});
  ASSERT_EQ(opened["ok"], nullptr) << opened.dump();
  auto event = cmd.wait_event("mic-state-changed");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["slot"], "mic2");
  EXPECT_EQ((*event)["state"], "open");
  EXPECT_EQ((*event)["device_name"], monitor);
  EXPECT_GT(wait_meter(cmd, "mic2_l", 0.3), 0.3);
  EXPECT_NE(velko_test::run_tool({"pactl", "list", "source-outputs"}).out.find("velko input"), std::string::npos);

  // The programme carries the sine at the slot gain (0.8) and at its own level.
  auto direct = velko_test::record_source(
      source.monitor(), [](const std::vector<float>& s) { return s.size() / 2 > 48000 && tail_sounds(s, 24000); });
  const double sine_rms = tail_rms(direct, 0, 24000);
  ASSERT_GT(sine_rms, 0.1);
  const double expected = 0.8 * sine_rms;
  auto heard = velko_test::record_source(
      programme.monitor(), [](const std::vector<float>& s) { return s.size() / 2 > 96000 && tail_sounds(s, 48000); });
  EXPECT_NEAR(tail_rms(heard, 0, 48000), expected, 0.02);
  EXPECT_NEAR(tail_rms(heard, 1, 48000), expected, 0.02);

  // A re-open on a missing device answers its error and the input keeps sounding.
  Json failed = cmd.call("open_mic", {{"slotId", "mic2"}, {"deviceName", "No Such Device"}});
  EXPECT_EQ(failed["err"], "Device not found: No Such Device");
  auto still = velko_test::record_source(
      programme.monitor(), [](const std::vector<float>& s) { return s.size() / 2 > 48000 && tail_sounds(s, 24000); });
  EXPECT_NEAR(tail_rms(still, 0, 24000), expected, 0.02);

  Json gained = cmd.call("set_mic_gain", {{"slotId", "mic2"}, {"value", 0.4}});
  EXPECT_EQ(gained["ok"], nullptr);
  EXPECT_EQ(cmd.call("set_mic_gain", {{"slotId", "mic9"}, {"value", 1}})["err"],
            "Unknown input slot: mic9 (expected mic1 to mic8)");
  EXPECT_EQ(cmd.call("close_mic", {{"slotId", "mic2"}})["ok"], nullptr);
  auto closed = cmd.wait_event("mic-state-changed", [](const Json& p) { return p["state"] == "closed"; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->dump(), R"({"slot":"mic2","state":"closed","device_name":"","sample_rate":0,"channels":0})");
  EXPECT_TRUE(cmd.quit()) << output_of(cmd);
}

TEST(LiveInputsThroughHarness, PflPlaysTheCuedDeckLeftAndTheProgrammeRight) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink programme("PflProg"), cue("PflCue");
  ASSERT_TRUE(programme.ok() && cue.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-pfl");
  fs::path tone = home / "tone.wav";
  ASSERT_EQ(velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth", "60",
                                  "sine", "1000", "vol", "0.5"},
                                 {.quiet = true})
                .status,
            0);
  velko_test::VelkoCmd cmd(home);
  ASSERT_EQ(cmd.call("select_output_device", {{"deviceId", programme.description()}})["ok"], nullptr);
  cmd.call("set_mon_enabled", {{"enabled", true}});
  EXPECT_EQ(cmd.call("select_pfl_device", {{"deviceId", "Nowhere"}})["err"], "PFL device not found: Nowhere");
  ASSERT_EQ(cmd.call("select_pfl_device", {{"deviceId", cue.description()}})["ok"], nullptr);
  // Deck A in the programme at half its level (crossfader fully A).
  cmd.call("set_crossfader", {{"position", 0.0}, {"curve", 1}});
  cmd.call("set_deck_volume", {{"deck", "A"}, {"value", 0.5}});
  cmd.call("load_track", {{"deck", "A"}, {"path", tone.string()}, {"autoPlay", true}}, std::chrono::seconds(120));
  ASSERT_TRUE(cmd.wait_event(
      "deck-state-changed", [](const Json& p) { return p["state"] == "playing"; }, std::chrono::seconds(120)));
  cmd.call("set_pfl_volume", {{"value", 1.0}});
  cmd.call("set_pfl_split_cue", {{"enabled", true}});
  ASSERT_EQ(cmd.call("set_pfl", {{"deck", "A"}, {"enabled", true}})["ok"], nullptr);

  const double tone_rms = 0.5 / std::sqrt(2.0);
  auto heard = velko_test::record_source(
      cue.monitor(), [](const std::vector<float>& s) { return s.size() / 2 > 96000 && tail_sounds(s, 48000); });
  EXPECT_NEAR(tail_rms(heard, 0, 48000), tone_rms, 0.03);        // deck A before its fader
  EXPECT_NEAR(tail_rms(heard, 1, 48000), tone_rms * 0.5, 0.03);  // the programme's left

  cmd.call("set_pfl", {{"deck", "A"}, {"enabled", false}});
  auto quiet = velko_test::record_source(cue.monitor(), [](const std::vector<float>& s) {
    return s.size() / 2 > 48000 && tail_rms(s, 0, 24000) < 1e-4 && tail_rms(s, 1, 24000) < 1e-4;
  });
  EXPECT_LT(tail_rms(quiet, 0, 24000), 1e-4);
  EXPECT_LT(tail_rms(quiet, 1, 24000), 1e-4);
  EXPECT_TRUE(cmd.quit()) << output_of(cmd);
}

}  // namespace harness_live_inputs_test
