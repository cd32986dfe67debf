/*
 * Stores and queries calendar blocks in schedule_blocks. One column list serves the SELECTs and
 * the insert, and the row reader and the field binder both follow its order, so a new column has
 * to be added at the same place in all of them and in the UPDATE text. Each VelkoDb method holds
 * the lock from hold() while its statement lives. Update and delete report whether a row was
 * changed, while insert reports only success or an error.
 */
#include <cstdio>

#include <fmt/format.h>

#include "db/statement.h"
#include "db/velko_db.h"

namespace app_lib::db {
namespace {

// `id` must stay first: schedule_insert binds it alone at 1 and leaves the rest to
// bind_block_fields.
constexpr const char* kColumns =
    "id, date, label, block_type, start_minute, duration_minutes, color, locked, path, file_id, playlist_id, "
    "artist, timezone, tz_offset_minutes, last_executed_at, interrupt, play_mode, recurring_json, trigger_json, "
    "condition_json, program_id";

std::optional<DbScheduleBlock> read_block(const Statement& st) {
  RowReader row(st);
  DbScheduleBlock b;
  b.id = row.text();
  b.date = row.text();
  b.label = row.text();
  b.block_type = row.text();
  b.start_minute = row.i64();
  b.duration_minutes = row.i64();
  b.color = row.opt_text();
  b.locked = row.flag_i32();
  b.path = row.opt_text();
  // A stored number comes back as its text, 42 as "42", and NULL as absent.
  b.file_id = row.lenient_text_any();  // older files hold numbers or texts here
  b.playlist_id = row.opt_text();
  b.artist = row.opt_text();
  b.timezone = row.opt_text();
  b.tz_offset_minutes = row.opt_i64();
  b.last_executed_at = row.opt_text();
  b.interrupt = row.flag_i32();
  b.play_mode = row.opt_text();
  b.recurring_json = row.opt_text();
  b.trigger_json = row.opt_text();
  b.condition_json = row.opt_text();
  // A value that is not text reads as absent here instead of failing the whole block.
  b.program_id = row.lenient_text();
  if (!row.ok()) return std::nullopt;
  return b;
}

// Binds the 20 columns after `id`, from `date` to `program_id`, at first..first+19.
void bind_block_fields(Statement& st, int first, const DbScheduleBlock& b) {
  // The running index ties the order of these calls to the placeholders. play_mode is the 16th
  // field, so it lands at ?17 for the insert (first = 2) and at ?16 for the update (first = 1),
  // the two places wrapped in COALESCE.
  int i = first;
  st.bind(i++, b.date);
  st.bind(i++, b.label);
  st.bind(i++, b.block_type);
  st.bind(i++, b.start_minute);
  st.bind(i++, b.duration_minutes);
  st.bind(i++, b.color);
  st.bind(i++, static_cast<int>(b.locked ? 1 : 0));
  st.bind(i++, b.path);
  st.bind(i++, b.file_id);
  st.bind(i++, b.playlist_id);
  st.bind(i++, b.artist);
  st.bind(i++, b.timezone);
  st.bind(i++, b.tz_offset_minutes);
  st.bind(i++, b.last_executed_at);
  st.bind(i++, static_cast<int>(b.interrupt ? 1 : 0));
  st.bind(i++, b.play_mode);
  st.bind(i++, b.recurring_json);
  st.bind(i++, b.trigger_json);
  st.bind(i++, b.condition_json);
  st.bind(i++, b.program_id);
}

}  // namespace

std::int64_t VelkoDb::schedule_count() {
  auto lock = hold();
  Statement st(conn_, "SELECT COUNT(*) FROM schedule_blocks");
  return read_count(st);
}

// Both limits are inclusive and either may be absent. Text comparison gives calendar order because
// dates are written year first with fixed widths.
std::vector<DbScheduleBlock> VelkoDb::schedule_list(const std::optional<std::string>& start_date,
                                                    const std::optional<std::string>& end_date) {
  // The four texts are built once, on the first call, and reused afterwards.
  static const std::string kAll = fmt::format("SELECT {} FROM schedule_blocks ORDER BY date, start_minute", kColumns);
  static const std::string kFrom =
      fmt::format("SELECT {} FROM schedule_blocks WHERE date >= ?1 ORDER BY date, start_minute", kColumns);
  static const std::string kUntil =
      fmt::format("SELECT {} FROM schedule_blocks WHERE date <= ?1 ORDER BY date, start_minute", kColumns);
  static const std::string kBetween = fmt::format(
      "SELECT {} FROM schedule_blocks WHERE date >= ?1 AND date <= ?2 ORDER BY date, start_minute", kColumns);

  auto lock = hold();
  const std::string& sql = start_date ? (end_date ? kBetween : kFrom) : (end_date ? kUntil : kAll);
  Statement st(conn_, sql);
  if (start_date) st.bind(1, *start_date);
  // The end date takes ?2 only when a start date holds ?1; alone it is ?1, as in kUntil.
  if (end_date) st.bind(start_date ? 2 : 1, *end_date);
  return read_rows(st, read_block);
}

// A block with the same id is replaced as a whole row, so nothing of the old one survives. An
// absent play_mode is bound as NULL and COALESCE stores 'next'.
WriteResult VelkoDb::schedule_insert(const DbScheduleBlock& block) {
  static const std::string kSql = fmt::format(
      "INSERT OR REPLACE INTO schedule_blocks ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14, ?15, ?16, COALESCE(?17, 'next'), ?18, ?19, ?20, ?21)",
      kColumns);
  auto lock = hold();
  Statement st(conn_, kSql);
  st.bind(1, block.id);
  bind_block_fields(st, 2, block);
  WriteResult r = st.run();
  // The error is logged with the block's id and still returned to the caller.
  if (!r) std::fputs(fmt::format("[DB] schedule_insert error for {}: {}\n", block.id, r.error()).c_str(), stderr);
  return r;
}

// An unknown id is no error: the result is then false. All 20 fields are overwritten, so absent
// optionals clear what was stored.
ChangeResult VelkoDb::schedule_update(const DbScheduleBlock& block) {
  auto lock = hold();
  Statement st(conn_,
               "UPDATE schedule_blocks SET date=?1, label=?2, block_type=?3, start_minute=?4, duration_minutes=?5, "
               "color=?6, locked=?7, path=?8, file_id=?9, playlist_id=?10, artist=?11, timezone=?12, "
               "tz_offset_minutes=?13, last_executed_at=?14, interrupt=?15, play_mode=COALESCE(?16, 'next'), "
               "recurring_json=?17, trigger_json=?18, condition_json=?19, program_id=?20 WHERE id=?21");
  bind_block_fields(st, 1, block);
  // `id` comes last here, after the fields at 1 to 20.
  st.bind(21, block.id);
  return st.run_changes();
}

ChangeResult VelkoDb::schedule_delete(std::string_view id) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM schedule_blocks WHERE id=?1");
  st.bind_all(id);
  return st.run_changes();
}

}  // namespace app_lib::db
