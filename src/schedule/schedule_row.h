// One row of the table schedule_blocks, field for column (until the database module provides it).
// Thread contract: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app_lib::db {

struct DbScheduleBlock {
  std::string id;
  std::string date;
  std::string label;
  std::string block_type;
  std::int64_t start_minute = 0;
  std::int64_t duration_minutes = 0;
  std::optional<std::string> color;
  bool locked = false;
  std::optional<std::string> path;
  std::optional<std::int64_t> file_id;
  std::optional<std::string> playlist_id;
  std::optional<std::string> artist;
  std::optional<std::string> timezone;
  std::optional<std::int64_t> tz_offset_minutes;
  std::optional<std::string> last_executed_at;
  bool interrupt = false;
  std::optional<std::string> play_mode;
  std::optional<std::string> recurring_json;
  std::optional<std::string> trigger_json;
  std::optional<std::string> condition_json;
  std::optional<std::string> program_id;

  bool operator==(const DbScheduleBlock&) const = default;
};

}  // namespace app_lib::db
