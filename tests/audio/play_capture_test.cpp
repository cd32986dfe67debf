// The whole road through velko-cmd: a generated tone on deck A, captured from
// the monitor of a null sink of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/sanitizer.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;

namespace {

struct Capture {
  double rms_left = 0, rms_right = 0;
  std::size_t frames = 0;    // captured in all
  std::size_t measured = 0;  // frames the RMS is taken over
  std::string harness_output;
};

constexpr std::size_t kRamp = 2400;               // frames past the first sound (the 10 ms gain ramp and more)
constexpr std::size_t kMeasured = 2 * 48000;      // two seconds measured
constexpr std::size_t kSilentFrames = 2 * 48000;  // what a case that must stay silent records

// The first frame that carries sound; the frame count when none does.
std::size_t first_sound(const std::vector<float>& s) {
  std::size_t frames = s.size() / 2, first = 0;
  while (first < frames && std::abs(s[2 * first]) < 1e-3f && std::abs(s[2 * first + 1]) < 1e-3f) ++first;
  return first;
}

// An idle null sink may keep a new stream waiting for seconds, so the level is measured
// from the first sound on (past the gain ramp). It is the median of the levels of 100 ms
// blocks: a loaded machine may leave a gap in the stream (an underrun), which says
// nothing about the level the studio plays at.
void measure(Capture& c, const std::vector<float>& s) {
  constexpr std::size_t kBlock = 4800;
  c.frames = s.size() / 2;
  std::size_t first = first_sound(s);
  if (first == c.frames)
    first = 0;  // all silent: measure everything
  else
    first += kRamp;
  std::vector<double> left, right;
  for (std::size_t at = first; at + kBlock <= c.frames; at += kBlock, c.measured += kBlock) {
    double l = 0, r = 0;
    for (std::size_t i = at; i < at + kBlock; ++i)
      l += double(s[2 * i]) * s[2 * i], r += double(s[2 * i + 1]) * s[2 * i + 1];
    left.push_back(std::sqrt(l / kBlock));
    right.push_back(std::sqrt(r / kBlock));
  }
  if (left.empty()) return;
  std::nth_element(left.begin(), left.begin() + left.size() / 2, left.end());
  std::nth_element(right.begin(), right.begin() + right.size() / 2, right.end());
  c.rms_left = left[left.size() / 2];
  c.rms_right = right[right.size() / 2];
}

// A 1 kHz stereo sine at half scale, made by sox; long enough to outlast a slow start.
fs::path tone_file(const velko_test::TempHome& home) {
  fs::path f = home / "tone.wav";
  EXPECT_EQ(velko_test::run_tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", f.string(), "synth", "40", "sine",
                                  "1000", "vol", "0.5"},
                                 {.quiet = true})
                .status,
            0);
  return f;
}

// Plays the tone on deck A through the sink and records its monitor once the deck plays,
// until two seconds past the first sound have come (or, where the deck must not be heard,
// two seconds in all); how long that takes does not matter.
Capture play_and_capture(const std::string& tag, double crossfader, int curve, bool monitor, bool heard) {
  velko_test::OwnSink sink(tag);
  EXPECT_TRUE(sink.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-engine");
  fs::path tone = tone_file(home);
  Capture c;
  std::vector<float> s;
  {
    velko_test::VelkoCmd cmd(home);
    cmd.call("select_output_device", {{"deviceId", sink.description()}});
    cmd.call("set_mon_enabled", {{"enabled", monitor}});
    cmd.call("set_crossfader", {{"position", crossfader}, {"curve", curve}});
    cmd.call("load_track", {{"deck", "A"}, {"path", tone.string()}, {"autoPlay", true}}, std::chrono::seconds(120));
    cmd.wait_event(
        "deck-state-changed", [](const velko_test::Json& p) { return p["state"] == "playing"; },
        std::chrono::seconds(120));
    s = velko_test::record_source(sink.monitor(), [heard](const std::vector<float>& got) {
      std::size_t frames = got.size() / 2;
      if (!heard) return frames >= kSilentFrames;
      std::size_t first = first_sound(got);
      return first < frames && frames >= first + kRamp + kMeasured;
    });
    cmd.quit();
    for (const auto& text : cmd.texts()) c.harness_output += text + "\n";
  }
  measure(c, s);
  return c;
}

}  // namespace

TEST(PlayThroughHarness, ToneReachesTheSinkAtTheCrossfaderLevel) {
  VELKO_REQUIRE_PULSE();
  const double tone_rms = 0.5 / std::sqrt(2.0);
  struct Case {
    const char* tag;
    double crossfader;
    int curve;
    bool monitor;
    double rms;
  } cases[] = {
      {"Left", 0.0, 1, true, tone_rms},
      {"Equal", 0.5, 1, true, tone_rms * std::cos(M_PI / 4)},
      {"Linear", 0.5, 0, true, tone_rms * 0.5},
      {"Far", 1.0, 1, true, 0.0},
      {"Off", 0.0, 1, false, 0.0},
  };
  std::vector<std::future<Capture>> runs;
  for (const auto& c : cases)
    runs.push_back(
        std::async(std::launch::async, play_and_capture, c.tag, c.crossfader, c.curve, c.monitor, c.rms > 0));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Capture got = runs[i].get();
    const auto& c = cases[i];
    ASSERT_GE(got.frames, c.rms > 0 ? kRamp + kMeasured : kSilentFrames) << c.tag << got.harness_output;
    ASSERT_GE(got.measured, kMeasured) << c.tag;
    // The level the sink received holds only while the render keeps up with the device,
    // which the instrumented build of a sanitizer run does not promise.
    if (!velko_test::kUnderSanitizer) {
      EXPECT_NEAR(got.rms_left, c.rms, 0.01) << c.tag << got.harness_output;
      EXPECT_NEAR(got.rms_right, c.rms, 0.01) << c.tag;
    }
    auto loading = got.harness_output.find("\"state\":\"loading\"");
    auto playing = got.harness_output.find("\"state\":\"playing\"");
    EXPECT_NE(loading, std::string::npos) << c.tag << got.harness_output;
    EXPECT_NE(playing, std::string::npos) << c.tag << got.harness_output;
    EXPECT_LT(loading, playing) << c.tag;
  }
}
