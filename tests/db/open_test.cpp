/*
 * Opens databases in many starting states (no folder, a readable file, garbage, older schema
 * versions, a file pulled away while in use) and checks what VelkoDb::open leaves on disk. Old
 * files are built from SQL text by the sqlite3 tool before the open, and the same tool inspects
 * the result from outside, so the schema checks don't rest on the code under test. The helpers
 * turn the schema into sorted or ordered text that can be compared directly. Tests work in a
 * TempHome of their own, and keep the handle open where write-ahead files or later writes matter.
 */
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "../common/run_tool.h"
#include "db_fixture.h"

using app_lib::db::VelkoDb;
using namespace dbtest;

namespace {

// Leaves out names SQLite reserves for itself, such as sqlite_sequence, which it creates for
// AUTOINCREMENT tables.
std::string tables(const fs::path& file) {
  return sqlite_cli(file,
                    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name;");
}

std::string indexes(const fs::path& file) {
  return sqlite_cli(file,
                    "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name;");
}

// "name|type|notnull|default" per column.
std::string columns(const fs::path& file, const std::string& table) {
  // NOTNULL is an SQL keyword, hence the quotes. Joining with NULL gives NULL in SQL, so ifnull
  // keeps the line of a column without a default. A NOT NULL integer column with default 0 reads
  // as interrupt|INTEGER|1|0.
  return sqlite_cli(file,
                    "SELECT name || '|' || type || '|' || \"notnull\" || '|' || ifnull(dflt_value, '') "
                    "FROM pragma_table_info('" +
                        table + "') ORDER BY cid;");
}

bool has_column(const fs::path& file, const std::string& table, const std::string& column) {
  return columns(file, table).find(column + "|") != std::string::npos;
}

// Masks off the file type bits to leave the permissions. A failed stat is reported and gives 0,
// since the struct starts zeroed.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Sorted by name with a newline after the last entry, to equal the tool's output as it is; a new
// table needs its name put in at its sorted place.
const char* kAllTables =
    "automation_log\nautomation_scripts\nbroadcast_configs\nbroadcast_queue\ncart_banks\ncart_pads\n"
    "mic_slot_configs\nplaylist_tracks\nplaylists\nplayout_log\nschedule_blocks\nsettings\n"
    "smart_playlists\nstation_programs\n";
const char* kAllIndexes =
    "automation_log_fired_at\nplaylist_tracks_pid\nplayout_log_ts\nschedule_blocks_date\n"
    "schedule_blocks_program\nstation_programs_slug\n";

}  // namespace

TEST(OpenDatabase, FreshFolderChainEndsAtCurrentSchema) {
  TempHome home;
  // None of a, b and velko is created here, so the open has to make the whole chain.
  fs::path folder = home.data() / "a" / "b" / "velko";
  auto db = VelkoDb::open(folder);
  ASSERT_TRUE(db.has_value()) << db.error();
  fs::path file = folder / "velko.db";
  expect_held((*db)->set_setting("probe", "x"));  // makes sure the write-ahead log exists

  EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version; PRAGMA journal_mode;"), "4\nwal\n");
  EXPECT_EQ(tables(file), kAllTables);
  EXPECT_EQ(indexes(file), kAllIndexes);
  EXPECT_EQ(sqlite_cli(file, "PRAGMA integrity_check;"), "ok\n");
  // New files declare the two late columns NOT NULL.
  EXPECT_NE(columns(file, "schedule_blocks").find("interrupt|INTEGER|1|0\n"), std::string::npos);
  EXPECT_NE(columns(file, "schedule_blocks").find("play_mode|TEXT|1|'next'\n"), std::string::npos);
}

// The umask of 022 would let plain creation give 0755 folders and 0644 files, so the tight modes
// below can't come from the environment.
TEST(OpenDatabase, FolderAndFilesAreForTheOwnerOnly) {
  TempHome home;
  ::umask(022);
  fs::path folder = home.data() / "fresh" / "velko";
  auto db = VelkoDb::open(folder);
  ASSERT_TRUE(db.has_value()) << db.error();
  // The write-ahead and shared-memory files come into being with use, and SQLite normally removes
  // them when the last connection closes, so their modes are read after a write and with the
  // handle still open.
  expect_held((*db)->set_setting("k", "v"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
  EXPECT_EQ(mode_of(folder / "velko.db"), 0600u);
  EXPECT_EQ(mode_of(folder / "velko.db-wal"), 0600u);
  EXPECT_EQ(mode_of(folder / "velko.db-shm"), 0600u);
}

TEST(OpenDatabase, ExistingReadableFileIsRestricted) {
  TempHome home;
  fs::path folder = home.data_folder();
  fs::create_directories(folder);
  sqlite_cli(folder / "velko.db", "CREATE TABLE t(x);");
  ::chmod((folder / "velko.db").c_str(), 0644);
  // The handle is a temporary and is closed by the end of this statement; the mode must hold
  // afterwards.
  ASSERT_TRUE(VelkoDb::open(folder).has_value());
  EXPECT_EQ(mode_of(folder / "velko.db"), 0600u);
}

TEST(OpenDatabase, FailuresAnswerTheUnderlyingError) {
  TempHome home;
  fs::path blocker = home.root() / "plain-file";
  std::ofstream(blocker) << "x";
  auto under_file = VelkoDb::open(blocker / "velko");
  ASSERT_FALSE(under_file.has_value());
  EXPECT_NE(under_file.error().find("Not a directory"), std::string::npos) << under_file.error();

  // A C string ends at the first NUL, so passing this path down unchecked would create a folder
  // named bad instead of reporting the error; the last check of this block looks for that folder.
  std::string with_nul = (home.root() / "bad").string();
  with_nul.push_back('\0');
  with_nul += "tail";
  auto nul = VelkoDb::open(fs::path(with_nul));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), "file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(home.root() / "bad"));

  fs::path garbage = home.root() / "garbage";
  fs::create_directories(garbage);
  // The file has content but no SQLite header, so SQLite rejects it and its message has to reach
  // the caller.
  std::ofstream(garbage / "velko.db") << std::string(4096, 'z');
  auto not_db = VelkoDb::open(garbage);
  ASSERT_FALSE(not_db.has_value());
  EXPECT_EQ(not_db.error(), "file is not a database");
}

TEST(OpenDatabase, ReopeningKeepsDataAndChangesNothing) {
  TempHome home;
  fs::path file = home.data_folder() / "velko.db";
  {
    auto db = VelkoDb::open(home.data_folder());
    ASSERT_TRUE(db.has_value());
    expect_held((*db)->set_setting("app_settings", "{\"a\":1}"));
  }
  // The first handle has gone out of scope, so the dump shows the file at rest. Comparing dumps as
  // SQL text covers schema and rows, and would show a table, column or row the second open added.
  std::string before = sqlite_cli(file, ".dump");
  {
    auto db = VelkoDb::open(home.data_folder());
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ((*db)->get_setting("app_settings"), "{\"a\":1}");
  }
  EXPECT_EQ(sqlite_cli(file, ".dump"), before);
}

// Older files, as earlier releases left them, built with the sqlite3 tool.
const std::string kBaseBlockColumns =
    "id TEXT PRIMARY KEY, date TEXT NOT NULL, label TEXT NOT NULL DEFAULT '',"
    " block_type TEXT NOT NULL DEFAULT 'file', start_minute INTEGER NOT NULL DEFAULT 0,"
    " duration_minutes INTEGER NOT NULL DEFAULT 60, color TEXT, locked INTEGER NOT NULL DEFAULT 0";
// Starts with a comma because it is appended to the base list. Here interrupt and play_mode may be
// NULL, unlike in new files, where both are NOT NULL.
const std::string kStepTwoColumns =
    ", path TEXT, file_id INTEGER, playlist_id TEXT, artist TEXT, timezone TEXT, tz_offset_minutes INTEGER,"
    " last_executed_at TEXT, interrupt INTEGER DEFAULT 0, play_mode TEXT DEFAULT 'next'";
const std::string kCompanionColumns = ", recurring_json TEXT, trigger_json TEXT, condition_json TEXT";

// `columns` is either empty or begins with a comma; otherwise the SQL doesn't parse.
std::string blocks_table(const std::string& columns) {
  return "CREATE TABLE schedule_blocks (" + kBaseBlockColumns + columns + ");";
}

TEST(OpenDatabase, MigratesOlderVersions) {
  // Each case is one old file, built by joining table scripts and a version number. The pieces
  // vary two things separately: the version, and whether the recurrence, trigger and condition
  // columns exist, as files of the same version can differ in that.
  const std::string v1_blocks = blocks_table(kCompanionColumns) +
                                "INSERT INTO schedule_blocks (id, date, recurring_json) VALUES"
                                " ('b1', '2026-01-02', '{\"type\":\"daily\"}');";
  const std::string v1_bare_blocks =
      blocks_table("") + "INSERT INTO schedule_blocks (id, date) VALUES ('b1', '2026-01-02');";
  // The first INSERT sets path, so this text has to follow a schedule table that has the step-two
  // columns. station_programs lacks auto_record, which the open must add.
  const std::string v2_tables =
      "INSERT INTO schedule_blocks (id, date, path) VALUES ('b1', '2026-01-02', '/m/a.mp3');"
      "CREATE TABLE station_programs (id TEXT PRIMARY KEY, title TEXT NOT NULL, slug TEXT NOT NULL,"
      " description TEXT NOT NULL DEFAULT '', host_name TEXT NOT NULL DEFAULT '', artwork_url TEXT,"
      " category TEXT NOT NULL DEFAULT 'General', color TEXT NOT NULL DEFAULT '#f97316',"
      " default_duration_mins INTEGER NOT NULL DEFAULT 60, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
      "INSERT INTO station_programs (id, title, slug, created_at, updated_at) VALUES ('p1', 'Morning', 'm', '', '');";
  const std::string v2_blocks = blocks_table(kStepTwoColumns + kCompanionColumns) + v2_tables;
  const std::string v2_bare_blocks = blocks_table(kStepTwoColumns) + v2_tables;
  const std::string settings =
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO settings VALUES ('app_settings', '{}');";
  const std::string v3_log =
      "CREATE TABLE automation_log (id INTEGER PRIMARY KEY AUTOINCREMENT, rule_id TEXT NOT NULL,"
      " station_id TEXT NOT NULL DEFAULT 'local', fired_at TEXT NOT NULL, trigger_type TEXT NOT NULL,"
      " action_type TEXT NOT NULL, result TEXT NOT NULL DEFAULT '', success INTEGER NOT NULL DEFAULT 1);"
      "INSERT INTO automation_log (rule_id, fired_at, trigger_type, action_type) VALUES ('r', 't', 'time', 'play');";

  // A database with no table yet (a file of 0 bytes is no database: it is refused).
  const std::string no_tables = "PRAGMA user_version = 0;";

  struct Case {
    const char* name;
    std::string sql;
    bool recurring = false;  // the old row holds a recurrence
  } cases[] = {
      {"version 0, empty", no_tables},
      {"version 0, before the version number", v1_bare_blocks + settings},
      {"version 1", v1_blocks + settings + "PRAGMA user_version = 1;", true},
      {"version 1 without the schedule companions", v1_bare_blocks + settings + "PRAGMA user_version = 1;"},
      {"version 2", v2_blocks + settings + "PRAGMA user_version = 2;"},
      {"version 2 without the schedule companions", v2_bare_blocks + settings + "PRAGMA user_version = 2;"},
      {"version 3", v2_blocks + settings + v3_log + "PRAGMA user_version = 3;"},
      {"version 3 without the schedule companions", v2_bare_blocks + settings + v3_log + "PRAGMA user_version = 3;"},
      // What an earlier release's migration made of a version-1 file.
      {"version 4 without the schedule companions", v2_bare_blocks + settings + v3_log + "PRAGMA user_version = 4;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories(home.data_folder());
    fs::path file = home.data_folder() / "velko.db";
    sqlite_cli(file, c.sql + "SELECT 1;");

    auto db = VelkoDb::open(home.data_folder());
    ASSERT_TRUE(db.has_value()) << db.error();
    EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version;"), "4\n");
    EXPECT_EQ(tables(file), kAllTables);
    EXPECT_EQ(indexes(file), kAllIndexes);
    // The newline before each name anchors it to the start of a line, so a name can't match the
    // tail of a longer one. The first column has no newline before it, but that is id, which isn't
    // looked for.
    const std::string block_columns = columns(file, "schedule_blocks");
    for (const char* col :
         {"path", "file_id", "playlist_id", "artist", "timezone", "tz_offset_minutes", "last_executed_at", "interrupt",
          "play_mode", "recurring_json", "trigger_json", "condition_json", "program_id"})
      EXPECT_NE(block_columns.find(std::string("\n") + col + "|"), std::string::npos) << col;
    EXPECT_NE(columns(file, "station_programs").find("auto_record|INTEGER|1|0\n"), std::string::npos);
    EXPECT_EQ(sqlite_cli(file, "PRAGMA integrity_check;"), "ok\n");

    // This start has no old row or setting to keep, so only the schema checks apply.
    if (c.sql == no_tables) continue;
    EXPECT_EQ((*db)->get_setting("app_settings"), "{}");
    // Old rows keep their values and gain the defaults of the new columns.
    auto blocks = (*db)->schedule_list(std::nullopt, std::nullopt);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].id, "b1");
    EXPECT_EQ(blocks[0].play_mode, "next");
    EXPECT_FALSE(blocks[0].interrupt);
    EXPECT_FALSE(blocks[0].program_id.has_value());
    EXPECT_EQ(blocks[0].recurring_json,
              c.recurring ? std::optional<std::string>("{\"type\":\"daily\"}") : std::nullopt);

    // And the file takes every kind of schedule write.
    app_lib::db::DbScheduleBlock added;
    added.id = "b2";
    added.date = "2026-01-03";
    added.recurring_json = R"({"type":"weekly","daysOfWeek":[1,3]})";
    added.trigger_json = R"({"type":"time"})";
    added.condition_json = R"({"type":"always"})";
    // The version 0 and 1 files hold no program p1, yet the insert must succeed: a block's program
    // id isn't held to an existing program.
    added.program_id = "p1";
    expect_held((*db)->schedule_insert(added));
    // Writes back the row as read from the old file, so defaults filled in by the migration go
    // through an update too.
    blocks[0].label = "Renamed";
    blocks[0].recurring_json = R"({"type":"daily"})";
    EXPECT_EQ((*db)->schedule_update(blocks[0]), true);
    auto listed = (*db)->schedule_list(std::nullopt, std::nullopt);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], blocks[0]);
    added.play_mode = "next";  // the column default
    EXPECT_EQ(listed[1], added);
    EXPECT_EQ((*db)->schedule_delete("b1"), true);
  }
}

