// Start-up wiring and the close flush through velko-cmd: what one run leaves in
// velko.db is what the next run restores. Needs the test sound server.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "support/json_text.h"

namespace fs = std::filesystem;
using velko_test::Json;
using velko_test::VelkoCmd;

namespace {

class Wiring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
    home_.emplace(velko_test::TempHome::Env::Keep, "velko-wiring");
    root_ = home_->root();
    data_ = home_->data();
  }

  fs::path tone(const std::string& name, int seconds) {
    fs::path p = root_ / name;
    EXPECT_EQ(velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", p.string(), "synth",
                                    std::to_string(seconds), "sine", "440", "vol", "0.3"},
                                   {.quiet = true})
                  .status,
              0);
    return p;
  }
  std::string setting(const std::string& key) {
    std::string out = sql("select value from settings where key='" + key + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string sql(const std::string& query) {
    return velko_test::run_tool({"sqlite3", (data_ / "velko" / "velko.db").string(), query}).out;
  }
  const velko_test::TempHome& home() const { return *home_; }

  std::optional<velko_test::TempHome> home_;
  fs::path root_, data_;
};

Json entry(const fs::path& path, const std::string& title) {
  return {{"path", path.string()}, {"title", title}, {"durationSecs", 3.0}, {"softScore", 0}};
}

}  // namespace

TEST_F(Wiring, SessionSavedOnQuitIsRestoredNextRun) {
  fs::path track = tone("ten.wav", 10);
  {
    VelkoCmd cmd(home());
    // A first start: no session yet, so the page is told to set its starting levels.
    EXPECT_EQ(cmd.call("get_session_state")["ok"], nullptr);
    ASSERT_EQ(cmd.call("load_track", {{"deck", "B"}, {"path", track.string()}})["ok"], nullptr);
    ASSERT_TRUE(cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "paused"; }));
    ASSERT_TRUE(cmd.call("seek_deck", {{"deck", "B"}, {"positionSecs", 4.25}}).contains("ok"));
    ASSERT_TRUE(cmd.call("set_deck_volume", {{"deck", "a"}, {"value", 0.5}}).contains("ok"));
    ASSERT_TRUE(cmd.call("set_crossfader", {{"position", 0.3}, {"curve", 0}}).contains("ok"));
    ASSERT_TRUE(cmd.quit());
  }
  std::string expected =
      R"({"deckA":{"trackPath":null,"positionSecs":0.0,"gain":1.0},"deckB":{"trackPath":")" + track.string() +
      R"(","positionSecs":4.25,"gain":0.5},"crossfaderPos":0.3,"crossfaderCurve":0,"masterGain":1.0})";
  EXPECT_EQ(setting("session_state"), expected);

  VelkoCmd again(home());
  auto restored = again.wait_event("deck-state-changed", [](const Json& p) {
    return p["deck"] == "B" && p["state"] == "paused" && p["current_time"].get<double>() > 4.0;
  });
  ASSERT_TRUE(restored);
  EXPECT_NEAR((*restored)["current_time"].get<double>(), 4.25, 1e-3);
  // The levels a restarted page starts from: the restored ones.
  Json levels = again.call("get_session_state")["ok"];
  EXPECT_EQ(levels["deckA"]["gain"], 1.0) << levels.dump();
  EXPECT_EQ(levels["deckB"]["gain"], 0.5) << levels.dump();
  EXPECT_NEAR(levels["crossfaderPos"].get<double>(), 0.3, 1e-6) << levels.dump();
  EXPECT_EQ(levels["masterGain"], 1.0) << levels.dump();
  EXPECT_EQ(levels["deckB"]["trackPath"], track.string()) << levels.dump();
  ASSERT_TRUE(again.quit());
}

TEST_F(Wiring, QueueOrderPersistsAndMissingFilesAreDroppedAtRestore) {
  fs::path n1 = tone("n1.wav", 1), u1 = tone("u1.wav", 1), u2 = tone("u2.wav", 1);
  {
    VelkoCmd cmd(home());
    ASSERT_TRUE(cmd.call("queue_push", {{"entry", entry(n1, "N1")}}).contains("ok"));
    ASSERT_TRUE(cmd.call("queue_push_urgent", {{"entry", entry(u1, "U1")}}).contains("ok"));
    ASSERT_TRUE(cmd.call("queue_push_urgent", {{"entry", entry(u2, "U2")}}).contains("ok"));
    Json snap = cmd.call("queue_snapshot")["ok"];
    ASSERT_EQ(snap.size(), 3u);
    EXPECT_EQ(snap[0]["entry"]["title"], "U1");
    EXPECT_EQ(snap[1]["entry"]["title"], "U2");
    EXPECT_EQ(snap[2]["entry"]["title"], "N1");

    // Out of range: false, and no "queue-changed" for it.
    std::size_t events_before = 0;
    cmd.drain_for(std::chrono::milliseconds(100));
    for (const auto& l : cmd.lines()) events_before += l.value("event", "") == "queue-changed";
    EXPECT_EQ(cmd.call("queue_reorder", {{"from", 0}, {"to", 3}})["ok"], false);
    cmd.drain_for(std::chrono::milliseconds(100));
    std::size_t events_after = 0;
    for (const auto& l : cmd.lines()) events_after += l.value("event", "") == "queue-changed";
    EXPECT_EQ(events_before, events_after);

    auto missing = cmd.call("queue_remove", {});
    EXPECT_EQ(missing["err"],
              "invalid args `index` for command `queue_remove`: command queue_remove missing required key index");
    auto bad = cmd.call("queue_push", {{"entry", {{"path", "/a"}, {"title", "A"}, {"durationSecs", 1}}}});
    EXPECT_EQ(bad["err"], "invalid args `entry` for command `queue_push`: missing field `softScore`");
    ASSERT_TRUE(cmd.quit());
  }
  // The studio holds its database alone while it runs: the table is read after it.
  EXPECT_EQ(sql("select title, priority from broadcast_queue order by sort_order"),
            "U1|urgent\nU2|urgent\nN1|normal\n");
  fs::remove(u2);
  VelkoCmd again(home());
  Json snap = again.call("queue_snapshot")["ok"];
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0]["entry"]["title"], "U1");
  EXPECT_EQ(snap[0]["priority"], "urgent");
  EXPECT_EQ(snap[1]["entry"]["title"], "N1");
  ASSERT_TRUE(again.quit());
}

