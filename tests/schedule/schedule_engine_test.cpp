#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <date/date.h>
#include <date/tz.h>

#include "memory_store.h"
#include "schedule/schedule_engine.h"

namespace app_lib::schedule {
// Its own namespace: in a unity batch its helpers never meet another file's.
namespace schedule_engine_test {
namespace {

using std::chrono::system_clock;
using testing::MemoryStore;

ScheduleBlock block(std::string id, std::string date, std::uint32_t start = 600, std::uint32_t duration = 10) {
  ScheduleBlock b;
  b.id = std::move(id);
  b.date = std::move(date);
  b.label = "Show " + b.id;
  b.block_type = "playlist";
  b.start_minute = start;
  b.duration_minutes = duration;
  return b;
}

RecurringRule daily() {
  return {RecurringFrequency::Daily, {}, {}, {}};
}

// A clock the test moves; readings go through the zone named by TZ.
struct Fixture : ::testing::Test {
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  system_clock::time_point now{};
  std::unique_ptr<ScheduleEngine> make() {
    return std::make_unique<ScheduleEngine>(store, [this] { return now; });
  }
  void set_utc(const char* text) {
    // "YYYY-MM-DDTHH:MM" in UTC (read by hand: date::parse trips GCC's uninitialised-use check).
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    ASSERT_EQ(std::sscanf(text, "%d-%d-%dT%d:%d", &y, &mo, &d, &h, &mi), 5) << text;
    now = date::sys_days{date::year{y} / static_cast<unsigned>(mo) / static_cast<unsigned>(d)} + std::chrono::hours{h} +
          std::chrono::minutes{mi};
  }
  std::vector<std::string> due_ids(ScheduleEngine& e) {
    std::vector<std::string> ids;
    for (auto& b : e.get_due_blocks()) ids.push_back(b.id);
    return ids;
  }
};

struct ZoneGuard {
  std::string old;
  bool had;
  explicit ZoneGuard(const char* zone) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    if (had) old = o;
    setenv("TZ", zone, 1);
  }
  ~ZoneGuard() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
  }
};

using ScheduleEngineTest = Fixture;

TEST_F(ScheduleEngineTest, EmptyStorageIsNotListed) {
  auto e = make();
  EXPECT_EQ(store->count_calls, 1);
  EXPECT_EQ(store->list_calls, 0);
  EXPECT_TRUE(e->list_blocks(std::nullopt, std::nullopt).blocks.empty());
  EXPECT_TRUE(e->get_due_blocks().empty());
}

TEST_F(ScheduleEngineTest, BlocksSurviveARestart) {
  auto b = block("blk-1", "2025-03-01");
  b.recurring = daily();
  b.condition = ScheduleCondition{ConditionType::QueueEmpty};
  ASSERT_TRUE(make()->add_block(b));
  auto again = make();
  auto listed = again->list_blocks("2025-03-01", "2025-03-01").blocks;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], b);
}

TEST_F(ScheduleEngineTest, ListingExpandsRecurringBlocksWithOccurrenceIds) {
  auto e = make();
  auto b = block("blk-7", "2025-01-01");
  b.recurring = daily();
  ASSERT_TRUE(e->add_block(b));
  ASSERT_TRUE(e->add_block(block("one", "2025-01-04")));
  std::vector<std::string> ids;
  for (auto& x : e->list_blocks("2025-01-03", "2025-01-05").blocks) {
    ids.push_back(x.id);
    if (x.id != "one") {
      EXPECT_FALSE(x.recurring);
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids,
            (std::vector<std::string>{"blk-7-rec-2025-01-03", "blk-7-rec-2025-01-04", "blk-7-rec-2025-01-05", "one"}));
  EXPECT_EQ(e->list_blocks(std::nullopt, std::nullopt).blocks.size(), 3652u);
}

TEST_F(ScheduleEngineTest, UpdateThroughAnOccurrenceReplacesTheSeries) {
  auto e = make();
  auto b = block("blk-7", "2025-03-01");
  b.recurring = daily();
  ASSERT_TRUE(e->add_block(b));
  auto moved = block("blk-7-rec-2025-03-08", "2025-03-08", 720);
  auto updated = e->update_block(moved);
  ASSERT_TRUE(updated);
  EXPECT_TRUE(*updated);
  ASSERT_EQ(store->rows.size(), 1u);
  EXPECT_EQ(store->rows.at("blk-7").date, "2025-03-08");
  EXPECT_FALSE(store->rows.at("blk-7").recurring_json);
  auto listed = e->list_blocks(std::nullopt, std::nullopt).blocks;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "blk-7");
  EXPECT_EQ(listed[0].start_minute, 720u);
}

