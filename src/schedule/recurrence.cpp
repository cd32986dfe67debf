#include "schedule/recurrence.h"

#include <algorithm>

#include <date/date.h>

namespace app_lib::schedule {

namespace {

// Only real calendar dates within four-digit years take part in recurrence.
std::optional<date::sys_days> to_days(const Ymd& ymd) {
  if (ymd.year < 1 || ymd.year > 9999) return std::nullopt;
  date::year_month_day d{date::year{static_cast<int>(ymd.year)}, date::month{ymd.month}, date::day{ymd.day}};
  if (!d.ok()) return std::nullopt;
  return date::sys_days{d};
}

Ymd to_ymd(date::sys_days days) {
  date::year_month_day d{days};
  return {static_cast<std::uint32_t>(static_cast<int>(d.year())), static_cast<unsigned>(d.month()),
          static_cast<unsigned>(d.day())};
}

unsigned last_day(int year, unsigned month) {
  return static_cast<unsigned>(
      date::year_month_day_last{date::year{year}, date::month_day_last{date::month{month}}}.day());
}

std::optional<date::sys_days> next_date(const RecurringRule& rule, date::sys_days current) {
  switch (rule.frequency) {
    case RecurringFrequency::Daily:
      return current + date::days{1};
    case RecurringFrequency::Weekly: {
      auto next = current + date::days{7};
      if (rule.days_of_week.empty()) return next;
      for (int i = 0; i <= 6; ++i) {
        auto candidate = next + date::days{i};
        auto wd = date::weekday{candidate}.c_encoding();
        if (std::find(rule.days_of_week.begin(), rule.days_of_week.end(), wd) != rule.days_of_week.end())
          return candidate;
      }
      return next;
    }
    case RecurringFrequency::Monthly: {
      date::year_month_day d{current};
      int year = static_cast<int>(d.year());
      unsigned month = static_cast<unsigned>(d.month()) + 1;
      if (month == 13) {
        month = 1;
        ++year;
      }
      if (year > 9999) return std::nullopt;
      unsigned day = rule.day_of_month ? *rule.day_of_month : static_cast<unsigned>(d.day());
      if (day == 0) return std::nullopt;  // no such day in any month
      day = std::min(day, last_day(year, month));
      return date::sys_days{date::year{year} / date::month{month} / date::day{day}};
    }
  }
  return std::nullopt;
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
  auto current = to_days(*ymd);
  if (!current) return out;
  for (int step = 0; step < kMaxOccurrenceSteps; ++step) {
    auto next = next_date(rule, *current);
    if (!next) break;
    std::string text = format_ymd(to_ymd(*next));
    if (text > upper) break;
    if (text >= lower) out.push_back(std::move(text));
    current = next;
  }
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
  switch (rule.frequency) {
    case RecurringFrequency::Daily:
      return true;
    case RecurringFrequency::Weekly: {
      if (!rule.days_of_week.empty())
        return std::find(rule.days_of_week.begin(), rule.days_of_week.end(), now.weekday) != rule.days_of_week.end();
      auto ymd = parse_ymd(block.date);
      auto days = ymd ? to_days(*ymd) : std::nullopt;
      return days && date::weekday{*days}.c_encoding() == now.weekday;
    }
    case RecurringFrequency::Monthly: {
      if (rule.day_of_month) return *rule.day_of_month == now.day_of_month;
      auto ymd = parse_ymd(block.date);
      return ymd && ymd->day == now.day_of_month;
    }
  }
  return false;
}

}  // namespace app_lib::schedule
