// The station's as-run record: one row per item that went to air, kept in table
// playout_log of the engine database. This object only forwards to the storage and
// converts rows; until start-up hands it the database every read is empty and every
// append is dropped.
//
//   log.set_db(db);                                      // start-up wiring
//   log.append(entry);                                   // a storage failure is dropped
//   auto rows = log.query_entries(200, "jazz", "2026-01-31", std::nullopt);   // newest first
//   std::string csv = log.export_csv_filtered(std::nullopt, std::nullopt);
//
// Time bounds are texts compared with the stored timestamps as text.
// CSV cells follow RFC 4180 (a comma, a double quote, a line feed or a carriage return
// quotes the cell); a cell that starts with "=", "+", "-" or "@" gets a leading "'" so
// that a spreadsheet shows it rather than running it as a formula.
// Thread contract: any non-real-time thread; one mutex around the database handle, held
// for the whole of each operation (the database's own lock is taken inside it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/logs.h"
#include "db/write_result.h"
#include "support/json_value.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::app {

struct PlayoutLogEntry {
  std::string id;
  std::string timestamp_utc;
  std::string title;
  std::string artist;
  std::string album;
  double duration_secs = 0.0;
  std::string deck;
  std::string path;
  std::uint64_t played_at_unix_secs = 0;

  static PlayoutLogEntry from_db_entry(const db::DbPlayoutEntry& row);
  support::Json to_json() const;  // snake_case keys in this order
};

support::Json to_json(const std::vector<PlayoutLogEntry>& entries);

// One CSV cell (see the top).
std::string csv_cell(std::string_view text);

class PlayoutLog {
 public:
  void set_db(std::shared_ptr<db::VelkoDb> database);

  // Without a database "Database is not ready or failed to open"; a refused write is
  // the answer ("Failed to store the playout log entry: …").
  db::WriteResult append(const db::DbPlayoutEntry& entry);
  // The largest count means no limit.
  std::vector<PlayoutLogEntry> query_entries(std::uint64_t limit, const std::optional<std::string>& query,
                                             const std::optional<std::string>& start,
                                             const std::optional<std::string>& end);
  std::vector<PlayoutLogEntry> get_range(std::string_view from, std::string_view to, std::uint64_t limit);
  std::vector<PlayoutLogEntry> get_since_unix(std::uint64_t since);
  std::string export_csv_filtered(const std::optional<std::string>& start, const std::optional<std::string>& end);
  db::WriteResult clear();

 private:
  std::mutex mutex_;
  std::shared_ptr<db::VelkoDb> db_;
};

}  // namespace app_lib::app