TEST_F(ScheduleEngineTest, UpdateOfAnUnknownIdInserts) {
  auto e = make();
  ASSERT_TRUE(e->update_block(block("new", "2025-05-05")));
  EXPECT_EQ(store->rows.count("new"), 1u);
  EXPECT_EQ(e->filed_count(), 1u);
}

TEST_F(ScheduleEngineTest, DeleteThroughAnOccurrenceRemovesTheSeries) {
  auto e = make();
  auto b = block("blk-7", "2025-03-01");
  b.recurring = daily();
  ASSERT_TRUE(e->add_block(b));
  ASSERT_TRUE(e->add_block(block("other", "2025-03-02")));
  auto gone = e->delete_block("blk-7-rec-2025-03-05");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone);
  EXPECT_EQ(store->rows.count("blk-7"), 0u);
  EXPECT_EQ(e->filed_count(), 1u);
  ASSERT_TRUE(e->delete_block("nothing"));
  EXPECT_EQ(e->filed_count(), 1u);
  EXPECT_EQ(store->rows.size(), 1u);
}

// A save sent twice (a retry, a double click) leaves one block, which fires once in its
// window; a second copy would stay due, unmarked, for the whole window.
TEST_F(ScheduleEngineTest, AddingAnIdTwiceReplacesTheBlockAndItFiresOnce) {
  ZoneGuard zone("UTC");
  for (bool recurring : {false, true}) {
    store->rows.clear();
    auto e = make();
    auto first = block("dup", "2025-03-01");
    auto second = block("dup", "2025-03-01");
    second.label = "Second";
    if (recurring) first.recurring = second.recurring = daily();
    ASSERT_TRUE(e->add_block(first));
    ASSERT_TRUE(e->add_block(second));
    EXPECT_EQ(store->rows.size(), 1u);
    EXPECT_EQ(e->filed_count(), 1u);
    auto listed = e->list_blocks("2025-03-01", "2025-03-01").blocks;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].label, "Second");
    set_utc("2025-03-01T10:05");
    ASSERT_EQ(due_ids(*e), std::vector<std::string>{"dup"}) << recurring;
    ASSERT_TRUE(e->mark_executed("dup", local_rfc3339(now)));
    set_utc("2025-03-01T10:06");
    EXPECT_TRUE(due_ids(*e).empty()) << recurring;
  }
}

// Copies of one id already stored are one block from the load on: the last copy, with
// the latest firing any of them had, so it does not fire again in that window.
TEST_F(ScheduleEngineTest, CopiesOfAnIdInStorageLoadAsOneBlock) {
  ZoneGuard zone("UTC");
  store->duplicate_rows = {block_to_db(block("dup", "2025-03-01")), block_to_db(block("dup", "2025-03-01"))};
  store->duplicate_rows[0].last_executed_at = "2025-03-01T10:01:00+00:00";
  store->duplicate_rows[1].label = "Later copy";
  auto e = make();
  EXPECT_EQ(e->filed_count(), 1u);
  auto listed = e->list_blocks(std::nullopt, std::nullopt).blocks;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].label, "Later copy");
  EXPECT_EQ(listed[0].last_executed_at, "2025-03-01T10:01:00+00:00");
  set_utc("2025-03-01T10:05");
  EXPECT_TRUE(due_ids(*e).empty());
}

