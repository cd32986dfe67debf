// Deck loads through velko-cmd as the page sends them: a burst of loads on one deck,
// and an end of input while loads and a scan are still at work. Needs the test sound
// server (the harness builds the real engine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;
using velko_test::VelkoCmd;

namespace {

class HarnessDeckLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
    root_ = fs::temp_directory_path() / ("velko-deck-loads-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "music");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A stereo FLAC of `seconds`: a tone on each channel.
  fs::path track(const std::string& name, int seconds) {
    fs::path p = root_ / "music" / name;
    std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + p.string() + "' synth " + std::to_string(seconds) +
                      " sine 440 sine 660 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return p;
  }

  // The deck events of deck A read so far.
  static std::vector<Json> deck_a_events(const VelkoCmd& cmd) {
    std::vector<Json> out;
    for (const Json& line : cmd.lines())
      if (line.value("event", "") == "deck-state-changed" && line["payload"]["deck"] == "A")
        out.push_back(line["payload"]);
    return out;
  }

  fs::path root_;
};

}  // namespace

TEST_F(HarnessDeckLoads, TenRapidLoadsOfOneDeckEndWithOnlyTheLastOnePaused) {
  const fs::path three_minutes = track("three-minutes.flac", 180);
  // Ten names for the one file, so each event tells which request it belongs to.
  std::vector<std::string> paths;
  for (int i = 1; i <= 10; ++i) {
    fs::path link = root_ / "music" / ("request-" + std::to_string(i) + ".flac");
    fs::create_hard_link(three_minutes, link);
    paths.push_back(link.string());
  }

  VelkoCmd cmd(root_ / "data");
  for (const auto& path : paths) cmd.send("load_track", {{"deck", "A"}, {"path", path}});
  auto paused = cmd.wait_event("deck-state-changed", [](const Json& p) {
    return p["deck"] == "A" && p["state"] == "paused";
  }, std::chrono::seconds(120));
  ASSERT_TRUE(paused);
  EXPECT_EQ((*paused)["track_path"], paths.back());
  EXPECT_GT((*paused)["duration"].get<double>(), 179.9);
  ASSERT_TRUE(cmd.quit());

  // Every request answered and said "loading"; none but the last ever ended, not even in error.
  int answers = 0;
  for (const Json& line : cmd.lines()) answers += line.contains("id") && line.contains("ok");
  EXPECT_EQ(answers, 10);
  int loading = 0;
  for (const Json& event : deck_a_events(cmd)) {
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
    VelkoCmd cmd(root_ / ("data-" + std::to_string(run)));
    cmd.send("scan_folder", {{"folderPath", (root_ / "music").string()}});
    cmd.send("load_track", {{"deck", "A"}, {"path", long_track.string()}});
    cmd.send("load_track", {{"deck", "B"}, {"path", long_track.string()}, {"autoPlay", true}});
    EXPECT_TRUE(cmd.quit()) << "run " << run << ": velko-cmd did not exit with status 0";
  }
}
