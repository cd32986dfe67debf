#include "db/queue.h"

#include "db/statement.h"
#include "db/velko_db.h"

namespace app_lib::db {
namespace {

std::optional<DbQueueEntry> read_entry(const Statement& st) {
  RowReader row(st);
  DbQueueEntry e;
  e.slot_id = row.text();
  e.path = row.text();
  e.title = row.text();
  e.artist = row.opt_text();
  e.album = row.opt_text();
  e.duration_secs = row.f64();
  e.bpm = row.opt_f32();
  e.priority = row.text();
  e.sort_order = row.i64();
  if (!row.ok()) return std::nullopt;
  return e;
}

}  // namespace

std::vector<DbQueueEntry> VelkoDb::queue_load_all() {
  auto lock = hold();
  Statement st(conn_,
               "SELECT slot_id, path, title, artist, album, duration_secs, bpm, priority, sort_order "
               "FROM broadcast_queue ORDER BY sort_order ASC");
  return read_rows(st, read_entry);
}

WriteResult VelkoDb::queue_save_all(const std::vector<DbQueueEntry>& entries) {
  auto lock = hold();
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  {
    Statement del(conn_, "DELETE FROM broadcast_queue");
    if (auto r = del.run(); !r) return r;
  }
  Statement ins(conn_,
                "INSERT INTO broadcast_queue (slot_id, path, title, artist, album, duration_secs, bpm, priority, "
                "sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (const auto& e : entries) {
    ins.reset();
    ins.bind_all(e.slot_id, e.path, e.title, e.artist, e.album, e.duration_secs, e.bpm, e.priority, e.sort_order);
    if (auto r = ins.run(); !r) return r;  // the guard rolls back: the old queue stays
  }
  return tx.commit();
}

}  // namespace app_lib::db
