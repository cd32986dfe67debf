// The segue preview on pre-fade listen through velko-cmd on the test sound server: with
// deck A on air on the programme's sink, a preview of two tones sounds on the PFL sink
// only (the outgoing tone from its start position, the incoming one after the delay),
// the programme carries the on-air tone alone, and a stop silences the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"

namespace fs = std::filesystem;
using velko_test::Json;

namespace {

constexpr double kRate = 48000;
// 100 ms: every tone below fills a whole number of periods.
constexpr std::size_t kWindow = 4800;

struct Tones {
  double on_air, outgoing, incoming;
};
constexpr Tones kHz{1000, 440, 2500};

// Amplitude of `hz` in the left channel of window `w` (Goertzel).
double amplitude(const std::vector<float>& s, std::size_t w, double hz) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
  double a = 0, b = 0;
  for (std::size_t i = w * kWindow; i < (w + 1) * kWindow; ++i) {
    const double next = s[2 * i] + k * a - b;
    b = a;
    a = next;
  }
  return 2 * std::sqrt(a * a + b * b - k * a * b) / double(kWindow);
}

std::size_t windows(const std::vector<float>& s) {
  return s.size() / 2 / kWindow;
}

// The first window from `from` on in which `hz` sounds above `level`.
std::optional<std::size_t> onset(const std::vector<float>& s, double hz, double level = 0.1, std::size_t from = 0) {
  for (std::size_t w = from; w < windows(s); ++w)
    if (amplitude(s, w, hz) > level) return w;
  return std::nullopt;
}

// The median over windows [from, to): a window with a dropped block in it counts for little.
double median_amplitude(const std::vector<float>& s, std::size_t from, std::size_t to, double hz) {
  std::vector<double> a;
  for (std::size_t w = from; w < std::min(to, windows(s)); ++w) a.push_back(amplitude(s, w, hz));
  if (a.empty()) return 0;
  std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
  return a[a.size() / 2];
}

double loudest(const std::vector<float>& s, double hz) {
  double top = 0;
  for (std::size_t w = 0; w < windows(s); ++w) top = std::max(top, amplitude(s, w, hz));
  return top;
}

double tail_rms(const std::vector<float>& s, std::size_t frames) {
  const std::size_t total = s.size() / 2;
  if (total < frames) return 1;
  double sum = 0;
  for (std::size_t i = 2 * (total - frames); i < s.size(); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(2 * frames));
}

bool make_tone(const fs::path& file, double hz, int seconds) {
  return velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.string(), "synth",
                               std::to_string(seconds), "sine", std::to_string(int(hz)), "vol", "0.5"},
                              {.quiet = true})
             .status == 0;
}

std::string output_of(const velko_test::VelkoCmd& cmd) {
  std::string all;
  for (const auto& t : cmd.texts()) all += t + "\n";
  return all;
}

}  // namespace

