/*
 * Reads and writes station programs and automation log rows through the engine storage, keeping no
 * rows itself. Reads use with_db, whose callback may get a null database and then answers with an
 * empty result. Writes use store, whose callback gets a reference and so has no null case to
 * handle. A write the database refuses is logged here and also returned, with a prefix that names
 * the operation.
 */
#include "app/station_records.h"

#include <fmt/format.h>

#include "app/engine_storage.h"
#include "db/velko_db.h"
#include "support/log.h"
#include "support/timestamps.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};

}  // namespace

// An empty list can mean no programs or no database yet; the caller cannot tell which.
std::vector<db::DbStationProgram> StationRecords::list_programs() const {
  return storage_.with_db(
      [](db::VelkoDb* db) { return db ? db->programs_list() : std::vector<db::DbStationProgram>{}; });
}

std::optional<db::DbStationProgram> StationRecords::get_program(const std::string& id) const {
  return storage_.with_db([&](db::VelkoDb* db) { return db ? db->program_get(id) : std::nullopt; });
}

// The database's reason goes to the log with the program's id, and to the caller without it.
std::expected<void, std::string> StationRecords::save_program(const db::DbStationProgram& program) {
  return storage_.store([&](db::VelkoDb& db) -> std::expected<void, std::string> {
    if (auto saved = db.program_upsert(program); !saved) {
      support::log_warn(kLog, "[programs] upsert of {} failed: {}", program.id, saved.error());
      return std::unexpected("Failed to execute database upsert for program: " + saved.error());
    }
    return {};
  });
}

std::expected<void, std::string> StationRecords::delete_program(const std::string& id) {
  return storage_.store([&](db::VelkoDb& db) -> std::expected<void, std::string> {
    if (auto deleted = db.program_delete(id); !deleted) {
      support::log_warn(kLog, "[programs] delete of {} failed: {}", id, deleted.error());
      return std::unexpected("Failed to execute database delete for program: " + deleted.error());
    }
    return {};
  });
}

// A plain cast would turn a limit of 2^63 into a negative number; the clamp keeps it at the
// largest signed value.
std::vector<db::DbAutomationLogEntry> StationRecords::automation_log(std::uint64_t limit) const {
  // SQLite takes a signed limit; anything beyond it means "every row".
  const auto signed_limit = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX));
  return storage_.with_db([&](db::VelkoDb* db) {
    return db ? db->automation_log_get(signed_limit) : std::vector<db::DbAutomationLogEntry>{};
  });
}

std::expected<void, std::string> StationRecords::append_automation_log(std::string rule_id, std::string station_id,
                                                                       std::string trigger_type,
                                                                       std::string action_type, std::string result,
                                                                       bool success) {
  db::DbAutomationLogEntry entry;
  entry.rule_id = std::move(rule_id);
  entry.station_id = std::move(station_id);
  // Stamped before the storage is asked for the database, so time spent waiting there does not
  // shift the recorded moment.
  entry.fired_at = support::rfc3339_utc(support::now());
  entry.trigger_type = std::move(trigger_type);
  entry.action_type = std::move(action_type);
  entry.result = std::move(result);
  entry.success = success;
  return storage_.store([&](db::VelkoDb& db) -> std::expected<void, std::string> {
    if (auto appended = db.automation_log_append(entry); !appended) {
      // Logged as well as returned, since a caller may discard the result of an append.
      support::log_warn(kLog, "[automation] log append failed: {}", appended.error());
      return std::unexpected(fmt::format("Failed to store the automation log entry: {}", appended.error()));
    }
    return {};
  });
}

// Takes no station id, so a clear cannot be limited to one station's entries.
std::expected<void, std::string> StationRecords::clear_automation_log() {
  return storage_.store([](db::VelkoDb& db) -> std::expected<void, std::string> {
    if (auto cleared = db.automation_log_clear(); !cleared) {
      support::log_warn(kLog, "[automation] log clear failed: {}", cleared.error());
      return std::unexpected(fmt::format("Failed to clear the automation log: {}", cleared.error()));
    }
    return {};
  });
}

}  // namespace app_lib::app
