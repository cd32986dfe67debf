// The play queue on air through velko-cmd and the real sound server: with no page, the end
// of each track takes the next entry once, in order; an urgent entry (a pushed one, a
// script's urgent push, or a "Play Next" block) goes ahead of the entry already cued on
// the idle deck, which goes back to the head of the queue behind it.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"
#include "../library/library_test_support.h"

namespace {

namespace fs = std::filesystem;
using velko_test::Json;

// A tone of its own pitch, tagged with its title.
fs::path tone(const fs::path& dir, const std::string& title, int freq, double secs) {
  fs::path f = dir / (std::to_string(freq) + ".flac");
  EXPECT_EQ(velko_test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string(freq) + ":duration=" + std::to_string(secs), "-ac",
                                  "2", "-metadata", "title=" + title, f.string()},
                                 {.quiet = true})
                .status,
            0);
  return f;
}

Json entry(const fs::path& f, const std::string& title, double secs) {
  return {{"path", f.string()}, {"title", title}, {"durationSecs", secs}, {"softScore", 0}};
}

std::vector<std::string> queued_paths(velko_test::VelkoCmd& cmd) {
  std::vector<std::string> paths;
  const Json answer = cmd.call("queue_snapshot");
  for (const auto& e : answer["ok"]) paths.push_back(e["entry"]["path"]);
  if (!answer.contains("ok")) ADD_FAILURE() << answer.dump();
  return paths;
}

// The tracks a deck started playing, in order, from the events read so far (one per start).
std::vector<std::string> started_on(const velko_test::VelkoCmd& cmd, const std::string& deck) {
  std::vector<std::string> started;
  std::string last;
  for (const auto& line : cmd.lines()) {
    if (line.value("event", "") != "deck-state-changed") continue;
    const Json& p = line["payload"];
    if (p["deck"] != deck) continue;
    const std::string state = p["state"];
    if (state == "playing" && p["track_path"] != last) started.push_back(last = p["track_path"]);
    if (state != "playing") last.clear();
  }
  return started;
}

bool deck_holds(velko_test::VelkoCmd& cmd, const std::string& deck, const fs::path& path) {
  return static_cast<bool>(cmd.wait_event("deck-state-changed", [&](const Json& p) {
    return p["deck"] == deck && p["state"] == "paused" && p["track_path"] == path.string();
  }));
}

// A one-off block due now: today, starting a minute ago.
Json due_block(const std::string& id, const std::string& label, const fs::path& path) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  int minute = local.tm_hour * 60 + local.tm_min;
  return {{"id", id},
          {"date", date},
          {"label", label},
          {"blockType", "file"},
          {"path", path},
          {"interrupt", false},
          {"durationMinutes", 3},
          {"locked", false},
          {"startMinute", minute > 0 ? minute - 1 : 0}};
}

TEST(HarnessQueueAir, TheEndOfEachTrackTakesTheNextEntryOnceInOrder) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-queue-air");
  std::vector<fs::path> tracks;
  for (auto [title, freq] : {std::pair{"Morning", 330}, {"Midday", 440}, {"Dusk", 550}, {"Night", 660}})
    tracks.push_back(tone(home.root(), title, freq, 1.2));
  velko_test::VelkoCmd cmd(home);
  for (std::size_t i = 0; i < tracks.size(); ++i)
    ASSERT_EQ(cmd.call("queue_push", {{"entry", entry(tracks[i], "T" + std::to_string(i), 1.2)}})["ok"], nullptr);
  cmd.call("queue_load_next", {{"deck", "A"}});
  ASSERT_TRUE(deck_holds(cmd, "A", tracks[0]));
  cmd.call("play_deck", {{"deck", "A"}});
  // The last track plays out with nothing after it: the deck ends at frame 0, not playing.
  ASSERT_TRUE(cmd.wait_event(
      "deck-state-changed",
      [&](const Json& p) {
        return p["deck"] == "A" && p["state"] == "paused" && p["track_path"] == tracks[3].string();
      },
      std::chrono::seconds(60)));
  std::vector<std::string> expected;
  for (const auto& t : tracks) expected.push_back(t.string());
  EXPECT_EQ(started_on(cmd, "A"), expected);
  EXPECT_EQ(queued_paths(cmd), std::vector<std::string>{});
  ASSERT_TRUE(cmd.quit());
}

