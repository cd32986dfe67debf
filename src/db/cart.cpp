/*
 * Stores the cart wall's banks and pads in two SQLite tables and reads a pad from the page's JSON.
 * Each database method takes the lock first and keeps it until it returns, so the several
 * statements of a pad's deletion run as one block among the locked calls. Lists come back ordered
 * by sort_order, a number that inserts and updates store as given; deleting a pad is the one step
 * that renumbers, and only within that pad's bank.
 */
#include "db/cart.h"

#include "db/statement.h"
#include "db/velko_db.h"
#include "support/json_record.h"

namespace app_lib::db {

std::expected<DbCartPad, std::string> DbCartPad::read_json(const support::Json& j) {
  DbCartPad p;
  // Each call fills p in place and none is checked on its own; finish gives either the whole pad
  // or an error. The array form carries no keys, so the order of the calls decides which value
  // lands in which field.
  support::RecordReader r(j, "struct DbCartPad");
  r.required("id", p.id)
      .required("bankId", p.bank_id)
      .required("title", p.title)
      .required("filePath", p.file_path)
      .required("durationSecs", p.duration_secs)
      .required("colorHex", p.color_hex)
      .required("category", p.category)
      .required("keyboardShortcut", p.keyboard_shortcut)
      .required("fadeInMs", p.fade_in_ms)
      .required("fadeOutMs", p.fade_out_ms)
      .required("isLoop", p.is_loop)
      .required("gain", p.gain)
      .required("sortOrder", p.sort_order);
  return r.finish(std::move(p));
}

namespace {

std::optional<DbCartBank> read_bank(const Statement& st) {
  RowReader row(st);
  DbCartBank b;
  b.id = row.text();
  b.name = row.text();
  b.sort_order = row.i64();
  if (!row.ok()) return std::nullopt;
  return b;
}

// The reads follow the SELECT in cart_pads_for_bank. Swapping neighbours of one type, such as
// fade_in_ms and fade_out_ms, would mix the values up without an error.
std::optional<DbCartPad> read_pad(const Statement& st) {
  RowReader row(st);
  DbCartPad p;
  p.id = row.text();
  p.bank_id = row.text();
  p.title = row.text();
  p.file_path = row.text();
  p.duration_secs = row.f64();
  p.color_hex = row.text();
  p.category = row.text();
  p.keyboard_shortcut = row.text();
  p.fade_in_ms = row.i64();
  p.fade_out_ms = row.i64();
  p.is_loop = row.flag_i32();
  p.gain = row.f64();
  p.sort_order = row.i64();
  if (!row.ok()) return std::nullopt;
  return p;
}

// Serves both one-column queries of cart_pad_delete: the pad's bank_id, then the ids left in that
// bank.
std::optional<std::string> read_id(const Statement& st) {
  RowReader row(st);
  std::string id = row.text();
  if (!row.ok()) return std::nullopt;
  return id;
}

}  // namespace

std::vector<DbCartBank> VelkoDb::cart_bank_list() {
  auto lock = hold();
  Statement st(conn_, "SELECT id, name, sort_order FROM cart_banks ORDER BY sort_order ASC");
  return read_rows(st, read_bank);
}

std::int64_t VelkoDb::cart_bank_count() {
  auto lock = hold();
  Statement st(conn_, "SELECT COUNT(*) FROM cart_banks");
  return read_count(st);
}

WriteResult VelkoDb::cart_bank_insert(const DbCartBank& bank) {
  auto lock = hold();
  Statement st(conn_, "INSERT OR REPLACE INTO cart_banks (id, name, sort_order) VALUES (?1, ?2, ?3)");
  st.bind_all(bank.id, bank.name, bank.sort_order);
  return st.run();
}

ChangeResult VelkoDb::cart_bank_delete(std::string_view id) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM cart_banks WHERE id=?1");
  st.bind_all(id);
  return st.run_changes();
}

std::vector<DbCartPad> VelkoDb::cart_pads_for_bank(std::string_view bank_id) {
  auto lock = hold();
  Statement st(conn_,
               "SELECT id, bank_id, title, file_path, duration_secs, color_hex, category, keyboard_shortcut, "
               "fade_in_ms, fade_out_ms, is_loop, gain, sort_order FROM cart_pads WHERE bank_id=?1 "
               "ORDER BY sort_order ASC");
  st.bind_all(bank_id);
  return read_rows(st, read_pad);
}

WriteResult VelkoDb::cart_pad_insert(const DbCartPad& p) {
  auto lock = hold();
  Statement st(conn_,
               "INSERT OR REPLACE INTO cart_pads (id, bank_id, title, file_path, duration_secs, color_hex, category, "
               "keyboard_shortcut, fade_in_ms, fade_out_ms, is_loop, gain, sort_order) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  st.bind_all(p.id, p.bank_id, p.title, p.file_path, p.duration_secs, p.color_hex, p.category, p.keyboard_shortcut,
              p.fade_in_ms, p.fade_out_ms, p.is_loop, p.gain, p.sort_order);
  return st.run();
}

ChangeResult VelkoDb::cart_pad_update(const DbCartPad& p) {
  auto lock = hold();
  Statement st(conn_,
               "UPDATE cart_pads SET bank_id=?1, title=?2, file_path=?3, duration_secs=?4, color_hex=?5, "
               "category=?6, keyboard_shortcut=?7, fade_in_ms=?8, fade_out_ms=?9, is_loop=?10, gain=?11, "
               "sort_order=?12 WHERE id=?13");
  // The id is bound last here, as ?13 in the WHERE clause, while the insert binds it first.
  st.bind_all(p.bank_id, p.title, p.file_path, p.duration_secs, p.color_hex, p.category, p.keyboard_shortcut,
              p.fade_in_ms, p.fade_out_ms, p.is_loop, p.gain, p.sort_order, p.id);
  return st.run_changes();
}

ChangeResult VelkoDb::cart_pad_delete(std::string_view id) {
  auto lock = hold();
  std::optional<std::string> bank;
  {
    // The bank has to be read before the DELETE, since the row that names it is gone afterwards.
    Statement st(conn_, "SELECT bank_id FROM cart_pads WHERE id=?1");
    st.bind_all(id);
    bank = read_one(st, read_id);
  }
  ChangeResult deleted;
  {
    Statement st(conn_, "DELETE FROM cart_pads WHERE id=?1");
    st.bind_all(id);
    deleted = st.run_changes();
  }
  // No renumbering after a failed DELETE, an id that matched no pad, or a bank that could not be
  // read.
  if (!deleted || !*deleted || !bank) return deleted;

  // Close the gap: the bank's pads take 0..n-1 in their old order, ties by insertion.
  std::vector<std::string> remaining;
  {
    Statement st(conn_, "SELECT id FROM cart_pads WHERE bank_id=?1 ORDER BY sort_order ASC, rowid ASC");
    st.bind_all(*bank);
    // The ids are collected before the first UPDATE, so the renumbering cannot disturb the order
    // it is reading.
    remaining = read_rows(st, read_id);
  }
  // Pads numbered 0, 2, 3 after the loss of 1 become 0, 1, 2.
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    Statement st(conn_, "UPDATE cart_pads SET sort_order=?1 WHERE id=?2");
    st.bind_all(static_cast<std::int64_t>(i), remaining[i]);
    // The pad is gone either way; a pad left with its old number only leaves a gap.
    ignore_failure(st.run());
  }
  // Reached only when a row was deleted; a failed renumbering does not change the answer.
  return true;
}

}  // namespace app_lib::db
