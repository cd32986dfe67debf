#include "db/statement.h"

#include <limits>

#include <sqlite3.h>

namespace app_lib::db {

std::string last_error(sqlite3* conn) {
  const char* msg = conn ? sqlite3_errmsg(conn) : nullptr;
  return msg ? msg : "out of memory";
}

std::optional<std::string> exec_batch(sqlite3* conn, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return std::nullopt;
  std::string text = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return text;
}

std::int64_t changes(sqlite3* conn) { return sqlite3_changes64(conn); }

Statement::Statement(sqlite3* conn, std::string_view sql) : conn_(conn) {
  if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, std::string_view value) {
  if (!stmt_) return;
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    bind_ok_ = false;
}

void Statement::bind(int index, std::int64_t value) {
  if (!stmt_) return;
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bind_ok_ = false;
}

void Statement::bind(int index, double value) {
  if (!stmt_) return;
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bind_ok_ = false;
}

void Statement::bind(int index, std::nullopt_t) {
  if (!stmt_) return;
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) bind_ok_ = false;
}

Step Statement::step() {
  if (!ok()) return Step::Error;
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return Step::Row;
    case SQLITE_DONE: return Step::Done;
    default: return Step::Error;
  }
}

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_ok_ = true;
}

bool Statement::run() {
  Step s = step();
  // A statement that yields rows (a PRAGMA that reports its value) still completed.
  while (s == Step::Row) s = step();
  return s == Step::Done;
}

int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }
std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::column_text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool RowReader::is_null(int col) const { return st_.column_type(col) == SQLITE_NULL; }

std::string RowReader::text() {
  int c = next();
  if (st_.column_type(c) != SQLITE_TEXT) {
    ok_ = false;
    return {};
  }
  return st_.column_text(c);
}

std::int64_t RowReader::i64() {
  int c = next();
  if (st_.column_type(c) != SQLITE_INTEGER) {
    ok_ = false;
    return 0;
  }
  return st_.column_int64(c);
}

std::int32_t RowReader::i32() {
  std::int64_t v = i64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    ok_ = false;
    return 0;
  }
  return static_cast<std::int32_t>(v);
}

double RowReader::f64() {
  int c = next();
  int t = st_.column_type(c);
  if (t == SQLITE_FLOAT) return st_.column_double(c);
  if (t == SQLITE_INTEGER) return static_cast<double>(st_.column_int64(c));
  ok_ = false;
  return 0.0;
}

float RowReader::f32() { return static_cast<float>(f64()); }

bool RowReader::flag_i32() { return i32() != 0; }
bool RowReader::flag_i64() { return i64() != 0; }

std::optional<std::string> RowReader::opt_text() {
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return text();
}

std::optional<std::int64_t> RowReader::opt_i64() {
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return i64();
}

std::optional<float> RowReader::opt_f32() {
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return f32();
}

std::optional<std::string> RowReader::lenient_text_any() {
  int c = next();
  if (st_.column_type(c) == SQLITE_NULL) return std::nullopt;
  return st_.column_text(c);
}

std::optional<std::string> RowReader::lenient_text() {
  int c = next();
  if (st_.column_type(c) != SQLITE_TEXT) return std::nullopt;
  return st_.column_text(c);
}

bool RowReader::lenient_flag() {
  int c = next();
  return st_.column_type(c) == SQLITE_INTEGER && st_.column_int64(c) != 0;
}

std::int64_t read_count(Statement& st) {
  if (st.step() != Step::Row) return 0;
  RowReader row(st);
  std::int64_t n = row.i64();
  return row.ok() ? n : 0;
}

Transaction::Transaction(sqlite3* conn) : conn_(conn) { begun_ = !exec_batch(conn, "BEGIN DEFERRED").has_value(); }

Transaction::~Transaction() {
  if (begun_ && !finished_ && !sqlite3_get_autocommit(conn_)) exec_batch(conn_, "ROLLBACK");
}

bool Transaction::commit() {
  if (!begun_ || finished_) return false;
  finished_ = true;
  bool committed = !exec_batch(conn_, "COMMIT").has_value();
  if (!sqlite3_get_autocommit(conn_)) {
    exec_batch(conn_, "ROLLBACK");
    return false;
  }
  return committed;
}

}  // namespace app_lib::db
