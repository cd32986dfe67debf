/*
 * Converts input-slot records between JSON, the in-memory struct and rows of mic_slot_configs. One
 * field list drives both JSON directions, while read_slot turns a selected row into a record for
 * the list query. The VelkoDb methods take the lock from hold() before they use conn_; the
 * statement is declared after the lock, so it is destroyed while the lock is still held.
 */
#include "db/mic_slots.h"

#include "db/statement.h"
#include "db/velko_db.h"
#include "support/json_record.h"

namespace app_lib::db {

namespace {

// The keys in written order, for reading and writing alike.
constexpr auto kMicSlotFields = [](auto& s, auto& f) {
  f.required("slotKey", s.slot_key);
  f.required("label", s.label);
  f.required("slotType", s.slot_type);
  f.field("deviceName", s.device_name);
  f.field("url", s.url);
  f.required("gain", s.gain);
  f.required("sortOrder", s.sort_order);
};

}  // namespace

std::expected<DbMicSlotConfig, std::string> DbMicSlotConfig::read_json(const support::Json& j) {
  return support::read_record<DbMicSlotConfig>(j, "struct DbMicSlotConfig", kMicSlotFields);
}

support::Json DbMicSlotConfig::to_json() const {
  return support::write_record(*this, kMicSlotFields);
}

namespace {

// Columns are taken by position, so these calls must keep the order of the SELECT in
// mic_slots_list.
std::optional<DbMicSlotConfig> read_slot(const Statement& st) {
  RowReader row(st);
  DbMicSlotConfig s;
  s.slot_key = row.text();
  s.label = row.text();
  s.slot_type = row.text();
  s.device_name = row.opt_text();
  s.url = row.opt_text();
  s.gain = row.f32();
  s.sort_order = row.i32();
  if (!row.ok()) return std::nullopt;
  return s;
}

}  // namespace

std::vector<DbMicSlotConfig> VelkoDb::mic_slots_list() {
  auto lock = hold();
  Statement st(conn_,
               "SELECT slot_key, label, slot_type, device_name, url, gain, sort_order FROM mic_slot_configs "
               "ORDER BY sort_order ASC");
  return read_rows(st, read_slot);
}

// A known key has its other six columns overwritten, so the caller passes a full record and not
// just the changed fields.
WriteResult VelkoDb::mic_slot_upsert(const DbMicSlotConfig& s) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT INTO mic_slot_configs (slot_key, label, slot_type, device_name, url, gain, sort_order) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(slot_key) DO UPDATE SET label=excluded.label, "
               "slot_type=excluded.slot_type, device_name=excluded.device_name, url=excluded.url, "
               "gain=excluded.gain, sort_order=excluded.sort_order");
  st.bind_all(s.slot_key, s.label, s.slot_type, s.device_name, s.url, s.gain, s.sort_order);
  return st.run();
}

// An unknown key deletes nothing and still counts as success: run() reports completion, not the
// number of rows.
WriteResult VelkoDb::mic_slot_delete(std::string_view slot_key) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM mic_slot_configs WHERE slot_key = ?1");
  st.bind_all(slot_key);
  return st.run();
}

}  // namespace app_lib::db
