// The station programs and the automation log: rows of the engine database, each read
// or written under the database slot for one statement.
//
//   StationRecords station(storage);
//   auto saved = station.save_program(program);      // "Database is not ready or failed to open" without one
//   (void)station.append_automation_log(id, "local", "manual", "script", "Ran successfully (2 logs, 3 ms)", true);
//
// Thread contract: any non-real-time thread; each call holds the database slot for its
// one statement (the connection's own mutex innermost). The storage belongs to the
// engine and outlives this object.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/logs.h"
#include "db/station_programs.h"

namespace app_lib::app {

class EngineStorage;

class StationRecords {
 public:
  explicit StationRecords(const EngineStorage& storage) : storage_(storage) {}

  // Before start-up the lists are empty, get answers null, and the writes of programs
  // "Database is not ready or failed to open".
  std::vector<db::DbStationProgram> list_programs() const;
  std::optional<db::DbStationProgram> get_program(const std::string& id) const;
  // "Failed to execute database upsert for program: <reason>" / "... delete ..." when refused.
  std::expected<void, std::string> save_program(const db::DbStationProgram& program);
  std::expected<void, std::string> delete_program(const std::string& id);

  // Newest first, at most `limit` rows.
  std::vector<db::DbAutomationLogEntry> automation_log(std::uint64_t limit) const;
  // fired_at = now as RFC 3339 UTC. Without a database, "Database is not ready or failed
  // to open"; a refused write is logged and answered.
  std::expected<void, std::string> append_automation_log(std::string rule_id, std::string station_id,
                                                         std::string trigger_type, std::string action_type,
                                                         std::string result, bool success);
  std::expected<void, std::string> clear_automation_log();

 private:
  const EngineStorage& storage_;
};

}  // namespace app_lib::app