// A step that fails for any reason but a column already there leaves the file as it
// was: no column of the step added, the version where it stood, the open refused.
TEST(OpenDatabase, AFailedStepChangesNothingAndEndsTheOpen) {
  TempHome home;
  fs::create_directories(home.data_folder());
  fs::path file = home.data_folder() / "velko.db";
  // SQLite allows 2000 columns: twelve of its own leave room for two additions of step 2.
  std::string filler;
  // Eight base columns, three companions and program_id make the twelve; 1986 fillers bring the
  // table to 1998. Step 2 has nine columns to add, so two fit and the third exceeds the limit. The
  // companions and program_id are there from the start, as adding them would use up the room meant
  // for step 2.
  for (int i = 0; i < 2000 - 12 - 2; ++i) filler += fmt::format(", extra_{} TEXT", i);
  sqlite_cli(file, blocks_table(kCompanionColumns + ", program_id TEXT" + filler) +
                       "INSERT INTO schedule_blocks (id, date) VALUES ('b1', '2026-01-02');"
                       "PRAGMA user_version = 1;");
  const std::string before = columns(file, "schedule_blocks");

  auto db = VelkoDb::open(home.data_folder());
  ASSERT_FALSE(db.has_value());
  EXPECT_TRUE(db.error().starts_with("migration to version 2 failed: too many columns on ")) << db.error();
  EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version;"), "1\n");
  // Two additions fit before the third failed, so an unchanged list shows that the step is undone
  // as a whole.
  EXPECT_EQ(columns(file, "schedule_blocks"), before);
  EXPECT_FALSE(has_column(file, "schedule_blocks", "path"));
  EXPECT_EQ(sqlite_cli(file, "SELECT id FROM schedule_blocks;"), "b1\n");

  // The next open meets the same fault and again changes nothing.
  EXPECT_FALSE(VelkoDb::open(home.data_folder()).has_value());
  EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version;"), "1\n");
}

