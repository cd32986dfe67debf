#include <gtest/gtest.h>

#include "schedule/recurrence.h"

namespace app_lib::schedule {
namespace {

ScheduleBlock block_on(std::string date, std::optional<RecurringRule> rule = std::nullopt) {
  ScheduleBlock b;
  b.id = "blk-7";
  b.date = std::move(date);
  b.label = "Show";
  b.block_type = "live";
  b.start_minute = 600;
  b.duration_minutes = 10;
  b.recurring = std::move(rule);
  return b;
}

RecurringRule daily(std::optional<std::string> until = std::nullopt) {
  return {RecurringFrequency::Daily, {}, std::nullopt, std::move(until)};
}
RecurringRule weekly(std::vector<std::uint8_t> days) {
  return {RecurringFrequency::Weekly, std::move(days), {}, {}};
}
RecurringRule monthly(std::optional<std::uint8_t> day) {
  return {RecurringFrequency::Monthly, {}, day, {}};
}

using Dates = std::vector<std::string>;
Dates first(Dates d, std::size_t n) {
  if (d.size() > n) d.resize(n);
  return d;
}

TEST(OccurrenceDates, FollowTheRuleWithinTheBounds) {
  struct Case {
    const char* name;
    ScheduleBlock block;
    std::optional<std::string> start, end;
    Dates want;  // the first dates listed
    std::size_t count;
  } cases[] = {
      {"daily in a range",
       block_on("2025-01-01", daily()),
       "2025-01-03",
       "2025-01-05",
       {"2025-01-03", "2025-01-04", "2025-01-05"},
       3},
      {"daily without bounds is capped", block_on("2025-01-01", daily()), {}, {}, {"2025-01-02", "2025-01-03"}, 3650},
      {"daily far beyond the cap", block_on("2025-01-01", daily()), "2035-01-01", {}, {}, 0},
      {"daily until", block_on("2025-01-01", daily("2025-01-03")), {}, {}, {"2025-01-02", "2025-01-03"}, 2},
      {"weekly Monday with Mon+Wed lists Mondays",
       block_on("2025-01-06", weekly({1, 3})),
       {},
       "2025-01-31",
       {"2025-01-13", "2025-01-20", "2025-01-27"},
       3},
      {"weekly Monday with Wed",
       block_on("2025-01-06", weekly({3})),
       {},
       "2025-01-31",
       {"2025-01-15", "2025-01-22", "2025-01-29"},
       3},
      {"weekly without days", block_on("2025-01-06", weekly({})), {}, "2025-01-20", {"2025-01-13", "2025-01-20"}, 2},
      {"monthly on the 31st carries the lowered day",
       block_on("2025-01-31", monthly({})),
       {},
       "2025-05-31",
       {"2025-02-28", "2025-03-28", "2025-04-28", "2025-05-28"},
       4},
      {"monthly dayOfMonth 31 in a leap year",
       block_on("2024-01-31", monthly(31)),
       {},
       "2024-05-31",
       {"2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"},
       4},
      {"monthly across December",
       block_on("2025-11-15", monthly({})),
       {},
       "2026-02-01",
       {"2025-12-15", "2026-01-15"},
       2},
      {"February of a century year",
       block_on("2100-01-29", monthly({})),
       {},
       "2100-03-31",
       {"2100-02-28", "2100-03-28"},
       2},
      {"one-off block", block_on("2025-01-01"), {}, {}, {}, 0},
      {"unreadable date", block_on("2025/01/01", daily()), {}, {}, {}, 0},
      {"not a calendar date", block_on("2025-13-40", daily()), {}, {}, {}, 0},
      {"dayOfMonth 0", block_on("2025-01-01", monthly(0)), {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    auto got = occurrence_dates(c.block, c.start, c.end);
    EXPECT_EQ(got.size(), c.count) << c.name;
    EXPECT_EQ(first(got, c.want.size()), c.want) << c.name;
  }
}

TEST(OccurrenceDates, CapCountsStepsNotListedDates) {
  // 3650 steps from 2025-01-01 end on 2034-12-30.
  auto all = occurrence_dates(block_on("2025-01-01", daily()), std::nullopt, std::nullopt);
  ASSERT_EQ(all.size(), 3650u);
  EXPECT_EQ(all.back(), "2034-12-30");
  EXPECT_EQ(occurrence_dates(block_on("2025-01-01", daily()), "2034-12-30", std::nullopt).size(), 1u);
}

TEST(Occurrence, CarriesTheMarkAndNoRule) {
  auto b = block_on("2025-03-01", daily());
  b.last_executed_at = "2025-03-01T10:00:00+01:00";
  auto o = make_occurrence(b, "2025-03-08");
  EXPECT_EQ(o.id, "blk-7-rec-2025-03-08");
  EXPECT_EQ(o.date, "2025-03-08");
  EXPECT_FALSE(o.recurring);
  EXPECT_EQ(o.last_executed_at, b.last_executed_at);
  EXPECT_EQ(base_id(o.id), "blk-7");
  EXPECT_EQ(base_id("blk-7"), "blk-7");
  EXPECT_EQ(base_id("a-rec-b-rec-c"), "a");
}

LocalTime at(std::string date, std::uint32_t minute, std::uint32_t weekday, std::uint32_t day) {
  return {std::move(date), minute, weekday, day};
}

TEST(IsDue, WindowAndRecurrence) {
  auto one_off = block_on("2025-03-03");
  auto long_one = one_off;
  long_one.duration_minutes = 90;
  auto late = one_off;
  late.start_minute = 1420;
  auto executed = one_off;
  executed.last_executed_at = "2025-03-03T10:00:00+01:00";
  auto daily_marked = block_on("2025-03-01", daily());
  daily_marked.last_executed_at = "2025-03-03T10:05:00+01:00";
  auto mon_wed = block_on("2025-01-06", weekly({1, 3}));
  auto weekly_plain = block_on("2025-01-06", weekly({}));
  auto on_31 = block_on("2025-01-31", monthly(31));
  auto on_base_day = block_on("2025-01-15", monthly({}));
  auto with_until = block_on("2025-01-01", daily("2025-01-10"));

  struct Case {
    const char* name;
    const ScheduleBlock& block;
    LocalTime now;
    bool due;
  } cases[] = {
      {"before the start", one_off, at("2025-03-03", 599, 1, 3), false},
      {"at the start", one_off, at("2025-03-03", 600, 1, 3), true},
      {"30 minutes at least", one_off, at("2025-03-03", 630, 1, 3), true},
      {"after the window", one_off, at("2025-03-03", 631, 1, 3), false},
      {"another day", one_off, at("2025-03-04", 600, 2, 4), false},
      {"long block late in its window", long_one, at("2025-03-03", 690, 1, 3), true},
      {"long block after its window", long_one, at("2025-03-03", 691, 1, 3), false},
      {"late block before midnight", late, at("2025-03-03", 1439, 1, 3), true},
      {"late block after midnight", late, at("2025-03-04", 5, 2, 4), false},
      {"one-off already executed", executed, at("2025-03-03", 600, 1, 3), false},
      {"daily marked today", daily_marked, at("2025-03-03", 610, 1, 3), false},
      {"daily next day", daily_marked, at("2025-03-04", 610, 2, 4), true},
      {"daily before its first day", daily_marked, at("2025-02-28", 610, 5, 28), false},
      {"weekly on Monday", mon_wed, at("2025-01-13", 600, 1, 13), true},
      {"weekly on Wednesday", mon_wed, at("2025-01-15", 600, 3, 15), true},
      {"weekly on Tuesday", mon_wed, at("2025-01-14", 600, 2, 14), false},
      {"weekly without days on its weekday", weekly_plain, at("2025-01-20", 600, 1, 20), true},
      {"weekly without days on another", weekly_plain, at("2025-01-21", 600, 2, 21), false},
      {"monthly 31 on the 31st", on_31, at("2025-03-31", 600, 1, 31), true},
      {"monthly 31 not lowered in April", on_31, at("2025-04-30", 600, 3, 30), false},
      {"monthly on its base day", on_base_day, at("2025-02-15", 600, 6, 15), true},
      {"monthly on another day", on_base_day, at("2025-02-16", 600, 0, 16), false},
      {"daily on its last day", with_until, at("2025-01-10", 600, 5, 10), true},
      {"daily after until", with_until, at("2025-01-11", 600, 6, 11), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_due(c.block, c.now), c.due) << c.name;
}

}  // namespace
}  // namespace app_lib::schedule
