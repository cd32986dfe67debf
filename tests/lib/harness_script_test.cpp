// Scripts, programs and the automation log through velko-cmd, over a real engine
// database and a library seeded by SQL. Needs the test sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "../common/velko_cmd.h"
#include "../library/library_test_support.h"

namespace {

using velko_test::Json;
using velko_test::sql;
using velko_test::TempHome;
using velko_test::VelkoCmd;

// Exercises the script store, script runs and previews, programs and the automation log by sending
// commands to a velko-cmd process and comparing its answers. The fixture runs the process once to
// create its databases, seeds the library while nothing has it open, then starts the process the
// test talks to. ok() and err() unpack one answer each, and automation_rows() flattens the log
// into comparable strings. A script that fails is still an "ok" answer whose result says success
// false; malformed arguments come back as "err". Each test starts from a new home, so the expected
// row counts begin at zero.
const Json kEntry = {{"path", "/music/q.mp3"}, {"title", "Q"}, {"durationSecs", 3.0}, {"softScore", 0}};

// velko-cmd over a library of A 60 s, B 120 s, C 300 s, D 301 s, E 59.5 s (rows only).
struct ScriptHarness : ::testing::Test {
  // Members are destroyed in reverse order, so the process handle goes before the home folder it
  // works in.
  TempHome home;
  std::unique_ptr<VelkoCmd> cmd;

  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
    {
      // The inner scope ends this first process before the database is seeded, since a running
      // studio holds its database alone.
      VelkoCmd first(home);  // makes both databases
      ASSERT_TRUE(first.quit());
    }
    auto library = home.data() / "velko" / "library.db";
    // The durations surround the 60 to 300 s range used by the tests: A and C lie exactly on its
    // ends, E and D just outside. The final SELECT confirms that the script ran to its end.
    auto seeded = sql(library,
                      "INSERT INTO tracks (path, title, duration_secs) VALUES ('/m/A.flac','A',60), "
                      "('/m/B.flac','B',120), ('/m/C.flac','C',300), ('/m/D.flac','D',301), ('/m/E.flac','E',59.5);"
                      "SELECT COUNT(*) FROM tracks;");
    ASSERT_EQ(seeded, std::vector<std::string>{"5"});
    cmd = std::make_unique<VelkoCmd>(home);
  }
  void TearDown() override {
    // cmd is still null when SetUp skipped the test or failed before starting the second process,
    // and TearDown runs in those cases too.
    if (cmd) {
      EXPECT_TRUE(cmd->quit());
    }
  }
  // The failed expectation does not end the test. A null value is returned in place of the missing
  // answer, and the message carries the complete line.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    Json line = cmd->call(name, args, std::chrono::seconds(60));
    EXPECT_TRUE(line.contains("ok")) << name << " " << line.dump();
    return line.contains("ok") ? line["ok"] : Json();
  }
  // An unexpected success is returned as text starting with "answered", so the comparison in the
  // test fails and shows what came back.
  std::string err(const std::string& name, const Json& args) {
    Json line = cmd->call(name, args, std::chrono::seconds(60));
    return line.contains("err") ? line["err"].get<std::string>() : "answered " + line.dump();
  }
  // Queue items wrap their track in "entry", while a script's preview tracks and plain entries
  // carry the title directly. Both shapes are accepted so that a run's tracks can be compared with
  // the queue.
  std::vector<std::string> titles(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.contains("entry") ? e["entry"]["title"] : e["title"]);
    return out;
  }
  // The automation log's rows, oldest first, as the running studio reads them from its
  // database (which it holds alone while it runs).
  std::vector<std::string> automation_rows() {
    std::vector<std::string> rows;
    // The limit is far above what a test writes, so no row is cut off. A row reads like
    // "r1|local|time|play|done|0", ending in 1 for success and 0 for failure.
    for (const auto& r : ok("get_automation_log", {{"limit", 1000000}}))
      rows.push_back(fmt::format("{}|{}|{}|{}|{}|{}", r["rule_id"].get<std::string>(),
                                 r["station_id"].get<std::string>(), r["trigger_type"].get<std::string>(),
                                 r["action_type"].get<std::string>(), r["result"].get<std::string>(),
                                 r["success"].get<bool>() ? 1 : 0));
    std::reverse(rows.begin(), rows.end());  // the command answers the newest first
    return rows;
  }
};