TEST(OpenDatabase, MigratedBlocksTakeUpdatesLikeNewOnes) {
  // A block written without a play mode must stay updatable on both kinds of file.
  TempHome home;
  fs::create_directories(home.data_folder());
  fs::path file = home.data_folder() / "velko.db";
  sqlite_cli(file,
             "CREATE TABLE schedule_blocks (id TEXT PRIMARY KEY, date TEXT NOT NULL, label TEXT NOT NULL DEFAULT '',"
             " block_type TEXT NOT NULL DEFAULT 'file', start_minute INTEGER NOT NULL DEFAULT 0,"
             " duration_minutes INTEGER NOT NULL DEFAULT 60, color TEXT, locked INTEGER NOT NULL DEFAULT 0,"
             " recurring_json TEXT, trigger_json TEXT, condition_json TEXT); PRAGMA user_version = 1;");
  auto migrated = VelkoDb::open(home.data_folder());
  ASSERT_TRUE(migrated.has_value());
  TempHome fresh_home;
  auto fresh = VelkoDb::open(fresh_home.data_folder());
  ASSERT_TRUE(fresh.has_value());

  // On the fresh file play_mode is NOT NULL, on the migrated one it may be NULL. The block leaves
  // the mode unset in both the insert and the update, so writing a plain NULL would fail on the
  // first and lose the default on the second.
  for (auto* db : {migrated->get(), fresh->get()}) {
    app_lib::db::DbScheduleBlock block;
    block.id = "b";
    block.date = "2026-03-01";
    expect_held(db->schedule_insert(block));
    block.last_executed_at = "2026-03-01T10:00:00Z";
    EXPECT_EQ(db->schedule_update(block), true);
    auto listed = db->schedule_list(std::nullopt, std::nullopt);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].play_mode, "next");
    EXPECT_EQ(listed[0].last_executed_at, "2026-03-01T10:00:00Z");
  }
}

