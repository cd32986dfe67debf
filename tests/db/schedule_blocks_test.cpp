/*
 * Covers schedule blocks: listing by date range, inserts that replace by id, updates and deletes
 * that answer whether a row was hit, and reads of odd stored values. Nearly full records go in
 * through db and are compared whole when they come back, so a lost column shows up. The last test
 * also checks what a failed insert prints, by pointing the process's standard error at a temporary
 * file for the length of the call.
 */
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "db_fixture.h"

using app_lib::db::DbScheduleBlock;
using namespace dbtest;

namespace {

// file_id stays unset, so a round trip covers an absent value as well. The negative offset checks
// that the sign is kept.
DbScheduleBlock block(std::string id, std::string date, std::int64_t start) {
  DbScheduleBlock b;
  b.id = std::move(id);
  b.date = std::move(date);
  b.label = "Block " + b.id;
  b.block_type = "playlist";
  b.start_minute = start;
  b.duration_minutes = 30;
  b.color = "#00ff00";
  b.locked = true;
  b.playlist_id = "pl-1";
  b.timezone = "Europe/Berlin";
  b.tz_offset_minutes = -60;
  b.interrupt = true;
  b.play_mode = "immediate";
  b.recurring_json = R"({"freq":"weekly"})";
  b.program_id = "prog-1";
  return b;
}

std::vector<std::string> ids(const std::vector<DbScheduleBlock>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

using Ids = std::vector<std::string>;
using Opt = std::optional<std::string>;

// Captures what is written to standard error while it lives.
class StderrCapture {
 public:
  // Works on descriptor 2 rather than on the stream, so output is caught whichever way it is
  // written. The flush comes first so that text buffered earlier does not end up in the file.
  StderrCapture() {
    std::fflush(stderr);
    // This copy is the only way back to the real standard error once descriptor 2 is redirected.
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  // Ends the capture, and is to be called once per object: it restores descriptor 2 and then
  // closes both the saved copy and the file.
  std::string text() {
    // Must come before the restore, or text still buffered would go to the real standard error.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    // Descriptor 2 shared its file position with file_, which therefore stands at the end of what
    // was written.
    std::rewind(file_);
    std::string out;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fclose(file_);
    return out;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace

using ScheduleBlocksTest = DbTest;

TEST_F(ScheduleBlocksTest, ListFiltersByDateAndOrdersByDayAndMinute) {
  EXPECT_EQ(db->schedule_count(), 0);
  // Inserted out of order on purpose: minute 600 goes in before minute 60 of the same day, and a
  // later day before an earlier one.
  expect_held(db->schedule_insert(block("d2-late", "2026-06-02", 600)));
  expect_held(db->schedule_insert(block("d1", "2026-06-01", 900)));
  expect_held(db->schedule_insert(block("d2-early", "2026-06-02", 60)));
  expect_held(db->schedule_insert(block("d3", "2026-06-03", 0)));
  EXPECT_EQ(db->schedule_count(), 4);

  // An empty optional leaves that side of the range open, and a given bound includes its own day.
  // Dates in this form sort as text in calendar order. In the last case the bound must be treated
  // as a value; spliced into the SQL, its OR 1=1 could match rows where none are expected.
  struct Case {
    const char* name;
    Opt start, end;
    Ids expected;
  } cases[] = {
      {"all", {}, {}, {"d1", "d2-early", "d2-late", "d3"}},
      {"from", "2026-06-02", {}, {"d2-early", "d2-late", "d3"}},
      {"until", {}, "2026-06-02", {"d1", "d2-early", "d2-late"}},
      {"between, both days included", "2026-06-02", "2026-06-03", {"d2-early", "d2-late", "d3"}},
      {"sql-looking date", "' OR 1=1 --", "' OR 1=1 --", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(db->schedule_list(c.start, c.end)), c.expected) << c.name;
  EXPECT_EQ(db->schedule_list({}, {})[0], block("d1", "2026-06-01", 900));
}

TEST_F(ScheduleBlocksTest, InsertReplacesUpdateAndDeleteAnswerWhetherARowChanged) {
  expect_held(db->schedule_insert(block("b", "2026-06-01", 60)));
  // Has the id of the stored block, so the insert must leave one row, with nothing of the old one
  // showing through.
  DbScheduleBlock sparse;
  sparse.id = "b";
  sparse.date = "2026-06-05";
  expect_held(db->schedule_insert(sparse));  // every column rewritten; absent ones become NULL
  auto rows = db->schedule_list({}, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].playlist_id.has_value());
  EXPECT_FALSE(rows[0].program_id.has_value());
  EXPECT_EQ(rows[0].play_mode, "next");  // an absent play mode stores the column default

  DbScheduleBlock changed = block("b", "2026-06-07", 120);
  EXPECT_EQ(db->schedule_update(changed), true);
  EXPECT_EQ(db->schedule_list({}, {})[0], changed);
  // An update never adds a row: the unknown id answers false and the count stays 1.
  EXPECT_EQ(db->schedule_update(block("ghost", "2026-06-01", 0)), false);
  EXPECT_EQ(db->schedule_count(), 1);

  EXPECT_EQ(db->schedule_delete("b"), true);
  EXPECT_EQ(db->schedule_delete("b"), false);
}

TEST_F(ScheduleBlocksTest, OddStoredValuesReadLenientlyOrSkipTheRow) {
  // A table as an older release may have left it: untyped id columns, nullable interrupt.
  raw("DROP TABLE schedule_blocks;"
      "CREATE TABLE schedule_blocks (id TEXT PRIMARY KEY, date TEXT NOT NULL, label TEXT NOT NULL DEFAULT '',"
      " block_type TEXT NOT NULL DEFAULT 'file', start_minute INTEGER NOT NULL DEFAULT 0,"
      " duration_minutes INTEGER NOT NULL DEFAULT 60, color TEXT, locked INTEGER NOT NULL DEFAULT 0, path TEXT,"
      " file_id, playlist_id TEXT, artist TEXT, timezone TEXT, tz_offset_minutes INTEGER, last_executed_at TEXT,"
      " interrupt INTEGER DEFAULT 0, play_mode TEXT DEFAULT 'next', recurring_json TEXT, trigger_json TEXT,"
      " condition_json TEXT, program_id);"
      "INSERT INTO schedule_blocks (id, date, file_id, program_id) VALUES ('num-file', '2026-01-01', 42, 7);"
      "INSERT INTO schedule_blocks (id, date, file_id) VALUES ('text-file', '2026-01-02', 'track-abc');"
      "INSERT INTO schedule_blocks (id, date, start_minute) VALUES ('text-minute', '2026-01-03', 'noon');"
      "INSERT INTO schedule_blocks (id, date, interrupt) VALUES ('null-interrupt', '2026-01-04', NULL);");
  auto rows = db->schedule_list({}, {});
  // 'noon' cannot become a minute and a NULL interrupt is not accepted, so those two rows are
  // skipped.
  ASSERT_EQ(ids(rows), (Ids{"num-file", "text-file"}));
  // The column has no declared type, so 42 is stored as an integer and turned into text only when
  // read.
  EXPECT_EQ(rows[0].file_id, "42");
  EXPECT_FALSE(rows[0].program_id.has_value());  // a number there means no program
  EXPECT_EQ(rows[1].file_id, "track-abc");
  // The skipped rows are still in the table: 4 counted, 2 listed.
  EXPECT_EQ(db->schedule_count(), 4);
}

TEST_F(ScheduleBlocksTest, FailedInsertPrintsOneLineAndReturns) {
  // Without a WHEN clause the trigger refuses every insert.
  raw("CREATE TRIGGER refuse BEFORE INSERT ON schedule_blocks BEGIN SELECT RAISE(ABORT, 'no room'); END;");
  StderrCapture capture;
  auto r = db->schedule_insert(block("blk-9", "2026-06-01", 0));
  // Compared as a whole, so additional output would fail too. Calling text() here also gives
  // standard error back before the remaining checks.
  EXPECT_EQ(capture.text(), "[DB] schedule_insert error for blk-9: no room\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no room");
  EXPECT_EQ(db->schedule_count(), 0);
}