TEST_F(ScriptHarness, RunActsAndLogsWhilePreviewChangesNothing) {
  ok("queue_push", {{"entry", kEntry}});
  // The same entry is pushed a second time on purpose: the queue keeps duplicates, so it now holds
  // two.
  ok("queue_push_urgent", {{"entry", kEntry}});

  Json preview = ok("preview_automation_script", {{"source", "queue.clear()"}});
  EXPECT_EQ(preview["success"], true);
  // The log names the call although the preview did not carry it out, as the queue size below
  // shows.
  EXPECT_EQ(preview["logs"], Json::array({"queue.clear()"}));
  EXPECT_EQ(ok("queue_snapshot").size(), 2u);
  EXPECT_TRUE(automation_rows().empty());

  Json made = ok("create_automation_script", {{"name", "Fill"},
                                              {"description", "three in range"},
                                              {"source", "x = library.all().filter_duration(60, 300)\nqueue.push(x)"}});
  ASSERT_TRUE(made.is_object());
  const std::string id = made["id"];
  // 36 characters is the length of a UUID written with hyphens.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(made["createdAt"], made["updatedAt"]);

  // Counts over every line received so far, so callers compare two counts. The is_object test
  // comes first because value() throws on other JSON types.
  const auto queue_events = [&] {
    return std::count_if(cmd->lines().begin(), cmd->lines().end(),
                         [](const Json& l) { return l.is_object() && l.value("event", "") == "queue-changed"; });
  };
  const auto events_before = queue_events();
  Json run = ok("run_automation_script", {{"id", id}});
  // Three entries pushed by one call: one change announced.
  EXPECT_EQ(queue_events(), events_before + 1);
  EXPECT_EQ(run["success"], true);
  EXPECT_EQ(run["error"], nullptr);
  // Both ends of the range are inclusive: 60 and 300 are kept, 59.5 and 301 are dropped.
  EXPECT_EQ(titles(run["previewTracks"]), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(run["logs"],
            Json::array({"library.all()", "tracklist.filter_duration(60, 300) → 3", "queue.push(3 tracks)"}));
  EXPECT_EQ(titles(ok("queue_snapshot")), (std::vector<std::string>{"Q", "Q", "A", "B", "C"}));
  auto rows = automation_rows();
  ASSERT_EQ(rows.size(), 1u);
  // The result text includes the run time, which differs each time, so the expected text takes it
  // from the run's own answer.
  EXPECT_EQ(rows[0], fmt::format("{}|local|manual|script|Ran successfully (3 logs, {} ms)|1", id,
                                 run["executionMs"].get<std::uint64_t>()));

  // A preview of the same source: the same logs and tracks, the queue as it was.
  Json same = ok("preview_automation_script", {{"source", made["source"]}});
  EXPECT_EQ(same["logs"], run["logs"]);
  EXPECT_EQ(same["previewTracks"], run["previewTracks"]);
  // Still five, the two pushed at the start and the three from the run; the preview would have
  // made it eight.
  EXPECT_EQ(ok("queue_snapshot").size(), 5u);

  // An unknown script is answered as a failed result, not as an argument error, and the attempt is
  // logged. A null target playlist is accepted like an absent one.
  Json missing = ok("run_automation_script", {{"id", "nope"}, {"targetPlaylistId", nullptr}});
  // Comparing the dumped text pins the order of the fields and the explicit nulls too.
  EXPECT_EQ(missing.dump(),
            R"j({"success":false,"error":{"message":"Script 'nope' not found","line":null},"previewTracks":[],)j"
            R"j("logs":[],"executionMs":0})j");
  rows = automation_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "nope|local|manual|script|Script 'nope' not found|0");

  // The rows belong to station "local", yet asking for another station returns them all.
  Json log = ok("get_automation_log", {{"stationId", "elsewhere"}});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["rule_id"], "nope");  // newest first
  EXPECT_EQ(log[1]["success"], true);
  EXPECT_EQ(ok("get_automation_log", {{"limit", 1}}).size(), 1u);
}