// A file with the higher version 9 still opens and keeps its number; it isn't lowered to 4.
TEST(OpenDatabase, CurrentOrNewerVersionRunsNoMigration) {
  for (int version : {4, 9}) {
    SCOPED_TRACE(version);
    TempHome home;
    fs::create_directories(home.data_folder());
    fs::path file = home.data_folder() / "velko.db";
    // A schedule table without the step-2 columns: only a migration would add them.
    sqlite_cli(file,
               "CREATE TABLE schedule_blocks (id TEXT PRIMARY KEY, date TEXT NOT NULL);"
               "PRAGMA user_version = " +
                   std::to_string(version) + ";");
    auto db = VelkoDb::open(home.data_folder());
    ASSERT_TRUE(db.has_value()) << db.error();
    EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version;"), std::to_string(version) + "\n");
    EXPECT_FALSE(has_column(file, "schedule_blocks", "path"));
    EXPECT_TRUE(has_column(file, "schedule_blocks", "program_id"));  // the pre-batch column still comes
  }
}

// A database whose file was removed (its folder deleted) or replaced under an open handle
// would take every write into the unlinked file and lose it: every write fails instead,
// with the text that says why, and file_fault tells it without a write.
TEST(OpenDatabase, AFileRemovedOrReplacedUnderTheHandleRefusesEveryWrite) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    TempHome home;
    fs::path folder = home.data_folder();
    auto db = VelkoDb::open(folder);
    ASSERT_TRUE(db.has_value()) << db.error();
    expect_held((*db)->set_setting("before", "x"));
    EXPECT_FALSE((*db)->file_fault());
    // The rename leaves the handle on the moved file while a copy takes its place at the path. The
    // copy has the same name and the moved file's bytes, so the switch shows in the identity of
    // the file, not in its name or content.
    if (replaced) {
      fs::rename(folder / "velko.db", home.root() / "moved.db");
      fs::copy_file(home.root() / "moved.db", folder / "velko.db");
    } else {
      fs::remove_all(folder);
    }
    auto refused = (*db)->set_setting("after", "y");
    ASSERT_FALSE(refused);
    const std::string why = replaced ? "was replaced by another file while the studio runs"
                                     : "was removed while the studio runs (its data folder was deleted or moved)";
    // The text is searched, not compared whole: it must hold the full path followed by the reason.
    EXPECT_NE(refused.error().find((folder / "velko.db").string() + " " + why), std::string::npos) << refused.error();
    // The fault was empty before the change; now it gives the same text as the refused write.
    EXPECT_EQ((*db)->file_fault(), refused.error());
    // A transaction of several statements is refused whole, at its commit.
    app_lib::db::DbQueueEntry row;
    row.slot_id = "s";
    row.path = "/a.mp3";
    auto queue = (*db)->queue_save_all({row});
    ASSERT_FALSE(queue);
    EXPECT_EQ(queue.error(), refused.error());
    // Reading through the old handle still works, and shows that the refused value wasn't stored.
    EXPECT_EQ((*db)->get_setting("after"), std::nullopt);
  }
}