TEST(HarnessQueueAir, AnUrgentEntryGoesAheadOfTheEntryCuedOnTheIdleDeck) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-queue-urgent");
  const fs::path on_air = tone(home.root(), "On Air", 330, 20);
  const fs::path second = tone(home.root(), "Second", 440, 2);
  const fs::path third = tone(home.root(), "Third", 550, 2);
  const fs::path urgent = tone(home.root(), "Urgent", 660, 2);
  const fs::path talk = tone(home.root(), "Long Form Talk", 770, 3.5);
  velko_test::VelkoCmd cmd(home);
  for (const auto& [f, title] : {std::pair{on_air, "On Air"}, {second, "Second"}, {third, "Third"}})
    cmd.call("queue_push", {{"entry", entry(f, title, 2)}});
  cmd.call("queue_load_next", {{"deck", "A"}});
  ASSERT_TRUE(deck_holds(cmd, "A", on_air));
  cmd.call("play_deck", {{"deck", "A"}});
  cmd.call("queue_load_next", {{"deck", "B"}});
  ASSERT_TRUE(deck_holds(cmd, "B", second));

  // A pushed urgent entry: deck B takes it, the cued one is the head again.
  ASSERT_EQ(cmd.call("queue_push_urgent", {{"entry", entry(urgent, "Urgent", 2)}})["ok"], nullptr);
  ASSERT_TRUE(deck_holds(cmd, "B", urgent));
  EXPECT_EQ(queued_paths(cmd), (std::vector<std::string>{second.string(), third.string()}));
  auto head = cmd.call("queue_snapshot")["ok"][0];
  EXPECT_EQ(head["priority"], "normal");

  // A "Play Next" block while deck B holds an urgent entry: that one still airs first; the
  // block's file waits behind it with its own title and length.
  ASSERT_EQ(cmd.call("add_schedule_block", {{"block", due_block("blk-talk", "Talk Block", talk)}})["ok"], nullptr);
  auto queued = cmd.wait_event(
      "queue-changed", [&](const Json& q) { return !q.empty() && q[0]["entry"]["path"] == talk.string(); },
      std::chrono::seconds(60));
  ASSERT_TRUE(queued);
  EXPECT_EQ((*queued)[0]["entry"]["title"], "Long Form Talk");
  EXPECT_NEAR((*queued)[0]["entry"]["durationSecs"].get<double>(), 3.5, 0.1);
  EXPECT_EQ((*queued)[0]["priority"], "urgent");
  EXPECT_EQ(queued_paths(cmd), (std::vector<std::string>{talk.string(), second.string(), third.string()}));

  // Deck B started and stopped: it has aired and keeps nothing cued; the next urgent
  // entry stays in the queue.
  cmd.call("play_deck", {{"deck", "B"}});
  int reported = 0;  // the reporter's own reports, after the command's
  ASSERT_TRUE(cmd.wait_event("deck-state-changed", [&](const Json& p) {
    return p["deck"] == "B" && p["state"] == "playing" && ++reported == 3;
  }));
  cmd.call("stop_deck", {{"deck", "B"}});
  cmd.call("queue_push_urgent", {{"entry", entry(third, "Again", 2)}});
  EXPECT_EQ(queued_paths(cmd),
            (std::vector<std::string>{talk.string(), third.string(), second.string(), third.string()}));
  ASSERT_TRUE(cmd.quit());
}

TEST(HarnessQueueAir, AScriptsUrgentPushGoesAheadOfTheEntryCuedOnTheIdleDeck) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-queue-script");
  const fs::path on_air = tone(home.root(), "On Air", 330, 20);
  const fs::path second = tone(home.root(), "Second", 440, 2);
  const fs::path third = tone(home.root(), "Third", 550, 2);
  const fs::path urgent = tone(home.root(), "Urgent", 660, 2);
  {
    velko_test::VelkoCmd first(home);  // makes both databases
    ASSERT_TRUE(first.quit());
  }
  // The library holds the urgent tone only, so the script's library.all() is that one.
  ASSERT_EQ(velko_test::sql(home.data() / "velko" / "library.db",
                            "INSERT INTO tracks (path, title, duration_secs) VALUES ('" + urgent.string() +
                                "', 'Urgent', 2); SELECT COUNT(*) FROM tracks;"),
            std::vector<std::string>{"1"});
  velko_test::VelkoCmd cmd(home);
  for (const auto& [f, title] : {std::pair{on_air, "On Air"}, {second, "Second"}, {third, "Third"}})
    cmd.call("queue_push", {{"entry", entry(f, title, 2)}});
  cmd.call("queue_load_next", {{"deck", "A"}});
  ASSERT_TRUE(deck_holds(cmd, "A", on_air));
  cmd.call("play_deck", {{"deck", "A"}});
  cmd.call("queue_load_next", {{"deck", "B"}});
  ASSERT_TRUE(deck_holds(cmd, "B", second));

  const Json made =
      cmd.call("create_automation_script",
               {{"name", "Next up"}, {"description", ""}, {"source", "queue.push_urgent(library.all())"}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const Json run = cmd.call("run_automation_script", {{"id", made["ok"]["id"]}}, std::chrono::seconds(60));
  ASSERT_EQ(run["ok"]["success"], true) << run.dump();
  ASSERT_TRUE(deck_holds(cmd, "B", urgent));
  EXPECT_EQ(queued_paths(cmd), (std::vector<std::string>{second.string(), third.string()}));
  ASSERT_TRUE(cmd.quit());
}

}  // namespace