TEST_F(ScriptHarness, FailuresAreResultsWithTheirLine) {
  // The first line is valid, but the parse error on the second stops the script before anything
  // runs, so the logs stay empty.
  Json parse = ok("preview_automation_script", {{"source", "x = 1\ny = 2 3"}});
  EXPECT_EQ(parse.dump(),
            R"j({"success":false,"error":{"message":"Expected newline, got Int(3)","line":2},"previewTracks":[],)j"
            R"j("logs":[],"executionMs":0})j");
  // A run that cannot change its playlist fails at that line.
  Json made = ok("create_automation_script",
                 {{"name", "P"}, {"description", ""}, {"source", "x = library.all()\nplaylist.set(x)"}});
  Json run = ok("run_automation_script", {{"id", made["id"]}, {"targetPlaylistId", "pl-1"}});
  EXPECT_EQ(run["error"], (Json{{"message", "playlist.set failed: Playlist 'pl-1' not found"}, {"line", 2}}));
  // A call is logged before its outcome is known, so the failed playlist.set appears here too.
  EXPECT_EQ(run["logs"], Json::array({"library.all()", "playlist.set(5 tracks)"}));
  Json untargeted = ok("run_automation_script", {{"id", made["id"]}});
  EXPECT_EQ(untargeted["error"]["message"],
            "playlist.* called but no target playlist is set (run with a playlist context)");
  // Only the two runs are logged; the preview that failed to parse left no row.
  auto rows = automation_rows();
  ASSERT_EQ(rows.size(), 2u);
  // Cuts off the generated script id, which differs on every run.
  EXPECT_EQ(rows[0].substr(rows[0].find("|local")),
            "|local|manual|script|playlist.set failed: Playlist 'pl-1' not found|0");

  // With a real target the run fills it; a preview leaves it as it was.
  Json playlist = ok("create_playlist", {{"name", "Scripted"}, {"description", ""}, {"scope", "local"}});
  Json filled = ok("run_automation_script", {{"id", made["id"]}, {"targetPlaylistId", playlist["id"]}});
  EXPECT_EQ(filled["success"], true) << filled.dump();
  EXPECT_EQ(ok("get_playlist", {{"id", playlist["id"]}})["entries"].size(), 5u);
  ok("preview_automation_script", {{"source", "playlist.clear()"}, {"targetPlaylistId", playlist["id"]}});
  EXPECT_EQ(ok("get_playlist", {{"id", playlist["id"]}})["entries"].size(), 5u);

  // The script has no loop and passes the limit by length alone. 50,001 lines exceed 100,000
  // instructions because an assignment counts for more than one; at two each they make 100,002.
  // The error concerns the script as a whole, so its line is null.
  std::string cap;
  for (int i = 0; i < 50'001; ++i) cap += "n = 1\n";
  Json capped = ok("preview_automation_script", {{"source", cap}});
  EXPECT_EQ(capped["error"],
            (Json{{"message", "Script exceeded maximum instruction count (100 000). Possible infinite loop."},
                  {"line", nullptr}}));
}

TEST_F(ScriptHarness, StoreKeepsScriptsInCreationOrder) {
  Json a = ok("create_automation_script", {{"name", "A"}, {"description", "first"}, {"source", "n = 1"}});
  Json b = ok("create_automation_script", {{"name", "B"}, {"description", ""}, {"source", "queue.clear()"}});
  Json listed = ok("list_automation_scripts");
  ASSERT_EQ(listed.size(), 2u);
  // A listing leaves out the source and the creation time; those come only with the full script.
  EXPECT_EQ(listed[0].dump(),
            Json({{"id", a["id"]}, {"name", "A"}, {"description", "first"}, {"updatedAt", a["updatedAt"]}}).dump());
  EXPECT_EQ(listed[1]["id"], b["id"]);

  // In a patch a null field means the same as an absent one: the source and the description both
  // keep their old values.
  EXPECT_EQ(ok("update_automation_script", {{"id", a["id"]}, {"patch", {{"name", "A2"}, {"source", nullptr}}}}), true);
  Json got = ok("get_automation_script", {{"id", a["id"]}});
  EXPECT_EQ(got["name"], "A2");
  EXPECT_EQ(got["description"], "first");
  EXPECT_EQ(got["source"], "n = 1");
  // Not strictly greater, because the update can fall within the same clock step as the creation.
  EXPECT_GE(got["updatedAt"].get<std::uint64_t>(), a["updatedAt"].get<std::uint64_t>());
  EXPECT_EQ(got["createdAt"], a["createdAt"]);
  EXPECT_EQ(ok("update_automation_script", {{"id", "nope"}, {"patch", Json::object()}}), false);

  EXPECT_EQ(ok("delete_automation_script", {{"id", a["id"]}}), true);
  // Deleting is not an error the second time; false says that there was nothing left to delete.
  EXPECT_EQ(ok("delete_automation_script", {{"id", a["id"]}}), false);
  EXPECT_EQ(ok("get_automation_script", {{"id", a["id"]}}), nullptr);
  EXPECT_EQ(ok("list_automation_scripts").size(), 1u);

  // The description may be empty, as with script B above, but its key must be present.
  EXPECT_EQ(err("create_automation_script", {{"name", "x"}, {"source", ""}}),
            "invalid args `description` for command `create_automation_script`: command create_automation_script "
            "missing required key description");
  EXPECT_EQ(
      err("update_automation_script", {{"id", "x"}, {"patch", {{"name", 5}}}}),
      "invalid args `patch` for command `update_automation_script`: invalid type: integer `5`, expected a string");
}

TEST_F(ScriptHarness, ProgramsAndTheAutomationLog) {
  // Only the id, title and slug are given, so the category, colour and duration checked below are
  // defaults filled in by the program.
  Json program = {{"id", "p1"}, {"title", "Morning"}, {"slug", "morning"}};
  EXPECT_EQ(ok("save_program", {{"program", program}}), nullptr);
  ok("save_program", {{"program", {{"id", "p0"}, {"title", "Late"}, {"slug", "late"}, {"auto_record", true}}}});
  Json listed = ok("list_programs");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["title"], "Late");  // by title
  EXPECT_EQ(listed[1]["category"], "General");
  Json got = ok("get_program", {{"id", "p1"}});
  EXPECT_EQ(got["color"], "#f97316");
  EXPECT_EQ(got["default_duration_mins"], 60);
  EXPECT_EQ(ok("get_program", {{"id", "none"}}), nullptr);
  EXPECT_EQ(err("save_program", {{"program", {{"id", "p2"}, {"title", "T"}}}}),
            "invalid args `program` for command `save_program`: missing field `slug`");
  EXPECT_EQ(ok("delete_program", {{"id", "p1"}}), nullptr);
  EXPECT_EQ(ok("list_programs").size(), 1u);

  EXPECT_EQ(
      ok("append_automation_log",
         {{"ruleId", "r1"}, {"triggerType", "time"}, {"actionType", "play"}, {"result", "done"}, {"success", false}}),
      nullptr);
  ok("append_automation_log", {{"ruleId", "r2"},
                               {"triggerType", "time"},
                               {"actionType", "play"},
                               {"result", "ok"},
                               {"success", true},
                               {"stationId", "north"}});
  // The first row was appended without a station and is stored under "local".
  EXPECT_EQ(automation_rows(), (std::vector<std::string>{"r1|local|time|play|done|0", "r2|north|time|play|ok|1"}));
  Json log = ok("get_automation_log");
  ASSERT_EQ(log.size(), 2u);
  std::string fired = log[0]["fired_at"];
  // The time is stored in UTC with its offset written as "+00:00" and not as "Z".
  EXPECT_EQ(fired.substr(fired.size() - 6), "+00:00");
  // Clearing for "north" also removes the "local" row, so the log is empty afterwards.
  EXPECT_EQ(ok("clear_automation_log", {{"stationId", "north"}}), true);
  EXPECT_EQ(ok("get_automation_log"), Json::array());
}

}  // namespace
