/*
 * Runs a ScheduleEngine over a store made from a temporary database and checks that the engine's
 * answers agree with what the database holds. Where persistence matters, a test writes through one
 * engine, reopens the database and builds a second engine on it, whose listing can then come only
 * from storage. One test plants rows by raw SQL before an engine loads them, and another makes the
 * table refuse writes.
 */
#include <gtest/gtest.h>

#include <date/date.h>
#include <date/tz.h>

#include "schedule/db_store.h"
#include "schedule/schedule_engine.h"
#include "temp_db.h"

namespace app_lib::schedule {
namespace {

// Fills many of the optional fields, a textual file id among them, so that comparing whole blocks
// after a reload notices a field that storage drops or alters. The date is a Monday, and the rule
// adds Wednesdays and Fridays.
ScheduleBlock weekly_show() {
  auto b = ScheduleBlock::read_json(Json::parse(R"({"id":"blk-9","date":"2025-01-06","label":"Breakfast",
      "blockType":"playlist","startMinute":360,"durationMinutes":180,"locked":true,"playlistId":"pl-1",
      "fileId":"track-abc","tzOffsetMinutes":60,"playMode":"interrupt",
      "recurring":{"frequency":"weekly","daysOfWeek":[1,3,5],"until":"2025-06-30"},
      "trigger":{"triggerType":"playPlaylist"},"condition":{"conditionType":"queueEmpty"}})"));
  EXPECT_TRUE(b) << b.error();
  return *b;
}

TEST(ScheduleOverVelkoDb, CalendarSurvivesARestartOfTheDatabase) {
  testing::TempDb temp;
  {
    // The inner scope ends this engine before the database is reopened, so nothing it remembers
    // can reach the second one.
    ScheduleEngine engine(make_schedule_store(temp.db));
    ASSERT_TRUE(engine.add_block(weekly_show()));
    auto moved = weekly_show();
    // An occurrence's id addresses the block it came from: this update must change blk-9 itself
    // and file no second block.
    moved.id = "blk-9-rec-2025-01-08";
    moved.start_minute = 420;
    ASSERT_TRUE(engine.update_block(moved));
    ASSERT_TRUE(engine.mark_executed("blk-9", "2025-01-08T07:05:00+01:00"));
    ScheduleBlock gone;
    gone.id = "gone";
    gone.date = "2025-02-01";
    gone.label = "x";
    gone.block_type = "live";
    ASSERT_TRUE(engine.add_block(gone));
    ASSERT_TRUE(engine.delete_block("gone"));
  }
  temp.reopen();
  ScheduleEngine engine(make_schedule_store(temp.db));
  // A range of one day keeps the Wednesday and Friday occurrences out, leaving the stored block
  // alone to compare.
  auto listed = engine.list_blocks("2025-01-06", "2025-01-06").blocks;
  ASSERT_EQ(listed.size(), 1u);
  auto want = weekly_show();
  want.start_minute = 420;
  want.last_executed_at = "2025-01-08T07:05:00+01:00";
  EXPECT_EQ(listed[0], want);
  EXPECT_EQ(engine.filed_count(), 1u);
}

// A table from before ids were unique may hold copies of one block: they load as one,
// so that the block fires once in its window.
TEST(ScheduleOverVelkoDb, CopiesOfABlockInAnOlderTableLoadAsOne) {
  testing::TempDb temp;
  // The database is let go before its table is replaced, and the later reopen loads the planted
  // rows.
  temp.db.reset();
  temp.raw(
      "DROP TABLE schedule_blocks;"
      "CREATE TABLE schedule_blocks (id TEXT, date TEXT NOT NULL, label TEXT NOT NULL DEFAULT '', block_type TEXT "
      "NOT NULL DEFAULT 'file', start_minute INTEGER NOT NULL DEFAULT 0, duration_minutes INTEGER NOT NULL DEFAULT 60, "
      "color TEXT, locked INTEGER NOT NULL DEFAULT 0, path TEXT, file_id INTEGER, playlist_id TEXT, artist TEXT, "
      "timezone TEXT, tz_offset_minutes INTEGER, last_executed_at TEXT, interrupt INTEGER NOT NULL DEFAULT 0, "
      "play_mode TEXT NOT NULL DEFAULT 'next', recurring_json TEXT, trigger_json TEXT, condition_json TEXT, "
      "program_id TEXT);"
      "INSERT INTO schedule_blocks (id, date, label, block_type, start_minute, duration_minutes, last_executed_at) "
      "VALUES ('news', '2025-03-01', 'News', 'live', 600, 30, '2025-03-01T10:00:00+00:00'),"
      "       ('news', '2025-03-01', 'News again', 'live', 600, 30, NULL);");
  temp.reopen();
  // Minute 605 lies inside the block's window of 600 to 630, so only the remembered firing can
  // keep it from being due.
  const auto at_10_05 = date::sys_days{date::year{2025} / 3 / 1} + std::chrono::hours{10} + std::chrono::minutes{5};
  ScheduleEngine engine(
      make_schedule_store(temp.db), [&] { return at_10_05; }, date::locate_zone("UTC"));
  EXPECT_EQ(engine.filed_count(), 1u);
  auto listed = engine.list_blocks(std::nullopt, std::nullopt).blocks;
  ASSERT_EQ(listed.size(), 1u);
  // The merged block takes its label from the later row but keeps the mark of the earlier one,
  // whose successor has NULL there. Losing that mark would make the block due again at 10:05.
  EXPECT_EQ(listed[0].label, "News again");
  EXPECT_EQ(listed[0].last_executed_at, "2025-03-01T10:00:00+00:00");
  EXPECT_TRUE(engine.get_due_blocks().empty());  // it fired at 10:00 already
}

TEST(ScheduleOverVelkoDb, RefusedWritesAnswerTheFailure) {
  testing::TempDb temp;
  ScheduleEngine engine(make_schedule_store(temp.db));
  ASSERT_TRUE(engine.add_block(weekly_show()));
  temp.refuse_writes("schedule_blocks");

  auto lost = weekly_show();
  lost.id = "new";
  auto added = engine.add_block(lost);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Failed to save schedule block 'new': refused");
  auto changed = weekly_show();
  changed.label = "Renamed";
  auto updated = engine.update_block(changed);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "Failed to save schedule block 'blk-9': refused");
  auto deleted = engine.delete_block("blk-9");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "Failed to delete schedule block 'blk-9': refused");
  // The answer is false because the mark was not stored, yet the engine keeps it in memory, as the
  // listing below shows.
  EXPECT_FALSE(engine.mark_executed("blk-9", "2025-01-06T06:00:00+01:00"));

