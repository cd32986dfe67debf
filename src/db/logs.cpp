/*
 * Appends, queries and clears the playout and automation logs through prepared statements on the
 * VelkoDb connection. Each method takes hold() before it creates its Statement, so the statement
 * is destroyed before the lock is released. Reads pass each row to read_playout or
 * read_automation, which take columns by position and give nothing for a row that does not
 * convert. The select lists and the readers must therefore change together.
 */
#include "db/logs.h"

#include <string>
#include <vector>

#include "db/statement.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/log.h"
#include "support/text.h"

namespace app_lib::db {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}  // namespace

support::Json DbAutomationLogEntry::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("rule_id", rule_id)
      .field("station_id", station_id)
      .field("fired_at", fired_at)
      .field("trigger_type", trigger_type)
      .field("action_type", action_type)
      .field("result", result)
      .field("success", success)
      .done();
}

namespace {

// Shared by the three playout queries; read_playout consumes these nine columns in exactly this
// order.
constexpr const char* kPlayoutSelect =
    "SELECT entry_id, timestamp_utc, title, artist, album, duration_secs, deck, path, played_at_unix_secs "
    "FROM playout_log";

std::optional<DbPlayoutEntry> read_playout(const Statement& st) {
  RowReader row(st);
  DbPlayoutEntry e;
  e.entry_id = row.text();
  e.timestamp_utc = row.text();
  e.title = row.text();
  e.artist = row.text();
  e.album = row.text();
  e.duration_secs = row.f64();
  e.deck = row.text();
  e.path = row.text();
  e.played_at_unix_secs = row.i64();
  // Tested once after all columns are read, so a failure in one of them rejects the whole row
  // rather than returning it half filled.
  if (!row.ok()) return std::nullopt;
  return e;
}

// Expects the column order of the select in automation_log_get, beginning with id.
std::optional<DbAutomationLogEntry> read_automation(const Statement& st) {
  RowReader row(st);
  DbAutomationLogEntry e;
  e.id = row.i64();
  e.rule_id = row.text();
  e.station_id = row.text();
  e.fired_at = row.text();
  e.trigger_type = row.text();
  e.action_type = row.text();
  e.result = row.text();
  e.success = row.flag_i64();
  if (!row.ok()) return std::nullopt;
  return e;
}

}  // namespace

WriteResult VelkoDb::playout_log_append(const DbPlayoutEntry& e) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT INTO playout_log (entry_id, timestamp_utc, title, artist, album, duration_secs, deck, path, "
               "played_at_unix_secs) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  st.bind_all(e.entry_id, e.timestamp_utc, e.title, e.artist, e.album, e.duration_secs, e.deck, e.path,
              e.played_at_unix_secs);
  return st.run();
}

// Each filter is optional, and an empty bound or a blank search counts as absent. Both time bounds
// are inclusive and compare as text, so they must be written in the same format as the stored
// timestamps.
std::vector<DbPlayoutEntry> VelkoDb::playout_log_query(std::int64_t limit, const std::optional<std::string>& search,
                                                       const std::optional<std::string>& from,
                                                       const std::optional<std::string>& to) {
  // The text is assembled from fixed pieces only; every value is a parameter.
  std::string sql = std::string(kPlayoutSelect) + " WHERE 1=1";
  // Holds the values in the order their placeholders are appended; the bind loop below relies on
  // that.
  std::vector<std::string> texts;
  if (from && !from->empty()) {
    sql += " AND timestamp_utc >= ?";
    texts.push_back(*from);
  }
  if (to && !to->empty()) {
    sql += " AND timestamp_utc <= ?";
    texts.push_back(*to);
  }
  if (search) {
    std::string needle = support::trim(*search);
    if (!needle.empty()) {
      sql += " AND (title LIKE ? OR artist LIKE ? OR album LIKE ?)";
      std::string pattern = "%" + needle + "%";
      // Three copies, because each plain ? is a parameter of its own, one for each of the three
      // columns.
      texts.insert(texts.end(), 3, pattern);
    }
  }
  // Highest rowid first, so the limit keeps the rows with the highest rowids. SQLite reads a
  // negative limit as no limit.
  sql += " ORDER BY rowid DESC LIMIT ?";

  auto lock = hold();
  Statement st(conn_, sql);
  // Parameters count from 1, hence the increment before use. With from and a search for "abba",
  // from is bound to 1, "%abba%" to 2, 3 and 4, and the limit to 5.
  int index = 0;
  for (const auto& t : texts) st.bind(++index, t);
  st.bind(++index, limit);
  return read_rows(st, read_playout);
}

// Sorts oldest first, so when more rows match than the limit allows, the latest ones are left out,
// unlike in playout_log_query.
std::vector<DbPlayoutEntry> VelkoDb::playout_log_get_range(std::string_view from, std::string_view to,
                                                           std::int64_t limit) {
  static const std::string kSql =
      std::string(kPlayoutSelect) +
      " WHERE timestamp_utc >= ?1 AND timestamp_utc <= ?2 ORDER BY timestamp_utc ASC LIMIT ?3";
  auto lock = hold();
  Statement st(conn_, kSql);
  st.bind_all(from, to, limit);
  return read_rows(st, read_playout);
}

// Inclusive and without a limit: a low unix_secs can load the whole table into memory.
std::vector<DbPlayoutEntry> VelkoDb::playout_log_since_unix(std::int64_t unix_secs) {
  static const std::string kSql =
      std::string(kPlayoutSelect) + " WHERE played_at_unix_secs >= ?1 ORDER BY played_at_unix_secs ASC";
  auto lock = hold();
  Statement st(conn_, kSql);
  st.bind_all(unix_secs);
  return read_rows(st, read_playout);
}

WriteResult VelkoDb::playout_log_clear() {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM playout_log");
  return st.run();
}

// e.id is not bound: the column is left out of the insert and the table assigns it.
WriteResult VelkoDb::automation_log_append(const DbAutomationLogEntry& e) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT INTO automation_log (rule_id, station_id, fired_at, trigger_type, action_type, result, success) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  st.bind_all(e.rule_id, e.station_id, e.fired_at, e.trigger_type, e.action_type, e.result, e.success);
  return st.run();
}

std::vector<DbAutomationLogEntry> VelkoDb::automation_log_get(std::int64_t limit) {
  auto lock = hold();
  Statement st(conn_,
               "SELECT id, rule_id, station_id, fired_at, trigger_type, action_type, result, success "
               "FROM automation_log ORDER BY id DESC LIMIT ?1");
  // Tested apart from the query below, so the log tells a statement that could not be prepared
  // from one that failed when bound or first run.
  if (!st.prepared()) {
    support::log_error(kLog, "automation_log_get prepare failed: {}", st.error());
    return {};
  }
  st.bind_all(limit);
  std::vector<DbAutomationLogEntry> out;
  // A failed bind is treated as an error without stepping, so the query never runs with a missing
  // limit.
  Step step = st.ok() ? st.step() : Step::Error;
  if (step == Step::Error) {
    support::log_error(kLog, "automation_log_get query failed: {}", st.error());
    return out;
  }
  // The first step was already taken above, so the loop handles that row before it steps again.
  // Rows that read_automation rejects are skipped, and the result can hold fewer entries than the
  // limit.
  for (; step == Step::Row; step = st.step())
    if (auto e = read_automation(st)) out.push_back(std::move(*e));
  return out;
}

WriteResult VelkoDb::automation_log_clear() {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM automation_log");
  return st.run();
}

}  // namespace app_lib::db
