// Through velko-cmd: due calendar blocks carried out by the running studio (the queue
// condition, the automation-log rows, a playlist block at the head of the queue), and
// playlist edits that survive the process being killed.
#include <gtest/gtest.h>

#include <ctime>

#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"

namespace {

namespace fs = std::filesystem;
using velko_test::Json;

std::string sql(const velko_test::TempHome& home, const std::string& query) {
  auto out = velko_test::run_tool({"sqlite3", (home.data() / "velko" / "velko.db").string(), query}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The automation-log row of `rule_id`, as the running studio reads it from its database
// (which it holds alone while it runs), waited for with a generous deadline; null if none came.
Json await_log_row(velko_test::VelkoCmd& cmd, const std::string& rule_id) {
  Json row;
  velko_test::wait_until(
      [&] {
        const Json log = cmd.call("get_automation_log")["ok"];
        for (const auto& r : log)
          if (r["rule_id"] == rule_id) return !(row = r).is_null();
        return false;
      },
      std::chrono::seconds(60));
  return row;
}

// The filed block of `id` as the calendar lists it.
Json listed_block(velko_test::VelkoCmd& cmd, const std::string& id) {
  const Json listed = cmd.call("list_schedule_blocks")["ok"];
  for (const auto& b : listed)
    if (b["id"] == id) return b;
  return nullptr;
}

// A one-off block due now: today, starting a minute ago (it stays due for 30 minutes).
Json due_block(const std::string& id, const std::string& label, const std::string& type) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  int minute = local.tm_hour * 60 + local.tm_min;
  return {{"id", id},
          {"date", date},
          {"label", label},
          {"blockType", type},
          {"startMinute", minute > 0 ? minute - 1 : 0},
          {"durationMinutes", 1},
          {"locked", false}};
}

Json entry(const std::string& name) {
  return {{"path", "/music/" + name + ".flac"}, {"title", name}, {"durationSecs", 4}, {"softScore", 0}};
}

TEST(ScheduleExecutor, SkipsByConditionAndQueuesAPlaylistAtTheHead) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-schedule-exec");
  velko_test::VelkoCmd cmd(home);
  cmd.call("queue_push", {{"entry", entry("N")}});

  Json skip = due_block("blk-skip", "News", "file");
  skip["path"] = (home / "news.flac").string();
  skip["condition"] = {{"conditionType", "queueEmpty"}};
  ASSERT_EQ(cmd.call("add_schedule_block", {{"block", skip}})["ok"], nullptr);
  Json skipped = await_log_row(cmd, "blk-skip");
  EXPECT_EQ(skipped.value("action_type", ""), "skip");
  EXPECT_EQ(skipped.value("result", ""), "Skipped block 'News': queue condition not met");
  EXPECT_EQ(skipped.value("success", false), true);
  EXPECT_FALSE(listed_block(cmd, "blk-skip")["lastExecutedAt"].is_null());

  Json created = cmd.call("create_playlist", {{"name", "Hour"}, {"description", ""}, {"scope", "local"}});
  const std::string id = created["ok"]["id"];
  cmd.call("add_tracks_to_playlist", {{"id", id}, {"entries", {entry("1"), entry("2"), entry("3")}}});
  cmd.call("queue_push_urgent", {{"entry", entry("U")}});
  Json block = due_block("blk-list", "Hour", "playlist");
  block["playlistId"] = id;
  ASSERT_EQ(cmd.call("add_schedule_block", {{"block", block}})["ok"], nullptr);
  auto started = cmd.wait_event("schedule-block-started", [](const Json& p) { return p["id"] == "blk-list"; });
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, Json({{"id", "blk-list"}, {"label", "Hour"}, {"blockType", "playlist"}}));
  std::vector<std::string> titles;
  Json queue = cmd.call("queue_snapshot");
  for (auto& e : queue["ok"]) titles.push_back(e["entry"]["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"U", "1", "2", "3", "N"})) << queue.dump();
  Json played = await_log_row(cmd, "blk-list");
  EXPECT_EQ(played.value("action_type", ""), "play_playlist");
  EXPECT_EQ(played.value("success", false), true);
  // fired_at is UTC.
  EXPECT_TRUE(played.value("fired_at", "").ends_with("+00:00")) << played.dump();

  // A playlist that is gone: announced, logged as not having queued anything.
  Json missing = due_block("blk-gone", "Gone", "playlist");
  missing["playlistId"] = "no-such-playlist";
  ASSERT_EQ(cmd.call("add_schedule_block", {{"block", missing}})["ok"], nullptr);
  EXPECT_EQ(await_log_row(cmd, "blk-gone").value("success", true), false);
  ASSERT_TRUE(cmd.quit());
}

}  // namespace

namespace {

// Every playlist edit is stored when it answers: a studio killed right after finds them.
TEST(PlaylistPersistence, EditsSurviveKillNine) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-playlist-kill");
  std::string id;
  {
    velko_test::VelkoCmd cmd(home);
    id = cmd.call("create_playlist", {{"name", "Before"}, {"description", ""}, {"scope", "local"}})["ok"]["id"];
    ASSERT_EQ(cmd.call("add_tracks_to_playlist",
                       {{"id", id}, {"entries", {entry("a"), entry("b"), entry("c"), entry("d")}}})["ok"],
              true);
    ASSERT_EQ(cmd.call("reorder_playlist_tracks", {{"id", id}, {"from", 0}, {"to", 2}})["ok"], true);
    ASSERT_EQ(cmd.call("update_playlist_meta", {{"id", id}, {"name", "After"}, {"description", "d"}})["ok"], true);
    kill(cmd.pid(), SIGKILL);
  }
  EXPECT_EQ(sql(home, "select group_concat(title, ',') from (select title from playlist_tracks order by sort_order)"),
            "b,c,a,d");
  velko_test::VelkoCmd again(home);
  Json p = again.call("get_playlist", {{"id", id}})["ok"];
  EXPECT_EQ(p["name"], "After");
  std::vector<std::string> titles;
  for (auto& e : p["entries"]) titles.push_back(e["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"b", "c", "a", "d"}));
  ASSERT_TRUE(again.quit());
}

}  // namespace
