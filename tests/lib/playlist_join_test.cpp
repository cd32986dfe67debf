// MP3 and AAC playlists hand over from one file to the next with no hole: two copies of
// one 4 s tone, attached to deck A as a playlist, play as one unbroken 8 s tone. What is
// checked is the program recorder's file, the studio's own mix, which a loaded sound
// server cannot punch holes into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/pulse_support.h"
#include "../common/sanitizer.h"
#include "../common/velko_cmd.h"

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace playlist_join_test {

namespace {

namespace fs = std::filesystem;
using velko_test::Json;

constexpr double kRate = 48000.0;
constexpr double kTone = 440.0;  // 1760 whole cycles in 4 s: the copies join in phase
constexpr double kTrackSecs = 4.0;
constexpr std::size_t kWindow = 2400;    // 22 whole cycles of the tone
constexpr float kQuiet = 1e-3f;          // -60 dBFS, far below the half-scale tone
constexpr std::size_t kHoleFrames = 48;  // 1 ms: a tone at half scale is never that quiet

struct Join {
  double span_secs = 0;           // first sound to last
  std::size_t longest_quiet = 0;  // frames, the longest run of near silence inside it
  double worst_phase = 0;         // radians, the tone's largest step from where it began
  double phase_after_join = 0;    // radians, just after the hand-over
  bool pre_decoded = false;       // the second file was ready before the first ended
};

// The tone's phase over kWindow frames from `from`, against a sine counted from frame 0
// of the recording: the same everywhere while the tone runs unbroken.
double phase_at(const std::vector<float>& s, std::size_t from) {
  std::complex<double> sum = 0;
  for (std::size_t i = from; i < from + kWindow; ++i)
    sum += double(s[2 * i]) * std::polar(1.0, -2 * M_PI * kTone * double(i) / kRate);
  return std::arg(sum);
}

double wrapped(double radians) {
  return std::remainder(radians, 2 * M_PI);
}

bool quiet(const std::vector<float>& s, std::size_t f) {
  return std::abs(s[2 * f]) < kQuiet && std::abs(s[2 * f + 1]) < kQuiet;
}

Join measure(const std::vector<float>& s) {
  Join j;
  const std::size_t frames = s.size() / 2;
  std::size_t first = 0, last = frames;
  while (first < frames && quiet(s, first)) ++first;
  while (last > first && quiet(s, last - 1)) --last;
  j.span_secs = double(last - first) / kRate;
  for (std::size_t f = first, run = 0; f < last; ++f) {
    run = quiet(s, f) ? run + 1 : 0;
    j.longest_quiet = std::max(j.longest_quiet, run);
  }
  // Where the first file began, against windows on both sides of the hand-over and
  // through the second file (past the start's gain ramp, short of the end).
  const auto at = [&](double secs) { return first + std::size_t(secs * kRate); };
  if (last - first < std::size_t(2 * kTrackSecs * kRate) - kWindow) return j;
  const double start = phase_at(s, at(0.5));
  for (double secs : {2.0, kTrackSecs - 0.06, kTrackSecs + 0.01, 5.0, 6.5, 2 * kTrackSecs - 0.1}) {
    const double step = wrapped(phase_at(s, at(secs)) - start);
    if (secs == kTrackSecs + 0.01) j.phase_after_join = step;
    if (std::abs(step) > std::abs(j.worst_phase)) j.worst_phase = step;
  }
  return j;
}

std::vector<float> read_f32(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> s(bytes.size() / sizeof(float));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
  return s;
}

// Plays the two copies of the tone, encoded with `codec`, as a playlist on deck A while the
// program recorder runs, and measures the recording.
Join play_join(const std::string& ext, const std::vector<std::string>& codec) {
  Join j;
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-join");
  const fs::path wav = home / "tone.wav", a = home / ("a." + ext), b = home / ("b." + ext);
  EXPECT_EQ(velko_test::run_tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "4", "sine",
                                  "440", "vol", "0.5"},
                                 {.quiet = true})
                .status,
            0);
  std::vector<std::string> encode = {"-i", wav.string()};
  encode.insert(encode.end(), codec.begin(), codec.end());
  encode.push_back(a.string());
  EXPECT_EQ(velko_test::run_ffmpeg(encode), 0);
  fs::copy_file(a, b);

  velko_test::OwnSink sink("Join" + ext);
  EXPECT_TRUE(sink.ok());
  velko_test::VelkoCmd cmd(home);
  cmd.call("select_output_device", {{"deviceId", sink.description()}});
  cmd.call("set_mon_enabled", {{"enabled", true}});
  cmd.call("set_crossfader", {{"position", 0.0}, {"curve", 1}});
  Json settings = cmd.call("get_settings")["ok"];
  settings["programRecordingDir"] = (home / "rec").string();
  settings["programRecordingFormat"] = "wav";
  settings["minDiskFreeMb"] = 0;
  EXPECT_TRUE(cmd.call("save_settings", {{"s", settings}}).contains("ok"));
  // The second file is decoded as soon as the first plays, well before the hand-over.
  EXPECT_TRUE(
      cmd.call("set_gapless_config", {{"config", {{"preDecodeAheadMs", 60000}, {"overlapMs", 0}, {"curve", 1}}}})
          .contains("ok"));
  const std::string id =
      cmd.call("create_playlist", {{"name", "Join"}, {"description", ""}, {"scope", "local"}})["ok"]["id"];
  Json entries = Json::array();
  for (const fs::path& f : {a, b})
    entries.push_back({{"path", f.string()}, {"title", f.stem().string()}, {"durationSecs", 4.0}, {"softScore", 0}});
  EXPECT_EQ(cmd.call("add_tracks_to_playlist", {{"id", id}, {"entries", entries}})["ok"], true);
  cmd.call("load_playlist_to_deck", {{"deck", "A"}, {"playlistId", id}, {"startIndex", 0}});
  EXPECT_TRUE(cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "paused"; }));

  EXPECT_EQ(cmd.call("start_program_recording", {{"programId", "join"}, {"title", "Join"}})["ok"], "started");
  const std::size_t loaded = cmd.events().size();
  cmd.call("play_deck", {{"deck", "A"}});
  const auto on = [&](const fs::path& f, bool playing) {
    return [&f, playing](const Json& p) {
      return p["track_path"] == f.string() && (p["state"] == "playing") == playing && p["state"] != "loading";
    };
  };
  EXPECT_TRUE(cmd.wait_event("deck-state-changed", on(b, true), std::chrono::seconds(60)));
  // A second file not decoded ahead in time is loaded once the first has ended ("loading").
  const std::vector<Json> events = cmd.events();
  j.pre_decoded = std::none_of(events.begin() + std::ptrdiff_t(loaded), events.end(), [](const Json& e) {
    return e["event"] == "deck-state-changed" && e["payload"]["state"] == "loading";
  });
  EXPECT_TRUE(cmd.wait_event("deck-state-changed", on(b, false), std::chrono::seconds(60)));
  const Json stopped = cmd.call("stop_program_recording", Json::object(), std::chrono::seconds(60));
  EXPECT_TRUE(stopped["ok"].is_string()) << stopped.dump();
  EXPECT_TRUE(cmd.quit());
  if (!stopped["ok"].is_string()) return j;

  const fs::path raw = home / "programme.f32";
  EXPECT_EQ(velko_test::run_ffmpeg(
                {"-i", stopped["ok"].get<std::string>(), "-f", "f32le", "-ac", "2", "-ar", "48000", raw.string()}),
            0);
  Join measured = measure(read_f32(raw));
  measured.pre_decoded = j.pre_decoded;
  return measured;
}

}  // namespace