TEST_F(Wiring, QueueLoadNextTakesTheHeadAndSavesWhatIsLeft) {
  fs::path a = tone("a.wav", 2), b = tone("b.wav", 2);
  {
    VelkoCmd cmd(home());
    ASSERT_TRUE(cmd.call("queue_push", {{"entry", entry(a, "entry title")}}).contains("ok"));
    ASSERT_TRUE(cmd.call("queue_push", {{"entry", entry(b, "B")}}).contains("ok"));
    ASSERT_TRUE(cmd.call("queue_load_next", {{"deck", "A"}}).contains("ok"));
    auto loaded =
        cmd.wait_event("deck-state-changed", [](const Json& p) { return p["deck"] == "A" && p["state"] == "paused"; });
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["track_path"], a.string());
    EXPECT_EQ((*loaded)["title"], "a");  // the file's own name, not the entry's title
    // Stored at once, not by the close flush: a studio killed now has written it.
    kill(cmd.pid(), SIGKILL);
  }
  // The table is read once the studio is gone: it holds its database alone while it runs.
  EXPECT_EQ(sql("select title from broadcast_queue order by sort_order"), "B\n");
}

TEST_F(Wiring, ReporterSendsDeckStateWhilePlayingAndStopsSilentMeters) {
  VelkoCmd cmd(home());
  fs::path longer = tone("longer.wav", 8);
  ASSERT_TRUE(cmd.call("load_track", {{"deck", "A"}, {"path", longer.string()}}).contains("ok"));
  ASSERT_TRUE(cmd.wait_event("deck-state-changed", [&](const Json& p) {
    return p["state"] == "paused" && p["track_path"] == longer.string();
  }));
  ASSERT_TRUE(cmd.call("play_deck", {{"deck", "A"}}).contains("ok"));
  // An idle null sink may hold a new stream back for a moment before it asks for audio.
  ASSERT_TRUE(cmd.wait_event("meter-update", {}, std::chrono::seconds(10)));
  std::size_t from = cmd.lines().size();
  cmd.drain_for(std::chrono::milliseconds(1000));
  int playing = 0, meters = 0;
  for (std::size_t i = from; i < cmd.lines().size(); ++i) {
    const Json& l = cmd.lines()[i];
    if (l.value("event", "") == "deck-state-changed" && l["payload"]["state"] == "playing") ++playing;
    if (l.value("event", "") == "meter-update") ++meters;
  }
  EXPECT_GE(playing, 15);  // about 30 a second; a loaded machine ticks slower
  EXPECT_GE(meters, 15);

  ASSERT_TRUE(cmd.call("stop_deck", {{"deck", "A"}}).contains("ok"));
  // The meters fall with their release time; once they are below the silence level one
  // last update goes out and then none while everything stays silent.
  auto quiet_window = [&] {
    std::size_t seen = cmd.lines().size();
    cmd.drain_for(std::chrono::milliseconds(500));
    for (std::size_t i = seen; i < cmd.lines().size(); ++i)
      if (cmd.lines()[i].value("event", "") == "meter-update") return false;
    return true;
  };
  bool quiet = false;
  for (int i = 0; i < 20 && !quiet; ++i) quiet = quiet_window();
  ASSERT_TRUE(quiet) << "meter updates never stopped";
  const Json* last = nullptr;
  for (const auto& l : cmd.lines())
    if (l.value("event", "") == "meter-update") last = &l;
  ASSERT_NE(last, nullptr);
  EXPECT_LT((*last)["payload"]["peak_master_l"].get<double>(), 0.001);
  EXPECT_TRUE(quiet_window());
  ASSERT_TRUE(cmd.quit());
}

TEST_F(Wiring, UnopenableDatabaseLeavesCommandsWorking) {
  // A file where the data folder should be: the database cannot open.
  fs::create_directories(data_);
  std::ofstream(data_ / "velko") << "not a folder";
  VelkoCmd cmd(home());
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"], Json::array());
  EXPECT_TRUE(cmd.call("set_crossfader", {{"position", 0.2}, {"curve", 1}}).contains("ok"));
  EXPECT_TRUE(cmd.wait_event("deck-state-changed"));
  ASSERT_TRUE(cmd.quit());
}
