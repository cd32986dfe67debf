/*
 * Stores station programs in the database and converts them to and from JSON. One field list,
 * applied in turn with a reader, a length check and a writer, drives the JSON side, so a key added
 * there reaches all three. The SQL side relies on position instead: the select list, the row
 * reader and the upsert's binds follow one column order and have to change together. Each database
 * method takes the connection mutex before it builds a Statement, so the statement is gone before
 * the lock is released.
 */
#include "db/station_programs.h"

#include "db/statement.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/text_limit.h"

namespace app_lib::db {

std::string default_program_category() {
  return "General";
}
std::string default_program_color() {
  return "#f97316";
}

namespace {

// The keys in written order, for reading and writing alike (the camelCase aliases are
// only read). Absent optional keys keep the record's defaults.
constexpr auto kProgramFields = [](auto& p, auto& f) {
  f.required("id", p.id);
  f.required("title", p.title);
  f.required("slug", p.slug);
  f.field("description", p.description);
  f.field({"host_name", "hostName"}, p.host_name);
  f.field({"artwork_url", "artworkUrl"}, p.artwork_url);
  f.field("category", p.category);
  f.field("color", p.color);
  f.field({"default_duration_mins", "defaultDurationMins"}, p.default_duration_mins);
  f.field({"auto_record", "autoRecord"}, p.auto_record);
  f.field({"created_at", "createdAt"}, p.created_at);
  f.field({"updated_at", "updatedAt"}, p.updated_at);
};

}  // namespace

std::expected<DbStationProgram, std::string> DbStationProgram::read_json(const support::Json& j) {
  auto program = support::read_record<DbStationProgram>(j, "struct DbStationProgram", kProgramFields);
  if (!program) return program;
  // The artwork may be a whole image as a data URL; every other text is bounded.
  support::TextLimit limit(support::kMaxRecordTextBytes, {"artwork_url"});
  // This second pass visits the filled record, not the JSON, so a text is measured alike whichever
  // spelling of its key it came under.
  kProgramFields(*program, limit);
  if (auto fault = limit.error()) return std::unexpected(*fault);
  return program;
}

support::Json DbStationProgram::to_json() const {
  return support::write_record(*this, kProgramFields);
}

namespace {

constexpr const char* kSelectPrograms =
    "SELECT id, title, slug, description, host_name, artwork_url, category, color, default_duration_mins, "
    "auto_record, created_at, updated_at FROM station_programs";

// Each read moves on one column, so a line left out or swapped shifts the fields after it. A NULL
// title clears ok() and drops the whole row, which program_get then answers like a missing id; a
// NULL artwork_url is merely absent.
std::optional<DbStationProgram> read_program(const Statement& st) {
  RowReader row(st);
  DbStationProgram p;
  p.id = row.text();
  p.title = row.text();
  p.slug = row.text();
  p.description = row.text();
  p.host_name = row.text();
  p.artwork_url = row.opt_text();
  p.category = row.text();
  p.color = row.text();
  p.default_duration_mins = row.i64();
  p.auto_record = row.lenient_flag();  // files from before the column may hold NULL
  p.created_at = row.text();
  p.updated_at = row.text();
  if (!row.ok()) return std::nullopt;
  return p;
}

}  // namespace

std::vector<DbStationProgram> VelkoDb::programs_list() {
  static const std::string kSql = std::string(kSelectPrograms) + " ORDER BY title ASC";
  auto lock = hold();
  Statement st(conn_, kSql);
  return read_rows(st, read_program);
}

std::optional<DbStationProgram> VelkoDb::program_get(std::string_view id) {
  static const std::string kSql = std::string(kSelectPrograms) + " WHERE id = ?1";
  auto lock = hold();
  Statement st(conn_, kSql);
  st.bind_all(id);
  return read_one(st, read_program);
}

WriteResult VelkoDb::program_upsert(const DbStationProgram& p) {
  auto lock = hold();
  // REPLACE removes the stored row with this id before inserting, so the statement has to name
  // every column: one left out would fall back to its default, not keep its old value.
  Statement st(conn_,
               "INSERT OR REPLACE INTO station_programs (id, title, slug, description, host_name, artwork_url, "
               "category, color, default_duration_mins, auto_record, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  st.bind_all(p.id, p.title, p.slug, p.description, p.host_name, p.artwork_url, p.category, p.color,
              p.default_duration_mins, p.auto_record, p.created_at, p.updated_at);
  return st.run();
}

WriteResult VelkoDb::program_delete(std::string_view id) {
  // One transaction, so that no block keeps naming a program that is gone.
  auto lock = hold();
  Transaction tx(conn_);
  if (!tx.begun()) return std::unexpected(conn_.last_error());
  {
    Statement unlink(conn_, "UPDATE schedule_blocks SET program_id = NULL WHERE program_id = ?1");
    unlink.bind_all(id);
    if (auto r = unlink.run(); !r) return r;
  }
  {
    Statement del(conn_, "DELETE FROM station_programs WHERE id = ?1");
    del.bind_all(id);
    // Returning here skips the commit, so the unlinking above is not kept on its own. An id that
    // matches no row is still a success.
    if (auto r = del.run(); !r) return r;
  }
  return tx.commit();
}

}  // namespace app_lib::db
