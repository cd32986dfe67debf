// Row records of the two append-only logs: the as-run playout log and the
// automation log. Only the automation log entry has a JSON form (snake_case,
// written only).
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "support/json_value.h"

namespace app_lib::db {

struct DbPlayoutEntry {
  std::string entry_id;
  std::string timestamp_utc;
  std::string title;
  std::string artist;
  std::string album;
  double duration_secs = 0.0;
  std::string deck;
  std::string path;
  std::int64_t played_at_unix_secs = 0;

  bool operator==(const DbPlayoutEntry&) const = default;
};

struct DbAutomationLogEntry {
  std::int64_t id = 0;  // assigned by the table; ignored when appending
  std::string rule_id;
  std::string station_id;
  std::string fired_at;
  std::string trigger_type;
  std::string action_type;
  std::string result;
  bool success = true;

  bool operator==(const DbAutomationLogEntry&) const = default;

  support::Json to_json() const;
};

}  // namespace app_lib::db
