// A playlist on air through velko-cmd and the real sound server: three tones attached
// to deck A play back to back without a gap, each change of pitch where one file ends,
// and each track is announced once to the now-playing webhook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <atomic>
#include <thread>

#include "../common/http_receiver.h"
#include "../common/pulse_support.h"
#include "../common/sanitizer.h"
#include "../common/velko_cmd.h"

namespace {

namespace fs = std::filesystem;
using velko_test::Json;

constexpr double kRate = 48000.0;

fs::path tone(const fs::path& f, const char* freq) {
  EXPECT_EQ(velko_test::run_tool(
                {"sox", "-n", "-r", "44100", "-c", "2", f.string(), "synth", "4", "sine", freq, "vol", "0.5"},
                {.quiet = true})
                .status,
            0);
  return f;
}

Json entry(const fs::path& f) {
  return {{"path", f.string()}, {"title", f.stem().string()}, {"durationSecs", 4.0}, {"softScore", 0}};
}

// The amplitude of a sine at `freq` in the left channel over frames [from, from + n).
double amplitude(const std::vector<float>& s, std::size_t from, std::size_t n, double freq) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double phase = 2 * M_PI * freq * double(i) / kRate;
    re += s[2 * (from + i)] * std::cos(phase);
    im += s[2 * (from + i)] * std::sin(phase);
  }
  return 2 * std::sqrt(re * re + im * im) / double(n);
}

std::size_t first_sound(const std::vector<float>& s) {
  std::size_t f = 0;
  while (2 * f + 1 < s.size() && std::abs(s[2 * f]) < 1e-3f) ++f;
  return f;
}

// The frame after the last one that sounds, in seconds.
double last_sound(const std::vector<float>& s) {
  std::size_t f = s.size() / 2;
  while (f > 0 && std::abs(s[2 * (f - 1)]) < 1e-3f) --f;
  return double(f) / kRate;
}

// The first frame after `from` at which `to_freq` sounds, louder than `from_freq` (5 ms
// steps). The tones are at half scale; a window that a dropped block of the sound server
// cuts short smears what is left of the old tone over every frequency, so the new one
// must also be there at well over a third of its level.
double change_at(const std::vector<float>& s, std::size_t from, double from_freq, double to_freq) {
  for (std::size_t f = from; 2 * (f + 480) <= s.size(); f += 240) {
    const double to = amplitude(s, f, 480, to_freq);
    if (to > 0.2 && to > amplitude(s, f, 480, from_freq)) return double(f + 240) / kRate;
  }
  return -1;
}

// The silences ffmpeg finds (-50 dB for 20 ms) in the capture: start and end in seconds
// (the end is the capture's end when the silence lasts to it).
std::vector<std::pair<double, double>> silences(const fs::path& raw, const fs::path& report, double length) {
  velko_test::run_tool(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", raw.string(),
       "-af", "silencedetect=n=-50dB:d=0.02,ametadata=mode=print:file=" + report.string(), "-f", "null", "-"},
      {.quiet = true});
  std::vector<std::pair<double, double>> out;
  std::ifstream in(report);
  std::string line;
  auto value = [&](const char* key) -> std::optional<double> {
    auto at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    return std::stod(line.substr(at + std::strlen(key)));
  };
  while (std::getline(in, line)) {
    if (auto start = value("lavfi.silence_start=")) out.push_back({*start, length});
    if (auto end = value("lavfi.silence_end="); end && !out.empty()) out.back().second = *end;
  }
  return out;
}

// Which of the three tones sounds loudest over 20 ms from `at` seconds (0 past the end).
double pitch_at(const std::vector<float>& s, double at) {
  const auto from = std::size_t(std::max(0.0, at) * kRate);
  if (2 * (from + 960) > s.size()) return 0;
  double best = 0, level = 0;
  for (double f : {440.0, 660.0, 880.0})
    if (double a = amplitude(s, from, 960, f); a > level) best = f, level = a;
  return level > 0.01 ? best : 0;
}

