/*
 * Stores smart playlist definitions in smart_playlists, one row per id, with the JSON columns
 * passed through as plain text. Each VelkoDb method takes the lock from hold(), binds by position
 * and runs one statement. Insert replaces a row of the same id, whereas update and delete leave an
 * unknown id alone and answer false.
 */
#include "db/smart_playlists.h"

#include "db/statement.h"
#include "db/velko_db.h"

namespace app_lib::db {
namespace {

// The calls must follow the SELECT in smart_list. Only script_id and fallback_id may be NULL; a
// NULL elsewhere gives up the row.
std::optional<DbSmartPlaylist> read_smart(const Statement& st) {
  RowReader row(st);
  DbSmartPlaylist s;
  s.id = row.text();
  s.name = row.text();
  s.description = row.text();
  s.rules_json = row.text();
  s.rule_mode = row.text();
  s.script_id = row.opt_text();
  s.behaviour_json = row.text();
  s.fallback_id = row.opt_text();
  s.created_at = row.i64();
  s.updated_at = row.i64();
  if (!row.ok()) return std::nullopt;
  return s;
}

}  // namespace

std::vector<DbSmartPlaylist> VelkoDb::smart_list() {
  auto lock = hold();
  Statement st(conn_,
               "SELECT id, name, description, rules_json, rule_mode, script_id, behaviour_json, fallback_id, "
               "created_at, updated_at FROM smart_playlists ORDER BY created_at ASC");
  return read_rows(st, read_smart);
}

// On a known id the old row is replaced, created_at included, so the value passed here decides the
// place in smart_list.
WriteResult VelkoDb::smart_insert(const DbSmartPlaylist& s) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT OR REPLACE INTO smart_playlists (id, name, description, rules_json, rule_mode, script_id, "
               "behaviour_json, fallback_id, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  st.bind_all(s.id, s.name, s.description, s.rules_json, s.rule_mode, s.script_id, s.behaviour_json, s.fallback_id,
              s.created_at, s.updated_at);
  return st.run();
}

// created_at is not written: s.created_at is ignored and the playlist keeps its place in the list.
ChangeResult VelkoDb::smart_update(const DbSmartPlaylist& s) {
  auto lock = hold();
  Statement st(conn_,
               "UPDATE smart_playlists SET name=?1, description=?2, rules_json=?3, rule_mode=?4, script_id=?5, "
               "behaviour_json=?6, fallback_id=?7, updated_at=?8 WHERE id=?9");
  st.bind_all(s.name, s.description, s.rules_json, s.rule_mode, s.script_id, s.behaviour_json, s.fallback_id,
              s.updated_at, s.id);
  return st.run_changes();
}

ChangeResult VelkoDb::smart_delete(std::string_view id) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM smart_playlists WHERE id=?1");
  st.bind_all(id);
  return st.run_changes();
}

}  // namespace app_lib::db
