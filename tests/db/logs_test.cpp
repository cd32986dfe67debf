/*
 * Appends rows to the playout and automation logs through the database handle and compares what
 * the read methods answer, mostly by id and order. The fixture supplies `db` for typed calls and
 * `raw` for SQL that plants a malformed row or drops a table. Append order is part of the test
 * data, since the newest-first reads follow insertion and not the timestamp. One test needs no
 * database and checks the JSON text of an entry.
 */
#include "db_fixture.h"
#include "support/log.h"

using app_lib::db::DbAutomationLogEntry;
using app_lib::db::DbPlayoutEntry;
using namespace dbtest;

namespace {

DbPlayoutEntry played(std::string id, std::string ts, std::string title, std::string artist = "Artist",
                      std::int64_t unix_secs = 0) {
  return {std::move(id), std::move(ts), std::move(title),           std::move(artist), "Album",
          180.5,         "A",           "/music/" + title + ".mp3", unix_secs};
}

// Keeps row order and repeated ids, so one comparison checks filter, sort order and row count.
std::vector<std::string> ids(const std::vector<DbPlayoutEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.entry_id);
  return out;
}

using Ids = std::vector<std::string>;
using Opt = std::optional<std::string>;

}  // namespace

using PlayoutLogTest = DbTest;

TEST_F(PlayoutLogTest, QueryFiltersNewestInsertFirst) {
  expect_held(db->playout_log_append(played("1", "2026-05-01T08:00:00Z", "Morning 42 Song")));
  expect_held(db->playout_log_append(played("2", "2026-05-01T09:00:00Z", "Tea", "Band 42")));
  expect_held(db->playout_log_append(played("3", "2026-05-02T10:00:00Z", "Evening", "X_Y")));
  // Inserted fourth with the earliest stamp: it must come second in the full list, while sorting
  // by stamp would put it last.
  expect_held(db->playout_log_append(played("4", "2026-04-30T23:59:59Z", "late insert, early stamp")));
  expect_held(db->playout_log_append(played("2", "2026-05-03T00:00:00Z", "Tea again")));  // same id: a second row

  struct Case {
    const char* name;
    std::int64_t limit;
    Opt search, from, to;
    Ids expected;
  } cases[] = {
      {"everything", -1, {}, {}, {}, {"2", "4", "3", "2", "1"}},
      {"limit", 2, {}, {}, {}, {"2", "4"}},
      {"limit zero", 0, {}, {}, {}, {}},
      {"blank search and empty bound act as none", -1, "   ", "", {}, {"2", "4", "3", "2", "1"}},
      {"search title or artist, trimmed, any case", -1, "  42 ", {}, {}, {"2", "1"}},
      {"case-insensitive", -1, "EVENING", {}, {}, {"3"}},
      {"percent is a wildcard", -1, "4%", {}, {}, {"2", "1"}},
      {"underscore is a wildcard", -1, "X_Y", {}, {}, {"3"}},
      {"lower bound", -1, {}, "2026-05-02", {}, {"2", "3"}},
      {"both bounds", -1, {}, "2026-05-01T08:30:00Z", "2026-05-02T10:00:00Z", {"3", "2"}},
      {"bare date upper bound sorts before that day's times", -1, {}, {}, "2026-05-01", {"4"}},
      {"bounds and search", 10, "tea", "2026-05-01", "2026-05-02", {"2"}},
      {"sql-looking search matches nothing", -1, "'; DROP TABLE playout_log;--", {}, {}, {}},
  };
  // Bounds compare as text and include both ends. The bare date 2026-05-01 is a prefix of
  // 2026-05-01T08:00:00Z and so sorts before it: as an upper bound it leaves row 4 alone, as a
  // lower bound it admits the whole day. In the case with both bounds, row 3 sits exactly on the
  // upper end and is kept.
  for (const auto& c : cases)
    EXPECT_EQ(ids(db->playout_log_query(c.limit, c.search, c.from, c.to)), c.expected) << c.name;
  EXPECT_EQ(db->playout_log_query(-1, {}, {}, {}).size(), 5u);  // the table is still whole
}

