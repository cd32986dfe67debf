#include "schedule/recurrence.h"

#include <algorithm>
#include <bitset>

#include <date/date.h>

namespace app_lib::schedule {

namespace {

using date::days;
using date::sys_days;

// Recurrence lives within four-digit years: the calendar's texts sort as its days do there.
constexpr sys_days kLastDay{date::year{9999} / date::December / date::day{31}};

// Only real calendar dates within four-digit years take part in recurrence.
std::optional<sys_days> to_days(const Ymd& ymd) {
  if (ymd.year < 1 || ymd.year > 9999) return std::nullopt;
  date::year_month_day d{date::year{static_cast<int>(ymd.year)}, date::month{ymd.month}, date::day{ymd.day}};
  if (!d.ok()) return std::nullopt;
  return sys_days{d};
}

std::string day_text(sys_days day) {
  const date::year_month_day d{day};
  return format_ymd({static_cast<std::uint32_t>(static_cast<int>(d.year())), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day())});
}

// The first day in [from, kLastDay] whose text passes `after_bound`, else the day after
// kLastDay. `after_bound` must turn true once and stay true, as text comparisons do.
template <class Pred>
sys_days first_day_where(sys_days from, Pred after_bound) {
  sys_days lo = from, hi = kLastDay + days{1};
  while (lo < hi) {
    const sys_days mid = lo + (hi - lo) / 2;
    if (after_bound(day_text(mid)))
      hi = mid;
    else
      lo = mid + days{1};
  }
  return lo;
}

// The days a rule names, taken from the block once: the due check and the listing ask
// the same question, so the calendar shows exactly the days on which a block fires.
struct RuleDays {
  RecurringFrequency frequency = RecurringFrequency::Daily;
  std::bitset<7> weekdays;  // weekly: 0 = Sunday ... 6 = Saturday
  unsigned month_day = 0;   // monthly: 1..31; any other value names no day

  bool names(unsigned weekday, unsigned day_of_month) const {
    switch (frequency) {
      case RecurringFrequency::Daily:
        return true;
      case RecurringFrequency::Weekly:
        return weekday < 7 && weekdays.test(weekday);
      case RecurringFrequency::Monthly:
        return month_day == day_of_month;
    }
    return false;
  }

  // The first named day at or after `from`, none past kLastDay.
  std::optional<sys_days> first_from(sys_days from) const {
    if (from > kLastDay) return std::nullopt;
    switch (frequency) {
      case RecurringFrequency::Daily:
        return from;
      case RecurringFrequency::Weekly:
        for (sys_days day = from; day <= kLastDay && day < from + days{7}; day += days{1})
          if (weekdays.test(date::weekday{day}.c_encoding())) return day;
        return std::nullopt;
      case RecurringFrequency::Monthly: {
        if (month_day < 1 || month_day > 31) return std::nullopt;
        // A month too short for the day is passed over, as the due check never finds it due there.
        for (auto month = date::year_month_day{from}.year() / date::year_month_day{from}.month();
             month.year() <= date::year{9999}; month += date::months{1}) {
          const auto day = month / date::day{month_day};
          if (day.ok() && sys_days{day} >= from) return sys_days{day};
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
};

// Without a list of weekdays a weekly rule keeps the weekday of the block's date, and
// without a day a monthly rule the day of that date; unreadable, they name no day.
RuleDays rule_days(const ScheduleBlock& block) {
  const RecurringRule& rule = *block.recurring;
  RuleDays out;
  out.frequency = rule.frequency;
  const auto ymd = parse_ymd(block.date);
  if (rule.frequency == RecurringFrequency::Weekly) {
    for (auto wd : rule.days_of_week)
      if (wd < 7) out.weekdays.set(wd);
    if (rule.days_of_week.empty()) {
      if (auto first = ymd ? to_days(*ymd) : std::nullopt) out.weekdays.set(date::weekday{*first}.c_encoding());
    }
  }
  if (rule.frequency == RecurringFrequency::Monthly)
    out.month_day = rule.day_of_month ? *rule.day_of_month : (ymd ? ymd->day : 0);
  return out;
}

}  // namespace

std::vector<std::string> occurrence_dates(const ScheduleBlock& block, const std::optional<std::string>& start,
                                          const std::optional<std::string>& end) {
  std::vector<std::string> out;
  if (!block.recurring) return out;
  const RecurringRule& rule = *block.recurring;
  const std::string lower = start.value_or("0001-01-01");
  std::string upper = end.value_or("9999-12-31");
  if (rule.until && *rule.until < upper) upper = *rule.until;
  auto ymd = parse_ymd(block.date);
  if (!ymd) return out;
  auto first = to_days(*ymd);
  if (!first) return out;

  // The block's own date is never an occurrence; the listing starts at the lower bound,
  // so a far window of a long-running block is listed as fully as a near one.
  const sys_days from = first_day_where(*first + days{1}, [&](const std::string& text) { return text >= lower; });
  const sys_days stop = first_day_where(from, [&](const std::string& text) { return text > upper; });
  const RuleDays days_of = rule_days(block);
  for (auto day = days_of.first_from(from); day && *day < stop && out.size() < kMaxOccurrences;
       day = days_of.first_from(*day + days{1}))
    out.push_back(day_text(*day));
  return out;
}

ScheduleBlock make_occurrence(const ScheduleBlock& block, const std::string& date) {
  ScheduleBlock copy = block;
  copy.id = block.id + std::string(kOccurrenceMark) + date;
  copy.date = date;
  copy.recurring.reset();
  return copy;
}

std::string base_id(std::string_view id) {
  auto at = id.find(kOccurrenceMark);
  return std::string(at == std::string_view::npos ? id : id.substr(0, at));
}

bool is_due(const ScheduleBlock& block, const LocalTime& now) {
  if (!block.recurring && block.last_executed_at) return false;
  const std::uint64_t window_end =
      static_cast<std::uint64_t>(block.start_minute) + std::max<std::uint32_t>(block.duration_minutes, 30);
  if (now.minute < block.start_minute || now.minute > window_end) return false;
  if (!block.recurring) return block.date == now.date;

  const RecurringRule& rule = *block.recurring;
  if (rule.until && now.date > *rule.until) return false;
  if (now.date < block.date) return false;
  if (block.last_executed_at && block.last_executed_at->starts_with(now.date)) return false;
  return rule_days(block).names(now.weekday, now.day_of_month);
}

}  // namespace app_lib::schedule
