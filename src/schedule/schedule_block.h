// The calendar records: a block, its recurrence rule, trigger and queue condition,
// their JSON forms (camelCase, fixed key order) and the storage row.
//
//   auto block = read_json<ScheduleBlock>(args_json);   // the reader's error texts on failure
//                                                         // (also "field `label` is longer than 4096 bytes")
//   Json out = block->to_json();                          // all 21 keys, null for absent values
//   DbScheduleBlock row = block_to_db(*block);            // three companion records as JSON text
//
// Thread contract: plain values and pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/schedule_blocks.h"
#include "support/json_value.h"

namespace app_lib::schedule {

using support::Json;

enum class RecurringFrequency { Daily, Weekly, Monthly };
enum class TriggerType { PlayPlaylist, RunScript, PlayQueue };
enum class ConditionType { Always, QueueEmpty, QueueNotEmpty };

struct RecurringRule {
  RecurringFrequency frequency = RecurringFrequency::Daily;
  std::vector<std::uint8_t> days_of_week;  // 0 = Sunday ... 6 = Saturday
  std::optional<std::uint8_t> day_of_month;
  std::optional<std::string> until;  // last day on which the rule applies, inclusive

  Json to_json() const;
  static std::expected<RecurringRule, std::string> read_json(const Json& j);
  bool operator==(const RecurringRule&) const = default;
};

struct ScheduleTrigger {
  TriggerType trigger_type = TriggerType::PlayPlaylist;
  std::optional<std::string> script_id;
  std::optional<std::uint32_t> delay_secs;

  Json to_json() const;
  static std::expected<ScheduleTrigger, std::string> read_json(const Json& j);
  bool operator==(const ScheduleTrigger&) const = default;
};

struct ScheduleCondition {
  ConditionType condition_type = ConditionType::Always;

  Json to_json() const;
  static std::expected<ScheduleCondition, std::string> read_json(const Json& j);
  bool operator==(const ScheduleCondition&) const = default;
};

struct ScheduleBlock {
  std::string id;
  std::string date;  // "YYYY-MM-DD"
  std::string label;
  std::string block_type;  // "file", "playlist", "live" or any other text
  std::uint32_t start_minute = 0;
  std::uint32_t duration_minutes = 0;
  std::optional<std::string> color;
  bool locked = false;
  std::optional<std::string> path;
  std::optional<std::string> file_id;
  std::optional<std::string> playlist_id;
  std::optional<std::string> artist;
  std::optional<std::string> timezone;
  std::optional<std::int64_t> tz_offset_minutes;
  std::optional<std::string> last_executed_at;
  bool interrupt = false;
  std::optional<std::string> play_mode;
  std::optional<RecurringRule> recurring;
  std::optional<ScheduleTrigger> trigger;
  std::optional<ScheduleCondition> condition;
  std::optional<std::string> program_id;

  Json to_json() const;
  static std::expected<ScheduleBlock, std::string> read_json(const Json& j);
  bool operator==(const ScheduleBlock&) const = default;
  // Test failures print the JSON form.
  friend void PrintTo(const ScheduleBlock& b, std::ostream* os) { *os << b.to_json().dump(); }
};

// Companion records from a storage JSON column; a key given twice is refused.
std::expected<RecurringRule, std::string> rule_from_text(std::string_view text);
std::expected<ScheduleTrigger, std::string> trigger_from_text(std::string_view text);
std::expected<ScheduleCondition, std::string> condition_from_text(std::string_view text);

db::DbScheduleBlock block_to_db(const ScheduleBlock& block);
// The inverse: a companion column that does not read leaves that part absent.
ScheduleBlock block_from_db(const db::DbScheduleBlock& row);

struct Ymd {
  std::uint32_t year = 0, month = 0, day = 0;
  bool operator==(const Ymd&) const = default;
};

// "2025-03-01" -> (2025, 3, 1). Three unsigned decimal pieces (one leading '+' allowed);
// no range test, so "2025-13-40" gives (2025, 13, 40).
std::optional<Ymd> parse_ymd(std::string_view text);

// Four, two and two zero-padded digits joined by '-'.
std::string format_ymd(const Ymd& ymd);

}  // namespace app_lib::schedule
