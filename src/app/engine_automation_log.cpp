// The facade's automation log: rows of what the automation did, in the engine database.
#include "app/engine.h"
#include "db/velko_db.h"
#include "support/timestamps.h"

namespace app_lib::app {

// Reads and appends automation log rows through the storage's with_db, which hands the callback a
// database pointer that may be null. A read then answers an empty list, so the caller cannot tell
// a missing database from an empty log; an append answers the kDatabaseNotReady text as an error.
std::vector<db::DbAutomationLogEntry> AudioEngine::get_automation_log(std::int64_t limit) {
  return storage_.with_db(
      [&](db::VelkoDb* db) { return db ? db->automation_log_get(limit) : std::vector<db::DbAutomationLogEntry>{}; });
}

std::expected<void, std::string> AudioEngine::append_automation_log(std::string rule_id, std::string station_id,
                                                                    std::string trigger_type, std::string action_type,
                                                                    std::string result, bool success) {
  db::DbAutomationLogEntry row;
  row.rule_id = std::move(rule_id);
  row.station_id = std::move(station_id);
  // Stamped before with_db is entered, so the row carries the time of the call, not of any wait
  // for the database.
  row.fired_at = support::rfc3339_utc(support::now());
  row.trigger_type = std::move(trigger_type);
  row.action_type = std::move(action_type);
  row.result = std::move(result);
  row.success = success;
  // The return type must be spelled out: the two returns differ in type, and deduction would
  // reject them.
  return storage_.with_db([&](db::VelkoDb* db) -> std::expected<void, std::string> {
    if (!db) return std::unexpected(std::string(db::kDatabaseNotReady));
    return db->automation_log_append(row);
  });
}

}  // namespace app_lib::app