TEST(PlaylistJoin, Mp3AndAacFilesFollowEachOtherWithNoHole) {
  VELKO_REQUIRE_PULSE();
  struct Case {
    const char* name;
    const char* ext;
    std::vector<std::string> codec;
  } cases[] = {
      {"MP3 at 192 kb/s", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
      {"AAC in M4A", "m4a", {"-c:a", "aac", "-b:a", "192k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Join j = play_join(c.ext, c.codec);
    std::cerr << c.name << ": " << j.span_secs << " s of tone, longest near silence "
              << double(j.longest_quiet) / kRate * 1000 << " ms, phase " << j.phase_after_join
              << " rad after the hand-over (" << j.worst_phase << " rad at most)\n";
    if (!j.pre_decoded && velko_test::kUnderSanitizer) {
      std::cerr << "under a sanitizer the second file was not decoded ahead in time: the join is not judged\n";
      continue;
    }
    ASSERT_TRUE(j.pre_decoded) << "the second file was not decoded ahead of the hand-over";
    // The encoders' delay and padding were ~45 ms of near silence at each hand-over.
    EXPECT_LT(j.longest_quiet, kHoleFrames);
    EXPECT_NEAR(j.span_secs, 2 * kTrackSecs, 0.002);
    // Not a sample lost or added: the second copy goes on in the first one's phase
    // (a frame is 0.058 rad of the tone).
    EXPECT_LT(std::abs(j.worst_phase), 0.15);
  }
}

}  // namespace playlist_join_test
