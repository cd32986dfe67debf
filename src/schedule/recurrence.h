// Recurrence of calendar blocks: the dated occurrences a listing shows and the
// test whether a filed block is due at a local minute.
//
//   auto dates = occurrence_dates(block, "2025-01-03", "2025-01-05");  // {"2025-01-03", ...}
//   bool due = is_due(block, local_time_at(now));
//
// Thread contract: pure functions, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schedule/local_time.h"
#include "schedule/schedule_block.h"

namespace app_lib::schedule {

inline constexpr std::size_t kMaxOccurrences = 3650;
inline constexpr std::string_view kOccurrenceMark = "-rec-";

// Dates of the generated occurrences of a recurring block between the bounds (inclusive,
// compared as text), not after the rule's `until` nor after 9999-12-31: exactly the days
// after the block's date on which is_due finds it due (a weekly rule on each weekday of
// its list; a monthly one passes over months too short for its day). At most
// kMaxOccurrences dates, the first ones from the lower bound on. Empty for a one-off block.
std::vector<std::string> occurrence_dates(const ScheduleBlock& block, const std::optional<std::string>& start,
                                          const std::optional<std::string>& end);

// A copy for one occurrence date: id "<id>-rec-<date>", that date, no rule.
ScheduleBlock make_occurrence(const ScheduleBlock& block, const std::string& date);

// The text before the first "-rec-", or the whole id.
std::string base_id(std::string_view id);

// Whether a filed block is due at this local time (window of at least 30 minutes, not
// carried past midnight; once per local day for recurring blocks, once ever otherwise).
bool is_due(const ScheduleBlock& block, const LocalTime& now);

}  // namespace app_lib::schedule