// Forty daily blocks with 4 KB labels over an open range would copy each label into
// 3650 occurrences: the listing keeps whole days around today within its bounds and says so.
TEST_F(ScheduleEngineTest, AnOversizedListingIsCutToWholeDaysAroundToday) {
  auto e = make();
  for (int i = 0; i < 40; ++i) {
    auto b = block("daily-" + std::to_string(i), "2025-01-01", static_cast<std::uint32_t>(i * 30));
    b.label = std::string(4000, static_cast<char>('a' + i % 26));
    b.recurring = daily();
    ASSERT_TRUE(e->add_block(b));
  }
  ASSERT_TRUE(e->add_block(block("one-off", "2026-06-01")));
  set_utc("2026-06-01T12:00");
  auto listing = e->list_blocks(std::nullopt, std::nullopt);
  ASSERT_TRUE(listing.cut);
  EXPECT_EQ(listing.cut->items_in_range, 40u * 3651u + 1u);
  EXPECT_LE(listing.blocks.size(), kMaxListedItems);
  std::size_t text = 0;
  for (const auto& b : listing.blocks) text += b.label.size() + b.id.size();
  EXPECT_LE(text, kMaxListedBytes);
  ASSERT_TRUE(listing.cut->from && listing.cut->through);
  EXPECT_LE(*listing.cut->from, "2026-06-01");
  EXPECT_GE(*listing.cut->through, "2026-06-01");
  EXPECT_NE(listing.cut->message.find(*listing.cut->from), std::string::npos) << listing.cut->message;
  // Whole days: every listed day has all forty occurrences, and nothing lies outside them.
  std::map<std::string, int> per_day;
  for (const auto& b : listing.blocks) {
    ++per_day[b.date];
    EXPECT_GE(b.date, *listing.cut->from);
    EXPECT_LE(b.date, *listing.cut->through);
  }
  for (const auto& [day, n] : per_day) EXPECT_EQ(n, day == "2026-06-01" ? 41 : 40) << day;
  EXPECT_EQ(per_day.size(), listing.blocks.size() / 40);

  // A range that fits is listed whole, with no sign of a cut.
  auto week = e->list_blocks("2026-06-01", "2026-06-07");
  EXPECT_FALSE(week.cut);
  EXPECT_EQ(week.blocks.size(), 7u * 40u + 1u);
}

TEST_F(ScheduleEngineTest, FailedWritesAnswerTheFailureAndKeepMemoryTrue) {
  auto e = make();
  ASSERT_TRUE(e->add_block(block("kept", "2025-03-01")));
  store->fail_writes = true;

  auto added = e->add_block(block("lost", "2025-03-01"));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "database is locked");
  auto updated = e->update_block(block("kept", "2025-04-01"));
  ASSERT_FALSE(updated);
  auto deleted = e->delete_block("kept");
  ASSERT_FALSE(deleted);
  auto listed = e->list_blocks(std::nullopt, std::nullopt).blocks;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].date, "2025-03-01");

  // A firing is remembered in memory even when its row could not be written.
  ZoneGuard zone("UTC");
  set_utc("2025-03-01T10:05");
  ASSERT_EQ(due_ids(*e), std::vector<std::string>{"kept"});
  EXPECT_FALSE(e->mark_executed("kept", "2025-03-01T10:05:00+00:00"));
  EXPECT_TRUE(due_ids(*e).empty());
}

TEST_F(ScheduleEngineTest, MarkExecutedOfAnUnknownIdChangesNothing) {
  auto e = make();
  ASSERT_TRUE(e->add_block(block("a", "2025-03-01")));
  auto before = store->rows;
  EXPECT_TRUE(e->mark_executed("zzz", "2025-03-01T10:05:00+00:00"));
  EXPECT_EQ(store->rows, before);
}

TEST_F(ScheduleEngineTest, OneOffFiresOnceAndRecurringOncePerDay) {
  ZoneGuard zone("UTC");
  auto e = make();
  ASSERT_TRUE(e->add_block(block("once", "2025-03-03")));
  auto d = block("daily", "2025-03-01");
  d.recurring = daily();
  ASSERT_TRUE(e->add_block(d));

  set_utc("2025-03-03T10:05");
  auto due = due_ids(*e);
  std::sort(due.begin(), due.end());
  ASSERT_EQ(due, (std::vector<std::string>{"daily", "once"}));
  for (auto& id : due) ASSERT_TRUE(e->mark_executed(id, local_rfc3339(now)));
  EXPECT_EQ(store->rows.at("daily").last_executed_at, "2025-03-03T10:05:00+00:00");
  set_utc("2025-03-03T10:06");
  EXPECT_TRUE(due_ids(*e).empty());
  set_utc("2025-03-04T10:06");
  EXPECT_EQ(due_ids(*e), std::vector<std::string>{"daily"});
}