  // What the calendar shows is what storage holds, except the remembered firing.
  auto listed = engine.list_blocks("2025-01-06", "2025-01-06").blocks;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].label, "Breakfast");
  EXPECT_TRUE(listed[0].last_executed_at);
  // The mark exists only in memory, so it is taken off before the comparison with a freshly loaded
  // calendar.
  listed[0].last_executed_at.reset();
  temp.reopen();
  EXPECT_EQ(ScheduleEngine(make_schedule_store(temp.db)).list_blocks("2025-01-06", "2025-01-06").blocks, listed);
}

// An update of an id not on file stores the block, hence the count of 1. A delete that finds
// nothing still answers true and leaves that count alone.
TEST(ScheduleOverVelkoDb, UpdateAndDeleteOfUnknownIdsSucceed) {
  testing::TempDb temp;
  ScheduleEngine engine(make_schedule_store(temp.db));
  auto b = weekly_show();
  b.id = "fresh";
  auto updated = engine.update_block(b);
  ASSERT_TRUE(updated);
  EXPECT_TRUE(*updated);
  EXPECT_EQ(temp.db->schedule_count(), 1);
  auto deleted = engine.delete_block("nothing-rec-2025-01-01");
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(temp.db->schedule_count(), 1);
}

}  // namespace
}  // namespace app_lib::schedule
