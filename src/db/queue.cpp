/*
 * Keeps the saved play queue in broadcast_queue, either rewritten as a whole or edited by
 * position. sort_order is the position, so an insert, delete or move must also renumber the
 * neighbours to keep the run 0, 1, 2 and so on without gaps or doubles. Those steps share one
 * transaction under the lock from hold(); an early return leaves before commit(), and the guard
 * undoes the steps already taken.
 */
#include "db/queue.h"

#include "db/statement.h"
#include "db/velko_db.h"

namespace app_lib::db {
namespace {

// Reads by position, in the column order of the SELECT in queue_load_all.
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

// Positions are stored as the entries carry them, not derived from the vector's order, so the
// caller numbers them beforehand.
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

namespace {

// Runs the statements in order with their bound positions; the first failure is the answer.
WriteResult run_each(Statement& st, std::int64_t a, std::int64_t b) {
  // The values go to ?1 and ?2 by number, wherever these stand in the SQL text.
  st.bind_all(a, b);
  return st.run();
}

}  // namespace

// With `last` the caller states that no row sits at or after e.sort_order, which saves the shift.
WriteResult VelkoDb::queue_insert(const DbQueueEntry& e, bool last) {
  auto lock = hold();
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  // Makes room before the insert: for a new entry at 1 in a queue 0, 1, 2, the rows at 1 and 2
  // become 2 and 3. Done after the insert, the shift would move the new row too.
  if (!last) {
    Statement shift(conn_, "UPDATE broadcast_queue SET sort_order = sort_order + 1 WHERE sort_order >= ?1");
    shift.bind_all(e.sort_order);
    if (auto r = shift.run(); !r) return r;
  }
  Statement ins(conn_,
                "INSERT INTO broadcast_queue (slot_id, path, title, artist, album, duration_secs, bpm, priority, "
                "sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  ins.bind_all(e.slot_id, e.path, e.title, e.artist, e.album, e.duration_secs, e.bpm, e.priority, e.sort_order);
  if (auto r = ins.run(); !r) return r;
  return tx.commit();
}

WriteResult VelkoDb::queue_delete(std::int64_t position, bool last) {
  auto lock = hold();
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  {
    Statement del(conn_, "DELETE FROM broadcast_queue WHERE sort_order = ?1");
    del.bind_all(position);
    if (auto r = del.run(); !r) return r;
  }
  // Closes the gap: after deleting 1 from 0, 1, 2, 3 the rows at 2 and 3 become 1 and 2. Behind
  // the last row there is nothing to close.
  if (!last) {
    Statement shift(conn_, "UPDATE broadcast_queue SET sort_order = sort_order - 1 WHERE sort_order > ?1");
    shift.bind_all(position);
    if (auto r = shift.run(); !r) return r;
  }
  return tx.commit();
}

// Both positions refer to the queue before the move, and `to` is where the row ends up. With A B C
// D, moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B C.
WriteResult VelkoDb::queue_move(std::int64_t from, std::int64_t to) {
  auto lock = hold();
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  // The moved row waits at -1 while the rows between take its place.
  Statement park(conn_, "UPDATE broadcast_queue SET sort_order = ?2 WHERE sort_order = ?1");
  if (auto r = run_each(park, from, -1); !r) return r;
  // Moving 1 to 3 takes the rows at 2 and 3 down by one; moving 3 to 1 takes those at 1 and 2 up
  // by one. With equal positions the second form matches nothing, and the parked row simply
  // returns to its place.
  Statement between(conn_, from < to ? "UPDATE broadcast_queue SET sort_order = sort_order - 1 "
                                       "WHERE sort_order > ?1 AND sort_order <= ?2"
                                     : "UPDATE broadcast_queue SET sort_order = sort_order + 1 "
                                       "WHERE sort_order >= ?2 AND sort_order < ?1");
  if (auto r = run_each(between, from, to); !r) return r;
  Statement place(conn_, "UPDATE broadcast_queue SET sort_order = ?2 WHERE sort_order = ?1");
  // Must follow the shift, which has just emptied position `to`; -1 finds the parked row because
  // positions count from 0.
  if (auto r = run_each(place, -1, to); !r) return r;
  return tx.commit();
}

}  // namespace app_lib::db
