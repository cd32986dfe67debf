/*
 * Runs the settings commands against a real database in a temporary home and checks both what they
 * answer and what they leave stored. Calls go through the dispatcher, while the stored text is
 * read straight from the database, because the two can differ: defaults and folders filled in on
 * reading are not in the record until something writes them. The database can be detached from the
 * engine, or made to refuse writes, in the middle of a test. What no answer shows, such as the
 * recorder's compliance configuration, is read through the engine probe.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/engine.h"
#include "../common/engine_probe.h"
#include "db/velko_db.h"
#include "lib/commands/families.h"
#include "lib/dispatcher.h"
#include "support/json_text.h"
#include "support/log.h"
#include "../common/run_tool.h"
#include "../common/silent_host.h"
#include "../common/temp_home.h"

using velko_test::probe;

using namespace app_lib;
using support::Json;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace settings_commands_test {

namespace {

class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home comes first: the database is opened inside it, and the default folders the commands
    // answer with are expected below it.
    home_.emplace(velko_test::TempHome::Env::Set, "velko-settings-test");
    auto engine = app::AudioEngine::create(std::make_shared<velko_test::SilentHost>());
    ASSERT_TRUE(engine) << engine.error().debug();
    engine_ = *engine;
    // Shared: refuse_writes makes its triggers with the sqlite3 tool beside it.
    auto db = db::VelkoDb::open(home_->data() / "velko");
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can use the
    // members without checking them.
    ASSERT_TRUE(db) << db.error();
    db_ = *db;
    attach_db(true);
    lib::CommandRegistry registry;
    lib::commands::register_settings_commands(registry);
    // The null is the app handle: the settings commands are run here without a shell.
    dispatcher_ = std::make_unique<lib::Dispatcher>(lib::CommandContext{engine_, nullptr}, std::move(registry));
  }
  // Goes from user to used: the dispatcher holds the engine, the engine may hold the database, and
  // the database has its file in the home, which therefore goes last.
  void TearDown() override {
    dispatcher_.reset();
    engine_.reset();
    db_.reset();
    home_.reset();
  }

  // Detaching takes the database from the engine only. The fixture keeps its own reference, so
  // stored() still works afterwards and can prove that nothing was written.
  void attach_db(bool attached) { probe(engine_).attach_database(attached ? db_ : nullptr); }
  // Every write to `table` fails from now on, as on a read-only file.
  void refuse_writes(const std::string& table) {
    // A save may reach the table as an insert or as an update, so each kind of statement gets its
    // own trigger, for example refuse_settings_INSERT. ABORT undoes the statement and hands
    // 'refused' to the caller as the error text.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      auto sql = fmt::format(
          "CREATE TRIGGER refuse_{0}_{1} BEFORE {1} ON {0} BEGIN SELECT RAISE(ABORT, 'refused'); END;", table, op);
      // The tool changes the file from another process. SQLite notices the changed schema at the
      // next statement, so the connection already open meets the triggers without being reopened.
      auto r = velko_test::run_tool({"sqlite3", (home_->data() / "velko" / "velko.db").string(), sql});
      ASSERT_EQ(r.status, 0) << sql;
    }
  }
  lib::Answer call(const std::string& name, Json args = Json::object()) { return dispatcher_->call(name, args); }
  std::optional<std::string> stored() { return db_->get_setting("app_settings"); }
  // A record that was never saved reads as JSON null instead of failing to parse.
  Json stored_json() { return support::parse_json_text(stored().value_or("null")).value(); }
  std::string home_path(const std::string& rest) const { return (home_->home() / rest).string(); }

  std::optional<velko_test::TempHome> home_;
  std::shared_ptr<app::AudioEngine> engine_;
  std::shared_ptr<db::VelkoDb> db_;
  std::unique_ptr<lib::Dispatcher> dispatcher_;
};

}  // namespace

TEST_F(SettingsCommands, EmptyDatabaseAnswersDefaultsWithFoldersFilledAndCreated) {
  auto a = call("get_settings");
  ASSERT_TRUE(a) << a.error();
  // Pins the full set of keys, so adding or dropping a setting must be done here as well. The loop
  // below checks that the first ones keep their order, which is not alphabetical.
  ASSERT_EQ(a->size(), 35u);
  auto it = a->begin();
  for (const char* key : {"theme", "themeMode", "colorTheme", "customColorHex", "outputDevice"}) {
    EXPECT_EQ(it.key(), key);
    ++it;
  }
  EXPECT_EQ((*a)["theme"], "dark");
  // Compared as text: a 32-bit 0.8 widened to double would print as 0.800000011920929, and a
  // numeric comparison would not show as plainly what the caller receives.
  EXPECT_EQ((*a)["talkbackGain"].dump(), "0.8");
  EXPECT_EQ((*a)["minDiskFreeMb"], 500);
  EXPECT_EQ((*a)["programRecordingDir"], home_path("Music/Velko/Recordings"));
  EXPECT_EQ((*a)["complianceLoggerDir"], home_path("Music/Velko/Compliance"));
  EXPECT_TRUE(fs::is_directory(home_path("Music/Velko/Recordings")));
  EXPECT_TRUE(fs::is_directory(home_path("Music/Velko/Compliance")));
  EXPECT_EQ(stored(), std::nullopt);  // the filled-in folders are not written back
}

TEST_F(SettingsCommands, UnreadableStoredTextAnswersTheWholeDefault) {
  auto defaults = call("get_settings").value();
  // In turn: an empty record, a key given twice, a fraction where a whole number is due, text
  // after the end, and no JSON at all. The readable "light" in some of them is dropped too,
  // because a record is taken whole or not at all.
  for (const char* text :
       {"{}", R"({"theme":"light","theme":"dark"})", R"({"theme":"light","crossfadeDurationMs":2500.5})",
        R"({"theme":"light"} trailing)", "not json"}) {
    ASSERT_TRUE(db_->set_setting("app_settings", text).has_value());
    EXPECT_EQ(call("get_settings").value(), defaults) << text;
  }
  // A key the record does not know is no such fault: the known value beside it still counts.
  ASSERT_TRUE(db_->set_setting("app_settings", R"({"theme":"light","mic1Device":"USB"})").has_value());
  EXPECT_EQ(call("get_settings").value()["theme"], "light");
  // The extra key is gone once the record is saved again.
  ASSERT_TRUE(call("save_settings", {{"s", call("get_settings").value()}}));
  EXPECT_EQ(stored()->find("mic1Device"), std::string::npos);
}

TEST_F(SettingsCommands, SaveStoresTheWholeRecordWithDefaultsForAbsentKeys) {
  auto saved = call("save_settings", {{"s", {{"themeMode", "light"}, {"crossfadeDurationMs", 4000}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, Json(nullptr));
  Json s = stored_json();
  EXPECT_EQ(s.size(), 35u);
  EXPECT_EQ(s["theme"], "dark");
  EXPECT_EQ(s["themeMode"], "light");
  EXPECT_EQ(s["crossfadeDurationMs"], 4000);
  // A save keeps an unchosen folder as null, and the default is worked out again on each read.
  // Storing the path here would tie the record to the present home.
  EXPECT_TRUE(s["programRecordingDir"].is_null());
  EXPECT_EQ(call("get_settings").value()["programRecordingDir"], home_path("Music/Velko/Recordings"));
}

TEST_F(SettingsCommands, ArgumentErrorsStoreNothing) {
  struct {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"save_settings",
       {{"s", {{"gapKillerThresholdDb", "-28"}}}},
       "invalid args `s` for command `save_settings`: invalid type: string \"-28\", expected i32"},
      {"save_settings",
       {{"s", "dark"}},
       "invalid args `s` for command `save_settings`: invalid type: string \"dark\", expected struct AppSettings"},
      {"save_settings", Json::object(),
       "invalid args `s` for command `save_settings`: command save_settings missing required key s"},
      {"set_compliance_logger",
       {{"enabled", 1}},
       "invalid args `enabled` for command `set_compliance_logger`: invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    ASSERT_FALSE(a) << c.command;
    EXPECT_EQ(a.error(), c.error);
  }
  // No row exists at all, so a refused call does not even leave defaults behind.
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SettingsCommands, ComplianceSwitchWritesTheFilledRecord) {
  // The switch starts from the record as get_settings would answer it, folders included, and
  // stores that. Unlike a plain save, it therefore turns the default folders into stored values.
  ASSERT_TRUE(call("set_compliance_logger", {{"enabled", true}}));
  Json s = stored_json();
  EXPECT_EQ(s["complianceLoggerEnabled"], true);
  EXPECT_EQ(s["programRecordingDir"], home_path("Music/Velko/Recordings"));
  EXPECT_EQ(s["complianceLoggerDir"], home_path("Music/Velko/Compliance"));
  EXPECT_EQ(s["theme"], "dark");
  ASSERT_TRUE(call("set_compliance_logger", {{"enabled", false}}));
  EXPECT_EQ(stored_json()["complianceLoggerEnabled"], false);
}

TEST_F(SettingsCommands, SavingHandsTheComplianceSettingsToTheRecorder) {
  ASSERT_TRUE(call("save_settings", {{"s",
                                      {{"complianceLoggerEnabled", true},
                                       {"complianceLoggerBitrate", 96},
                                       {"complianceLoggerSegmentMins", 15},
                                       {"minDiskFreeMb", 2000}}}}));
  // The configuration must have reached the recorder by the time the save answers. The values
  // given arrive unchanged, and the retention, which was left out, arrives as its default of 30
  // days.
  auto c = probe(engine_).compliance_config();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->enabled);
  EXPECT_EQ(c->folder, home_path("Music/Velko/Compliance"));  // no folder chosen: the default, created
  EXPECT_TRUE(fs::is_directory(c->folder));
  EXPECT_EQ(c->bitrate_kbps, 96u);
  EXPECT_EQ(c->segment_mins, 15u);
  EXPECT_EQ(c->retention_days, 30u);
  EXPECT_EQ(c->min_disk_free_mb, 2000u);

  // Also without a database the recorder is configured (and the save answers that it stored nothing).
  attach_db(false);
  EXPECT_EQ(call("save_settings", {{"s", {{"complianceLoggerDir", "/srv/logs"}}}}).error(),
            "Database is not ready or failed to open");
  EXPECT_EQ(probe(engine_).compliance_config()->folder, "/srv/logs");
  // The earlier save had switched the logger on. This one leaves the key out, which means its
  // default, off, and not the value from before.
  EXPECT_FALSE(probe(engine_).compliance_config()->enabled);
}

TEST_F(SettingsCommands, WithoutADatabaseDefaultsAnswerAndSavesStoreNothing) {
  attach_db(false);
  auto a = call("get_settings");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["theme"], "dark");
  EXPECT_EQ((*a)["complianceLoggerDir"], home_path("Music/Velko/Compliance"));
  // A save that cannot be stored says so.
  EXPECT_EQ(call("save_settings", {{"s", {{"theme", "light"}}}}).error(), "Database is not ready or failed to open");
  EXPECT_EQ(call("set_compliance_logger", {{"enabled", true}}).error(), "Database is not ready or failed to open");
  // Read through the fixture's own reference, since the engine no longer has the database.
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SettingsCommands, ASaveTheDatabaseRefusesAnswersItsError) {
  // This save has to come before the triggers: it puts in place the value that must survive the
  // two refused writes.
  ASSERT_TRUE(call("save_settings", {{"s", {{"theme", "light"}}}}));
  refuse_writes("settings");
  EXPECT_EQ(call("save_settings", {{"s", {{"theme", "dark"}}}}).error(), "Failed to save settings: refused");
  EXPECT_EQ(call("set_compliance_logger", {{"enabled", true}}).error(), "Failed to save settings: refused");
  EXPECT_EQ(stored_json()["theme"], "light");
  EXPECT_EQ((*call("get_settings"))["theme"], "light");
}

TEST_F(SettingsCommands, SleepGuardFollowsTheSettingOnlyWhileBroadcasting) {
  // Collects log lines from here on, so it must exist before the first save. The log is the only
  // sign of the guard that this test looks at.
  support::CaptureSink sink;
  auto save = [&](bool prevent) {
    auto a = call("save_settings", {{"s", {{"preventSleepDuringBroadcast", prevent}}}});
    ASSERT_TRUE(a) << a.error();
  };
  save(true);  // no broadcast: the guard is left alone
  EXPECT_FALSE(sink.contains("[power]"));

  // Setting the flag directly makes the settings code believe a broadcast is running, with no
  // server or encoder needed.
  probe(engine_).broadcast_running->store(true);
  save(true);
  save(false);
  probe(engine_).broadcast_running->store(false);
  // Taking the guard may fail where no login manager runs; either way it was asked for.
  EXPECT_TRUE(sink.contains("[power] Acquired") || sink.contains("[power] Failed to acquire"));
  // A release is logged only for a guard that was really taken, so it is not expected where taking
  // it failed.
  if (sink.contains("[power] Acquired")) {
    EXPECT_TRUE(sink.contains("[power] Released"));
  }
  EXPECT_EQ(stored_json()["preventSleepDuringBroadcast"], false);
}

}  // namespace settings_commands_test