TEST(PlaylistOnAir, ThreeTonesPlayGaplesslyAndEachIsAnnouncedOnce) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink sink("Playlist");
  ASSERT_TRUE(sink.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-playlist-air");
  const fs::path a = tone(home / "a440.flac", "440"), b = tone(home / "b660.flac", "660"),
                 c = tone(home / "c880.flac", "880");

  velko_test::HttpReceiver hook(home / "hook");
  ASSERT_TRUE(hook.ok());

  velko_test::VelkoCmd cmd(home);
  cmd.call("select_output_device", {{"deviceId", sink.description()}});
  cmd.call("set_mon_enabled", {{"enabled", true}});
  cmd.call("set_crossfader", {{"position", 0.0}, {"curve", 1}});
  Json settings = cmd.call("get_settings")["ok"];
  settings["nowPlayingWebhookUrl"] = hook.url("/np?token=secret");
  ASSERT_TRUE(cmd.call("save_settings", {{"s", settings}}).contains("ok"));
  Json created = cmd.call("create_playlist", {{"name", "Tones"}, {"description", ""}, {"scope", "local"}});
  const std::string id = created["ok"]["id"];
  ASSERT_EQ(cmd.call("add_tracks_to_playlist", {{"id", id}, {"entries", {entry(a), entry(b), entry(c)}}})["ok"], true);
  cmd.call("load_playlist_to_deck", {{"deck", "A"}, {"playlistId", id}, {"startIndex", 0}});
  ASSERT_TRUE(cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "paused"; }));

  // velko-cmd's output is read all along: a full pipe would hold up its event writers.
  std::vector<float> heard;
  std::atomic<bool> flowing{false}, recorded{false};
  std::thread recorder([&] {
    // 14 s of programme from the first sound on (the idle sink may hold the stream back).
    heard = velko_test::record_source(sink.monitor(), [&](const std::vector<float>& s) {
      if (!s.empty()) flowing = true;
      std::size_t start = first_sound(s);
      return 2 * start < s.size() && s.size() / 2 >= start + std::size_t(14 * kRate);
    });
    recorded = true;
  });
  // A sound before parec's stream delivers would be missed: the deck starts once it does.
  while (!flowing && !recorded) cmd.drain_for(std::chrono::milliseconds(20));
  cmd.call("play_deck", {{"deck", "A"}});
  while (!recorded) cmd.drain_for(std::chrono::milliseconds(100));
  recorder.join();

  const std::size_t start = first_sound(heard);
  ASSERT_GE(heard.size() / 2, start + std::size_t(14 * kRate)) << "captured " << heard.size() / 2 << " frames";
  std::vector<float> programme(heard.begin() + std::ptrdiff_t(2 * start),
                               heard.begin() + std::ptrdiff_t(2 * (start + std::size_t(14 * kRate))));
  {
    std::ofstream raw(home / "programme.f32", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(programme.data()), std::streamsize(programme.size() * sizeof(float)));
  }
  // No gap where one file hands over to the next. The sound server keeps time when the
  // studio is late: it plays silence and drops what comes too late, so a loaded machine's
  // dropped block leaves a hole but moves nothing after it. A gap in the studio's own
  // programme pushes everything after it later instead: the three 4 s tones then end
  // after 12 s. Holes are only reported (a hole at a hand-over looks like a gap, but
  // leaves the end where it was).
  for (auto [from, to] : silences(home / "programme.f32", home / "silence.txt", 14.0)) {
    if (from < 0.5 || from > 11.95) continue;  // the last tone ends at 12 s
    const double before = pitch_at(programme, from - 0.03), after = pitch_at(programme, to + 0.005);
    std::cerr << "silence at " << from << " s to " << to << " s, from " << before << " Hz to " << after << " Hz\n";
  }
  const double end = last_sound(programme);
  const double first_change = change_at(programme, 0, 440, 660),
               second_change = change_at(programme, std::size_t(4.5 * kRate), 660, 880);
  // Under a sanitizer the instrumented studio renders and pre-decodes several times
  // slower, so a hand-over may come late for want of time, not for a fault: the timing is
  // only reported there, and the announcements below are still checked.
  if (!velko_test::kUnderSanitizer) {
    EXPECT_LE(end, 12.01) << "the programme ran " << (end - 12.0) << " s long: a gap between tracks";
    EXPECT_NEAR(first_change, 4.0, 0.05);
    EXPECT_NEAR(second_change, 8.0, 0.05);
  } else {
    std::cerr << "under a sanitizer the tones changed at " << first_change << " s and " << second_change
              << " s and ended at " << end << " s\n";
  }

  // One announcement per track, as JSON, keys in their order, deck A.
  std::vector<std::string> lines = hook.await_posts(3);
  ASSERT_TRUE(cmd.quit());
  ASSERT_EQ(lines.size(), 3u);
  const char* titles[] = {"a440", "b660", "c880"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto tab = lines[i].find('\t');
    EXPECT_EQ(lines[i].substr(0, tab), "application/json");
    Json body = Json::parse(lines[i].substr(tab + 1));
    std::vector<std::string> keys;
    for (auto& [k, v] : body.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "artist", "album", "durationSecs", "trackPath", "coverArt",
                                              "deck", "timestampMs"}));
    EXPECT_EQ(body["title"], titles[i]);
    EXPECT_EQ(body["deck"], "A");
  }
}

}  // namespace
