/*
 * Pins down the two views of a recurring block: occurrence_dates, which lists its further dates,
 * and is_due, which decides whether it should fire at a given local time. Small builders make the
 * blocks and rules, tables of cases fix the edges of each function, and one test walks three years
 * day by day to hold the two to the same answer. The remaining test covers the ids that tie an
 * occurrence to its block. Everything works on values passed in, so no clock, time zone or
 * database takes part.
 */
#include <gtest/gtest.h>

#include "schedule/recurrence.h"

#include <date/date.h>

namespace app_lib::schedule {
namespace {

// Starts at minute 600 and lasts 10 minutes, deliberately less than the 30 minute window that the
// due check grants at least.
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

// The braces fill the rule by position: frequency, weekdays, day of the month, last day. The last
// day is itself included: until 2025-01-03, a block of 2025-01-01 lists the 2nd and the 3rd.
RecurringRule daily(std::optional<std::string> until = std::nullopt) {
  return {RecurringFrequency::Daily, {}, std::nullopt, std::move(until)};
}
// Days count from Sunday as 0 to Saturday as 6, and other numbers match no day. An empty list
// means the weekday of the block's own date.
RecurringRule weekly(std::vector<std::uint8_t> days) {
  return {RecurringFrequency::Weekly, std::move(days), {}, {}};
}
// Without a day, the rule takes the day of the block's date. A month lacking that day is skipped,
// not served on its last day.
RecurringRule monthly(std::optional<std::uint8_t> day) {
  return {RecurringFrequency::Monthly, {}, day, {}};
}

using Dates = std::vector<std::string>;
// Lets a case with thousands of dates spell out just the leading ones. A list shorter than n comes
// back as it is, so missing dates still fail the comparison.
Dates first(Dates d, std::size_t n) {
  if (d.size() > n) d.resize(n);
  return d;
}

// The block's own date is not among the results, since it belongs to the block itself: a daily
// block of 2025-01-01 starts its list at 2025-01-02. A rule may still begin within the same week
// or month, as day 29 does for a block of 2024-01-05. Unreadable dates and impossible days give an
// empty list, not an error.
TEST(OccurrenceDates, FollowTheRuleWithinTheBounds) {
  struct Case {
    const char* name;
    ScheduleBlock block;
    std::optional<std::string> start, end;
    Dates want;  // the first dates listed
    // The full length of the list, which may exceed the dates spelled out in want.
    std::size_t count;
  } cases[] = {
      {"daily in a range",
       block_on("2025-01-01", daily()),
       "2025-01-03",
       "2025-01-05",
       {"2025-01-03", "2025-01-04", "2025-01-05"},
       3},
      {"daily without bounds is capped", block_on("2025-01-01", daily()), {}, {}, {"2025-01-02", "2025-01-03"}, 3650},
      {"daily far beyond the block's date",
       block_on("2025-01-01", daily()),
       "2035-01-01",
       {},
       {"2035-01-01", "2035-01-02"},
       3650},
      {"daily until", block_on("2025-01-01", daily("2025-01-03")), {}, {}, {"2025-01-02", "2025-01-03"}, 2},
      {"weekly Monday with Mon+Wed lists Mondays and Wednesdays",
       block_on("2025-01-06", weekly({1, 3})),
       {},
       "2025-01-31",
       {"2025-01-08", "2025-01-13", "2025-01-15", "2025-01-20", "2025-01-22", "2025-01-27", "2025-01-29"},
       7},
      {"weekly Monday with Wed starts that week",
       block_on("2025-01-06", weekly({3})),
       {},
       "2025-01-31",
       {"2025-01-08", "2025-01-15", "2025-01-22", "2025-01-29"},
       4},
      {"weekly without days", block_on("2025-01-06", weekly({})), {}, "2025-01-20", {"2025-01-13", "2025-01-20"}, 2},
      {"weekly on no real weekday", block_on("2025-01-06", weekly({7, 200})), {}, {}, {}, 0},
      {"monthly on the 31st skips shorter months",
       block_on("2025-01-31", monthly({})),
       {},
       "2025-08-31",
       {"2025-03-31", "2025-05-31", "2025-07-31", "2025-08-31"},
       4},
      {"monthly dayOfMonth 29 in a leap year",
       block_on("2024-01-05", monthly(29)),
       {},
       "2024-04-30",
       {"2024-01-29", "2024-02-29", "2024-03-29", "2024-04-29"},
       4},
      {"monthly across December",
       block_on("2025-11-15", monthly({})),
       {},
       "2026-02-01",
       {"2025-12-15", "2026-01-15"},
       2},
      {"February 29th of a century year", block_on("2100-01-29", monthly({})), {}, "2100-03-31", {"2100-03-29"}, 1},
      {"February 29th of a year divisible by 400",
       block_on("2000-01-29", monthly({})),
       {},
       "2000-03-31",
       {"2000-02-29", "2000-03-29"},
       2},
      {"monthly on day 32", block_on("2025-01-01", monthly(32)), {}, {}, {}, 0},
      {"daily stops at year 9999",
       block_on("9999-12-25", daily()),
       {},
       {},
       {"9999-12-26", "9999-12-27", "9999-12-28", "9999-12-29", "9999-12-30", "9999-12-31"},
       6},
      {"weekly stops at year 9999", block_on("9999-12-20", weekly({})), {}, {}, {"9999-12-27"}, 1},
      {"monthly stops at year 9999", block_on("9999-11-30", monthly({})), {}, {}, {"9999-12-30"}, 1},
      {"the last day has no next", block_on("9999-12-31", daily()), {}, {}, {}, 0},
      {"one-off block", block_on("2025-01-01"), {}, {}, {}, 0},
      {"unreadable date", block_on("2025/01/01", daily()), {}, {}, {}, 0},
      {"not a calendar date", block_on("2025-13-40", daily()), {}, {}, {}, 0},
      {"dayOfMonth 0", block_on("2025-01-01", monthly(0)), {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    auto got = occurrence_dates(c.block, c.start, c.end);
    // For cases that want no dates this is the check that counts, because cutting any list to zero
    // entries makes the next comparison hold.
    EXPECT_EQ(got.size(), c.count) << c.name;
    EXPECT_EQ(first(got, c.want.size()), c.want) << c.name;
  }
}

TEST(OccurrenceDates, CapCountsListedDatesFromTheLowerBound) {
  // At most 3650 dates per listing, counted from the first one listed.
  auto all = occurrence_dates(block_on("2025-01-01", daily()), std::nullopt, std::nullopt);
  ASSERT_EQ(all.size(), 3650u);
  // The first date listed is 2025-01-02, and 3649 days later is 2034-12-30, with the leap days of
  // 2028 and 2032 on the way.
  EXPECT_EQ(all.back(), "2034-12-30");
  // Starting where the previous list ended still yields a full 3650 dates: days before the lower
  // bound use up none of the cap.
  auto later = occurrence_dates(block_on("2025-01-01", daily()), "2034-12-30", std::nullopt);
  ASSERT_EQ(later.size(), 3650u);
  EXPECT_EQ(later.front(), "2034-12-30");
  // A lower bound that is no date still compares as text.
  EXPECT_EQ(first(occurrence_dates(block_on("2025-01-01", daily()), "2030", std::nullopt), 1), Dates{"2030-01-01"});
  // The letter sorts after the digits that begin a date, so no date reaches this bound. By the
  // same order "2030" comes before "2030-01-01" and lets it through.
  EXPECT_EQ(occurrence_dates(block_on("2025-01-01", daily()), "x", std::nullopt), Dates{});
}

// The listing names exactly the days on which the due check finds the block due.
TEST(OccurrenceDates, AreTheDaysTheBlockIsDue) {
  // None of these blocks carries a mark, so an earlier firing cannot hide a due day. The numbers 9
  // and 45 name no real day and must add nothing on either side.
  const ScheduleBlock blocks[] = {
      block_on("2025-01-01", daily()),        block_on("2025-01-01", daily("2025-02-10")),
      block_on("2025-01-06", weekly({1, 3})), block_on("2025-01-06", weekly({3})),
      block_on("2025-01-08", weekly({})),     block_on("2025-01-06", weekly({0, 6, 9})),
      block_on("2025-01-31", monthly({})),    block_on("2024-01-31", monthly(31)),
      block_on("2024-01-10", monthly(29)),    block_on("2025-01-15", monthly({})),
      block_on("2025-01-15", monthly(45)),
  };
  // The span begins before most of the blocks, which also checks that nothing is due ahead of a
  // block's date. Its 1096 days stay below the cap of 3650, so the listing is never cut short.
  const auto first_day = date::sys_days{date::year{2024} / 1 / 1};
  const auto last_day = date::sys_days{date::year{2026} / 12 / 31};
  for (const auto& block : blocks) {
    Dates due;
    for (auto day = first_day; day <= last_day; day += date::days{1}) {
      const date::year_month_day ymd{day};
      const std::string text = date::format("%F", day);
      // Asking at the block's start minute keeps the time window open, leaving the date and the
      // rule to decide. c_encoding gives Sunday as 0, the numbering the weekly rules use.
      LocalTime now{text, block.start_minute, date::weekday{day}.c_encoding(), static_cast<unsigned>(ymd.day())};
      // The block's own date is left out here because occurrence_dates leaves it out too, even
      // where the block is due that day.
      if (text != block.date && is_due(block, now)) due.push_back(text);
    }
    EXPECT_EQ(occurrence_dates(block, "2024-01-01", "2026-12-31"), due) << block.to_json().dump();
  }
}

// An occurrence's id is the block's id, "-rec-" and the date. It copies the mark unchanged,
// although that names an earlier day, and drops the rule.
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
  // The cut is made at the first "-rec-", so everything after it goes, a second marker included.
  EXPECT_EQ(base_id("a-rec-b-rec-c"), "a");
}

// Weekday and day of the month are given by hand and must agree with the date; nothing here
// derives or checks them.
LocalTime at(std::string date, std::uint32_t minute, std::uint32_t weekday, std::uint32_t day) {
  return {std::move(date), minute, weekday, day};
}

// The window runs from the start minute through start plus the larger of 30 and the duration, both
// ends included: 600 to 630 for 10 minutes, 600 to 690 for 90. It does not carry over midnight: a
// block at 1420 is due at 1439 but not at minute 5 of the next day.
TEST(IsDue, WindowAndRecurrence) {
  auto one_off = block_on("2025-03-03");
  auto long_one = one_off;
  long_one.duration_minutes = 90;
  auto late = one_off;
  late.start_minute = 1420;
  auto executed = one_off;
  executed.last_executed_at = "2025-03-03T10:00:00+01:00";
  auto daily_marked = block_on("2025-03-01", daily());
  // The mark silences a recurring block only on the day it names: on March 3rd the block is not
  // due at minute 610, on March 4th it is.
  daily_marked.last_executed_at = "2025-03-03T10:05:00+01:00";
  auto mon_wed = block_on("2025-01-06", weekly({1, 3}));
  auto weekly_plain = block_on("2025-01-06", weekly({}));
  auto on_31 = block_on("2025-01-31", monthly(31));
  auto on_base_day = block_on("2025-01-15", monthly({}));
  auto with_until = block_on("2025-01-01", daily("2025-01-10"));

  struct Case {
    const char* name;
    // A reference to one of the blocks built above, which therefore have to outlive the table.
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
