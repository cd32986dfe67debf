// The engine database as the real program leaves it: velko-cmd started on a
// fresh data folder and closed again. Needs the test sound server.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "../common/held_reader.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "db_fixture.h"

using namespace dbtest;

TEST(HarnessDatabase, FreshDataFolderGetsTheCurrentSchema) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  TempHome home;
  {
    // No request: it wires the engine, flushes and exits.
    velko_test::VelkoCmd cmd(home);
    ASSERT_EQ(cmd.quit_status(std::chrono::seconds(60)), 0);
  }
  fs::path file = home.data_folder() / "velko.db";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version; PRAGMA journal_mode;"), "4\nwal\n");
  EXPECT_EQ(sqlite_cli(file, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"),
            "14\n");
  EXPECT_EQ(sqlite_cli(file, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%';"),
            "6\n");
  EXPECT_EQ(sqlite_cli(file, "PRAGMA integrity_check;"), "ok\n");
  struct stat st {};
  ASSERT_EQ(::stat(home.data_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every acknowledged write of the nine kinds is in the file after a kill -9, the file
// passes its integrity check, and the next studio opens it and finds them all.
TEST(HarnessDatabase, AcknowledgedWritesSurviveKillNine) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  using velko_test::Json;
  TempHome home;
  constexpr int kRounds = 6;
  // Queued files must exist: the restore drops entries whose file is gone.
  for (int r = 0; r < kRounds; ++r) std::ofstream(home.root() / (std::to_string(r) + ".mp3")) << "x";
  {
    velko_test::VelkoCmd cmd(home);
    auto ok = [&](const std::string& name, const Json& args) {
      Json answer = cmd.call(name, args);
      ASSERT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
    };
    for (int r = 0; r < kRounds; ++r) {
      const std::string n = std::to_string(r);
      ok("save_settings", {{"s", {{"customColorHex", "#00000" + n}}}});
      ok("add_schedule_block", {{"block",
                                 {{"id", "b" + n},
                                  {"date", "2026-01-05"},
                                  {"label", "Block " + n},
                                  {"blockType", "live"},
                                  {"startMinute", 60 * r},
                                  {"durationMinutes", 30},
                                  {"locked", false}}}});
      ok("add_midi_mapping",
         {{"source", {{"channel", 1}, {"msg_type", "cc"}, {"number", r}}}, {"target", {{"type", "crossfader"}}}});
      ok("queue_push",
         {{"entry",
           {{"path", (home.root() / (n + ".mp3")).string()}, {"title", n}, {"durationSecs", 3.0}, {"softScore", 0}}}});
      ok("create_playlist", {{"name", "P" + n}, {"description", ""}, {"scope", "local"}});
      ok("create_automation_script", {{"name", "S" + n}, {"description", ""}, {"source", ""}});
      ok("save_program", {{"program", {{"id", "p" + n}, {"title", "Show " + n}, {"slug", "show-" + n}}}});
      ok("append_automation_log", {{"ruleId", "r" + n},
                                   {"triggerType", "manual"},
                                   {"actionType", "script"},
                                   {"result", "ok"},
                                   {"success", true}});
      ok("create_cart_bank", {{"name", "Bank " + n}});
    }
    kill(cmd.pid(), SIGKILL);
  }
  const fs::path file = home.data_folder() / "velko.db";
  EXPECT_EQ(sqlite_cli(file, "PRAGMA integrity_check;"), "ok\n");
  const std::string rounds = std::to_string(kRounds) + "\n";
  for (const char* count : {"SELECT COUNT(*) FROM schedule_blocks", "SELECT COUNT(*) FROM broadcast_queue",
                            "SELECT COUNT(*) FROM playlists", "SELECT COUNT(*) FROM automation_scripts",
                            "SELECT COUNT(*) FROM station_programs", "SELECT COUNT(*) FROM automation_log",
                            "SELECT COUNT(*) FROM cart_banks WHERE name LIKE 'Bank %'",
                            "SELECT json_array_length(value, '$.mappings') FROM settings WHERE key = 'midi_state'"})
    EXPECT_EQ(sqlite_cli(file, std::string(count) + ";"), rounds) << count;
  EXPECT_EQ(
      sqlite_cli(file, "SELECT json_extract(value, '$.customColorHex') FROM settings WHERE key = 'app_settings';"),
      "#000005\n");

  velko_test::VelkoCmd again(home);
  EXPECT_EQ(again.call("queue_snapshot")["ok"].size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(again.call("list_schedule_blocks")["ok"].size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(again.call("get_midi_mappings")["ok"].size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(again.call("list_programs")["ok"].size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(again.call("get_settings")["ok"]["customColorHex"], "#000005");
  ASSERT_TRUE(again.quit());
}

namespace {

velko_test::Json queued_file(const fs::path& file) {
  return {{"entry", {{"path", file.string()}, {"title", "T"}, {"durationSecs", 3.0}, {"softScore", 0}}}};
}

}  // namespace

// A station's tools beside the running studio: sqlite3 reads both databases read-only and
// takes a backup of each that passes its integrity check, and a reader in the middle of
// its transaction keeps no write of the studio from being stored.
TEST(HarnessDatabase, ToolsReadAndBackUpBothDatabasesWhileTheStudioRuns) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  TempHome home;
  const fs::path track = home.root() / "a.mp3";
  std::ofstream(track) << "x";
  velko_test::VelkoCmd cmd(home);
  ASSERT_EQ(cmd.call("queue_push", queued_file(track))["ok"], nullptr);
  const fs::path folder = home.data_folder();

  struct Db {
    const char* file;
    const char* count;
    const char* rows;
  };
  for (const Db& db : {Db{"velko.db", "SELECT COUNT(*) FROM broadcast_queue;", "1\n"},
                       Db{"library.db", "SELECT COUNT(*) FROM tracks;", "0\n"}}) {
    SCOPED_TRACE(db.file);
    auto read = velko_test::run_tool({"sqlite3", "-readonly", (folder / db.file).string(), db.count});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out, db.rows);
    const fs::path copy = home.root() / (std::string("backup-") + db.file);
    auto backup = velko_test::run_tool({"sqlite3", (folder / db.file).string(), ".backup '" + copy.string() + "'"});
    EXPECT_EQ(backup.status, 0);
    EXPECT_EQ(sqlite_cli(copy, std::string("PRAGMA integrity_check; ") + db.count), std::string("ok\n") + db.rows);
  }

  velko_test::HeldReader reader(folder / "velko.db");
  ASSERT_TRUE(reader.holding()) << reader.error();
  for (int i = 0; i < 3; ++i) {
    velko_test::Json pushed = cmd.call("queue_push", queued_file(track));
    EXPECT_EQ(pushed["ok"], nullptr) << pushed.dump();
  }
  EXPECT_TRUE(
      cmd.call("save_program", {{"program", {{"id", "p"}, {"title", "Show"}, {"slug", "show"}}}}).contains("ok"));
  EXPECT_TRUE(reader.release());
  EXPECT_EQ(sqlite_cli(folder / "velko.db", "SELECT COUNT(*) FROM broadcast_queue;"), "4\n");
  ASSERT_TRUE(cmd.quit());
}

// A backup job or a database browser holding both databases when the studio starts keeps
// nothing from it: it opens them, restores what is stored and stores what comes.
TEST(HarnessDatabase, ReadersHoldingTheDatabasesAtStartKeepNothingFromTheStudio) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  TempHome home;
  const fs::path track = home.root() / "a.mp3";
  std::ofstream(track) << "x";
  {
    velko_test::VelkoCmd cmd(home);
    ASSERT_EQ(cmd.call("queue_push", queued_file(track))["ok"], nullptr);
    ASSERT_TRUE(cmd.quit());
  }
  velko_test::HeldReader engine_reader(home.data_folder() / "velko.db");
  velko_test::HeldReader library_reader(home.data_folder() / "library.db");
  ASSERT_TRUE(engine_reader.holding()) << engine_reader.error();
  ASSERT_TRUE(library_reader.holding()) << library_reader.error();

  velko_test::VelkoCmd cmd(home);
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 1u);
  EXPECT_TRUE(cmd.call("get_library_stats").contains("ok"));
  EXPECT_EQ(cmd.call("queue_push", queued_file(track))["ok"], nullptr);
  EXPECT_TRUE(engine_reader.release());
  EXPECT_TRUE(library_reader.release());
  ASSERT_TRUE(cmd.quit());
  EXPECT_EQ(sqlite_cli(home.data_folder() / "velko.db", "SELECT COUNT(*) FROM broadcast_queue;"), "2\n");
}

// A writer holding the write lock of velko.db when the studio starts (a tool in the
// middle of its own transaction) keeps nothing from the studio either: it opens the file
// and restores what is stored, and its writes go in once the lock is let go.
TEST(HarnessDatabase, AWriterHoldingTheEngineDatabaseAtStartKeepsNothingFromTheStudio) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  TempHome home;
  const fs::path track = home.root() / "a.mp3";
  std::ofstream(track) << "x";
  {
    velko_test::VelkoCmd cmd(home);
    ASSERT_EQ(cmd.call("queue_push", queued_file(track))["ok"], nullptr);
    ASSERT_TRUE(cmd.quit());
  }
  velko_test::HeldReader writer(home.data_folder() / "velko.db", "BEGIN EXCLUSIVE");
  ASSERT_TRUE(writer.holding()) << writer.error();

  velko_test::VelkoCmd cmd(home);
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 1u);
  EXPECT_TRUE(writer.release());
  EXPECT_EQ(cmd.call("queue_push", queued_file(track))["ok"], nullptr);
  ASSERT_TRUE(cmd.quit());
  for (const auto& e : cmd.events()) EXPECT_NE(e["event"], "storage-failed") << e.dump();
  EXPECT_EQ(sqlite_cli(home.data_folder() / "velko.db", "SELECT COUNT(*) FROM broadcast_queue;"), "2\n");
}

// A tool in the middle of a write on library.db when the studio starts keeps the library
// from it only until it lets go: the failure is told at start, and then the library opens
// without a restart and holds what the tool wrote.
TEST(HarnessDatabase, AWriterHoldingTheLibraryAtStartKeepsItOnlyUntilItLetsGo) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  using velko_test::Json;
  TempHome home;
  {
    velko_test::VelkoCmd cmd(home);
    ASSERT_TRUE(cmd.call("get_library_stats").contains("ok"));
    ASSERT_TRUE(cmd.quit());
  }
  velko_test::HeldReader writer(home.data_folder() / "library.db", "BEGIN IMMEDIATE",
                                "INSERT INTO tracks (path, title) VALUES ('/held/song.mp3', 'Held Song')");
  ASSERT_TRUE(writer.holding()) << writer.error();

  velko_test::VelkoCmd cmd(home);
  auto told = cmd.wait_event("storage-failed", [](const Json& p) { return p["kind"] == "library.db"; });
  ASSERT_TRUE(told);
  EXPECT_EQ((*told)["message"], "The database library.db could not be opened: database is locked");
  EXPECT_EQ(cmd.call("search_library", {{"query", "Held"}})["err"], "Library not ready");
  ASSERT_TRUE(writer.release());

  Json found;
  EXPECT_TRUE(velko_test::wait_until(
      [&] {
        found = cmd.call("search_library", {{"query", "Held"}});
        return found.contains("ok");
      },
      std::chrono::minutes(2), std::chrono::milliseconds(200)))
      << found.dump();
  ASSERT_EQ(found["ok"].size(), 1u) << found.dump();
  EXPECT_EQ(found["ok"][0]["path"], "/held/song.mp3");
  EXPECT_TRUE(cmd.call("get_library_stats").contains("ok"));
  ASSERT_TRUE(cmd.quit());
}