TEST_F(PlayoutLogTest, RangeAndSinceReadInTimeOrder) {
  expect_held(db->playout_log_append(played("b", "2026-05-02T00:00:00Z", "B", "x", 200)));
  expect_held(db->playout_log_append(played("a", "2026-05-01T00:00:00Z", "A", "x", 100)));
  expect_held(db->playout_log_append(played("c", "2026-05-03T00:00:00Z", "C", "x", 300)));

  // Row b was inserted first yet comes second, and its stamp equals the upper bound, so that end
  // is inclusive.
  EXPECT_EQ(ids(db->playout_log_get_range("2026-05-01T00:00:00Z", "2026-05-02T00:00:00Z", 10)), (Ids{"a", "b"}));
  EXPECT_EQ(ids(db->playout_log_get_range("2026-05-01", "2026-05-04", 2)), (Ids{"a", "b"}));
  EXPECT_EQ(ids(db->playout_log_get_range("2026-05-01", "2026-05-04", -1)), (Ids{"a", "b", "c"}));
  EXPECT_EQ(ids(db->playout_log_since_unix(150)), (Ids{"b", "c"}));
  EXPECT_EQ(ids(db->playout_log_since_unix(0)), (Ids{"a", "b", "c"}));
  EXPECT_TRUE(db->playout_log_since_unix(10'000'000'000).empty());

  // The bound is inclusive: c was played at exactly 300.
  auto rows = db->playout_log_since_unix(300);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], played("c", "2026-05-03T00:00:00Z", "C", "x", 300));

  expect_held(db->playout_log_clear());
  EXPECT_TRUE(db->playout_log_query(-1, {}, {}, {}).empty());
}

TEST_F(PlayoutLogTest, UnreadableRowIsSkipped) {
  expect_held(db->playout_log_append(played("ok", "2026-05-01T00:00:00Z", "Fine")));
  // SQLite's flexible typing stores the text 'yesterday' where a number of seconds belongs. The
  // INSERT succeeds and the trouble shows on reading, where it must cost the caller that row and
  // not the whole list.
  raw("INSERT INTO playout_log (entry_id, timestamp_utc, played_at_unix_secs) VALUES ('bad', 't', 'yesterday')");
  EXPECT_EQ(ids(db->playout_log_query(-1, {}, {}, {})), (Ids{"ok"}));
}

using AutomationLogTest = DbTest;

TEST_F(AutomationLogTest, NewestFirstAndIdsKeepGrowingAfterClear) {
  for (int i = 0; i < 3; ++i)
    expect_held(
        db->automation_log_append({999, "rule-" + std::to_string(i), "local", "2026-05-01T10:00:0" + std::to_string(i),
                                   "schedule", "play_file", i == 1 ? "skipped" : "", i != 1}));
  auto rows = db->automation_log_get(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rule_id, "rule-2");
  EXPECT_EQ(rows[0].id, 3);  // the given id is ignored
  EXPECT_EQ(rows[1], (DbAutomationLogEntry{2, "rule-1", "local", "2026-05-01T10:00:01", "schedule", "play_file",
                                           "skipped", false}));
  EXPECT_EQ(db->automation_log_get(-1).size(), 3u);

  expect_held(db->automation_log_clear());
  EXPECT_TRUE(db->automation_log_get(50).empty());
  // Three rows took ids 1 to 3, so the next is 4 although the table is empty; restarting at 1
  // would give an old id to a new entry.
  expect_held(db->automation_log_append({0, "r", "local", "t", "manual", "note", "", true}));
  EXPECT_EQ(db->automation_log_get(1).at(0).id, 4);
}

TEST(AutomationLogJson, WritesSnakeCaseKeysInOrder) {
  DbAutomationLogEntry e{7, "r1", "local", "2026-05-01T10:00:00Z", "time", "play", "ok", true};
  // Comparing the dumped text, not parsed values, is what makes key order count.
  EXPECT_EQ(e.to_json().dump(), R"({"id":7,"rule_id":"r1","station_id":"local","fired_at":"2026-05-01T10:00:00Z",)"
                                R"("trigger_type":"time","action_type":"play","result":"ok","success":true})");
}

TEST_F(AutomationLogTest, FailedReadLogsAndAnswersEmpty) {
  expect_held(db->automation_log_append({0, "r", "local", "t", "manual", "note", "", true}));
  raw("DROP TABLE automation_log");  // this connection finds out when it steps
  // The sink must exist before the read to catch its record, and comes after the setup calls so
  // that the count of one covers the read alone. The record tells a failed read from an empty log,
  // as both answer an empty list.
  app_lib::support::CaptureSink sink;
  EXPECT_TRUE(db->automation_log_get(10).empty());
  EXPECT_TRUE(sink.contains("automation_log_get query failed: no such table: automation_log"));
  auto records = sink.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, app_lib::support::Level::Error);
  EXPECT_EQ(records[0].target, "app_lib::db::logs");
}
