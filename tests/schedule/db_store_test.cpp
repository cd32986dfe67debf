#include <gtest/gtest.h>

#include "schedule/db_store.h"
#include "schedule/schedule_engine.h"
#include "temp_db.h"

namespace app_lib::schedule {
namespace {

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
    ScheduleEngine engine(make_schedule_store(temp.db));
    ASSERT_TRUE(engine.add_block(weekly_show()));
    auto moved = weekly_show();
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
  auto listed = engine.list_blocks("2025-01-06", "2025-01-06");
  ASSERT_EQ(listed.size(), 1u);
  auto want = weekly_show();
  want.start_minute = 420;
  want.last_executed_at = "2025-01-08T07:05:00+01:00";
  EXPECT_EQ(listed[0], want);
  EXPECT_EQ(engine.filed_count(), 1u);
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
  EXPECT_EQ(added.error(), "Failed to save schedule block 'new': the database did not store it");
  auto changed = weekly_show();
  changed.label = "Renamed";
  auto updated = engine.update_block(changed);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "Failed to save schedule block 'blk-9': the database did not store it");
  auto deleted = engine.delete_block("blk-9");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "Failed to delete schedule block 'blk-9': the database kept it");
  EXPECT_FALSE(engine.mark_executed("blk-9", "2025-01-06T06:00:00+01:00"));

  // What the calendar shows is what storage holds, except the remembered firing.
  auto listed = engine.list_blocks("2025-01-06", "2025-01-06");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].label, "Breakfast");
  EXPECT_TRUE(listed[0].last_executed_at);
  listed[0].last_executed_at.reset();
  temp.reopen();
  EXPECT_EQ(ScheduleEngine(make_schedule_store(temp.db)).list_blocks("2025-01-06", "2025-01-06"), listed);
}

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
