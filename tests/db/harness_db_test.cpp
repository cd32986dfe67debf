// The engine database as the real program leaves it: velko-cmd started on a
// fresh data folder and closed again. Needs the test sound server.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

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