// Local minutes follow the zone's offset on both sides of a change of clocks.
TEST_F(ScheduleEngineTest, DueAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    const char* date;
    std::uint32_t start;
    const char* utc;
    bool due;
    const char* stamp;
  } cases[] = {
      // Berlin springs forward at 01:00 UTC on 2025-03-30 (02:00 becomes 03:00).
      {"Europe/Berlin", "2025-03-30", 60, "2025-03-30T00:10", true, "2025-03-30T01:10:00+01:00"},
      {"Europe/Berlin", "2025-03-30", 180, "2025-03-30T00:59", false, nullptr},
      {"Europe/Berlin", "2025-03-30", 180, "2025-03-30T01:00", true, "2025-03-30T03:00:00+02:00"},
      {"Europe/Berlin", "2025-03-30", 480, "2025-03-30T06:00", true, nullptr},
      {"Europe/Berlin", "2025-03-30", 420, "2025-03-30T06:00", false, nullptr},
      // ... and falls back at 01:00 UTC on 2025-10-26.
      {"Europe/Berlin", "2025-10-26", 480, "2025-10-26T07:00", true, "2025-10-26T08:00:00+01:00"},
      // New York springs forward at 07:00 UTC on 2025-03-09, falls back at 06:00 UTC on 2025-11-02.
      {"America/New_York", "2025-03-09", 180, "2025-03-09T07:00", true, "2025-03-09T03:00:00-04:00"},
      {"America/New_York", "2025-03-08", 1380, "2025-03-09T04:10", true, "2025-03-08T23:10:00-05:00"},
      {"America/New_York", "2025-11-02", 60, "2025-11-02T06:10", true, "2025-11-02T01:10:00-05:00"},
      {"America/New_York", "2025-11-02", 600, "2025-11-02T14:00", false, nullptr},
      // A POSIX rule the C library honours, matching no zone of the tzdata: an hour ahead
      // from the third Thursday of December 07:20 to the last Thursday 23:00.
      {"XST0XDT-1,M12.3.4/7:20,M12.5.4/23", "2025-12-20", 630, "2025-12-20T09:30", true, "2025-12-20T10:30:00+01:00"},
      {"XST0XDT-1,M12.3.4/7:20,M12.5.4/23", "2025-12-20", 570, "2025-12-20T09:30", false, nullptr},
      {"XST0XDT-1,M12.3.4/7:20,M12.5.4/23", "2025-12-10", 570, "2025-12-10T09:30", true, "2025-12-10T09:30:00+00:00"},
      {"XST0XDT-1,M12.3.4/7:20,M12.5.4/23", "2025-12-18", 500, "2025-12-18T07:20", true, "2025-12-18T08:20:00+01:00"},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    store->rows.clear();
    auto e = make();
    ASSERT_TRUE(e->add_block(block("b", c.date, c.start, 30)));
    set_utc(c.utc);
    EXPECT_EQ(due_ids(*e).size(), c.due ? 1u : 0u) << c.zone << " " << c.utc;
    if (c.stamp) {
      EXPECT_EQ(local_rfc3339(now), c.stamp) << c.zone;
    }
  }
}

// The repeated hour of a fall-back night does not fire a block twice.
TEST_F(ScheduleEngineTest, RepeatedHourFiresOnce) {
  ZoneGuard zone("America/New_York");
  auto e = make();
  auto d = block("night", "2025-11-01", 70, 30);  // 01:10 local, daily
  d.recurring = daily();
  ASSERT_TRUE(e->add_block(d));
  set_utc("2025-11-02T05:15");  // 01:15 EDT
  ASSERT_EQ(due_ids(*e), std::vector<std::string>{"night"});
  ASSERT_TRUE(e->mark_executed("night", local_rfc3339(now)));
  EXPECT_EQ(store->rows.at("night").last_executed_at, "2025-11-02T01:15:00-04:00");
  set_utc("2025-11-02T06:15");  // 01:15 EST, the same wall-clock minute again
  EXPECT_TRUE(due_ids(*e).empty());
  set_utc("2025-11-03T06:15");
  EXPECT_EQ(due_ids(*e), std::vector<std::string>{"night"});
}

TEST(MachineZone, FollowsTz) {
  ZoneGuard zone("Asia/Tokyo");
  const auto midnight_utc = date::sys_days{date::year{2025} / 1 / 1};
  EXPECT_EQ(local_rfc3339(midnight_utc), "2025-01-01T09:00:00+09:00");
  EXPECT_EQ(local_time_at(midnight_utc).minute, 9u * 60u);
}

}  // namespace
}  // namespace schedule_engine_test
}  // namespace app_lib::schedule
