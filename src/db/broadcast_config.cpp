/*
 * Stores broadcast profiles in one SQLite table, writes them as JSON, and switches which one is
 * active. Reads go through one row reader, and each database method holds the lock for as long as
 * its statements live. Saving a profile writes the flag of that profile alone, whereas the switch
 * rewrites the flags of the whole table in one transaction.
 */
#include "db/broadcast_config.h"

#include "db/statement.h"
#include "db/velko_db.h"
#include "support/json_record.h"

namespace app_lib::db {

support::Json DbBroadcastProfile::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("name", name)
      .field("configJson", config_json)
      .field("isActive", is_active)
      .done();
}

namespace {

// Both SELECTs must list their columns in the order read here.
std::optional<DbBroadcastProfile> read_profile(const Statement& st) {
  RowReader row(st);
  DbBroadcastProfile p;
  p.id = row.text();
  p.name = row.text();
  p.config_json = row.text();
  p.is_active = row.flag_i32();
  if (!row.ok()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<DbBroadcastProfile> VelkoDb::bcast_profile_get(std::string_view id) {
  auto lock = hold();
  Statement st(conn_, "SELECT id, name, config_json, is_active FROM broadcast_configs WHERE id=?1");
  st.bind_all(id);
  return read_one(st, read_profile);
}

std::vector<DbBroadcastProfile> VelkoDb::bcast_profile_list() {
  auto lock = hold();
  Statement st(conn_, "SELECT id, name, config_json, is_active FROM broadcast_configs ORDER BY name ASC");
  return read_rows(st, read_profile);
}

WriteResult VelkoDb::bcast_profile_upsert(const DbBroadcastProfile& p) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT OR REPLACE INTO broadcast_configs (id, name, config_json, is_active) "
               "VALUES (?1, ?2, ?3, ?4)");
  st.bind_all(p.id, p.name, p.config_json, p.is_active);
  return st.run();
}

ChangeResult VelkoDb::bcast_profile_delete(std::string_view id) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM broadcast_configs WHERE id=?1");
  st.bind_all(id);
  return st.run_changes();
}

WriteResult VelkoDb::bcast_profile_set_active(std::string_view id) {
  auto lock = hold();
  // Declared after the lock, so that a rollback from its destructor still runs under the lock.
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  // A half-done switch is rolled back by the guard: the previous flags stay.
  {
    // All flags are cleared first, so at most the row marked next ends up active; an id without a
    // row commits with none active.
    Statement clear(conn_, "UPDATE broadcast_configs SET is_active=0");
    if (auto r = clear.run(); !r) return r;
  }
  {
    Statement mark(conn_, "UPDATE broadcast_configs SET is_active=1 WHERE id=?1");
    mark.bind_all(id);
    if (auto r = mark.run(); !r) return r;
  }
  return tx.commit();
}

}  // namespace app_lib::db
