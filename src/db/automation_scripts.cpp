/*
 * Lists, reads, writes and deletes automation scripts in one SQLite table. Each method takes the
 * lock before it builds its statement, so the statement is destroyed first, still under the lock;
 * the connection has no mutex of its own. Reads share one column list and one row reader, which
 * turns a row it cannot read into nullopt.
 */
#include "db/automation_scripts.h"

#include "db/statement.h"
#include "db/velko_db.h"

namespace app_lib::db {
namespace {

// Reads by position: the order of these calls must match the column list in kSelect.
std::optional<DbAutomationScript> read_script(const Statement& st) {
  RowReader row(st);
  DbAutomationScript s;
  s.id = row.text();
  s.name = row.text();
  s.description = row.text();
  s.source = row.text();
  s.created_at = row.i64();
  s.updated_at = row.i64();
  if (!row.ok()) return std::nullopt;
  return s;
}

constexpr const char* kSelect = "SELECT id, name, description, source, created_at, updated_at FROM automation_scripts";

}  // namespace

std::vector<DbAutomationScript> VelkoDb::script_list() {
  static const std::string kSql = std::string(kSelect) + " ORDER BY created_at ASC";
  auto lock = hold();
  Statement st(conn_, kSql);
  return read_rows(st, read_script);
}

std::optional<DbAutomationScript> VelkoDb::script_get(std::string_view id) {
  static const std::string kSql = std::string(kSelect) + " WHERE id=?1";
  auto lock = hold();
  Statement st(conn_, kSql);
  st.bind_all(id);
  return read_one(st, read_script);
}

// A row with the same id is replaced whole, created_at included.
WriteResult VelkoDb::script_insert(const DbAutomationScript& s) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT OR REPLACE INTO automation_scripts (id, name, description, source, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  st.bind_all(s.id, s.name, s.description, s.source, s.created_at, s.updated_at);
  return st.run();
}

// A field left as nullopt keeps its stored value through COALESCE, while an empty string
// overwrites it; updated_at is written either way.
ChangeResult VelkoDb::script_update(std::string_view id, const std::optional<std::string>& name,
                                    const std::optional<std::string>& description,
                                    const std::optional<std::string>& source, std::int64_t updated_at) {
  auto lock = hold();
  Statement st(conn_,
               "UPDATE automation_scripts SET name = COALESCE(?1, name), description = COALESCE(?2, description), "
               "source = COALESCE(?3, source), updated_at = ?4 WHERE id = ?5");
  st.bind_all(name, description, source, updated_at, id);
  return st.run_changes();
}

ChangeResult VelkoDb::script_delete(std::string_view id) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM automation_scripts WHERE id=?1");
  st.bind_all(id);
  return st.run_changes();
}

}  // namespace app_lib::db