// The -wal removed under the running studio: the writes after it are refused and told,
// and what the studio acknowledged before it is in the file after a kill -9.
TEST(HarnessDatabase, ALogRemovedUnderTheStudioIsToldAndTheAcknowledgedWritesSurviveKillNine) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  using velko_test::Json;
  TempHome home;
  const fs::path wal = home.data_folder() / "velko.db-wal";
  auto program = [](const std::string& id) {
    return Json{{"program", {{"id", id}, {"title", "Show " + id}, {"slug", "show-" + id}}}};
  };
  {
    velko_test::VelkoCmd cmd(home);
    ASSERT_TRUE(cmd.call("save_program", program("p0")).contains("ok"));
    ASSERT_TRUE(fs::exists(wal));
    fs::remove(wal);
    auto told = cmd.wait_event("storage-failed", [](const Json& p) { return p["kind"] == "velko.db"; });
    ASSERT_TRUE(told);
    const std::string why = "The database log " + wal.string() +
                            " was removed while the studio runs: nothing more can be stored until the studio is "
                            "restarted";
    EXPECT_EQ((*told)["message"], why);
    EXPECT_TRUE(cmd.call("save_program", program("p1")).contains("err"));
    EXPECT_EQ(cmd.call("save_settings", {{"s", {{"theme", "light"}}}}),
              (Json{{"id", 3}, {"err", "Failed to save settings: " + why}}));
    kill(cmd.pid(), SIGKILL);
  }
  EXPECT_EQ(sqlite_cli(home.data_folder() / "velko.db", "PRAGMA integrity_check; SELECT id FROM station_programs;"),
            "ok\np0\n");
  velko_test::VelkoCmd again(home);
  EXPECT_EQ(again.call("list_programs")["ok"].size(), 1u);
  ASSERT_TRUE(again.quit());
}
