/*
 * Forwards as-run log operations to the database and turns its rows into entries, JSON or CSV.
 * Each database operation locks the mutex, tests the handle and makes one storage call, so set_db
 * can swap the handle only between operations. Reads answer an empty list without a database,
 * while writes answer an error. The CSV export is built on query_entries and takes no lock of its
 * own.
 */
#include "app/playout_log.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "db/velko_db.h"

namespace app_lib::app {
namespace {

// Counts above the signed range reach the database as -1: no limit.
std::int64_t db_limit(std::uint64_t limit) {
  // The comparison is made unsigned, before the cast: cast directly, 2^63 would become the lowest
  // negative number. So 200 stays 200, and the export's largest count becomes -1.
  return limit > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? -1
             : static_cast<std::int64_t>(limit);
}

std::vector<PlayoutLogEntry> convert(const std::vector<db::DbPlayoutEntry>& rows) {
  std::vector<PlayoutLogEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(PlayoutLogEntry::from_db_entry(r));
  return out;
}

}  // namespace

PlayoutLogEntry PlayoutLogEntry::from_db_entry(const db::DbPlayoutEntry& r) {
  // Filled by position, so the order must follow the struct's fields; most are strings, and two
  // swapped ones would still compile. A negative time is raised to 0 first, since -5 cast to
  // unsigned would become an enormous time.
  return {r.entry_id, r.timestamp_utc, r.title,
          r.artist,   r.album,         r.duration_secs,
          r.deck,     r.path,          static_cast<std::uint64_t>(std::max<std::int64_t>(r.played_at_unix_secs, 0))};
}

support::Json PlayoutLogEntry::to_json() const {
  support::Json j = support::Json::object();
  j["id"] = id;
  j["timestamp_utc"] = timestamp_utc;
  j["title"] = title;
  j["artist"] = artist;
  j["album"] = album;
  // JSON has no form for NaN or infinity, so such a duration is written as null.
  j["duration_secs"] = support::finite_or_null(duration_secs);
  j["deck"] = deck;
  j["path"] = path;
  j["played_at_unix_secs"] = played_at_unix_secs;
  return j;
}

support::Json to_json(const std::vector<PlayoutLogEntry>& entries) {
  // Starting from an array makes an empty log come out as [] rather than null.
  support::Json out = support::Json::array();
  for (const auto& e : entries) out.push_back(e.to_json());
  return out;
}

std::string csv_cell(std::string_view text) {
  std::string cell;
  // The apostrophe goes on before the quoting test, so it lands inside the quotes: =1+1 becomes
  // '=1+1, and -a,"b" becomes "'-a,""b""".
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) cell += '\'';
  cell += text;
  if (cell.find_first_of(",\"\n\r") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void PlayoutLog::set_db(std::shared_ptr<db::VelkoDb> database) {
  // Waits for a running operation to finish, so the handle is never replaced under a query.
  std::lock_guard lock(mutex_);
  db_ = std::move(database);
}

db::WriteResult PlayoutLog::append(const db::DbPlayoutEntry& entry) {
  std::lock_guard lock(mutex_);
  if (!db_) return db::database_not_ready();
  if (auto stored = db_->playout_log_append(entry); !stored)
    return std::unexpected(fmt::format("Failed to store the playout log entry: {}", stored.error()));
  return {};
}

std::vector<PlayoutLogEntry> PlayoutLog::query_entries(std::uint64_t limit, const std::optional<std::string>& query,
                                                       const std::optional<std::string>& start,
                                                       const std::optional<std::string>& end) {
  std::lock_guard lock(mutex_);
  // An empty answer can therefore mean either no database or no matching rows.
  if (!db_) return {};
  return convert(db_->playout_log_query(db_limit(limit), query, start, end));
}

std::vector<PlayoutLogEntry> PlayoutLog::get_range(std::string_view from, std::string_view to, std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  if (!db_) return {};
  return convert(db_->playout_log_get_range(from, to, db_limit(limit)));
}

std::vector<PlayoutLogEntry> PlayoutLog::get_since_unix(std::uint64_t since) {
  std::lock_guard lock(mutex_);
  if (!db_) return {};
  return convert(db_->playout_log_since_unix(db_limit(since)));
}

std::string PlayoutLog::export_csv_filtered(const std::optional<std::string>& start,
                                            const std::optional<std::string>& end) {
  // The column order must match the appends below. The heading is written even when there are no
  // rows.
  std::string out = "timestamp_utc,deck,title,artist,album,duration_secs\n";
  // query_entries locks and releases the mutex itself. Holding it here as well would lock a
  // std::mutex twice on one thread; as it is, the formatting runs with the log free for others.
  for (const auto& e : query_entries(std::numeric_limits<std::uint64_t>::max(), std::nullopt, start, end)) {
    char duration[64];
    // One decimal place: 215.48 is written as 215.5.
    std::snprintf(duration, sizeof duration, "%.1f", e.duration_secs);
    out += csv_cell(e.timestamp_utc);
    out += ',';
    out += csv_cell(e.deck);
    out += ',';
    out += csv_cell(e.title);
    out += ',';
    out += csv_cell(e.artist);
    out += ',';
    out += csv_cell(e.album);
    out += ',';
    out += duration;
    out += '\n';
  }
  return out;
}

db::WriteResult PlayoutLog::clear() {
  std::lock_guard lock(mutex_);
  if (!db_) return db::database_not_ready();
  if (auto cleared = db_->playout_log_clear(); !cleared)
    return std::unexpected(fmt::format("Failed to clear the playout log: {}", cleared.error()));
  return {};
}

}  // namespace app_lib::app