TEST(CuePreviewThroughHarness, TheSegueSoundsOnThePflSinkOnlyAndStops) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink programme("CueProg"), cue("CueOut");
  ASSERT_TRUE(programme.ok() && cue.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-cue");
  const fs::path on_air = home / "on-air.wav", outgoing = home / "outgoing.wav", incoming = home / "incoming.wav",
                 broken = home / "broken.wav";
  ASSERT_TRUE(make_tone(on_air, kHz.on_air, 120));
  ASSERT_TRUE(make_tone(outgoing, kHz.outgoing, 10));
  ASSERT_TRUE(make_tone(incoming, kHz.incoming, 30));
  velko_test::write_file(broken, "not audio at all");
  const auto preview = [&](const fs::path& out, double start, const fs::path& in, double delay) {
    return Json{{"outgoingPath", out.string()},
                {"outgoingStartSecs", start},
                {"incomingPath", in.string()},
                {"incomingDelaySecs", delay}};
  };

  velko_test::VelkoCmd cmd(home);
  // Before a PFL device is chosen the preview is refused, never played on the decks.
  EXPECT_EQ(cmd.call("preview_segue_on_pfl", preview(outgoing, 0, incoming, 2))["err"], "No PFL device selected");
  ASSERT_EQ(cmd.call("select_output_device", {{"deviceId", programme.description()}})["ok"], nullptr);
  cmd.call("set_mon_enabled", {{"enabled", true}});
  ASSERT_EQ(cmd.call("select_pfl_device", {{"deviceId", cue.description()}})["ok"], nullptr);
  cmd.call("set_crossfader", {{"position", 0.0}, {"curve", 1}});
  cmd.call("load_track", {{"deck", "A"}, {"path", on_air.string()}, {"autoPlay", true}});
  ASSERT_TRUE(cmd.wait_event(
      "deck-state-changed", [](const Json& p) { return p["state"] == "playing"; }, std::chrono::seconds(120)));

  // Bad paths and files answer their errors and start nothing.
  EXPECT_EQ(cmd.call("preview_segue_on_pfl", preview("music/out.wav", 0, incoming, 2))["err"],
            "File path must be absolute");
  EXPECT_EQ(cmd.call("preview_segue_on_pfl", preview(outgoing, 0, home / ".." / "in.wav", 2))["err"],
            "Path traversal not allowed");
  Json refused = cmd.call("preview_segue_on_pfl", preview(outgoing, 0, broken, 2), std::chrono::seconds(120));
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_NE(refused["err"].get<std::string>().find(broken.string()), std::string::npos) << refused.dump();
  EXPECT_EQ(cmd.call("preview_segue_on_pfl", {{"outgoingPath", outgoing.string()}})["err"],
            "invalid args `outgoingStartSecs` for command `preview_segue_on_pfl`: command preview_segue_on_pfl "
            "missing required key outgoingStartSecs");

  // Both sinks are recorded from before the preview starts. The cue ends once the incoming
  // tone has sounded for four seconds, the programme with it.
  std::atomic<bool> cue_listening{false}, programme_listening{false}, cue_done{false};
  std::vector<float> heard_cue, heard_programme;
  std::thread cue_recorder([&] {
    heard_cue = velko_test::record_source(cue.monitor(), [&](const std::vector<float>& s) {
      if (s.size() / 2 >= kWindow) cue_listening = true;
      auto in = onset(s, kHz.incoming);
      return in && windows(s) > *in + 40;
    });
    cue_done = true;
  });
  std::thread programme_recorder([&] {
    heard_programme = velko_test::record_source(programme.monitor(), [&](const std::vector<float>& s) {
      if (s.size() / 2 >= kWindow) programme_listening = true;
      return cue_done.load();
    });
  });
  ASSERT_TRUE(velko_test::wait_until([&] { return (cue_listening && programme_listening) || cue_done; },
                                     std::chrono::seconds(60)));
  // The outgoing tone from 4 s on (6 s of it), the incoming one 3 s after the start.
  Json started = cmd.call("preview_segue_on_pfl", preview(outgoing, 4.0, incoming, 3.0), std::chrono::seconds(120));
  cue_recorder.join();
  programme_recorder.join();
  EXPECT_EQ(started["ok"], nullptr) << started.dump();

  const auto out_at = onset(heard_cue, kHz.outgoing);
  const auto in_at = onset(heard_cue, kHz.incoming);
  ASSERT_TRUE(out_at && in_at) << "cue windows: " << windows(heard_cue);
  // Window counts, 100 ms each; a block the sound server drops moves a boundary a little.
  EXPECT_NEAR(double(*in_at - *out_at), 30.0, 3.0) << "the incoming tone starts 3 s after the outgoing one";
  std::size_t last_out = *out_at;
  for (std::size_t w = *out_at; w < windows(heard_cue); ++w)
    if (amplitude(heard_cue, w, kHz.outgoing) > 0.1) last_out = w;
  EXPECT_NEAR(double(last_out + 1 - *out_at), 60.0, 4.0) << "six seconds of the outgoing tone: it started at 4 s";
  EXPECT_NEAR(median_amplitude(heard_cue, *in_at + 5, *in_at + 35, kHz.incoming), 0.5 * 0.8, 0.05)
      << "at the PFL volume";
  EXPECT_LT(loudest(heard_cue, kHz.on_air), 0.02) << "deck A is not cued";

  ASSERT_GT(windows(heard_programme), 40u);
  EXPECT_GT(median_amplitude(heard_programme, 0, windows(heard_programme), kHz.on_air), 0.2) << "deck A stays on air";
  EXPECT_LT(loudest(heard_programme, kHz.outgoing), 0.01) << "the preview never reaches the programme";
  EXPECT_LT(loudest(heard_programme, kHz.incoming), 0.01) << "the preview never reaches the programme";

  // A stop silences the preview while it plays; the programme goes on.
  ASSERT_EQ(cmd.call("preview_segue_on_pfl", preview(incoming, 0, outgoing, 0), std::chrono::seconds(120))["ok"],
            nullptr);
  auto playing = velko_test::record_source(cue.monitor(), [](const std::vector<float>& s) {
    return windows(s) > 0 && amplitude(s, windows(s) - 1, kHz.incoming) > 0.1;
  });
  ASSERT_GT(amplitude(playing, windows(playing) - 1, kHz.incoming), 0.1);
  EXPECT_EQ(cmd.call("stop_pfl_preview")["ok"], nullptr);
  auto stopped = velko_test::record_source(
      cue.monitor(), [](const std::vector<float>& s) { return s.size() / 2 > 24000 && tail_rms(s, 24000) < 1e-4; });
  EXPECT_LT(tail_rms(stopped, 24000), 1e-4);

  // Nothing of the preview went to air: no deck took its tracks, no title was announced
  // (the outputs and the webhook take theirs from that announcement), no row was logged.
  cmd.drain_for(std::chrono::milliseconds(200));
  for (const auto& line : cmd.lines()) {
    const std::string event = line.value("event", "");
    if (event != "deck-state-changed" && event != "broadcast-now-playing") continue;
    std::string path;
    for (const char* key : {"track_path", "trackPath"})
      if (line["payload"].contains(key) && line["payload"][key].is_string()) path = line["payload"][key];
    EXPECT_TRUE(path != outgoing.string() && path != incoming.string()) << line.dump();
  }
  EXPECT_EQ(cmd.call("get_playout_log", {{"limit", 50}})["ok"], Json::array());
  EXPECT_TRUE(cmd.quit()) << output_of(cmd);
}
