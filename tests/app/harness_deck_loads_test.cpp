// Deck loads through velko-cmd as the page sends them: a burst of loads on one deck,
// and an end of input while loads and a scan are still at work. Needs the test sound
// server (the harness builds the real engine).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;
using velko_test::TempHome;
using velko_test::VelkoCmd;

namespace {

class HarnessDeckLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKO_REQUIRE_PULSE();
    music_ = files_ / "music";
    fs::create_directories(music_);
  }

  // A stereo FLAC of `seconds`: a tone on each channel.
  fs::path track(const std::string& name, int seconds) {
    fs::path p = music_ / name;
    EXPECT_EQ(velko_test::run_tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth",
                                    std::to_string(seconds), "sine", "440", "sine", "660"},
                                   {.quiet = true})
                  .status,
              0);
    return p;
  }

  TempHome files_{TempHome::Env::Keep, "velko-deck-loads"};
  fs::path music_;
};

}  // namespace

TEST_F(HarnessDeckLoads, TenRapidLoadsOfOneDeckEndWithOnlyTheLastOnePaused) {
  const fs::path three_minutes = track("three-minutes.flac", 180);
  // Ten names for the one file, so each event tells which request it belongs to.
  std::vector<std::string> paths;
  for (int i = 1; i <= 10; ++i) {
    fs::path link = music_ / ("request-" + std::to_string(i) + ".flac");
    fs::create_hard_link(three_minutes, link);
    paths.push_back(link.string());
  }

  VelkoCmd cmd(files_);
  for (const auto& path : paths) cmd.send("load_track", {{"deck", "A"}, {"path", path}});
  auto paused = cmd.wait_event(
      "deck-state-changed", [](const Json& p) { return p["deck"] == "A" && p["state"] == "paused"; },
      std::chrono::seconds(120));
  ASSERT_TRUE(paused);
  EXPECT_EQ((*paused)["track_path"], paths.back());
  EXPECT_GT((*paused)["duration"].get<double>(), 179.9);
  ASSERT_TRUE(cmd.quit());

  // Every request answered and said "loading"; none but the last ever ended, not even in error.
  int answers = 0;
  for (const Json& line : cmd.lines()) answers += line.contains("id") && line.contains("ok");
  EXPECT_EQ(answers, 10);
  int loading = 0;
  for (const Json& line : cmd.events()) {
    const Json& event = line["payload"];
    if (line["event"] != "deck-state-changed" || event["deck"] != "A") continue;
    const std::string state = event["state"];
    if (state == "loading") ++loading;
    EXPECT_NE(state, "error");
    if (state == "paused" || state == "playing") {
      EXPECT_EQ(event["track_path"], paths.back());
    }
  }
  EXPECT_EQ(loading, 10);
}

TEST_F(HarnessDeckLoads, EndOfInputWhileLoadsAndAScanAreAtWorkEndsCleanly) {
  const fs::path long_track = track("long.flac", 240);
  for (int i = 0; i < 12; ++i) track("short-" + std::to_string(i) + ".flac", 1);
  // Each run ends with the engine's threads at a different point of their work.
  for (int run = 0; run < 5; ++run) {
    TempHome home(TempHome::Env::Keep, "velko-deck-loads-run");
    VelkoCmd cmd(home);
    cmd.send("scan_folder", {{"folderPath", music_.string()}});
    cmd.send("load_track", {{"deck", "A"}, {"path", long_track.string()}});
    cmd.send("load_track", {{"deck", "B"}, {"path", long_track.string()}, {"autoPlay", true}});
    EXPECT_EQ(cmd.quit_status(std::chrono::seconds(20)), 0) << "run " << run;
  }
}

// A-law and µ-law WAV files play like any other the decoding toolkit reads; a file that
// cannot be read ends in an "error" event that says why.
TEST_F(HarnessDeckLoads, CompandedWavFilesLoadAndAnUnreadableFileSaysWhy) {
  struct Case {
    const char* name;
    const char* encoding;
  } cases[] = {{"alaw.wav", "a-law"}, {"mulaw.wav", "mu-law"}};
  VelkoCmd cmd(files_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = music_ / c.name;
    ASSERT_EQ(velko_test::run_tool({"sox", "-n", "-r", "8000", "-c", "1", "-e", c.encoding, "-b", "8", p.string(),
                                    "synth", "2", "sine", "440"},
                                   {.quiet = true})
                  .status,
              0);
    cmd.send("load_track", {{"deck", "A"}, {"path", p.string()}});
    auto done = cmd.wait_event(
        "deck-state-changed", [&](const Json& e) { return e["track_path"] == p.string() || e["state"] == "error"; },
        std::chrono::seconds(60));
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["state"], "paused") << done->dump();
    EXPECT_NEAR((*done)["duration"].get<double>(), 2.0, 0.01);
  }
  const fs::path junk = music_ / "junk.wav";
  velko_test::write_file(junk, std::string(4096, 'x'));
  cmd.send("load_track", {{"deck", "B"}, {"path", junk.string()}});
  auto failed = cmd.wait_event(
      "deck-state-changed", [](const Json& e) { return e["deck"] == "B" && e["state"] == "error"; },
      std::chrono::seconds(60));
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->contains("error")) << failed->dump();
  EXPECT_FALSE((*failed)["error"].get<std::string>().empty());
  ASSERT_TRUE(cmd.quit());
}
