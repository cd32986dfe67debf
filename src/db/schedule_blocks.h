// Row record of a calendar block. The schedule engine converts it to its own
// record and reads the three JSON columns. No JSON form.
// `file_id` is carried as text: whatever a file stored there (number or
// text) reads back without dropping the block.
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app_lib::db {

struct DbScheduleBlock {
  std::string id;
  std::string date;  // "YYYY-MM-DD", compared as text
  std::string label;
  std::string block_type = "file";
  std::int64_t start_minute = 0;
  std::int64_t duration_minutes = 60;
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
  std::optional<std::string> play_mode;  // absent is stored as "next"
  std::optional<std::string> recurring_json;
  std::optional<std::string> trigger_json;
  std::optional<std::string> condition_json;
  std::optional<std::string> program_id;

  bool operator==(const DbScheduleBlock&) const = default;
};

}  // namespace app_lib::db
